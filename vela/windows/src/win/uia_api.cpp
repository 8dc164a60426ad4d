// UIAutomationCore.dll's entry points, loaded from the system folder on first use (or a
// replacement set by the tests).

#include "uia_api.h"

#include <atomic>

namespace vela::uia {

namespace {

// Leaves the slot null when the module has no export of that name, so an entry point only some
// systems have costs nothing until a caller tests it.
template <class F>
void load(HMODULE module, const char* name, F& slot) {
    slot = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

// Atomic because a test may store here while another thread is in api(). The replacement is not
// copied, so it has to outlive its use.
std::atomic<const Api*> replaced{nullptr};

}  // namespace

void use_api(const Api* replacement) {
    replaced = replacement;
}

// The replacement is looked at on each call, ahead of the static, so setting one before the first
// call keeps the DLL from being loaded at all.
const Api& api() {
    if (const Api* other = replaced.load()) return *other;
    static const Api loaded = [] {
        Api a;
        // The module is never freed, which keeps the pointers valid for the life of the process. A
        // failed load is kept too: the static is built once and not tried again.
        HMODULE module = LoadLibraryExW(L"UIAutomationCore.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (!module) return a;
        load(module, "UiaReturnRawElementProvider", a.return_raw_element_provider);
        load(module, "UiaHostProviderFromHwnd", a.host_provider_from_hwnd);
        load(module, "UiaRaiseAutomationEvent", a.raise_automation_event);
        load(module, "UiaRaiseAutomationPropertyChangedEvent", a.raise_property_changed_event);
        load(module, "UiaClientsAreListening", a.clients_are_listening);
        load(module, "UiaDisconnectProvider", a.disconnect_provider);
        load(module, "UiaRaiseStructureChangedEvent", a.raise_structure_changed_event);
        load(module, "UiaGetReservedNotSupportedValue", a.get_reserved_not_supported_value);
        load(module, "UiaRaiseNotificationEvent", a.raise_notification_event);
        return a;
    }();
    return loaded;
}

}  // namespace vela::uia
