// The terminal font looked up on a worker at start, through the overlay's first summon on
// the real window side and Hub.

#include "overlay_fixture.h"
#include "qv-term/paint_terminal.h"
#include "../recording_text_system.h"

#include <algorithm>

namespace overlay_font_test {
namespace {

using overlay_view_test::OverlayFixture;
using qv::shell::testing::RecordingTextSystem;

struct OverlayFont : OverlayFixture {
    OverlayFont() {
        t.set_text_system(text);
        warm_font = "Missing Mono";
    }
    std::vector<std::string> font_lines() {
        std::vector<std::string> lines;
        for (auto& record : qv::base::capture_logs()->take())
            if (record.message.starts_with("terminal font: ")) lines.push_back(record.message);
        return lines;
    }
    bool main_thread_read_the_list() const {
        auto threads = text->list_threads();
        return std::ranges::find(threads, std::this_thread::get_id()) != threads.end();
    }
    std::shared_ptr<RecordingTextSystem> text =
        std::make_shared<RecordingTextSystem>(std::vector<std::string>{"Arial", "Consolas"});
};

// The worker is done before the first summon: the Hub's choice takes the families it read,
// and the UI thread asks the text system for no list of its own.
TEST_F(OverlayFont, TheFirstSummonTakesTheFamiliesTheWorkerRead) {
    start();
    settle();
    ASSERT_EQ(text->list_threads().size(), 1u);
    summon();
    EXPECT_EQ(font_lines(), std::vector<std::string>{"terminal font: Consolas"});
    EXPECT_EQ(text->list_threads().size(), 1u);
    EXPECT_FALSE(main_thread_read_the_list());
    // The paint asks for the face the worker opened.
    auto faces = text->faces();
    EXPECT_NE(std::ranges::find(faces, qv::term::terminal_grid_font("Consolas", false, false)), faces.end());
}

// The worker still reading at the first summon holds nothing up: the choice reads the list
// itself, and the worker's late answer changes nothing.
TEST_F(OverlayFont, AWorkerStillReadingAtTheFirstSummonIsNotWaitedFor) {
    text->hold();
    t.set_background_wait(false);
    start();
    summon();
    EXPECT_EQ(font_lines(), std::vector<std::string>{"terminal font: Consolas"});
    EXPECT_TRUE(main_thread_read_the_list());
    EXPECT_EQ(tab_ids().size(), 1u);
    text->release();
    t.set_background_wait(true);
    settle();
    EXPECT_EQ(text->list_threads().size(), 2u);
    EXPECT_EQ(tab_ids().size(), 1u);
}

// Faces of the chosen family that fail to open, on the worker and in the paint, leave the
// overlay working on the text system's stand-in.
TEST_F(OverlayFont, FacesThatFailToOpenLeaveTheOverlayWorking) {
    text->fail_family("Consolas");
    start();
    settle();
    summon();
    EXPECT_EQ(font_lines(), std::vector<std::string>{"terminal font: Consolas"});
    EXPECT_FALSE(main_thread_read_the_list());
    EXPECT_EQ(tab_ids().size(), 1u);
    EXPECT_GT(painted, 0);
}

}  // namespace
}  // namespace overlay_font_test
