// Small system routines the windows share: the frame's dark mode and accent, the wheel
// settings and the system cursors.

#include "platform_utilities.h"

#include "vela/log.h"
#include "vela/windows/system_appearance.h"
#include "win_error.h"

#include <dwmapi.h>
#include <inspectable.h>
#include <roapi.h>
#include <winstring.h>

#include <map>
#include <mutex>

namespace vela {

namespace {

// Wraps the system calls behind the theme, the window frame, the wheel and the cursors.
// system_appearance and system_auto_hide_scrollbars both go through ui_settings, which activates a
// fresh UISettings object and asks it for one interface declared here; their errors go back to the
// caller. The frame, accent and wheel routines return nothing, so what they report goes to the
// log. The one thing kept between calls is the cursor table, under its own mutex.
constexpr std::string_view platform_utilities_log_target = "vela_windows::platform";

// The UI settings object's colour interface, declared from its documentation (MinGW-w64
// does not declare it).
struct WinRtColor {
    // GetColorValue writes these four bytes in this order, alpha first, so reordering the fields
    // would mix up the channels.
    BYTE a, r, g, b;
};
constexpr int ui_color_type_foreground = 1;
constexpr GUID iid_ui_settings3 = {
    0x03021BE4, 0x5254, 0x4781, {0x81, 0x94, 0x51, 0x68, 0xF7, 0xD0, 0x6D, 0x7B}};

// Calls go by position in the vtable, after the methods of IInspectable, so the order and
// signatures here must stay those of the system's interface.
struct IUISettings3 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE GetColorValue(int desired_color, WinRtColor* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_ColorValuesChanged(void* handler, std::int64_t* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_ColorValuesChanged(std::int64_t token) = 0;
};

// Owns one COM reference. object is null until a call fills it, so an early return releases just
// what was obtained.
template <class T>
struct Released {
    T* object = nullptr;
    ~Released() {
        if (object) object->Release();
    }
};

}  // namespace

namespace {

// The UI settings object's interface for the scroll-bar setting, declared from its
// documentation like the colour interface.
constexpr GUID iid_ui_settings5 = {
    0x5349D588, 0x0CB5, 0x5F05, {0xBD, 0x34, 0x70, 0x6B, 0x32, 0x31, 0xF0, 0xBD}};

struct IUISettings5 : IInspectable {
    virtual HRESULT STDMETHODCALLTYPE get_AutoHideScrollBars(boolean* value) = 0;
    virtual HRESULT STDMETHODCALLTYPE add_AutoHideScrollBarsChanged(void* handler, std::int64_t* token) = 0;
    virtual HRESULT STDMETHODCALLTYPE remove_AutoHideScrollBarsChanged(std::int64_t token) = 0;
};

// A new UISettings object, asked for one of its interfaces.
template <class Interface>
Result<void> ui_settings(const GUID& iid, Released<Interface>& out) {
    // The string reference points at class_name and header instead of copying them, so both must
    // outlive the activation, and it needs no delete. The length leaves out the closing null,
    // which std::size counts.
    constexpr wchar_t class_name[] = L"Windows.UI.ViewManagement.UISettings";
    HSTRING_HEADER header;
    HSTRING name = nullptr;
    if (HRESULT hr = WindowsCreateStringReference(class_name, static_cast<UINT32>(std::size(class_name) - 1),
                                                  &header, &name);
        FAILED(hr))
        return fail(hresult_error(hr));
    Released<IInspectable> instance;
    if (HRESULT hr = RoActivateInstance(name, &instance.object); FAILED(hr)) return fail(hresult_error(hr));
    // QueryInterface adds a reference for out, which therefore stays valid when instance is
    // released on return. A system without the interface fails here.
    if (HRESULT hr = instance.object->QueryInterface(iid, reinterpret_cast<void**>(&out.object)); FAILED(hr))
        return fail(hresult_error(hr));
    return {};
}

}  // namespace

Result<WindowAppearance> system_appearance() {
    Released<IUISettings3> settings;
    if (auto made = ui_settings(iid_ui_settings3, settings); !made) return fail(std::move(made.error()));
    WinRtColor color{};
    // The foreground colour tells the theme, since light text goes with a dark background. Its
    // alpha is not used.
    if (HRESULT hr = settings.object->GetColorValue(ui_color_type_foreground, &color); FAILED(hr))
        return fail(hresult_error(hr));
    return appearance_from_foreground(color.r, color.g, color.b);
}

Result<bool> system_auto_hide_scrollbars() {
    Released<IUISettings5> settings;
    if (auto made = ui_settings(iid_ui_settings5, settings); !made) return fail(std::move(made.error()));
    boolean value = 0;
    if (HRESULT hr = settings.object->get_AutoHideScrollBars(&value); FAILED(hr))
        return fail(hresult_error(hr));
    return value != 0;
}

void set_dark_mode_frame(HWND window, WindowAppearance appearance) {
    constexpr DWORD use_immersive_dark_mode = 20;
    BOOL dark = appearance == WindowAppearance::dark ? TRUE : FALSE;
    if (HRESULT hr = DwmSetWindowAttribute(window, use_immersive_dark_mode, &dark, sizeof dark); FAILED(hr))
        log_error(platform_utilities_log_target, hresult_error(hr));
}

std::optional<std::uint32_t> windows_build_number() {
    using GetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
    // RtlGetVersion is looked up at run time; unlike GetVersionExW, its answer doesn't depend on
    // the application's manifest. The size field must be set before the call, and 0 means success.
    auto get_version = reinterpret_cast<GetVersion>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!get_version || get_version(&version) != 0) return std::nullopt;
    return version.dwBuildNumber;
}

void set_window_accent(HWND window, std::uint32_t accent_state) {
    auto build = windows_build_number();
    // An unknown build is treated as too old: none and 17762 stop here, 17763 goes on.
    if (!build || *build < 17763) return;
    HMODULE user32 = GetModuleHandleA("user32.dll");
    if (!user32) {
        log_error(platform_utilities_log_target, last_error().context("Unable to get user32.dll handle"));
        return;
    }
    struct AccentPolicy {
        std::uint32_t state, flags, gradient_color, animation_id;
    };
    struct CompositionData {
        DWORD attribute;
        void* data;
        ULONG size;
    };
    using SetAttribute = BOOL(WINAPI*)(HWND, CompositionData*);
    auto set_attribute = reinterpret_cast<SetAttribute>(
        reinterpret_cast<void*>(GetProcAddress(user32, "SetWindowCompositionAttribute")));
    if (!set_attribute) return;
    // State 4 gets flags 0 and colour 0x01000000; another state, such as 2, gets flags 2 and
    // colour 0. data only points at policy, so both must live until the call returns.
    AccentPolicy policy{accent_state, accent_state == 4 ? 0u : 2u, accent_state == 4 ? 0x01000000u : 0u, 0};
    CompositionData data{19, &policy, sizeof policy};
    set_attribute(window, &data);
}

void refresh_wheel_settings(WheelSettings& settings) {
    // Both queries share this variable, but it is used only after the query that filled it
    // succeeded, so a failed second one can't store the character count as lines.
    UINT value = 0;
    if (SystemParametersInfoW(SPI_GETWHEELSCROLLCHARS, 0, &value, 0)) {
        if (settings.characters_per_notch != value) settings.characters_per_notch = value;
    } else {
        log_error(platform_utilities_log_target, last_error());
    }
    if (SystemParametersInfoW(SPI_GETWHEELSCROLLLINES, 0, &value, 0)) {
        if (settings.lines_per_notch != value) settings.lines_per_notch = value;
    } else {
        log_error(platform_utilities_log_target, last_error());
    }
}

std::optional<HCURSOR> load_system_cursor(std::uint16_t resource_id) {
    // A failed load is stored as an empty optional, so it is logged once and not tried again.
    static std::mutex mutex;
    static std::map<std::uint16_t, std::optional<HCURSOR>> cursors;
    std::lock_guard lock(mutex);
    auto found = cursors.find(resource_id);
    if (found != cursors.end()) return found->second;
    std::optional<HCURSOR> cursor;
    // LR_SHARED leaves the cursor with the system, so a handle from this table must not be
    // destroyed.
    HANDLE loaded =
        LoadImageW(nullptr, MAKEINTRESOURCEW(resource_id), IMAGE_CURSOR, 0, 0, LR_SHARED | LR_DEFAULTSIZE);
    if (loaded)
        cursor = static_cast<HCURSOR>(loaded);
    else
        log_error(platform_utilities_log_target, last_error());
    cursors.emplace(resource_id, cursor);
    return cursor;
}

}  // namespace vela
