// The doctor's vantrel row through the real program, before and after the import that
// the settings window's button runs, and after a refusal.

#include "import/vantrel_migration.h"
#include "program_run.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

// Checks the vantrel row of `tolvane --doctor` in three states: a sample home waiting to be
// imported, the same home after the import, and a declined offer. The import and the refusal run
// inside the test process, while each row is read from a fresh run of the program, so the change
// has to reach it through the folders under tmp.
class VantrelProgram : public ::testing::Test {
  protected:
    qv::testing::TempDir tmp;
    qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};

    void SetUp() override {
        fs::copy(qv::testing::source_dir() / "qv-shell/tests/data/vantrel-home", tmp / "home",
                 fs::copy_options::recursive);
    }

    std::string vantrel_row() {
        auto ran =
            qv::shell::testing::run_program(qv::testing::program_dir() / "tolvane", {"--doctor"}, tmp.path());
        EXPECT_EQ(ran.exit, 0) << ran;
        const std::string label = "     vantrel              ";
        // The leading newline ties the label to the start of a line; the `at + 1` below steps over
        // it again.
        const std::size_t at = ran.out.find("\n" + label);
        if (at == std::string::npos) return "(no vantrel row)\n" + ran.out;
        const std::size_t start = at + 1 + label.size();
        return ran.out.substr(start, ran.out.find('\n', start) - start);
    }
};

}  // namespace

TEST_F(VantrelProgram, TheRowFollowsTheImport) {
    // The row names what works: the program refuses --migrate.
    EXPECT_EQ(vantrel_row(),
              "found, not imported: 8 history entries; the settings window offers the import (`tolvane "
              "--settings`)");

    qv::testing::ScopedEnv home("HOME", (tmp / "home").string());
    auto summary = qv::shell::run_import(dirs, false);
    ASSERT_TRUE(summary) << summary.error().message;
    // Counted from the end: the second-to-last line. 2 with audio and 5 whose audio is gone leave
    // one of the 8 in neither group.
    EXPECT_EQ((*summary)[summary->size() - 2],
              "history: 8 entries imported, 2 with audio (used where it is), 5 whose audio is gone");
    EXPECT_EQ(vantrel_row(), "imported 8 entries; 0 keybinding(s) switched off");
}

TEST_F(VantrelProgram, ARefusalEndsTheOffer) {
    qv::shell::dismiss_import(dirs);
    EXPECT_EQ(vantrel_row(), "not found, or the import was declined");
}
