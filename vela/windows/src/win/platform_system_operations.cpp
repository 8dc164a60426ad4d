// The platform operations that reach system settings and services other than the
// shell: the cursor, the scroll-bar setting, power requests, stored credentials, the
// menus and the dock menu with its jump list, and the keyboard.

#include "platform_internal.h"
#include "platform_utilities.h"
#include "vela/backend/keyboard.h"
#include "vela/deferred.h"
#include "vela/log.h"
#include "vela/task.h"
#include "vela/windows/platform_rules.h"
#include "vela/windows/system_appearance.h"
#include "wide_string.h"
#include "win_error.h"

#include <wincred.h>

namespace vela {

namespace {

// The user name of a stored credential; text that is not valid UTF-16 is refused.
Result<std::string> strict_utf16(const wchar_t* text) {
    // A null name becomes an empty string, not an error.
    if (!text) return std::string();
    std::size_t length = wcslen(text);
    for (std::size_t i = 0; i < length; ++i) {
        wchar_t unit = text[i];
        // A high surrogate followed by a low one is a pair, and both units are passed over: D83D
        // DE00 is accepted. D83D alone, or DE00 without a high unit before it, reaches the test
        // below and is refused.
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            ++i;
            continue;
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) return fail("invalid utf-16: lone surrogate found");
    }
    return from_wide(text, length);
}

// Undoes what keep_system_awake set up. The handle is closed even if clearing failed, and errors
// are only logged because a deferred action has no caller to return them to.
void release_power_request(HANDLE request) {
    if (!PowerClearRequest(request, PowerRequestSystemRequired))
        log_error(platform_log_target, last_error().context("Failed to clear the Windows power request"));
    if (!CloseHandle(request))
        log_error(platform_log_target, last_error().context("Failed to close the Windows power request"));
}

}  // namespace

// A cursor that can't be loaded becomes null and is compared and posted like the others. An
// unchanged cursor sends nothing.
void WindowsPlatform::set_cursor_style(CursorStyle style) {
    auto cursor =
        load_system_cursor(system_cursor_for_style(static_cast<std::uint8_t>(style))).value_or(nullptr);
    PlatformState& state = *impl_->state;
    if (state.current_cursor == cursor) return;
    {
        // PostMessageW only queues, so no window procedure runs under this lock, which
        // on_window_closed takes exclusively. A failed post doesn't stop the loop.
        std::shared_lock read(impl_->window_list->lock);
        for (const auto& entry : impl_->window_list->entries)
            if (!PostMessageW(entry.hwnd, cursor_changed_message, 0, reinterpret_cast<LPARAM>(cursor)))
                log_error(platform_log_target, last_error());
    }
    state.current_cursor = cursor;
}

// The shared flag drops to false on the first call, and further calls return at once while it
// stays false. The pointer is blanked here only if it is over a listed window.
void WindowsPlatform::hide_cursor_until_mouse_moves() {
    bool& visible = *impl_->state->cursor_visible;
    if (!std::exchange(visible, false)) return;
    std::shared_lock read(impl_->window_list->lock);
    for (const auto& entry : impl_->window_list->entries)
        if (impl_->hover->hovered(entry.hwnd)) {
            SetCursor(nullptr);
            return;
        }
}

bool WindowsPlatform::is_cursor_visible() {
    return *impl_->state->cursor_visible;
}

WindowAppearance WindowsPlatform::window_appearance() {
    return appearance_or_light(system_appearance());
}

// A setting that can't be read counts as off.
bool WindowsPlatform::should_auto_hide_scrollbars() {
    auto hide = system_auto_hide_scrollbars();
    if (!hide) {
        log_error(platform_log_target, hide.error());
        return false;
    }
    return *hide;
}

Result<DeferredAction> WindowsPlatform::keep_system_awake(std::string_view reason) {
    // The context stores a bare pointer to the text. Behind a shared_ptr the characters keep their
    // address when the action is moved; a string captured by value could take short text along to
    // a new place.
    auto text = std::make_shared<std::wstring>(to_wide(reason));
    REASON_CONTEXT context{};
    context.Version = POWER_REQUEST_CONTEXT_VERSION;
    context.Flags = POWER_REQUEST_CONTEXT_SIMPLE_STRING;
    context.Reason.SimpleReasonString = text->data();
    HANDLE request = PowerCreateRequest(&context);
    // PowerCreateRequest reports failure with INVALID_HANDLE_VALUE, so a null test alone would
    // miss it.
    if (!request || request == INVALID_HANDLE_VALUE)
        return fail(last_error().context("Failed to create a Windows power request"));
    if (!PowerSetRequest(request, PowerRequestSystemRequired)) {
        // Saved before CloseHandle, which could replace the thread's last error.
        Error error = last_error();
        if (!CloseHandle(request))
            log_error(platform_log_target, last_error().context("Failed to close the Windows power request"));
        return fail(std::move(error).context("Failed to set the Windows power request"));
    }
    // The reason text lives as long as the request.
    return DeferredAction([text, request] { release_power_request(request); });
}

Task<Result<void>> WindowsPlatform::write_credentials(std::string_view url, std::string_view username,
                                                      std::span<const std::uint8_t> password) {
    // The size is checked before the task is made, so a refusal comes back as a finished task and
    // the password is never copied.
    if (auto refused = credential_size_error(url, password.size()))
        return Task<Result<void>>::ready(fail(std::move(*refused)));
    // The views and the span are copied because the caller's memory may be gone when the task
    // runs. The lambda is mutable since CREDENTIALW takes non-const pointers and the secret is
    // wiped in place on both exits.
    return impl_->background->spawn(
        [target = to_wide(credential_target(url)), user = to_wide(username),
         secret = std::vector<std::uint8_t>(password.begin(), password.end())]() mutable -> Result<void> {
            CREDENTIALW credential{};
            credential.Flags = 0;
            credential.Type = CRED_TYPE_GENERIC;
            credential.TargetName = target.data();
            GetSystemTimeAsFileTime(&credential.LastWritten);
            credential.CredentialBlobSize = static_cast<DWORD>(secret.size());
            // An empty password is written as a null blob of size 0.
            credential.CredentialBlob = secret.empty() ? nullptr : secret.data();
            credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
            credential.UserName = user.data();
            if (!CredWriteW(&credential, 0)) {
                // The error is saved before the wipe so that it still describes CredWriteW.
                Error error = last_error();
                SecureZeroMemory(secret.data(), secret.size());
                return fail(
                    std::move(error).context("Failed to write credentials to Windows Credential Manager"));
            }
            SecureZeroMemory(secret.data(), secret.size());
            return {};
        });
}

Task<Result<std::optional<Credentials>>> WindowsPlatform::read_credentials(std::string_view url) {
    return impl_->background->spawn(
        [target = to_wide(credential_target(url))]() -> Result<std::optional<Credentials>> {
            PCREDENTIALW found = nullptr;
            if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &found)) {
                // A missing credential is an answer, not an error: the task yields none. Other
                // failures are passed on.
                if (GetLastError() == ERROR_NOT_FOUND) return std::nullopt;
                return fail(last_error());
            }
            // CredReadW allocates the record and the caller must free it. The guard also covers
            // the return for a refused user name, and the name and password are copied out before
            // it runs.
            struct Free {
                PCREDENTIALW record;
                ~Free() { CredFree(record); }
            } free_record{found};
            auto user = strict_utf16(found->UserName);
            if (!user) return fail(std::move(user.error()));
            Credentials credentials;
            credentials.username = std::move(*user);
            // The blob is raw bytes without a terminator, so its size sets the end. A null or
            // empty blob leaves the password empty.
            if (found->CredentialBlob && found->CredentialBlobSize > 0)
                credentials.password.assign(found->CredentialBlob,
                                            found->CredentialBlob + found->CredentialBlobSize);
            return credentials;
        });
}

// Here a missing credential is a failure, unlike in read_credentials, because each error of
// CredDeleteW is passed on.
Task<Result<void>> WindowsPlatform::delete_credentials(std::string_view url) {
    return impl_->background->spawn([target = to_wide(credential_target(url))]() -> Result<void> {
        if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0)) return fail(last_error());
        return {};
    });
}

void WindowsPlatform::set_menus(std::vector<Menu> menus) {
    impl_->menus = std::move(menus);
}

std::vector<Menu> WindowsPlatform::get_menus() {
    return impl_->menus;
}

namespace {

// Rebuilds the jump list on a pool thread; answers the removed entries, or none after
// the failure is logged.
Task<std::vector<RecentEntry>> rebuild_jump_list(const BackgroundExecutor& background,
                                                 std::shared_ptr<JumpListUpdater> updater,
                                                 std::vector<JumpListTask> tasks,
                                                 std::shared_ptr<const std::vector<RecentEntry>> entries) {
    return background.spawn([updater = std::move(updater), tasks = std::move(tasks),
                             entries = std::move(entries)]() -> std::vector<RecentEntry> {
        static const std::vector<RecentEntry> none;
        // The entries may be null, and the empty static list then takes their place.
        auto removed = updater->update_jump_list(entries ? *entries : none, tasks);
        if (!removed) {
            log_error(platform_log_target, removed.error());
            return {};
        }
        return std::move(*removed);
    });
}

}  // namespace

// Replaces the actions that dock menu indexes refer to and rebuilds the list with the recent
// entries last stored. The removed entries are not used here.
void WindowsPlatform::set_dock_menu(std::vector<MenuItem> items) {
    impl_->state->dock_actions = convert_dock_menu(items);
    rebuild_jump_list(*impl_->background, impl_->jump_list, jump_list_tasks(impl_->state->dock_actions),
                      impl_->recent_entries)
        .detach();
}

// The entries are stored so that a later set_dock_menu rebuilds with the same ones. An empty
// answer can mean that nothing was removed or that the update failed.
Task<std::vector<RecentEntry>> WindowsPlatform::set_jump_list_entries(
    std::vector<MenuItem> items, std::shared_ptr<const std::vector<RecentEntry>> entries) {
    impl_->state->dock_actions = convert_dock_menu(items);
    impl_->recent_entries = std::move(entries);
    return rebuild_jump_list(*impl_->background, impl_->jump_list,
                             jump_list_tasks(impl_->state->dock_actions), impl_->recent_entries);
}

// Only posts the index. on_dock_action checks it later against the actions in place at that time,
// and the validation number is what makes the window accept the message.
void WindowsPlatform::perform_dock_menu_action(std::size_t index) {
    if (!PostMessageW(impl_->platform_window, dock_action_message,
                      static_cast<WPARAM>(impl_->state->validation), static_cast<LPARAM>(index)))
        log_error(platform_log_target, last_error());
}

// A failed query is logged and answered with the unknown layout, so the caller sees no error.
std::unique_ptr<KeyboardLayout> WindowsPlatform::keyboard_layout() {
    auto layout = impl_->keyboard->active_layout();
    if (layout) return std::move(*layout);
    log_error(platform_log_target, layout.error());
    return impl_->keyboard->unknown_layout();
}

std::shared_ptr<KeyboardMapper> WindowsPlatform::keyboard_mapper() {
    return impl_->keyboard->mapper();
}

}  // namespace vela
