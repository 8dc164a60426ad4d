// Tests of the system cursor each cursor style maps to.

#include "vela/cursor.h"

#include <gtest/gtest.h>

#include <cstdint>

using namespace vela;

namespace {

// The platform's table from cursor codes to system cursor resources, as Windows maps
// them; codes outside it show the arrow.
int system_cursor(std::uint8_t code) {
    switch (code) {
        case 1:
        case 16:
            return 32513;  // IDC_IBEAM
        case 2:
            return 32515;  // IDC_CROSS
        case 5:
        case 18:
            return 32649;  // IDC_HAND
        case 6:
        case 7:
        case 8:
        case 14:
            return 32644;  // IDC_SIZEWE
        case 9:
        case 10:
        case 11:
        case 15:
            return 32645;  // IDC_SIZENS
        case 12:
            return 32642;  // IDC_SIZENWSE
        case 13:
            return 32643;  // IDC_SIZENESW
        case 17:
            return 32648;  // IDC_NO
        default:
            return 32512;  // IDC_ARROW
    }
}

}  // namespace

TEST(CursorStyle, EachStyleTheFrameworkOffersMapsToItsSystemCursor) {
    struct Case {
        CursorStyle style;
        int cursor;
    };
    for (Case c :
         {Case{CursorStyle::arrow, 32512}, Case{CursorStyle::ibeam, 32513},
          Case{CursorStyle::pointing_hand, 32649}, Case{CursorStyle::resize_left_right, 32644},
          Case{CursorStyle::resize_up_down, 32645}, Case{CursorStyle::operation_not_allowed, 32648}}) {
        EXPECT_EQ(system_cursor(static_cast<std::uint8_t>(c.style)), c.cursor)
            << "code " << int(static_cast<std::uint8_t>(c.style));
    }
}
