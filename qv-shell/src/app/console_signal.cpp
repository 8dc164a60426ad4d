// The console handler's shared part: the app's command sender, kept once per process,
// and the answer to every console event, which logs it and asks the app to quit.

#include "app/console_handler_detail.h"
#include "app/run_shell.h"
#include "qv-base/log.h"

#include <mutex>
#include <optional>
#include <string_view>

namespace qv::shell {

namespace {

constexpr std::string_view console_signal_log_target = "qv_shell::app";

std::mutex handler_mutex;
std::optional<AppSender> handler_sender;

}  // namespace

bool keep_console_sender(AppSender sender) {
    std::lock_guard lock(handler_mutex);
    if (handler_sender) return false;
    handler_sender = std::move(sender);
    return true;
}

std::string_view console_event_name(std::uint32_t control_type) {
    switch (control_type) {
        case 0:
            return "Ctrl+C";
        case 1:
            return "Ctrl+Break";
        case 2:
            return "the console window was closed";
        case 5:
            return "the user is signing out";
        case 6:
            return "the system is shutting down";
        default:
            return "a console event";
    }
}

bool on_console_signal(std::uint32_t control_type, std::string_view what) {
    QV_LOG_INFO(console_signal_log_target, "signal {}: quitting: {}", control_type, what);
    std::optional<AppSender> sender;
    {
        std::lock_guard lock(handler_mutex);
        sender = handler_sender;
    }
    if (sender) (void)post_app_command(*sender, cmd::Quit{});
    return true;
}

void install_console_handler(AppSender sender) {
    if (!keep_console_sender(std::move(sender))) return;  // once per process
    register_console_handler();
}

}  // namespace qv::shell
