// Control-socket round trips: 1,000 `ping` and 1,000 `status` requests through the app's
// server (the UI side being the shell's own command loop on the headless platform, on a
// thread of its own, with the status facts it leaves between turns) against an echo peer
// on the same kind of socket, each a fresh connection with one line each way, in rounds in
// which the three take turns. Prints the mean round trips of the best rounds and their
// ratios to the echo's.

#include "agents/idle_agent_desk.h"
#include "app/run_shell.h"
#include "app/startup.h"
#include "app/ui_platform.h"
#include "best_time.h"
#include "dictation/idle_dictation.h"
#include "qv-base/log.h"
#include "qv-os/socket.h"
#include "qv-proto/client.h"
#include "shell/control_server.h"
#include "shell/shell.h"
#include "shell/status_board.h"
#include "windows/idle_windows.h"

#include "vela/application.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace qv;

std::string round_trip(const fs::path& socket, std::string_view line) {
    auto stream = os::LocalStream::connect(socket);
    if (!stream) {
        std::fprintf(stderr, "cannot connect to %s\n", socket.string().c_str());
        std::exit(1);
    }
    (void)stream->write_all(line);
    auto reply = proto::read_line_bytes(*stream, 1 << 20);
    return reply ? *reply : std::string();
}

}  // namespace

int main() {
    constexpr int request_count = 1000;
    fs::path dir = fs::temp_directory_path() / ("qv-control-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    config::Dirs dirs{dir / "config", dir / "data", dir / "state", dir / "run"};

    // The echo peer: one line back per connection.
    fs::path echo_path = dir / "echo.sock";
    auto echo = os::LocalListener::bind(echo_path);
    if (!echo) return std::fprintf(stderr, "echo: %s\n", echo.error().message.c_str()), 1;
    std::thread([listener = std::move(*echo)]() mutable {
        for (;;) {
            auto peer = listener.accept();
            if (!peer) continue;
            auto line = proto::read_line_bytes(*peer, 1 << 20);
            if (line) (void)peer->write_all(*line);
        }
    }).detach();

    // The app's server, with the shell's handler on its own "UI" thread.
    auto taken = shell::take_instance_lock(dirs);
    if (!taken || !*taken) return std::fprintf(stderr, "no instance lock\n"), 1;
    shell::InstanceLock lock = std::move(**taken);
    auto [sender, receiver] = shell::app_command_channel();
    auto board = std::make_shared<shell::StatusBoard>();
    shell::ControlServerParts parts;
    parts.post = [sender](shell::AppCommand command) {
        return shell::post_app_command(sender, std::move(command));
    };
    parts.agents = shell::testing::idle_agent_desk();
    parts.status = board;
    if (auto started = shell::start_control_server(lock, std::move(parts)); !started)
        return std::fprintf(stderr, "server: %s\n", started.error().message.c_str()), 1;
    std::thread([receiver = std::move(receiver), sender, dirs, board]() mutable {
        auto platform = shell::make_ui_platform(true);
        if (!platform) {
            std::fprintf(stderr, "platform: %s\n", platform.error().message.c_str());
            std::exit(1);
        }
        vela::Application application(std::move(*platform));
        shell::launch_off_the_display(application);
        application.run([&](vela::App& cx) {
            shell::ShellInputs inputs;
            inputs.dirs = dirs;
            inputs.commands = sender;
            inputs.dictation = shell::testing::idle_dictation();
            inputs.agent_desk = shell::testing::idle_agent_desk();
            inputs.windows = [](const shell::Shell&) { return std::make_shared<shell::testing::IdleWindows>(); };
            inputs.effects = shell::real_shell_effects();
            inputs.status_board = board;
            vela::Entity<shell::Shell> ui =
                cx.new_entity<shell::Shell>([&](vela::Context<shell::Shell>&) { return shell::Shell(std::move(inputs)); });
            shell::publish_status_between_turns(board, ui, cx);
            cx.spawn(shell::run_command_loop(std::move(receiver), ui, cx)).detach();
        });
    }).detach();

    const std::string_view ping = "{\"cmd\":\"ping\"}\n";
    const std::string_view status = "{\"cmd\":\"status\"}\n";
    for (auto [socket, line] :
         {std::pair{echo_path, ping}, {lock.socket_path, ping}, {lock.socket_path, status}})
        if (round_trip(socket, line).empty())
            std::fprintf(stderr, "no reply to %.*s", static_cast<int>(line.size()), line.data());
    // Rounds of request_count / round_count round trips, the three taking turns.
    constexpr int round_count = 10;
    auto batch = [&](const fs::path& socket, std::string_view line) {
        return [&socket, line] {
            for (int i = 0; i < request_count / round_count; ++i)
                (void)round_trip(socket, line);
        };
    };
    std::vector<double> best = bench::best_ms_taking_turns(
        round_count,
        {batch(echo_path, ping), batch(lock.socket_path, ping), batch(lock.socket_path, status)});
    double echo_ms = best[0] * round_count / request_count;
    double ping_ms = best[1] * round_count / request_count;
    double status_ms = best[2] * round_count / request_count;
    std::printf("echo   %8.1f us per round trip\n", echo_ms * 1000);
    std::printf("ping   %8.1f us per round trip  %5.2fx the echo (target 2x)\n", ping_ms * 1000,
                ping_ms / echo_ms);
    std::printf("status %8.1f us per round trip  %5.2fx the echo (target 3x)\n", status_ms * 1000,
                status_ms / echo_ms);
    std::error_code ec;
    fs::remove_all(dir, ec);
    std::fflush(stdout);
    std::_Exit(0);  // the server threads run for the life of the process
}
