// Making the Direct3D devices: the adapter, the DXGI factory, the device and its context.

#include "directx_devices.h"

#include "vela/windows/adapter_choice.h"
#include "win_error.h"

namespace vela {

namespace {

// Offers DXGI adapters and Direct3D 11 device creation to choose_adapter through its abstract
// interfaces. create_directx_devices makes the factory, DxgiAdapters turns an index into a
// DxgiCandidate, and the candidate creates a device on its adapter and keeps it in its fields. The
// chosen candidate's references are then copied into the returned record, so no second device is
// created. structured_buffers_supported calls through device_, so create_device must have
// succeeded first.
class DxgiCandidate final : public CandidateAdapter {
  public:
    explicit DxgiCandidate(ComPtr<IDXGIAdapter1> adapter) : adapter_(std::move(adapter)) {}

    Result<std::u16string> description() override {
        DXGI_ADAPTER_DESC1 desc{};
        HRESULT hr = adapter_->GetDesc1(&desc);
        if (FAILED(hr)) return fail(hresult_error(hr));
        // The string spans the whole fixed array, so the terminating zero and the padding after
        // the name are part of it.
        return std::u16string(reinterpret_cast<const char16_t*>(desc.Description),
                              std::size(desc.Description));
    }

    Result<FeatureLevel> create_device() override {
        const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                            D3D_FEATURE_LEVEL_10_1};
        D3D_FEATURE_LEVEL obtained{};
        // Direct3D accepts an explicit adapter only with D3D_DRIVER_TYPE_UNKNOWN; a hardware
        // driver type beside it fails with E_INVALIDARG.
        HRESULT hr = D3D11CreateDevice(adapter_.Get(), D3D_DRIVER_TYPE_UNKNOWN, nullptr,
                                       D3D11_CREATE_DEVICE_BGRA_SUPPORT, levels, 3, D3D11_SDK_VERSION,
                                       &device_, &obtained, &context_);
        if (FAILED(hr)) return fail(hresult_error(hr));
        if (!device_ || !context_) return fail("D3D11CreateDevice returned no device");
        switch (obtained) {
            case D3D_FEATURE_LEVEL_11_1:
                return FeatureLevel::level_11_1;
            case D3D_FEATURE_LEVEL_11_0:
                return FeatureLevel::level_11_0;
            default:
                return FeatureLevel::level_10_1;
        }
    }

    Result<bool> structured_buffers_supported() override {
        D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS options{};
        HRESULT hr =
            device_->CheckFeatureSupport(D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS, &options, sizeof(options));
        if (FAILED(hr)) return fail(hresult_error(hr));
        return options.ComputeShaders_Plus_RawAndStructuredBuffers_Via_Shader_4_x != FALSE;
    }

    void release_device() override {
        context_.Reset();
        device_.Reset();
    }

    ComPtr<IDXGIAdapter1> adapter_;
    ComPtr<ID3D11Device> device_;
    ComPtr<ID3D11DeviceContext> context_;
};

class DxgiAdapters final : public AdapterSource {
  public:
    explicit DxgiAdapters(IDXGIFactory6* factory) : factory_(factory) {}
    Result<std::unique_ptr<CandidateAdapter>> adapter(std::uint32_t index) override {
        ComPtr<IDXGIAdapter> adapter;
        // Past the last adapter DXGI answers DXGI_ERROR_NOT_FOUND, which leaves here as an error
        // like other failures.
        HRESULT hr = factory_->EnumAdapters(index, &adapter);
        if (FAILED(hr)) return fail(hresult_error(hr));
        ComPtr<IDXGIAdapter1> adapter1;
        hr = adapter.As(&adapter1);
        if (FAILED(hr)) return fail(hresult_error(hr));
        if (!adapter1) return fail(hresult_error(E_NOINTERFACE));
        return std::make_unique<DxgiCandidate>(std::move(adapter1));
    }

  private:
    // Borrowed: the factory must outlive this source, as it does in create_directx_devices.
    IDXGIFactory6* factory_;
};

}  // namespace

Result<DirectXDevices> create_directx_devices() {
    ComPtr<IDXGIFactory6> factory;
    HRESULT hr =
        CreateDXGIFactory2(0, __uuidof(IDXGIFactory6), reinterpret_cast<void**>(factory.GetAddressOf()));
    if (FAILED(hr)) return fail(hresult_error(hr).context("Creating DXGI factory"));
    if (!factory)
        return fail(Error("CreateDXGIFactory2 returned no factory").context("Creating DXGI factory"));
    DxgiAdapters adapters(factory.Get());
    auto chosen = choose_adapter(adapters);
    if (!chosen) return fail(std::move(chosen.error()));
    // The cast relies on DxgiAdapters::adapter building DxgiCandidate objects and no other type.
    auto& candidate = static_cast<DxgiCandidate&>(**chosen);
    DirectXDevices devices;
    devices.adapter = candidate.adapter_;
    devices.dxgi_factory = factory;
    // The record takes its own references, so the device survives when the candidate is destroyed
    // on return.
    devices.device = candidate.device_;
    devices.device_context = candidate.context_;
    return devices;
}

}  // namespace vela
