#pragma once
// The choice of the adapter that draws every window: the first, in the system's order, on
// which a Direct3D 11 device can be made that reads structured buffers from shaders.

#include "vela/error.h"

#include <cstdint>
#include <memory>
#include <string>

namespace vela {

enum class FeatureLevel : std::uint8_t { level_11_1, level_11_0, level_10_1 };

// One adapter of the factory, and the device made on it.
class CandidateAdapter {
  public:
    virtual ~CandidateAdapter() = default;
    // The adapter's description (its name), or an error when it cannot be read.
    virtual Result<std::u16string> description() = 0;
    // Makes the device; the level obtained.
    virtual Result<FeatureLevel> create_device() = 0;
    // Whether the device reads raw and structured buffers from shaders of model 4.x.
    virtual Result<bool> structured_buffers_supported() = 0;
    // Lets the device go (the adapter failed).
    virtual void release_device() = 0;
};

class AdapterSource {
  public:
    virtual ~AdapterSource() = default;
    // The adapter at the index, or the system's error (not found past the last one).
    virtual Result<std::unique_ptr<CandidateAdapter>> adapter(std::uint32_t index) = 0;
};

// Walks the adapters from index 0 and answers the first whose device works, with the
// device made. Each failing adapter is logged; past the last one the answer is
// "Getting DXGI adapter" over the enumeration's error.
Result<std::unique_ptr<CandidateAdapter>> choose_adapter(AdapterSource& source);

}  // namespace vela
