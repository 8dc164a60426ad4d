// File names decoded strictly from the UTF-16 texts of a drop handle.

#include "dropped_files.h"

#include "vela/log.h"

#include <cstdio>
#include <optional>
#include <string>

namespace vela {

namespace {

// Turns a dropped file's UTF-16 name into a path, or logs and rejects it. The surrogate helpers
// find the first unit without a partner, and append_dropped_file_name touches the list only when
// there is none.
bool is_high(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool is_low(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

// The first unpaired surrogate, if any.
std::optional<std::size_t> unpaired_surrogate(std::u16string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        // The bound is tested before the next unit is read, so a high surrogate at the end counts
        // as unpaired.
        if (is_high(name[i]) && i + 1 < name.size() && is_low(name[i + 1]))
            ++i;
        else if (is_high(name[i]) || is_low(name[i]))
            return i;
    }
    return std::nullopt;
}

}  // namespace

bool append_dropped_file_name(std::u16string_view name, std::vector<std::filesystem::path>& paths) {
    if (auto at = unpaired_surrogate(name)) {
        // The longest message, with a 20-digit index, takes 55 bytes including the terminator.
        char cause[64];
        std::snprintf(cause, sizeof cause, "unpaired surrogate 0x%04x at unit %zu",
                      static_cast<unsigned>(name[*at]), *at);
        VELA_LOG_ERROR(clipboard_log_target, std::string("dragged file name is not UTF-16: ") + cause);
        return false;
    }
    paths.emplace_back(std::u16string(name));
    return true;
}

}  // namespace vela
