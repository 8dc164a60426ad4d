#pragma once
// The Direct3D objects every window of the process draws with (Windows only).
//
// Renderers, atlas uploads and colour-glyph rasterisation (on any thread) share the
// immediate context, so the record carries one mutex, shared by every copy, that every
// call on the context takes (Present and ResizeBuffers too). It is the innermost lock:
// nothing else is locked while it is held.

#include "com_ptr.h"
#include "vela/error.h"

#include <d3d11.h>
#include <dxgi1_6.h>

#include <memory>
#include <mutex>

namespace vela {

struct DirectXDevices {
    ComPtr<IDXGIAdapter1> adapter;
    ComPtr<IDXGIFactory6> dxgi_factory;
    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> device_context;
    std::shared_ptr<std::mutex> context_mutex = std::make_shared<std::mutex>();
};

// A factory, the first adapter whose device works (adapter_choice.h) and its device.
Result<DirectXDevices> create_directx_devices();

}  // namespace vela
