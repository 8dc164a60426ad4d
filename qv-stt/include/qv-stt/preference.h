#pragma once
// A device preference from text: a command-line value or QV_STT_DEVICE.

#include "qv-proto/speech_wire.h"

#include <string_view>

namespace qv::stt {

// Trimmed of white space; empty or "auto" (any ASCII letter case) is auto, "cpu" (any
// case) the CPU, anything else a device named by the trimmed text as written.
proto::stt::DevicePreference parse_device_preference(std::string_view text);

}  // namespace qv::stt
