#pragma once
// What the shell benchmarks share: a temporary set of the program's folders, and the shell
// record around a window side on the headless harness with its commands handed on.

#include "agents/idle_agent_desk.h"
#include "dictation/idle_dictation.h"
#include "qv-config/dirs.h"
#include "shell/shell.h"
#include "windows/window_side.h"

#include "vela/testing/test_app.h"

#include <filesystem>
#include <memory>
#include <string>
#include <system_error>

namespace bench {

// config, data, state and run below a fresh folder of the system's temporary folder;
// removed at the end.
struct Folders {
    std::filesystem::path root;
    explicit Folders(const std::string& name) {
        root = std::filesystem::temp_directory_path() / name;
        std::filesystem::remove_all(root);
        for (const char* sub : {"config", "data", "state", "run"})
            std::filesystem::create_directories(root / sub);
    }
    ~Folders() {
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }
    qv::config::Dirs dirs() const { return {root / "config", root / "data", root / "state", root / "run"}; }
};

// The inputs of a shell record that starts no thread and shows no notice; its window side,
// over `host`, lands in `side` when the record is made.
inline qv::shell::ShellInputs quiet_shell_inputs(qv::shell::AppSender commands,
                                                 std::shared_ptr<qv::shell::WindowHost> host,
                                                 std::shared_ptr<qv::shell::WindowSide>& side) {
    qv::shell::ShellInputs in;
    in.commands = std::move(commands);
    in.windows = [host = std::move(host), &side](const qv::shell::Shell& made) {
        side = std::make_shared<qv::shell::WindowSide>(host, made);
        return side;
    };
    in.dictation = qv::shell::testing::idle_dictation();
    in.agent_desk = qv::shell::testing::idle_agent_desk();
    in.effects.start_thread = [](std::string, std::function<void()>) -> qv::base::Status { return {}; };
    in.effects.notify = [](const qv::shell::Notice&, qv::shell::NotificationKind) {};
    return in;
}

// Runs the harness and hands the shell every posted command until neither has work left.
inline void pump(vela::TestApp& t, qv::shell::AppReceiver& posted, qv::shell::Shell& shell) {
    for (;;) {
        t.run_until_idle();
        auto command = posted.try_recv();
        if (!command) return;
        shell.handle_command(std::move(*command));
    }
}

}  // namespace bench
