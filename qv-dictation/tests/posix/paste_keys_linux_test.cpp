// The paste chord on Linux: there is no SendInput, and the send says so.

#include "qv-dictation/paste_keys.h"

#include <gtest/gtest.h>

TEST(PasteKeysLinux, LinuxHasNoSendInput) {
    auto sent = qv::dictation::send_paste_keystrokes(false);
    ASSERT_FALSE(sent);
    EXPECT_EQ(sent.error().message, "SendInput is not available on Linux");
}
