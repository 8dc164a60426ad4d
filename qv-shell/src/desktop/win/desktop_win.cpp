// The program's tray and shortcuts go through the process's one host window.

#include "desktop/shortcuts.h"
#include "desktop/tray.h"

namespace qv::shell {

base::Result<Tray> create_tray(AppSender app) {
    return create_tray(process_host(), std::move(app));
}

ShortcutRegistration apply_shortcuts(const std::vector<config::ShortcutBinding>& bindings,
                                     ShortcutCallback callback, bool skip) {
    return apply_shortcuts(process_host(), bindings, std::move(callback), skip);
}

}  // namespace qv::shell
