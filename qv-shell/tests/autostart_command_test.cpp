// tolvane --autostart against a fake start at sign-in.

#include "cli/local_commands.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace qv::shell;

namespace {

// Each answer is a field that the test sets. Switching on or off does not change the field on, so
// the fake keeps no state of its own between calls.
class FakeAutostart final : public AutostartOps {
  public:
    bool on = false;
    qv::base::Status enabled = {};
    qv::base::Result<bool> disabled = true;
    // Gets the path from each attempt to switch on, whether or not that attempt succeeds.
    std::vector<fs::path> programs;

    bool query_autostart() override { return on; }
    qv::base::Status enable_autostart(const fs::path& program) override {
        programs.push_back(program);
        return enabled;
    }
    qv::base::Result<bool> disable_autostart() override { return disabled; }
    std::string format_autostart_location() override { return "HKEY_CURRENT_USER\\Run\\Tolvane"; }
    // Success by default, so only the test for an unsupported system has to set it.
    qv::base::Status usable = {};
    qv::base::Status available() override { return usable; }
};

}  // namespace

TEST(AutostartCommand, Lines) {
    FakeAutostart ops;
    // One row: the step, the fake's three answers, and the expected output in the order normal
    // text, error text, exit code.
    struct Case {
        AutostartStep step;
        bool on;
        qv::base::Status enabled;
        qv::base::Result<bool> disabled;
        LocalOutput expected;
    };
    // For the step off, a disabled value of true stands for an entry that was removed, false for
    // one that was not there, and a failure for an error. Only the failure gives exit code 1.
    const Case cases[] = {
        {AutostartStep::on, false, {}, true, {"autostart on: HKEY_CURRENT_USER\\Run\\Tolvane\n", "", 0}},
        {AutostartStep::on,
         false,
         qv::base::fail("access denied"),
         true,
         {"", "tolvane: autostart: access denied\n", 1}},
        {AutostartStep::off,
         true,
         {},
         true,
         {"autostart off: removed HKEY_CURRENT_USER\\Run\\Tolvane\n", "", 0}},
        {AutostartStep::off, false, {}, false, {"autostart was already off\n", "", 0}},
        {AutostartStep::off,
         true,
         {},
         qv::base::fail("access denied"),
         {"", "tolvane: autostart: access denied\n", 1}},
        {AutostartStep::status, true, {}, true, {"autostart on (HKEY_CURRENT_USER\\Run\\Tolvane)\n", "", 0}},
        {AutostartStep::status,
         false,
         {},
         true,
         {"autostart off (HKEY_CURRENT_USER\\Run\\Tolvane)\n", "", 0}},
    };
    // One fake serves all rows, so its three answers are set anew on each turn and nothing carries
    // over, except programs, which collects on purpose.
    for (const Case& c : cases) {
        ops.on = c.on;
        ops.enabled = c.enabled;
        ops.disabled = c.disabled;
        LocalOutput out = run_autostart_command(c.step, "/opt/tolvane/tolvane", ops);
        EXPECT_EQ(out.out, c.expected.out);
        EXPECT_EQ(out.err, c.expected.err);
        EXPECT_EQ(out.exit_code, c.expected.exit_code) << out.out << out.err;
    }
    // Two entries, from the two rows with the step on, the denied one included. The rows for off
    // and status must not add any.
    EXPECT_EQ(ops.programs, (std::vector<fs::path>{"/opt/tolvane/tolvane", "/opt/tolvane/tolvane"}));
}

TEST(AutostartCommand, EveryStepSaysWhenTheSystemHasNoStartAtSignIn) {
    FakeAutostart ops;
    // Set to true so that a status step that skipped the availability check would print "autostart
    // on" and fail the test.
    ops.on = true;
    ops.usable = qv::base::fail("start at sign-in is not available on Linux");
    for (AutostartStep step : {AutostartStep::on, AutostartStep::off, AutostartStep::status}) {
        LocalOutput out = run_autostart_command(step, "/opt/tolvane/tolvane", ops);
        EXPECT_EQ(out.out, "");
        EXPECT_EQ(out.err, "tolvane: autostart: start at sign-in is not available on Linux\n");
        EXPECT_EQ(out.exit_code, 1);
    }
    // The step on has to stop before it tries to register the program.
    EXPECT_TRUE(ops.programs.empty());
}
