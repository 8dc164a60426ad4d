#include "app/console_handler_detail.h"
#include "app/run_shell.h"
#include "qv-base/log.h"

#include <mutex>
#include <optional>

namespace qv::shell {

namespace {

std::mutex handler_mutex;
std::optional<AppSender> handler_sender;

}  // namespace

bool keep_console_sender(AppSender sender) {
    std::lock_guard lock(handler_mutex);
    if (handler_sender) return false;
    handler_sender = std::move(sender);
    return true;
}

bool on_console_signal(std::uint32_t control_type) {
    QV_LOG_INFO("qv_shell::app", "signal {}: quitting", control_type);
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
