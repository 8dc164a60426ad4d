#pragma once
// The hidden host window on its thread "win-host": the program's anchor in the Windows
// shell. Only that thread touches the window, the tray icon and the hotkeys; other
// threads queue a HostCommand and post a wake-up message (WinHost::post), and the host
// thread answers only with app commands and through the shortcut callback.

#include "common/app_command.h"
#include "common/shortcut_event.h"
#include "common/tray_types.h"
#include "desktop/host_platform.h"
#include "desktop/notification.h"
#include "qv-base/channel.h"
#include "qv-base/result.h"
#include "qv-config/shortcuts.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <variant>
#include <vector>

namespace qv::shell {

namespace host_cmd {

struct UpdateTray {
    TrayTexts texts;
};
struct Notify {
    Notification notification;
};
struct RegisterShortcuts {
    std::vector<config::ShortcutBinding> list;
    ShortcutCallback callback;
    std::uint64_t generation = 0;
};
struct UnregisterShortcuts {
    std::uint64_t generation = 0;
};
struct RemoveTray {
    base::Sender<std::monostate> ack;  // capacity 1; one message once the tray is gone
};

}  // namespace host_cmd

using HostCommand = std::variant<host_cmd::UpdateTray, host_cmd::Notify, host_cmd::RegisterShortcuts,
                                 host_cmd::UnregisterShortcuts, host_cmd::RemoveTray>;

// What the host thread and its producers share: the window handle, 0 until the window
// exists, then written once before the thread reports ready.
struct HostShared {
    std::atomic<NativeHandle> window{0};
};

// The handle of the host thread. Copies share the queue.
class WinHost {
  public:
    WinHost(base::Sender<HostCommand> commands, std::shared_ptr<HostShared> shared,
            std::shared_ptr<HostPlatform> platform)
        : commands_(std::move(commands)), shared_(std::move(shared)), platform_(std::move(platform)) {}

    // Queues the command and, once the window is known, wakes the host thread. False
    // when the host thread has ended (or never ran): the command is dropped.
    bool post(HostCommand command) const;

    NativeHandle window() const { return shared_->window.load(std::memory_order_acquire); }

  private:
    base::Sender<HostCommand> commands_;
    std::shared_ptr<HostShared> shared_;
    std::shared_ptr<HostPlatform> platform_;
};

struct HostOptions {
    // How long starting waits for the host window.
    std::chrono::nanoseconds ready_wait = std::chrono::seconds(3);
    // How the thread is started; tests make it fail.
    std::function<base::Result<std::thread>(std::string, std::function<void()>)> start_thread;
};

// Starts a host thread on the platform with this app sender, waits for its window at
// most options.ready_wait, and returns its handle whether or not the window came. A
// thread that cannot be started is logged ("cannot start the Windows host thread: {}")
// and leaves a handle whose posts fail. The thread runs until its window is destroyed.
WinHost launch_host_thread(std::shared_ptr<HostPlatform> platform, AppSender app,
                           const HostOptions& options = {});

// The once-only host of a process: whoever comes first starts it, everybody gets the
// same WinHost. The program has one (process_host); tests make their own on a fake.
class HostOnce {
  public:
    explicit HostOnce(std::shared_ptr<HostPlatform> platform, HostOptions options = {});
    HostOnce(const HostOnce&) = delete;
    HostOnce& operator=(const HostOnce&) = delete;

    // Starts the host thread with this app sender the first time; later calls drop their
    // sender and return the same host.
    const WinHost& start_host_thread(AppSender app);
    // The host, started first when needed with a sender whose receiver is gone, so that
    // the app commands of a host started this way reach nobody.
    const WinHost& get_win_host();
    // The host when it has been started, else null.
    const WinHost* existing() const { return started_.load(std::memory_order_acquire); }

  private:
    std::shared_ptr<HostPlatform> platform_;
    HostOptions options_;
    std::once_flag once_;
    std::unique_ptr<WinHost> host_;
    std::atomic<const WinHost*> started_{nullptr};
};

// The program's host, on the system's platform (on Linux it is never started).
HostOnce& process_host();

}  // namespace qv::shell
