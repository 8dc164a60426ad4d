// The drawing read back by a real scanner: zbarimg from Debian's zbar-tools.

#include "qv-agents/qr.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <cstdio>
#include <string>

namespace {

// The drawing back to pixels: each character is one column of two module rows; a
// character inks the light modules.
std::string drawing_to_pgm(const std::string& drawing, int scale) {
    std::vector<std::vector<bool>> light_rows;  // per module row, true for light
    std::vector<bool> upper, lower;
    for (std::size_t i = 0; i < drawing.size();) {
        if (drawing[i] == '\n') {
            light_rows.push_back(upper);
            light_rows.push_back(lower);
            upper.clear();
            lower.clear();
            ++i;
            continue;
        }
        // A space is one byte while each block character takes three in UTF-8, so the step has to
        // follow the character or the next cell would start in the middle of a sequence.
        std::string cell = drawing.substr(i, drawing[i] == ' ' ? 1 : 3);
        i += cell.size();
        upper.push_back(cell == "\u2588" || cell == "\u2580");
        lower.push_back(cell == "\u2588" || cell == "\u2584");
    }
    // Extra light margin around the drawing, as paper would have.
    const int margin = 4;
    // front() needs at least one row, and rows are stored when a newline is met, so the drawing
    // has to end its lines with one.
    const int cols = static_cast<int>(light_rows.front().size()) + 2 * margin;
    const int rows = static_cast<int>(light_rows.size()) + 2 * margin;
    std::string pgm = "P5\n" + std::to_string(cols * scale) + " " + std::to_string(rows * scale) + "\n255\n";
    for (int r = 0; r < rows * scale; ++r) {
        for (int c = 0; c < cols * scale; ++c) {
            // With scale 4 and margin 4, pixels 0 to 15 give -4 to -1, which lie in the margin and
            // come out light.
            int mr = r / scale - margin;
            int mc = c / scale - margin;
            // The range tests stand before the lookup so that a margin position never indexes
            // light_rows.
            bool light = mr < 0 || mc < 0 || mr >= static_cast<int>(light_rows.size()) ||
                         mc >= static_cast<int>(light_rows[mr].size()) || light_rows[mr][mc];
            pgm.push_back(static_cast<char>(light ? 255 : 0));
        }
    }
    return pgm;
}

std::string run(const std::string& command, int& status) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    // status keeps the caller's value here; the test starts it at -1, which does not pass as a
    // normal exit.
    if (p == nullptr) return out;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;)
        out.append(buf, n);
    status = pclose(p);
    return out;
}

}  // namespace

TEST(QrScan, AHundredCharacterLinkDecodesBack) {
    std::string link = "https://relay.tolvane.example/pair?code=K7QX-93PD&box=desk-7f3a91&key=";
    // The fixed part has 70 characters, so 30 letters are added, the first being 'a' + 70 % 26, an
    // 's'.
    while (link.size() < 100)
        link += static_cast<char>('a' + link.size() % 26);
    ASSERT_EQ(link.size(), 100u);

    auto drawing = qv::agents::render_qr_text(link);
    ASSERT_TRUE(drawing) << drawing.error().message;
    qv::testing::TempDir dir;
    auto image = dir / "code.pgm";
    qv::testing::write_file(image, drawing_to_pgm(*drawing, 4));

    int status = -1;
    auto errors = dir / "zbarimg.err";
    // Messages go to their own file, which leaves the decoded text alone in out.
    std::string out =
        run("zbarimg --quiet --raw '" + image.string() + "' 2>'" + errors.string() + "'", status);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << qv::testing::read_file(errors);
    EXPECT_EQ(out, link + "\n");
}
