// Transcribe again from the history window with the scripted speech helper: the notice
// shows the start of the new text and the entry is done with it.

#include "../../history_fixture.h"

#include "qv-base/unicode.h"
#include "qv-testing/model_fixture.h"
#include "qv-testing/scoped_env.h"

namespace history_transcribe_test {
namespace {

using namespace std::chrono_literals;
using namespace history_fixture;
namespace hv = qv::shell::ui::history_view;

// Used both in the settings and in the model's file name, ggml-for-tests-long.en.bin; the two must
// agree for the model to be found.
constexpr const char* test_model_id = "for-tests-long.en";

// The sentence has 55 characters, so six of them make 330, cut to 300 in the middle of a word. It
// is plain ASCII, so the cut splits no character.
std::string long_text() {
    std::string text;
    while (text.size() < 300)
        text += "Every word of this sentence came back from the helper. ";
    return text.substr(0, 300);
}

TEST(HistoryTranscribeAgain, TheNewTextIsStoredAndPreviewed) {
    // Declared before the fixture, so it is destroyed after it and the variable stays set for the
    // fixture's whole life.
    qv::testing::ScopedEnv helper{"QV_STT_BIN", (qv::testing::program_dir() / "qv-fake-stt").string()};
    const std::string text = long_text();
    HistoryFixture fx([&](qv::shell::DictationSetup& setup) {
        setup.child_env.set = {{"FAKE_STT_TEXT", text}};
        setup.settings.dictation.model = test_model_id;
    });
    std::filesystem::path model =
        qv::config::models_dir(fx.dirs) / (std::string("ggml-") + test_model_id + ".bin");
    ASSERT_EQ(qv::testing::write_lengthened_model(qv::testing::testdata("for-tests-ggml-tiny.en.bin"), model),
              "");
    Entry failed = entry("again", "", 2);
    failed.status = Status::failed;
    failed.error = "the helper died";
    failed.audio = "again.wav";
    std::filesystem::create_directories(fx.store().audio_dir());
    // The name must equal failed.audio, by which the entry refers to its recording.
    std::filesystem::copy_file(qv::testing::testdata("jfk.wav"), fx.store().audio_dir() / "again.wav");
    fx.write_history({failed});
    fx.open();

    fx.t.set_background_wait(false);
    fx.with_view([](HistoryView& v, HistoryView::Cx& c) {
        hv::transcribe_again_clicked(v, v.entries[0].id, c);
        return 0;
    });
    // Checked before run_until, while the transcription is still under way.
    EXPECT_EQ(fx.view().notice, "Transcribing again…");
    ASSERT_TRUE(fx.t.run_until([&] { return !fx.view().busy; }, 60s));
    const std::string notice = fx.view().notice.value_or("");
    EXPECT_EQ(notice, "Transcribed again: " + qv::dictation::shorten_preview_text(text, 2));
    // Proves that the text was long enough to be shortened; a short one would leave the cut
    // untested.
    EXPECT_TRUE(notice.ends_with("…")) << notice;
    // Transcribing again updates the failed entry in place and adds no second one.
    ASSERT_EQ(fx.view().entries.size(), 1u);
    EXPECT_EQ(fx.view().entries[0].status, Status::done);
    EXPECT_EQ(qv::base::trim_white_space(fx.view().entries[0].text), qv::base::trim_white_space(text));
}

}  // namespace
}  // namespace history_transcribe_test
