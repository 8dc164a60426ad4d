// Attaching the parent's console replaces only the output handles that are missing, and stays
// silent when there is no console to attach.

#include "qv-os/console.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct FakeConsole : qv::os::ConsoleAttachOps {
    bool out_missing = false, err_missing = false, attach_ok = true, open_ok = true;
    std::vector<std::string> calls;
    bool handle_missing(bool error_output) override { return error_output ? err_missing : out_missing; }
    bool attach_parent() override {
        calls.push_back("attach");
        return attach_ok;
    }
    bool open_console_output() override {
        calls.push_back("open");
        return open_ok;
    }
    void use_console_output(bool error_output) override {
        calls.push_back(error_output ? "stderr" : "stdout");
    }
};

}  // namespace

TEST(ConsoleAttach, OnlyMissingHandlesAreReplaced) {
    struct Case {
        bool out_missing, err_missing, attach_ok, open_ok;
        std::vector<std::string> calls;
    } cases[] = {
        {false, false, true, true, {}},  // both redirected: no console at all
        {true, true, true, true, {"attach", "open", "stdout", "stderr"}},
        {false, true, true, true, {"attach", "open", "stderr"}},  // stdout redirected stays
        {true, false, true, true, {"attach", "open", "stdout"}},
        {true, true, false, true, {"attach"}},  // no parent console: silent
        {true, true, true, false, {"attach", "open"}},
    };
    for (const auto& c : cases) {
        FakeConsole fake;
        fake.out_missing = c.out_missing;
        fake.err_missing = c.err_missing;
        fake.attach_ok = c.attach_ok;
        fake.open_ok = c.open_ok;
        qv::os::attach_parent_console(fake);
        EXPECT_EQ(fake.calls, c.calls) << c.out_missing << c.err_missing << c.attach_ok << c.open_ok;
    }
}
