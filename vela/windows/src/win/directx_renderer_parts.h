#pragma once
// The renderer's device objects that do not depend on the window: constant buffers,
// sampler and pipelines.

#include "directx_renderer.h"

#include <vector>

namespace vela {

Result<DirectXGlobalElements> new_global_elements(ID3D11Device* device);
// The eight pipelines at their initial capacities.
Result<std::vector<DirectXPipeline>> new_render_pipelines(ID3D11Device* device);
// A pipeline's instance buffer of `capacity` records and its view.
Result<void> create_instance_buffer(ID3D11Device* device, DirectXPipeline& pipeline, std::uint64_t capacity);

}  // namespace vela
