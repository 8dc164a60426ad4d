#pragma once
// A program of the Windows build run to its end, with no input: its exit code and what it
// wrote to its standard output and its standard error.

#include "qv-os/process.h"

#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qv::shell::testing {

struct ExeRun {
    int code = -1;  // also when it could not be started; its error is then in `err`
    std::string out;
    std::string err;
};

inline ExeRun run_exe(const std::filesystem::path& program, std::vector<std::string> args,
                      std::vector<std::pair<std::string, std::string>> env) {
    qv::os::Command command;
    command.program = program;
    command.args = std::move(args);
    command.env_set = std::move(env);
    command.std_in = qv::os::Stdio::null();
    command.std_out = qv::os::Stdio::pipe();
    command.std_err = qv::os::Stdio::pipe();
    ExeRun ran;
    auto child = qv::os::spawn(command);
    if (!child) {
        ran.err = child.error().message;
        return ran;
    }
    auto err_pipe = child->take_stderr();
    std::thread errors([&] { ran.err = err_pipe->read_to_end().value_or(""); });
    ran.out = child->take_stdout()->read_to_end().value_or("");
    errors.join();
    if (auto status = child->wait()) ran.code = status->code.value_or(-1);
    return ran;
}

}  // namespace qv::shell::testing
