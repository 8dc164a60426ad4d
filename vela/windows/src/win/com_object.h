#pragma once
// The identity of a COM object this layer implements: a reference count that starts at 1
// and deletes the object at 0, and QueryInterface answering IUnknown, the interface and
// the interfaces it derives from that are named after it.

#include <windows.h>

#include <unknwn.h>
#include <atomic>

namespace vela {

template <class Interface, class... Bases>
class ComObject : public Interface {
  public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (!object) return E_POINTER;
        if (iid == __uuidof(IUnknown) || iid == __uuidof(Interface) || ((iid == __uuidof(Bases)) || ...)) {
            *object = static_cast<Interface*>(this);
            this->AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override {
        ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

  protected:
    virtual ~ComObject() = default;

  private:
    std::atomic<ULONG> references_{1};
};

}  // namespace vela
