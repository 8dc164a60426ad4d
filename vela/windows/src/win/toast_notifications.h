#pragma once
// The system's toast notifications, reached through their WinRT interfaces (declared
// here from the documentation: MinGW-w64 has no headers for them).

#include "vela/backend/notification.h"
#include "vela/channel.h"
#include "vela/error.h"
#include "vela/windows/toast_content.h"

#include <inspectable.h>
#include <windows.h>
#include <wrl/client.h>

#include <optional>
#include <string>

namespace vela {

struct IToastNotification;

// The notifier and the toast, as far as this layer calls them.
struct IToastNotifier : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* toast) = 0;
    virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* toast) = 0;
};

struct IToastNotification : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_Content(void** content) = 0;
    virtual HRESULT STDMETHODCALLTYPE put_ExpirationTime(void* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE get_ExpirationTime(void** value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Dismissed(void* handler, std::int64_t* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_Dismissed(std::int64_t token) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_Activated(IUnknown* handler, std::int64_t* token) = 0;
};

using ToastNotifierPtr = Microsoft::WRL::ComPtr<IToastNotifier>;
using ToastPtr = Microsoft::WRL::ComPtr<IToastNotification>;

// The notifier of the package's identity (none given) or of the given AppUserModelID.
Result<ToastNotifierPtr> create_toast_notifier(const std::optional<std::string>& app_id);

// The toast of the content tree, tagged, with an Activated handler that sends the
// notification's id and the clicked button's arguments into the channel.
Result<ToastPtr> create_toast(const ToastElement& content, const std::string& tag, const std::string& id,
                              Sender<NotificationActivation> activations);

Result<void> show_toast(IToastNotifier& notifier, IToastNotification& toast);
Result<void> hide_toast(IToastNotifier& notifier, IToastNotification& toast);

}  // namespace vela

#include "vela/windows/notification_activations.h"

#include <map>

namespace vela {

// What the platform keeps for its notifications (main thread).
struct NotificationState {
    NotificationActivations activations;
    std::map<std::string, ToastPtr> shown;
    ToastNotifierPtr notifier;
};

}  // namespace vela
