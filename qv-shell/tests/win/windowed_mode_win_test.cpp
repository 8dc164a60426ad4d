// The windowed switch on Windows asks for the process's own session.

#include "app/vela_window_host.h"

#include <gtest/gtest.h>
#include <windows.h>

namespace windowed_mode_win_test {
namespace {

TEST(WindowedModeWin, TheProcesssOwnSession) {
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    EXPECT_EQ(qv::shell::program_windowed_mode(), vela::WindowingMode::windowed_in_session(session));
}

}  // namespace
}  // namespace windowed_mode_win_test
