#pragma once
// The display adapters Windows lists in its registry, set beside the devices ggml
// reported, to tell the user about a GPU that is there but cannot compute. Linux has no
// such list: there are no adapters there.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv::stt {

// One adapter as the registry holds it.
struct AdapterEntry {
    std::string description;     // DriverDesc
    std::string driver_version;  // DriverVersion; empty when absent
    std::string driver_date;     // DriverDate; empty when absent

    friend bool operator==(const AdapterEntry&, const AdapterEntry&) = default;
};

struct DisplayAdapter {
    std::string description;
    std::string driver;  // the driver version text
    std::uint16_t vendor_id = 0;

    friend bool operator==(const DisplayAdapter&, const DisplayAdapter&) = default;
};

// The display class key of the registry, whose four-digit sub-keys are the adapters.
inline constexpr std::string_view display_class_key =
    "SYSTEM\\CurrentControlSet\\Control\\Class\\{4d36e968-e325-11ce-bfc1-08002be10318}";

// The adapters of the display class key in the registry's order, leaving out sub-keys
// whose name is not four ASCII digits, those without a DriverDesc string, and the
// system's basic, remote, Hyper-V and other virtual displays. Never fails: what cannot
// be read shortens the list.
std::vector<AdapterEntry> scan_display_adapters();

// The PCI vendor of a description's first vendor word (NVIDIA, AMD, Intel), 0 for none.
std::uint16_t vendor_from_description(std::string_view description);
// "NVIDIA", "AMD", "Intel", "VMware", "virtio" or "unknown vendor".
std::string_view vendor_name(std::uint16_t vendor_id);
DisplayAdapter display_adapter(const AdapterEntry& entry);
// "{vendor} GPU ({description})"
std::string adapter_label(const DisplayAdapter& adapter);

// An adapter matches when its lower-cased description contains one of the lower-cased
// device names, or is contained in one.
bool adapter_matches(const DisplayAdapter& adapter, const std::vector<std::string>& device_names);
std::vector<std::string> note_gpus_without_vulkan(const std::vector<DisplayAdapter>& adapters,
                                                  const std::vector<std::string>& device_names);
std::vector<std::string> unmatched_adapter_labels(const std::vector<DisplayAdapter>& adapters,
                                                  const std::vector<std::string>& device_names);
// A note for each adapter on the "nouveau" driver, which offers no compute.
std::vector<std::string> undriven_gpu_notes(const std::vector<DisplayAdapter>& adapters);

}  // namespace qv::stt
