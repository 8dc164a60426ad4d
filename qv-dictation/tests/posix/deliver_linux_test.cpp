// Delivery on Linux: there is no clipboard to write, so the clipboard, the paste method's
// description and a dictation's delivery all say so.

#include "qv-dictation/deliver.h"

#include <gtest/gtest.h>

using namespace qv::dictation;

TEST(DeliverLinux, LinuxHasNoClipboardAndSaysSo) {
    auto clipboard = new_clipboard_access();
    EXPECT_EQ(clipboard->get_text(), std::nullopt);
    auto written = clipboard->set_text("Hello world.");
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().message, "clipboard: not available on Linux");
    EXPECT_EQ(describe_paste_method(), "pasting into other programs is not available on Linux");

    // So a dictation's delivery fails with that message, before any key is sent.
    auto delivered = paste_via_clipboard(new_paste_setup(qv::config::PasteMethod::auto_), "Hello world.", {});
    ASSERT_FALSE(delivered);
    EXPECT_EQ(delivered.error().message, "clipboard: not available on Linux");
}
