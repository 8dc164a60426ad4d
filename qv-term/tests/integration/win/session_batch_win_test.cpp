// Batch files in a session: agents installed as .cmd shims start through cmd, found by
// PATHEXT, and an argument cmd cannot be given safely is a start error.

#include "qv-term/session.h"

#include "../../session_support.h"
#include "qv-base/path_text.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

namespace {

using namespace qv::term;
using namespace qv::term::testing;

// Runs a small batch file as a session's program and checks how it ends. Each test writes its own
// shim, which exits with 3, so a 3 read back shows that the batch file itself ran. The start error
// is read from spawn_shell directly, without a NativeSession.
struct Shim {
    qv::testing::TempDir dir;
    // The space in the name means the path must survive cmd's splitting at spaces. dir stays
    // declared first, since path is built from it.
    std::filesystem::path path = dir / "agent shim.cmd";
    Shim() { qv::testing::write_file(path, "@echo off\r\necho [%1]\r\nexit /b 3\r\n"); }
};

TEST(SessionBatch, AShimRunsThroughCmdAndItsCodeIsReadBack) {
    Shim shim;
    NativeSession s({qv::base::path_text(shim.path), "two words", "a&b"});
    auto exits = s.exits();
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0], (TerminalExit{std::nullopt, 3}));
}

TEST(SessionBatch, AShimIsFoundByItsNameAlone) {
    Shim shim;
    SpawnOptions spawn;
    spawn.env = {{"PATH", qv::base::path_text(shim.dir.path())}, {"PATHEXT", ".COM;.EXE;.BAT;.CMD"}};
    NativeSession s({"agent shim", "--version"}, spawn);
    auto exits = s.exits();
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].code, 3u);
}

TEST(SessionBatch, AnArgumentCmdWouldExpandIsAStartError) {
    Shim shim;
    SpawnOptions spawn;
    // cmd expands %PATH% even inside quotes, so quoting cannot keep this argument literal.
    spawn.argv = {qv::base::path_text(shim.path), "%PATH%"};
    auto s = spawn_shell(spawn, TerminalOptions{}, [] {});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().kind, SpawnError::Kind::start);
    EXPECT_EQ(s.error().message(), "cannot start " + qv::base::path_text(shim.path) +
                                       ": this argument cannot be passed safely to a batch file: \"%PATH%\"");
}

}  // namespace
