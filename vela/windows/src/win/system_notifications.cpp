// The platform's notification operations: the app identity and its registration in the
// registry, showing and dismissing toasts, and the callback for clicked ones.

#include "platform_internal.h"
#include "toast_notifications.h"
#include "vela/log.h"
#include "wide_string.h"
#include "win_error.h"

#include <shobjidl.h>

namespace vela {

namespace {

// Shows, replaces and dismisses toasts by notification id, and connects clicks on them to the
// program's callback. The app identity has to be set before the first toast of an unpackaged
// program, because show_notification creates the notifier from it. That notifier, the toasts now
// shown and the activation channel live in one shared NotificationState, which is how a later call
// finds the toast to hide. Failures end in the log and are not returned to the caller.
constexpr std::string_view notifications_log_target = "vela_windows::system_notifications";

// HKEY_CURRENT_USER\Software\Classes\AppUserModelId\<id> with its "DisplayName".
Result<void> register_app_identity(const std::string& id, const std::string& display_name) {
    std::wstring key_path = L"Software\\Classes\\AppUserModelId\\" + to_wide(id);
    HKEY key = nullptr;
    // The call opens the key if it already exists, so registering the same id again in a later run
    // is harmless.
    if (LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, key_path.c_str(), 0, nullptr, 0,
                                         KEY_READ | KEY_WRITE, nullptr, &key, nullptr);
        status != ERROR_SUCCESS)
        return fail(hresult_error(HRESULT_FROM_WIN32(status)));
    std::wstring value = to_wide(display_name);
    // The size is in bytes and counts the terminating NUL, as REG_SZ data should: a name of 4
    // characters gives (4 + 1) * 2 = 10 bytes.
    LSTATUS status =
        RegSetValueExW(key, L"DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    // Closed before the status is looked at, so the handle is released on failure as well.
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) return fail(hresult_error(HRESULT_FROM_WIN32(status)));
    return {};
}

}  // namespace

// Creates the state on first use, so whichever of showing, dismissing or setting the callback
// comes first finds it ready.
NotificationState& WindowsPlatform::Impl::notifications() {
    if (!notification_state) notification_state = std::make_shared<NotificationState>();
    return *notification_state;
}

void WindowsPlatform::set_app_identity(std::string_view id, std::string_view display_name) {
    // A packaged program already has its identity from the package, and the values passed in are
    // dropped.
    if (impl_->package_identity) return;
    if (HRESULT hr = SetCurrentProcessExplicitAppUserModelID(to_wide(id).c_str()); FAILED(hr))
        VELA_LOG_WARN(platform_log_target,
                      "failed to set the process AppUserModelID: " + hresult_error(hr).to_string());
    // Stored even when the system call above failed, so show_notification can still register the
    // id and create a notifier with it.
    impl_->app_identity = Impl::AppIdentity{std::string(id), std::string(display_name)};
}

void WindowsPlatform::show_notification(Notification notification) {
    auto identity = impl_->app_identity;
    NotificationState& state = impl_->notifications();
    // The steps run in a lambda so that a failure at any of them leaves early and reaches the
    // single log call below.
    auto shown = [&]() -> Result<void> {
        // The notifier is made once and reused. An identity set after that point no longer affects
        // it, while a failed attempt leaves it empty and the next notification tries again.
        if (!state.notifier) {
            // A starting value only: each branch below either replaces it or returns.
            Result<ToastNotifierPtr> notifier = fail("no notifier");
            if (impl_->package_identity) {
                notifier = create_toast_notifier(std::nullopt);
            } else if (!identity) {
                VELA_LOG_WARN(notifications_log_target,
                              "a system notification cannot be shown without an app identity; the app "
                              "identity must be set during start-up");
                return {};
            } else {
                // Failing to register is not fatal. The warning is logged and the notifier is
                // still created with the id.
                if (auto registered = register_app_identity(identity->id, identity->display_name);
                    !registered)
                    VELA_LOG_WARN(notifications_log_target,
                                  "failed to register AppUserModelID; notifications may not display: " +
                                      registered.error().to_string());
                notifier = create_toast_notifier(identity->id);
            }
            if (!notifier) return fail(std::move(notifier.error()));
            state.notifier = std::move(*notifier);
        }
        auto toast = create_toast(toast_content(notification), notification_tag(notification.id),
                                  notification.id, state.activations.sender());
        if (!toast) return fail(std::move(toast.error()));
        // Showing an id a second time replaces its toast: the old one leaves the map and is hidden
        // before the new one appears.
        if (auto previous = state.shown.extract(notification.id))
            if (auto hidden = hide_toast(*state.notifier.Get(), *previous.mapped().Get()); !hidden)
                return hidden;
        if (auto showed = show_toast(*state.notifier.Get(), *toast->Get()); !showed) return showed;
        // Recorded only after the system accepted the toast, so the map holds no toast that failed
        // to show.
        state.shown[notification.id] = std::move(*toast);
        return {};
    }();
    if (!shown) log_error(notifications_log_target, shown.error());
}

void WindowsPlatform::dismiss_notification(std::string_view id) {
    NotificationState& state = impl_->notifications();
    auto found = state.shown.extract(std::string(id));
    // An unknown or already dismissed id is ignored, as is a dismissal before a notifier exists.
    if (!found || !state.notifier) return;
    if (auto hidden = hide_toast(*state.notifier.Get(), *found.mapped().Get()); !hidden)
        VELA_LOG_WARN(notifications_log_target,
                      "failed to dismiss system notification: " + hidden.error().to_string());
}

void WindowsPlatform::set_notification_callback(
    std::move_only_function<void(NotificationActivation)> callback) {
    impl_->notifications().activations.set_callback(std::move(callback), *impl_->foreground);
}

}  // namespace vela
