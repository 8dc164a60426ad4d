#include "qv-shell/entry.h"
#include "qv-shell/version.h"

#include <gtest/gtest.h>

TEST(Entry, VersionAnswersWithExitZero) {
    EXPECT_EQ(qv::shell::kVersionLine, "tolvane 0.1.0");
    EXPECT_EQ(qv::shell::tolvane_main({"--version"}), 0);
    EXPECT_EQ(qv::shell::tolvane_main({"-V"}), 0);
}
