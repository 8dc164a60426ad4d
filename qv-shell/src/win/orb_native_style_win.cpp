// The orb's native style change on Windows.

#include "qv-shell/orb_native_style.h"

#include <windows.h>

namespace qv::shell {

// A constant that differs from the Windows SDK's value stops the build here.
static_assert(ex_style_no_activate == WS_EX_NOACTIVATE && ex_style_app_window == WS_EX_APPWINDOW &&
              ex_style_tool_window == WS_EX_TOOLWINDOW);
static_assert(orb_topmost_flags == (SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_FRAMECHANGED));

void apply_orb_native_style(void* hwnd) {
    HWND window = static_cast<HWND>(hwnd);
    auto style = static_cast<std::uint32_t>(GetWindowLongPtrW(window, GWL_EXSTYLE));
    SetWindowLongPtrW(window, GWL_EXSTYLE, static_cast<LONG_PTR>(orb_extended_style(style)));
    // Windows caches frame styles, so the new style needs this call with SWP_FRAMECHANGED. The
    // zeros are ignored because of SWP_NOSIZE and SWP_NOMOVE; only the topmost placing applies.
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, orb_topmost_flags);
}

}  // namespace qv::shell
