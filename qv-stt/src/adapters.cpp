// The display adapters read from the display class key (four-digit sub-keys with a driver
// description, virtual and remote displays passed over), the vendor guessed from the
// description, adapters matched to device names by lowercase text either way round, and the
// notes on adapters with no Vulkan device or on the nouveau driver.

#include "qv-stt/adapters.h"

#include "ascii.h"
#include "qv-base/format.h"
#include "qv-base/unicode.h"
#include "qv-os/registry.h"

namespace qv::stt {

namespace {

// The display class key also holds sub-keys that are not adapters, such as "Properties"; exactly
// four ASCII digits, as in "0000", tells the adapter entries apart.
bool four_digits(std::string_view name) {
    if (name.size() != 4) return false;
    for (char c : name) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// A failed read and a missing value both come out as an empty string, so an adapter without a
// version or date still gets listed.
std::string text_or_empty(const os::RegistryKey& key, std::string_view name) {
    auto value = key.read_string(name);
    return value && *value ? **value : std::string();
}

}  // namespace

// Never reports a failure: a class key that cannot be opened gives an empty list, and a sub-key
// that cannot be opened or has no "DriverDesc" is passed over while the scan goes on.
std::vector<AdapterEntry> scan_display_adapters() {
    std::vector<AdapterEntry> adapters;
    auto opened = os::RegistryKey::open(os::RegistryRoot::local_machine, display_class_key);
    if (!opened || !*opened) return adapters;
    const os::RegistryKey& cls = **opened;
    for (const std::string& name : cls.sub_key_names()) {
        if (!four_digits(name)) continue;
        auto sub = cls.open_sub_key(name);
        if (!sub || !*sub) continue;
        auto description = (*sub)->read_string("DriverDesc");
        if (!description || !*description) continue;
        // Lowercase serves the word test only; the entry keeps the description as the registry
        // spells it.
        const std::string lower = detail::ascii_lower(**description);
        bool virtual_display = false;
        // Words are found anywhere in the description, so each must be lower case here, and a
        // short or common word added to the list would hide real cards.
        for (std::string_view word : {"basic display", "basic render", "remote display", "hyper-v", "virtual",
                                      "parsec", "indirect display"}) {
            virtual_display = virtual_display || lower.find(word) != std::string::npos;
        }
        if (virtual_display) continue;
        adapters.push_back(
            {**description, text_or_empty(**sub, "DriverVersion"), text_or_empty(**sub, "DriverDate")});
    }
    return adapters;
}

// The first word found decides, in the order of the list, and 0 means that none was found, which
// vendor_name turns into "unknown vendor".
std::uint16_t vendor_from_description(std::string_view description) {
    const std::string lower = detail::ascii_lower(description);
    struct Word {
        std::string_view word;
        std::uint16_t vendor;
    };
    // The space in "ati " matters: without it the letters inside "workstation" would make a card
    // AMD's.
    for (const Word& w :
         {Word{"nvidia", 0x10DE}, Word{"geforce", 0x10DE}, Word{"quadro", 0x10DE}, Word{"amd", 0x1002},
          Word{"radeon", 0x1002}, Word{"ati ", 0x1002}, Word{"intel", 0x8086}}) {
        if (lower.find(w.word) != std::string::npos) return w.vendor;
    }
    return 0;
}

std::string_view vendor_name(std::uint16_t vendor_id) {
    switch (vendor_id) {
        case 0x10DE:
            return "NVIDIA";
        case 0x1002:
            return "AMD";
        case 0x8086:
            return "Intel";
        case 0x15AD:
            return "VMware";
        case 0x1AF4:
            return "virtio";
        default:
            return "unknown vendor";
    }
}

// The driver field takes the registry's version text and the date is left out; the vendor is only
// as good as the words in the description.
DisplayAdapter display_adapter(const AdapterEntry& entry) {
    return {entry.description, entry.driver_version, vendor_from_description(entry.description)};
}

std::string adapter_label(const DisplayAdapter& adapter) {
    return base::format("{} GPU ({})", vendor_name(adapter.vendor_id), adapter.description);
}

// Only the adapter's side is lowercased here, so callers must pass device_names already in lower
// case. An empty list matches nothing.
bool adapter_matches(const DisplayAdapter& adapter, const std::vector<std::string>& device_names) {
    const std::string description = base::to_lowercase(adapter.description);
    for (const std::string& name : device_names) {
        // Either text may be the longer one: "geforce rtx 3060" matches "nvidia geforce rtx 3060"
        // whichever side has the prefix.
        if (description.find(name) != std::string::npos || name.find(description) != std::string::npos)
            return true;
    }
    return false;
}

// With no device names at all, every adapter gets a note.
std::vector<std::string> note_gpus_without_vulkan(const std::vector<DisplayAdapter>& adapters,
                                                  const std::vector<std::string>& device_names) {
    std::vector<std::string> notes;
    for (const DisplayAdapter& adapter : adapters) {
        if (adapter_matches(adapter, device_names)) continue;
        notes.push_back(
            base::format("{} is listed by Windows but gave no Vulkan device, so no program can use it "
                         "for compute",
                         adapter_label(adapter)));
    }
    return notes;
}

// Picks the same adapters as note_gpus_without_vulkan, but gives the bare labels for a caller with
// its own wording.
std::vector<std::string> unmatched_adapter_labels(const std::vector<DisplayAdapter>& adapters,
                                                  const std::vector<std::string>& device_names) {
    std::vector<std::string> labels;
    for (const DisplayAdapter& adapter : adapters) {
        if (!adapter_matches(adapter, device_names)) labels.push_back(adapter_label(adapter));
    }
    return labels;
}

std::vector<std::string> undriven_gpu_notes(const std::vector<DisplayAdapter>& adapters) {
    std::vector<std::string> notes;
    for (const DisplayAdapter& adapter : adapters) {
        // An exact, case-sensitive comparison: a driver text with anything added to "nouveau" gets
        // no note.
        if (adapter.driver != "nouveau") continue;
        notes.push_back(
            base::format("{} runs on the open nouveau driver, which gives no program a Vulkan device to "
                         "compute on",
                         adapter_label(adapter)));
    }
    return notes;
}

}  // namespace qv::stt
