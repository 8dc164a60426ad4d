// The history card's actions over the app's dictation service in a scratch data folder:
// one at a time, the progress and result lines, the entries reloaded, the two-click delete,
// and a window closed while the work runs.

#include "history_fixture.h"

#include "qv-base/log_capture.h"
#include "qv-testing/scoped_env.h"

#include <future>

namespace {

using namespace history_fixture;
namespace hv = qv::shell::ui::history_view;

// Drives the card handlers against a real store, a clipboard and an open history view, all held by
// the fixture. SetUp prepares three entries: the first has both a raw and a cleaned text, the
// second has a recording. A test clicks through press or fx.click, then reads the result line, the
// reloaded entries, the store or the clipboard. Work normally finishes before the next check; hold
// and let_go bracket the tests that need an action still running, and must be used as a pair.
struct HistoryActions : ::testing::Test {
    HistoryFixture fx;
    std::vector<Entry> list = entries(3);

    // The order matters: the list is completed before it is written, and written before the view
    // opens, so view, store and list agree when a test starts.
    void SetUp() override {
        list[0].text = "raw words";
        list[0].text_normalized = "Cleaned words.";
        fx.give_audio(list[1]);
        fx.write_history(list);
        fx.open();
    }
    // Runs the handler on the card's entry; the notice right after the click.
    std::optional<std::string> press(void (*handler)(HistoryView&, const std::string&, HistoryView::Cx&),
                                     std::size_t card) {
        // The notice is read in the same callback as the click, so it is the progress text. For a
        // copy, press returns "Copying…" and count_line gives the result afterwards.
        return fx.with_view([&](HistoryView& v, HistoryView::Cx& c) {
            handler(v, v.entries[card].id, c);
            return v.notice;
        });
    }
    // An action whose work waits until `release` is set; background work is not waited for
    // meanwhile.
    std::promise<void> release;
    // Usable once per test, because a promise gives out its future only once.
    void hold(std::string label) {
        // Has to come before the action starts: waiting for background work that itself waits for
        // release would never end.
        fx.t.set_background_wait(false);
        // A shared future can be copied along with the lambda that captures it.
        std::shared_future<void> gate = release.get_future().share();
        fx.with_view([&](HistoryView& v, HistoryView::Cx& c) {
            hv::run_history_action(
                v, std::move(label),
                [gate](const auto&) -> qv::base::Result<std::string> {
                    gate.wait();
                    return std::string("Held work done.");
                },
                c);
            return 0;
        });
    }
    // The release comes first. Switching the wait back on and running until idle while the work is
    // still blocked would hang the test.
    void let_go() {
        release.set_value();
        fx.t.set_background_wait(true);
        fx.t.run_until_idle();
    }
};

// Entry 0 has two texts, so the clipboard shows which one was taken: the cleaned one by default,
// the raw one after the switch.
TEST_F(HistoryActions, CopyPutsTheShownTextOnTheClipboardWithoutPaste) {
    EXPECT_EQ(press(hv::copy_clicked, 0), "Copying…");
    EXPECT_EQ(fx.count_line(), "Put the text on the clipboard (copied).");
    EXPECT_EQ(fx.clipboard->text(), "Cleaned words.");
    EXPECT_TRUE(fx.backend->pastes().empty());
    EXPECT_EQ(fx.view().busy, std::nullopt);
    // While the switch shows raw texts, the raw transcript.
    fx.click("raw");
    EXPECT_EQ(press(hv::copy_clicked, 0), "Copying…");
    EXPECT_EQ(fx.clipboard->text(), "raw words");
}

TEST_F(HistoryActions, CopyOfAnEntryThatWentAwayFails) {
    // Rewrites the store behind the open view, so card 0 still carries the id of an entry that is
    // gone.
    fx.write_history({list[1], list[2]});
    press(hv::copy_clicked, 0);
    EXPECT_EQ(fx.count_line(), "Failed: no such history entry");
    // The reload shows what the store holds now.
    EXPECT_EQ(fx.view().entries.size(), 2u);
}

TEST_F(HistoryActions, AClickWhileAnActionRunsRunsNothing) {
    hold("Holding");
    EXPECT_EQ(fx.view().busy, "Holding");
    // The refused click leaves the running action's label on show, with the ellipsis added,
    // instead of "Copying…".
    EXPECT_EQ(press(hv::copy_clicked, 2), "Holding…");
    EXPECT_EQ(fx.view().busy, "Holding");
    let_go();
    EXPECT_EQ(fx.count_line(), "Held work done.");
    // Checked after the held work has ended, which shows that the refused click was not queued for
    // later either.
    EXPECT_EQ(fx.clipboard->writes(), std::vector<std::string>{});
}

TEST_F(HistoryActions, ExportGoesToTheDownloadsFolder) {
    qv::testing::ScopedEnv env;
    std::filesystem::path home = fx.dir / "home";
    std::filesystem::create_directories(home / "Downloads");
    std::ofstream(fx.dir / "not-a-folder") << "x";
    // Names a file, not a folder, so the search has to move on to HOME.
    env.set("XDG_DOWNLOAD_DIR", (fx.dir / "not-a-folder").string());
    env.set("HOME", home.string());
    env.set("USERPROFILE", std::nullopt);
    EXPECT_EQ(press(hv::export_clicked, 1), "Exporting…");
    EXPECT_TRUE(fx.count_line().starts_with("Saved ")) << fx.count_line();
    std::size_t files = 0;
    for (const auto& item : std::filesystem::directory_iterator(home / "Downloads")) {
        EXPECT_TRUE(item.path().filename().string().starts_with("tolvane-")) << item.path();
        ++files;
    }
    EXPECT_EQ(files, 2u);  // the recording and the transcript
}

// In the first case USERPROFILE does have a Downloads folder, but a HOME that is set rules it out.
// In the second no variable is set at all.
TEST_F(HistoryActions, ExportWithoutADownloadsFolderFailsAndReloads) {
    struct Case {
        const char* name;
        bool home;
        bool profile;
    };
    for (const Case& c :
         {Case{"HOME without Downloads, USERPROFILE with", true, true}, Case{"nothing set", false, false}}) {
        // Made anew in each round, so one case's settings do not carry over to the next.
        qv::testing::ScopedEnv env;
        env.set("XDG_DOWNLOAD_DIR", std::nullopt);
        std::filesystem::create_directories(fx.dir / "bare-home");
        std::filesystem::create_directories(fx.dir / "profile" / "Downloads");
        env.set("HOME", c.home ? std::optional((fx.dir / "bare-home").string()) : std::nullopt);
        env.set("USERPROFILE", c.profile ? std::optional((fx.dir / "profile").string()) : std::nullopt);
        // Something else changed the history meanwhile: the reload shows it.
        std::vector<Entry> now = list;
        // The id differs per case, "new-a" then "new-b", so the second round cannot pass on the
        // entry that the first one loaded.
        now.insert(now.begin(), entry(std::string("new-") + (c.home ? "a" : "b"), "Later."));
        fx.write_history(now);
        press(hv::export_clicked, 2);
        EXPECT_EQ(fx.count_line(), "Failed: there is no Downloads folder") << c.name;
        EXPECT_EQ(fx.view().entries.front().id, now.front().id) << c.name;
        // The failed export must leave nothing in the folder it passed over.
        EXPECT_TRUE(std::filesystem::is_empty(fx.dir / "profile" / "Downloads")) << c.name;
    }
}

TEST_F(HistoryActions, FolderOnLinuxFailsWithExplorersReason) {
#ifdef _WIN32
    GTEST_SKIP() << "Explorer would open a window of its own";
#else
    EXPECT_EQ(press(hv::folder_clicked, 1), "Opening the folder…");
    EXPECT_EQ(fx.count_line(), "Failed: could not open Explorer: not available on Linux");
#endif
}

TEST_F(HistoryActions, TranscribeAgainDuringADictationIsRefused) {
    // The phase is set by hand, with no real recording. The lock is a temporary that ends with
    // this statement, so the handler can take it afterwards.
    fx.service->state().lock()->phase = qv::dictation::ServicePhase::Recording;
    EXPECT_EQ(press(hv::transcribe_again_clicked, 1), "Transcribing again…");
    EXPECT_EQ(fx.count_line(), "Failed: busy with a dictation");
    EXPECT_EQ(fx.view().entries[1], qv::dictation::list_entries(fx.store())[1]);
    EXPECT_EQ(fx.view().entries[1].status, Status::done);
    EXPECT_EQ(fx.view().entries[1].text, list[1].text);
    fx.service->state().lock()->phase = qv::dictation::ServicePhase::Idle;
}

TEST_F(HistoryActions, DeleteTakesTwoClicks) {
    // The path is worked out and checked before the delete; otherwise the last check would also
    // pass for a recording that never existed.
    const std::filesystem::path recording = fx.store().audio_dir() / *list[1].audio;
    ASSERT_TRUE(std::filesystem::exists(recording));
    fx.click(vela::ElementId("delete", 1));
    EXPECT_EQ(fx.text_of(vela::ElementId("delete", 1)), "Delete for good");
    EXPECT_EQ(fx.text_of(vela::ElementId("keep", 1)), "Keep it");
    EXPECT_EQ(fx.view().entries.size(), 3u);
    EXPECT_EQ(qv::dictation::list_entries(fx.store()).size(), 3u);
    // Keep it ends the confirmation.
    fx.click(vela::ElementId("keep", 1));
    EXPECT_EQ(fx.text_of(vela::ElementId("delete", 1)), "Delete");
    EXPECT_EQ(fx.element(vela::ElementId("keep", 1)), nullptr);
    // Another card's Delete moves the mark.
    fx.click(vela::ElementId("delete", 1));
    // A click on a card without the mark only moves the mark. After the clicks on 1, 2 and 1
    // again, nothing is deleted and card 1 is marked, so the press below is the confirming one.
    fx.click(vela::ElementId("delete", 2));
    EXPECT_EQ(fx.view().confirm_delete, list[2].id);
    fx.click(vela::ElementId("delete", 1));
    EXPECT_EQ(fx.view().confirm_delete, list[1].id);
    // The second click on the marked card deletes.
    EXPECT_EQ(press(hv::delete_clicked, 1), "Deleting…");
    EXPECT_EQ(fx.count_line(), "Deleted.");
    EXPECT_EQ(fx.view().entries.size(), 2u);
    EXPECT_EQ(fx.view().confirm_delete, std::nullopt);
    for (const Entry& e : qv::dictation::list_entries(fx.store()))
        EXPECT_NE(e.id, list[1].id);
    EXPECT_FALSE(std::filesystem::exists(recording));
}

// The confirming click ends the mark as it starts the work, not only once the reload finds
// the entry gone (a failed delete leaves the entry, and must not leave it one click from gone).
TEST_F(HistoryActions, TheConfirmingClickEndsTheMarkAtOnce) {
    // With the wait off, the finished work and its reload cannot clear the mark before it is read.
    fx.t.set_background_wait(false);
    // Both clicks and the read share one callback, so the value returned is the state the second
    // click itself left.
    auto mark = fx.with_view([&](HistoryView& v, HistoryView::Cx& c) {
        hv::delete_clicked(v, v.entries[1].id, c);
        hv::delete_clicked(v, v.entries[1].id, c);
        return v.confirm_delete;
    });
    EXPECT_EQ(mark, std::nullopt);
    fx.t.set_background_wait(true);
    fx.t.run_until_idle();
    EXPECT_EQ(fx.count_line(), "Deleted.");
}

TEST_F(HistoryActions, ClosingTheWindowWhileTheWorkRunsDropsItsOutcome) {
    // Empties the posted commands and the captured logs, so the counts and levels checked below
    // come from this test's own steps.
    fx.take_posted();
    qv::base::capture_logs()->take();
    hold("Holding");
    // The window goes while the work is still blocked, so its outcome arrives in let_go with no
    // view left to take it.
    ASSERT_TRUE(fx.t.close_window(fx.window));
    fx.t.run_until_idle();
    let_go();
    std::size_t closed = 0;
    for (const auto& command : fx.take_posted())
        if (const auto* c = std::get_if<qv::shell::cmd::WindowClosed>(&command)) {
            EXPECT_EQ(c->kind, qv::shell::WindowKind::history);
            ++closed;
        }
    EXPECT_EQ(closed, 1u);
    // A record at warn itself fails too, as the comparison is strict.
    for (const auto& record : qv::base::capture_logs()->take())
        EXPECT_GT(record.level, qv::base::LogLevel::warn) << record.message;
}

}  // namespace
