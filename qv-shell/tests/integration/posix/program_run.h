#pragma once
// Runs a copy of the real program with the folders of a test's own and nothing of the
// caller's QV_ and XDG_ variables, and collects what it printed.

#include "qv-os/process.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <thread>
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

}  // namespace qv::shell::testing
