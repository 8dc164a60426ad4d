// QR codes: the drawing's size per version and its light quiet zone, modules that match the
// drawing, the capacity of version 40, a NUL coded as data, and level M kept where a higher
// level would fit.

#include "qv-agents/qr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using qv::agents::qr_modules;
using qv::agents::render_qr_text;

namespace {

const std::string full_block = "\u2588";

// The drawing split into lines of characters (each a UTF-8 text of one code point).
std::vector<std::vector<std::string>> cells_of(const std::string& drawing) {
    std::vector<std::vector<std::string>> lines(1);
    for (std::size_t i = 0; i < drawing.size();) {
        if (drawing[i] == '\n') {
            lines.emplace_back();
            ++i;
            continue;
        }
        std::size_t n = (static_cast<unsigned char>(drawing[i]) < 0x80) ? 1 : 3;
        lines.back().push_back(drawing.substr(i, n));
        i += n;
    }
    EXPECT_TRUE(lines.back().empty()) << "the last line ends in a line feed";
    lines.pop_back();
    return lines;
}

// The error-correction level written in the code's format information: its two top bits
// sit left of the top-left finder, in row 8 at columns 0 and 1, masked with 1 and 0.
char error_correction_level(const qv::agents::QrModules& modules) {
    int bits = ((modules[8][0] ? 1 : 0) << 1 | (modules[8][1] ? 1 : 0)) ^ 0b10;
    return "MLHQ"[bits];
}

}  // namespace

TEST(QrText, VersionOneGivesThirteenLinesOfTwentyFive) {
    auto drawing = render_qr_text("HELLO");
    ASSERT_TRUE(drawing) << drawing.error().message;
    auto lines = cells_of(*drawing);
    ASSERT_EQ(lines.size(), 13u);
    for (const auto& line : lines) {
        ASSERT_EQ(line.size(), 25u);
        // The quiet zone is light, so inked.
        EXPECT_EQ(line[0], full_block);
        EXPECT_EQ(line[1], full_block);
        EXPECT_EQ(line[23], full_block);
        EXPECT_EQ(line[24], full_block);
    }
    for (const auto& cell : lines.front())
        EXPECT_EQ(cell, full_block);
    for (const auto& cell : lines.back())
        EXPECT_EQ(cell, full_block);
}

TEST(QrText, EachVersionAddsTwoLinesAndFourColumns) {
    for (std::size_t length : {30u, 100u, 400u}) {
        std::string text(length, 'a');
        auto modules = qr_modules(text);
        auto drawing = render_qr_text(text);
        ASSERT_TRUE(modules && drawing);
        std::size_t w = modules->size();
        EXPECT_EQ((w - 17) % 4, 0u);
        auto lines = cells_of(*drawing);
        EXPECT_EQ(lines.size(), (w + 5) / 2) << length;
        for (const auto& line : lines)
            EXPECT_EQ(line.size(), w + 4);
    }
}

TEST(QrText, ModulesMatchTheDrawing) {
    std::string link = "https://relay.example/pair#k=3f9a0c2e8b7d41d0a5f6e2c3b1a09876&n=desk";
    auto modules = qr_modules(link);
    auto drawing = render_qr_text(link);
    ASSERT_TRUE(modules && drawing);
    std::size_t w = modules->size();
    for (const auto& row : *modules)
        ASSERT_EQ(row.size(), w);
    auto lines = cells_of(*drawing);
    // Dark exactly where the drawing leaves the module at padded (y + 2, x + 2) blank.
    for (std::size_t y = 0; y < w; ++y) {
        for (std::size_t x = 0; x < w; ++x) {
            std::size_t row = y + 2;
            const std::string& cell = lines[row / 2][x + 2];
            bool inked = row % 2 == 0 ? (cell == full_block || cell == "\u2580")
                                      : (cell == full_block || cell == "\u2584");
            EXPECT_EQ((*modules)[y][x], !inked) << y << "," << x;
        }
    }
}

TEST(QrText, ByteModeCapacityOfVersionFortyAtLevelM) {
    // Lower-case letters need byte mode.
    auto fits = qr_modules(std::string(2331, 'a'));
    ASSERT_TRUE(fits) << fits.error().message;
    EXPECT_EQ(fits->size(), 177u);

    for (auto result :
         {qr_modules(std::string(2332, 'a')).error(), render_qr_text(std::string(2332, 'a')).error()}) {
        EXPECT_EQ(result.message, "cannot make a QR code: data too long");
    }
}

TEST(QrText, NulBytesAreData) {
    // A text with a NUL is coded whole, so it needs a larger code than its first byte.
    auto with_nul = qr_modules(std::string("a\0", 2) + std::string(40, 'b'));
    auto first_only = qr_modules("a");
    ASSERT_TRUE(with_nul && first_only);
    EXPECT_GT(with_nul->size(), first_only->size());
}

TEST(QrText, LevelMEvenWhereTheVersionHasRoomForMore) {
    // Short texts leave room for a higher level in their version; the level stays M.
    for (const std::string& text :
         std::vector<std::string>{"HELLO", "1234", "https://relay.example/p#K7QX", std::string(100, 'a')}) {
        auto modules = qr_modules(text);
        ASSERT_TRUE(modules) << modules.error().message;
        EXPECT_EQ(error_correction_level(*modules), 'M') << text;
    }
}
