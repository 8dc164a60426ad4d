// tolvane --autostart on|off|status

#include "cli/local_commands.h"
#include "qv-base/format.h"
#include "qv-config/autostart.h"

namespace qv::shell {

namespace {

// Binds the autostart operations to the config module and turns a step into output text and an
// exit code. run_autostart_command() asks available() before anything else, so with this table a
// build for another system than Windows ends each step, status included, with the message and exit
// code 1. Past that check, the step picks the operation, and an error from it becomes error text.
class RealAutostartOps final : public AutostartOps {
  public:
    bool query_autostart() override { return config::query_autostart(); }
    base::Status enable_autostart(const std::filesystem::path& program) override {
        return config::enable_autostart(program);
    }
    base::Result<bool> disable_autostart() override { return config::disable_autostart(); }
    std::string format_autostart_location() override { return config::format_autostart_location(); }
    base::Status available() override {
#ifdef _WIN32
        return {};
#else
        return base::fail("start at sign-in is not available on Linux");
#endif
    }
};

}  // namespace

AutostartOps& real_autostart_ops() {
    static RealAutostartOps ops;
    return ops;
}

LocalOutput run_autostart_command(AutostartStep step, const std::filesystem::path& program,
                                  AutostartOps& ops) {
    using base::format;
    // Has to come before the switch: `status` has no error path of its own and would otherwise
    // report "off" or "on" where autostart can't be used.
    if (auto usable = ops.available(); !usable) {
        return {{}, format("tolvane: autostart: {}\n", usable.error().message), 1};
    }
    switch (step) {
        case AutostartStep::on: {
            auto enabled = ops.enable_autostart(program);
            if (!enabled) return {{}, format("tolvane: autostart: {}\n", enabled.error().message), 1};
            return {format("autostart on: {}\n", ops.format_autostart_location()), {}, 0};
        }
        case AutostartStep::off: {
            auto removed = ops.disable_autostart();
            if (!removed) return {{}, format("tolvane: autostart: {}\n", removed.error().message), 1};
            // False inside a successful result means nothing was there to remove; the exit code
            // stays 0.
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
