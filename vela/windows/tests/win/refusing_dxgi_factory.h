/*
 * Wraps a real IDXGIFactory6 and forwards its calls to it, except that creating a swap chain for
 * an HWND yields a null chain and a fixed HRESULT. A test hands a working DirectXDevices to
 * refusing() and gets a copy of it whose factory is the wrapper, while the set it passed in keeps
 * its own factory. A renderer built on the copy therefore meets the chosen error at the moment it
 * asks for its window's swap chain. The wrapper keeps the inner factory for its whole life and has
 * no other state than that and the answer.
 */
#pragma once
// A DXGI factory for tests: the system's own, except that it answers swap-chain creation
// for windows with the given error. Renderers made with it fail the way they do on a
// system that cannot give the window a swap chain.

#include "win/com_object.h"
#include "win/directx_devices.h"

namespace vela::test {

// The older interfaces are listed beside IDXGIFactory6 because each has an id of its own by which
// a caller may ask for the factory. A DXGI method left without an override would keep the class
// abstract, and the new in refusing() would not compile.
class RefusingDxgiFactory final : public ComObject<IDXGIFactory6, IDXGIObject, IDXGIFactory, IDXGIFactory1,
                                                   IDXGIFactory2, IDXGIFactory3, IDXGIFactory4, IDXGIFactory5> {
  public:
    RefusingDxgiFactory(ComPtr<IDXGIFactory6> inner, HRESULT answer) : inner_(std::move(inner)), answer_(answer) {}

    // The devices with this factory in place of theirs.
    static DirectXDevices refusing(const DirectXDevices& devices, HRESULT answer) {
        DirectXDevices out = devices;
        // Attach takes the pointer without adding a reference, so the one the new object starts
        // with becomes the copy's. The inner factory is read from the set passed in; if that is
        // already a refusing one, the outer answer wins.
        out.dxgi_factory.Attach(new RefusingDxgiFactory(devices.dxgi_factory, answer));
        return out;
    }

    // The unnamed parameters are ignored: the answer depends on neither device, window nor
    // description. The out pointer is written without a check, so it must not be null.
    HRESULT STDMETHODCALLTYPE CreateSwapChainForHwnd(IUnknown*, HWND, const DXGI_SWAP_CHAIN_DESC1*,
                                                     const DXGI_SWAP_CHAIN_FULLSCREEN_DESC*, IDXGIOutput*,
                                                     IDXGISwapChain1** swap_chain) override {
        *swap_chain = nullptr;
        // This should be a failure code. With S_OK a caller would be told that it succeeded while
        // it holds the null chain.
        return answer_;
    }

    // Everything else is the system factory's.
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT size, const void* data) override {
        // Private data lands on the inner factory, so what is stored through the wrapper can also
        // be read from the real one.
        return inner_->SetPrivateData(guid, size, data);
    }
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* object) override {
        return inner_->SetPrivateDataInterface(guid, object);
    }
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* size, void* data) override {
        return inner_->GetPrivateData(guid, size, data);
    }
    HRESULT STDMETHODCALLTYPE GetParent(REFIID iid, void** parent) override { return inner_->GetParent(iid, parent); }
    HRESULT STDMETHODCALLTYPE EnumAdapters(UINT index, IDXGIAdapter** adapter) override {
        return inner_->EnumAdapters(index, adapter);
    }
    HRESULT STDMETHODCALLTYPE MakeWindowAssociation(HWND window, UINT flags) override {
        return inner_->MakeWindowAssociation(window, flags);
    }
    HRESULT STDMETHODCALLTYPE GetWindowAssociation(HWND* window) override {
        return inner_->GetWindowAssociation(window);
    }
    HRESULT STDMETHODCALLTYPE CreateSwapChain(IUnknown* device, DXGI_SWAP_CHAIN_DESC* desc,
                                              IDXGISwapChain** swap_chain) override {
        // The older call also makes a chain for a window, named in its description, but it is not
        // refused. Only code that uses CreateSwapChainForHwnd sees the error.
        return inner_->CreateSwapChain(device, desc, swap_chain);
    }
    HRESULT STDMETHODCALLTYPE CreateSoftwareAdapter(HMODULE module, IDXGIAdapter** adapter) override {
        return inner_->CreateSoftwareAdapter(module, adapter);
    }
    HRESULT STDMETHODCALLTYPE EnumAdapters1(UINT index, IDXGIAdapter1** adapter) override {
        return inner_->EnumAdapters1(index, adapter);
    }
    WINBOOL STDMETHODCALLTYPE IsCurrent() override { return inner_->IsCurrent(); }
    WINBOOL STDMETHODCALLTYPE IsWindowedStereoEnabled() override { return inner_->IsWindowedStereoEnabled(); }
    HRESULT STDMETHODCALLTYPE CreateSwapChainForCoreWindow(IUnknown* device, IUnknown* window,
                                                           const DXGI_SWAP_CHAIN_DESC1* desc, IDXGIOutput* output,
                                                           IDXGISwapChain1** swap_chain) override {
        return inner_->CreateSwapChainForCoreWindow(device, window, desc, output, swap_chain);
    }
    HRESULT STDMETHODCALLTYPE GetSharedResourceAdapterLuid(HANDLE resource, LUID* luid) override {
        return inner_->GetSharedResourceAdapterLuid(resource, luid);
    }
    HRESULT STDMETHODCALLTYPE RegisterStereoStatusWindow(HWND window, UINT message, DWORD* cookie) override {
        return inner_->RegisterStereoStatusWindow(window, message, cookie);
    }
    HRESULT STDMETHODCALLTYPE RegisterStereoStatusEvent(HANDLE event, DWORD* cookie) override {
        return inner_->RegisterStereoStatusEvent(event, cookie);
    }
    void STDMETHODCALLTYPE UnregisterStereoStatus(DWORD cookie) override { inner_->UnregisterStereoStatus(cookie); }
    HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusWindow(HWND window, UINT message, DWORD* cookie) override {
        return inner_->RegisterOcclusionStatusWindow(window, message, cookie);
    }
    HRESULT STDMETHODCALLTYPE RegisterOcclusionStatusEvent(HANDLE event, DWORD* cookie) override {
        return inner_->RegisterOcclusionStatusEvent(event, cookie);
    }
    void STDMETHODCALLTYPE UnregisterOcclusionStatus(DWORD cookie) override {
        inner_->UnregisterOcclusionStatus(cookie);
    }
    HRESULT STDMETHODCALLTYPE CreateSwapChainForComposition(IUnknown* device, const DXGI_SWAP_CHAIN_DESC1* desc,
                                                            IDXGIOutput* output,
                                                            IDXGISwapChain1** swap_chain) override {
        // Chains for composition are still made, so a renderer that turns to them after the
        // refusal can succeed.
        return inner_->CreateSwapChainForComposition(device, desc, output, swap_chain);
    }
    UINT STDMETHODCALLTYPE GetCreationFlags() override { return inner_->GetCreationFlags(); }
    HRESULT STDMETHODCALLTYPE EnumAdapterByLuid(LUID luid, REFIID iid, void** adapter) override {
        return inner_->EnumAdapterByLuid(luid, iid, adapter);
    }
    HRESULT STDMETHODCALLTYPE EnumWarpAdapter(REFIID iid, void** adapter) override {
        return inner_->EnumWarpAdapter(iid, adapter);
    }
    HRESULT STDMETHODCALLTYPE CheckFeatureSupport(DXGI_FEATURE feature, void* data, UINT size) override {
        return inner_->CheckFeatureSupport(feature, data, size);
    }
    HRESULT STDMETHODCALLTYPE EnumAdapterByGpuPreference(UINT index, DXGI_GPU_PREFERENCE preference, REFIID iid,
                                                         void** adapter) override {
        return inner_->EnumAdapterByGpuPreference(index, preference, iid, adapter);
    }

  private:
    // An owning reference: the real factory lives at least as long as the wrapper does.
    ComPtr<IDXGIFactory6> inner_;
    HRESULT answer_;
};

}  // namespace vela::test
