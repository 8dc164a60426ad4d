// The input devices by name with the default one marked (a device whose name cannot be read
// is left out), and the choice of the configured microphone: by id, else by its label with a
// note that the id is stale, else the system default with a note.

#include "qv-base/format.h"
#include "qv-dictation/recorder.h"

using qv::base::format;

namespace qv::dictation {

std::vector<InputDevice> enumerate_input_devices(AudioHost& host) {
    std::optional<std::string> default_name;
    if (auto device = host.default_input_device()) {
        if (auto name = device->name()) default_name = std::move(*name);
    }
    std::vector<InputDevice> out;
    auto devices = host.input_devices();
    if (!devices) return out;
    for (const auto& device : *devices) {
        auto name = device->name();
        if (!name) continue;
        const bool is_default = default_name && *default_name == *name;
        out.push_back(InputDevice{*name, *name, is_default});
    }
    return out;
}

std::vector<InputDevice> list_input_devices(AudioHost& host) {
    return enumerate_input_devices(host);
}

std::vector<InputDevice> list_input_devices() {
    return list_input_devices(*platform_audio_host());
}

MicChoice pick_input_device(const MicPreference& preference, const std::vector<InputDevice>& devices) {
    for (const auto& device : devices) {
        if (device.id == preference.id) return MicChoice{preference.id, std::nullopt};
    }
    if (!preference.label.empty()) {
        for (const auto& device : devices) {
            if (device.label == preference.label) {
                return MicChoice{device.id,
                                 format("the saved microphone id '{}' is stale — matched it by name to '{}'",
                                        preference.id, device.id)};
            }
        }
    }
    const std::string& named = preference.label.empty() ? preference.id : preference.label;
    return MicChoice{
        std::nullopt,
        format("the configured microphone '{}' was not found — recording from the system default", named)};
}

}  // namespace qv::dictation
