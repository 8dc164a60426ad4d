#pragma once
// Tests under Wine that read a window's pixels from the screen.

#include "qv-testing/testing.h"

#include <windows.h>

#include <initializer_list>
#include <string>

namespace vela::test_support {

// Windows draws every window's frame itself. Wine's X11 driver by default leaves the caption
// and frame of a managed window to an X window manager and cuts the window's X surface down
// to the area inside them; with no window manager (Xvfb) nothing is drawn there, and a
// window without a title bar, whose client area covers the caption, loses its top rows.
// Pixel checks hold only with the driver's undecorated mode, which scripts/test.sh sets in
// its Wine prefix (HKCU\Software\Wine\X11 Driver, "Decorated" = "N"). Always true outside
// Wine.
inline bool wine_draws_whole_windows() {
    if (!qv::testing::running_under_wine()) return true;
    wchar_t value[16] = {};
    DWORD size = sizeof value;
    if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\Wine\\X11 Driver", L"Decorated", RRF_RT_REG_SZ, nullptr,
                     value, &size) != ERROR_SUCCESS)
        return false;
    // The driver takes a value starting with y, t or 1 as yes.
    return !std::wstring(L"yYtT1").contains(value[0]);
}

inline const char* wine_decorated_hint() {
    return "Wine's X11 driver is in decorated mode: set HKCU\\Software\\Wine\\X11 Driver\\Decorated to N in "
           "the "
           "Wine prefix (scripts/test.sh does)";
}

// Whether the screen shows the grey `value` at each point of the window's client area.
inline bool client_pixels_are(HWND hwnd, std::initializer_list<POINT> points, BYTE value) {
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    HDC screen = GetDC(nullptr);
    bool all = true;
    for (POINT p : points) {
        COLORREF c = GetPixel(screen, origin.x + p.x, origin.y + p.y);
        all = all && GetRValue(c) == value && GetGValue(c) == value && GetBValue(c) == value;
    }
    ReleaseDC(nullptr, screen);
    return all;
}

}  // namespace vela::test_support
