#pragma once
// Runs a copy of the real program with the folders of a test's own and nothing of the
// caller's QV_ and XDG_ variables, and collects what it printed.

#include "qv-os/process.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace qv::shell::testing {

struct Ran {
    int exit = -1;
    std::string out;
    std::string err;
};

inline std::ostream& operator<<(std::ostream& os, const Ran& r) {
    return os << "exit " << r.exit << "\n--- stdout\n" << r.out << "--- stderr\n" << r.err;
}

// The program with HOME, the XDG folders and QV_RUNTIME_DIR under `tmp`, then the extra
// variables (an empty value removes one); no input, its output on pipes.
inline qv::os::Command program_command(const std::filesystem::path& program, std::vector<std::string> args,
                                       const std::filesystem::path& tmp,
                                       const std::map<std::string, std::string>& extra = {}) {
    qv::os::Command command;
    command.program = program;
    command.args = std::move(args);
    for (char** e = environ; *e != nullptr; ++e) {
        std::string name(*e, std::string_view(*e).find('='));
        if (name.starts_with("QV_") || name.starts_with("XDG_")) command.env_remove.push_back(name);
    }
    std::map<std::string, std::string> env = {{"HOME", (tmp / "home").string()},
                                              {"XDG_CONFIG_HOME", (tmp / "config").string()},
                                              {"XDG_DATA_HOME", (tmp / "data").string()},
                                              {"XDG_STATE_HOME", (tmp / "state").string()},
                                              {"QV_RUNTIME_DIR", (tmp / "run").string()}};
    for (const auto& [k, v] : extra)
        env[k] = v;
    for (const auto& [k, v] : env) {
        if (v.empty()) {
            command.env_remove.push_back(k);
        } else {
            command.env_set.emplace_back(k, v);
        }
    }
    command.std_in = qv::os::Stdio::null();
    command.std_out = qv::os::Stdio::pipe();
    command.std_err = qv::os::Stdio::pipe();
    return command;
}

// Runs the program as program_command sets it up, until it ends.
inline Ran run_program(const std::filesystem::path& program, std::vector<std::string> args,
                       const std::filesystem::path& tmp,
                       const std::map<std::string, std::string>& extra = {}) {
    auto child = qv::os::spawn(program_command(program, std::move(args), tmp, extra));
    EXPECT_TRUE(child) << child.error().message;
    if (!child) return {};
    Ran ran;
    auto err_pipe = child->take_stderr();
    std::thread errors([&] { ran.err = err_pipe->read_to_end().value_or(""); });
    ran.out = child->take_stdout()->read_to_end().value_or("");
    errors.join();
    auto status = child->wait();
    ran.exit = status && status->code ? *status->code : -1;
    return ran;
}

// A copy of the real program running as `--background` (its output dropped), driven with
// further runs of the program under the same folders and variables. Quits it when dropped.
class BackgroundApp {
  public:
    BackgroundApp(std::filesystem::path program, std::filesystem::path tmp)
        : program_(std::move(program)), tmp_(std::move(tmp)) {}
    BackgroundApp(const BackgroundApp&) = delete;
    BackgroundApp& operator=(const BackgroundApp&) = delete;
    ~BackgroundApp() { quit(); }

    // Starts the program with `env` (as program_command takes it) and waits until it
    // answers --status, at most `limit`.
    bool start(std::map<std::string, std::string> env,
               std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        return launch(std::move(env)) && wait_until_up(limit);
    }
    // The two halves of start, for starting several copies side by side.
    bool launch(std::map<std::string, std::string> env) {
        env_ = std::move(env);
        qv::os::Command command = program_command(program_, {"--background"}, tmp_, env_);
        command.std_out = qv::os::Stdio::null();
        command.std_err = qv::os::Stdio::null();
        auto child = qv::os::spawn(command);
        EXPECT_TRUE(child) << child.error().message;
        if (!child) return false;
        child_ = std::move(*child);
        return true;
    }
    bool wait_until_up(std::chrono::milliseconds limit = std::chrono::seconds(20)) {
        if (!child_) return false;
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (run({"--status", "--json"}).exit == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    // The program once more with these arguments, against the running copy.
    Ran run(std::vector<std::string> args) const {
        return run_program(program_, std::move(args), tmp_, env_);
    }

    // Asks the running copy to quit and waits for its end, at most `limit`; a copy that
    // stays is a failure and is killed.
    void quit(std::chrono::milliseconds limit = std::chrono::seconds(15)) {
        if (!child_) return;
        qv::os::Child child = std::move(*child_);
        child_.reset();
        (void)run({"--quit"});
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            auto ended = child.try_wait();
            if (!ended || *ended) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the app did not quit";
        (void)child.kill();
        (void)child.wait();
    }

    // Ends the running copy at once, as a crash would (SIGKILL): it leaves its socket file
    // and its helpers behind.
    void crash() {
        if (!child_) return;
        qv::os::Child child = std::move(*child_);
        child_.reset();
        (void)child.kill();
        (void)child.wait();
    }

  private:
    std::filesystem::path program_;
    std::filesystem::path tmp_;
    std::map<std::string, std::string> env_;
    std::optional<qv::os::Child> child_;
};

}  // namespace qv::shell::testing
