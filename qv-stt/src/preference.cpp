// The device preference read from text: trimmed, then auto, the CPU or a device named as
// written, the two words compared without regard to ASCII letter case.

#include "qv-stt/preference.h"

#include "ascii.h"
#include "qv-base/unicode.h"

namespace qv::stt {

proto::stt::DevicePreference parse_device_preference(std::string_view text) {
    const std::string_view trimmed = base::trim_white_space(text);
    if (trimmed.empty() || detail::ascii_lower(trimmed) == "auto") return proto::stt::AutoDevice{};
    if (detail::ascii_lower(trimmed) == "cpu") return proto::stt::CpuDevice{};
    return proto::stt::NamedDevice{std::string(trimmed)};
}

}  // namespace qv::stt
