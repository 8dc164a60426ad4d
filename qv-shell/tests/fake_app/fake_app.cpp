// The real entry with a stand-in for the app shell, for the start-up tests: the shell
// says what start-up handed it on one line, then answers every request on the control
// socket with who it is, until it is asked to quit.
//
//   QV_FAKE_SHELL=serve (default) | panic (an exception escapes a thread) | segv
//   QV_FAKE_RETRY_MS=n   the forwarding retry window, shortened for tests

#include "app/entry.h"
#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-base/path_text.h"
#include "qv-os/console.h"
#include "qv-os/env.h"
#include "qv-os/machine.h"
#include "qv-proto/request.h"
#include "qv-proto/response.h"

#include <csignal>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace qv;

int fake_shell(shell::RunConfig config) {
    os::write_stdout(base::format(
        "shell: first={} headless={} debug={} console_handler={} warnings={} socket={}\n",
        config.first_request ? config.first_request->name() : "none", config.switches.headless, config.switches.debug,
        config.console_handler, config.warnings.size(), base::path_text(config.lock.socket_path)));
    QV_LOG_INFO("qv_shell::app", "fake shell up");
    QV_LOG_INFO("vela_windows::window", "a foreign info line");
    QV_LOG_WARN("vela_windows::window", "a foreign warning");

    std::string mode = os::env_var("QV_FAKE_SHELL").value_or("serve");
    if (mode == "panic") {
        std::thread([] { throw std::runtime_error("fake shell panicked"); }).join();
    } else if (mode == "segv") {
        std::raise(SIGSEGV);
    }

    for (;;) {
        auto conn = config.lock.listener.accept();
        if (!conn) return 1;
        std::string line;
        char buf[4096];
        while (line.find('\n') == std::string::npos) {
            auto n = conn->read(buf);
            if (!n || *n == 0) break;
            line.append(buf, *n);
        }
        auto request = proto::decode_request(line);
        proto::Response reply;
        if (request) {
            reply.ok = true;
            reply.data.push("served_by", os::current_process_id());
            reply.data.push("cmd", std::string(request->name()));
        } else {
            reply.error = "bad request: " + request.error().message;
        }
        (void)conn->write_all(proto::encode_response(reply));
        if (request && std::holds_alternative<proto::Request::Quit>(*request)) return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    shell::AppHooks hooks{fake_shell, {}};
    if (auto ms = os::env_var("QV_FAKE_RETRY_MS"))
        hooks.timeouts.forward_retry_window = std::chrono::milliseconds(std::stoi(*ms));
    return shell::tolvane_main(args, hooks);
}
