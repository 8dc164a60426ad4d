// The adapter choice: the first adapter, in the system's order, whose device passes the
// checks.

#include "vela/windows/adapter_choice.h"

#include "vela/log.h"
#include "vela/windows/wide_text.h"

namespace vela {

namespace {

// Walks the graphics adapters by index and returns the first whose device can be created and
// supports structured buffers. A failed candidate is logged and its device released before the
// next index is tried, so one unusable adapter doesn't end the search. The loop has no bound of
// its own: it ends with a usable adapter or with the source's error, which then reaches the
// caller.
constexpr const char* adapter_choice_log_target = "vela_windows::directx_devices";

const char* level_text(FeatureLevel level) {
    switch (level) {
        case FeatureLevel::level_11_1:
            return "Created device with Direct3D 11.1 feature level.";
        case FeatureLevel::level_11_0:
            return "Created device with Direct3D 11.0 feature level.";
        case FeatureLevel::level_10_1:
            break;
    }
    return "Created device with Direct3D 10.1 feature level.";
}

Result<FeatureLevel> make_device(CandidateAdapter& adapter) {
    auto level = adapter.create_device();
    if (!level) return level;
    auto structured = adapter.structured_buffers_supported();
    if (!structured)
        return fail(std::move(structured.error()).context("Checking GPU device feature support"));
    if (!*structured) return fail("Required feature StructuredBuffer is not supported by GPU/driver");
    return level;
}

}  // namespace

Result<std::unique_ptr<CandidateAdapter>> choose_adapter(AdapterSource& source) {
    for (std::uint32_t index = 0;; ++index) {
        auto adapter = source.adapter(index);
        if (!adapter) return fail(std::move(adapter.error()).context("Getting DXGI adapter"));
        if (auto name = (*adapter)->description()) {
            VELA_LOG_INFO(adapter_choice_log_target, "Using GPU: " + utf16_name_to_utf8(*name));
        }
        auto level = make_device(**adapter);
        if (level) {
            VELA_LOG_INFO(adapter_choice_log_target, level_text(*level));
            return std::move(*adapter);
        }
        // The device may already exist here, as when only the structured-buffer check failed;
        // release_device also runs after a failed create_device, so implementations must accept
        // both.
        log_error(adapter_choice_log_target, level.error());
        (*adapter)->release_device();
    }
}

}  // namespace vela
