/*
 * Builds a command for the qv-stt program in the test's own program folder, runs it to its end and
 * hands back its exit code and both outputs. The short form of run_helper passes through
 * helper_command, which settles the environment, and then the form that takes a command, which
 * sets the three standard streams. A test can call the two itself to change the command in
 * between. The code stays -1 when the child cannot be started or gives no exit code.
 */
#pragma once
// The qv-stt program run as a child: its exit code and both outputs.

#include "qv-os/process.h"
#include "qv-testing/testing.h"
#include "test_plugins.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace qv::stt::testing {

#ifdef _WIN32
inline const char* const exe_suffix = ".exe";
#else
inline const char* const exe_suffix = "";
#endif

inline std::filesystem::path helper_program() {
    return qv::testing::program_dir() / (std::string("qv-stt") + exe_suffix);
}

// The plug-in folder of the build, which holds the CPU plug-ins only.
inline std::filesystem::path cpu_only_plugin_dir() {
#ifdef _WIN32
    return qv::testing::program_dir() / "ggml";
#else
    // The ".." is folded in the text alone, without a look at the disk: /b/bin gives
    // /b/lib/tolvane/ggml.
    return (qv::testing::program_dir() / ".." / "lib" / "tolvane" / "ggml").lexically_normal();
#endif
}

struct Ran {
    int code = -1;
    std::string out;
    std::string err;
};

// The command with the plug-in folder given and no helper variable of the test's own
// environment leaking in.
inline os::Command helper_command(std::vector<std::string> args, const std::filesystem::path& plugins,
                                  std::vector<std::pair<std::string, std::string>> env = {}) {
    os::Command c;
    c.program = helper_program();
    c.args = std::move(args);
    c.env_remove = {"QV_STT_DEVICE",  "QV_STT_TEST",        "QV_STT_FAULT",           "QV_STT_LOG",
                    "QV_STT_AUTOCAL", "QV_STT_WATCHDOG_MS", "QV_STT_LOAD_WATCHDOG_MS"};
    c.env_set = std::move(env);
    c.env_set.emplace_back("QV_GGML_DIR", plugins.string());
    return c;
}

inline Ran run_helper(os::Command c) {
    c.std_in = os::Stdio::null();
    c.std_out = os::Stdio::pipe();
    c.std_err = os::Stdio::pipe();
    auto child = os::spawn(c);
    EXPECT_TRUE(child) << child.error().message;
    if (!child) return {};
    Ran ran;
    auto err_pipe = child->take_stderr();
    // Both pipes are read at the same time. Read one after the other, a child that fills the
    // unread pipe would block with the first still open, and both sides would wait for ever.
    std::thread err_reader([&] {
        if (auto text = err_pipe->read_to_end()) ran.err = *text;
    });
    if (auto out = child->take_stdout()) {
        if (auto text = out->read_to_end()) ran.out = *text;
    }
    // The thread writes into ran.err by reference, so it must end before ran is returned.
    err_reader.join();
    auto status = child->wait();
    EXPECT_TRUE(status);
    ran.code = status && status->code ? *status->code : -1;
    return ran;
}

inline Ran run_helper(std::vector<std::string> args, const std::filesystem::path& plugins = test_plugin_dir(),
                      std::vector<std::pair<std::string, std::string>> env = {}) {
    return run_helper(helper_command(std::move(args), plugins, std::move(env)));
}

inline std::string model_path() {
    return qv::testing::testdata("for-tests-ggml-tiny.en.bin").string();
}
inline std::string jfk_path() {
    return qv::testing::testdata("jfk.wav").string();
}

}  // namespace qv::stt::testing
