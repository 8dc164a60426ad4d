// Tests of small records that cross the back-end contract: display identifiers,
// clipboard image ids, and the codes of windowing modes and window kinds.

#include "vela/backend/display.h"
#include "vela/backend/platform.h"
#include "vela/clipboard.h"
#include "vela/window_options.h"

#include <gtest/gtest.h>

using namespace vela;

// Checks small value types by their visible results: the text of a Uuid, the ids of clipboard
// images, and the numbers behind the windowing enums. Each test builds its values directly and
// shares nothing with the others.
TEST(Records, UuidsPrintInTheUsualGroups) {
    // The bytes print in array order, two lower-case digits each, in groups of 4, 2, 2, 2 and 6
    // bytes; 0x00 prints as 00.
    Uuid uuid{
        {0xe3, 0x00, 0xfc, 0x13, 0xd3, 0xce, 0x55, 0x91, 0xac, 0x5f, 0xc4, 0xd7, 0xa1, 0x49, 0xd8, 0xa3}};
    EXPECT_EQ(uuid.to_string(), "e300fc13-d3ce-5591-ac5f-c4d7a149d8a3");
    EXPECT_EQ(Uuid{}.to_string(), "00000000-0000-0000-0000-000000000000");
}

TEST(Records, ClipboardImagesWithEqualBytesHaveEqualIds) {
    auto a = ClipboardImage::from_bytes(ImageFormat::png, {0x89, 'P', 'N', 'G'});
    auto b = ClipboardImage::from_bytes(ImageFormat::png, {0x89, 'P', 'N', 'G'});
    // Differs from a in the last byte only, so the id must depend on the content and not just the
    // length.
    auto c = ClipboardImage::from_bytes(ImageFormat::png, {0x89, 'P', 'N', 'H'});
    EXPECT_EQ(a.id, b.id);
    EXPECT_NE(a.id, c.id);
    EXPECT_EQ(a.bytes.size(), 4u);
}

TEST(Records, WindowingModesAndKindsKeepTheirCodes) {
    // The numeric values are pinned, so reordering the enumerators fails here.
    EXPECT_EQ(static_cast<int>(WindowingMode::windowed().kind), 0);
    auto session = WindowingMode::windowed_in_session(2);
    EXPECT_EQ(static_cast<int>(session.kind), 1);
    EXPECT_EQ(session.session_id, 2u);
    EXPECT_EQ(static_cast<int>(WindowingMode::headless().kind), 2);
    EXPECT_TRUE(WindowingMode::headless().is_headless());
    EXPECT_FALSE(session.is_headless());

    for (WindowKind kind : {WindowKind::popup, WindowKind::popup_menu})
        EXPECT_TRUE(is_popup_kind(kind));
    for (WindowKind kind : {WindowKind::normal, WindowKind::dialog, WindowKind::tool_window})
        EXPECT_FALSE(is_popup_kind(kind));
}
