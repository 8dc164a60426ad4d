// The orb's native style change.

#include "orb/orb_native_style.h"

namespace qv::shell {

// Checks that native windows are available before it reads, rewrites and stores the extended
// style, then hands the window over to be made topmost.
base::Status apply_orb_native_style(WindowOps& ops, NativeHandle window) {
    if (auto ok = ops.available(); !ok) return ok;
    ops.set_ex_style(window, orb_extended_style(ops.get_ex_style(window)));
    return make_window_topmost(ops, window, false);
}

void apply_orb_native_style(void* hwnd) {
    (void)apply_orb_native_style(*system_window_ops(), reinterpret_cast<NativeHandle>(hwnd));
}

}  // namespace qv::shell
