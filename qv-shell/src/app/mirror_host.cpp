// The HTTP mirror's requests posted as app commands: opening the history, settings or
// connectors window, and showing, hiding or toggling the orb, answered with whether the
// orb will be shown.

#include "app/mirror_host.h"

#include "qv-base/format.h"
#include "qv-config/trigger.h"

#include <string>

namespace qv::shell {

base::Status MirrorHost::post_open_window(std::string_view name) {
    std::optional<AppCommand> command;
    if (name == "history") {
        command = cmd::OpenHistory{};
    } else if (name == "settings") {
        command = cmd::OpenSettings{};
    } else if (name == "connectors") {
        command = cmd::OpenConnectors{};
    } else {
        return base::fail(
            base::format("no window {}; use history, settings or connectors", config::quote_text(name)));
    }
    if (!post_app_command(commands_, std::move(*command))) return base::fail("the app is shutting down");
    return {};
}

bool MirrorHost::post_show_orb(std::uint8_t mode) {
    (void)post_counted_effect(commands_, effects_.get(), cmd::ShowOrb{mode});
    if (mode == 2) return !orb_shown_->load();
    return mode == 1;
}

}  // namespace qv::shell
