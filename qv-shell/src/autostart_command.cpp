// tolvane --autostart on|off|status

#include "qv-base/format.h"
#include "qv-shell/local_commands.h"

namespace qv::shell {

// Carries out one autostart step through `ops` and returns the texts and exit code, printing
// nothing itself. A failed operation puts its message in the error text with exit code 1; success
// fills the standard output text with exit code 0.
LocalOutput run_autostart_command(AutostartStep step, const std::filesystem::path& program,
                                  AutostartOps& ops) {
    using base::format;
    switch (step) {
        case AutostartStep::on: {
            auto enabled = ops.enable_autostart(program);
            if (!enabled) return {{}, format("tolvane: autostart: {}\n", enabled.error().message), 1};
            return {format("autostart on: {}\n", ops.format_autostart_location()), {}, 0};
        }
        case AutostartStep::off: {
            auto removed = ops.disable_autostart();
            if (!removed) return {{}, format("tolvane: autostart: {}\n", removed.error().message), 1};
            // Success still carries a bool: false means there was nothing to remove, which counts
            // as done.
            if (!*removed) return {"autostart was already off\n", {}, 0};
            return {format("autostart off: removed {}\n", ops.format_autostart_location()), {}, 0};
        }
        case AutostartStep::status:
            return {format("autostart {} ({})\n", ops.query_autostart() ? "on" : "off",
                           ops.format_autostart_location()),
                    {},
                    0};
    }
    return {{}, {}, 1};
}

}  // namespace qv::shell
