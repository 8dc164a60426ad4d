// The settings window's logic on the framework's test app with its virtual clock: the
// form and its commits, pages, the shell's refresh, the machine scan with held bodies,
// the speech check, the device test's start and a view dropped while its jobs run.

#include "settings/settings_view.h"

#include "qv-dictation/model_download.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include "vela/div.h"
#include "vela/element_debug.h"
#include "vela/kit/root.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>

namespace settings_view_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::config::Settings;
using qv::dictation::SpeechStatus;
using qv::shell::AppCommand;
using qv::shell::GpuTestState;
using qv::shell::MachineScan;
using qv::shell::SettingsPage;
using qv::shell::SettingsView;
using qv::shell::SpeechCheckState;
namespace cmd = qv::shell::cmd;

// Only the headline is set; the tests tell one status from another by it.
SpeechStatus status(std::string headline) {
    SpeechStatus s;
    s.headline = std::move(headline);
    return s;
}

// Lets background bodies through, or holds them until opened.
class Gate {
  public:
    // Holds the bodies that arrive from now on. Nobody has to be woken, since closing lets no one
    // go on.
    void close() {
        std::lock_guard lock(m_);
        open_ = false;
    }
    void open() {
        std::lock_guard lock(m_);
        open_ = true;
        // Wakes all of them, because several bodies can stand at one gate, as when a lost scan and
        // its successor are both held.
        cv_.notify_all();
    }
    // Called by a job's body on its background thread. The arrival is counted before the wait, so
    // a test can see that a body is being held. The same condition variable serves both sides, so
    // the arrival has to wake a test waiting in arrived().
    void pass() {
        std::unique_lock lock(m_);
        ++arrived_;
        cv_.notify_all();
        cv_.wait(lock, [&] { return open_; });
    }
    // Whether n bodies have arrived in all.
    bool arrived(int n) {
        std::unique_lock lock(m_);
        // The count runs from the gate's creation and includes bodies that went through while it
        // was open. After an opening scan has passed, the first held scan is therefore number 2.
        // The wait is bounded, so a body that does not start gives false instead of a hanging
        // test.
        return cv_.wait_for(lock, 5s, [&] { return arrived_ >= n; });
    }

  private:
    std::mutex m_;
    std::condition_variable cv_;
    // Open at first, so jobs run straight through unless a test holds them.
    bool open_ = true;
    int arrived_ = 0;
};

// What the fake jobs do and saw; shared with them, since a job may outlive the view.
struct Jobs {
    // Taken by the fake bodies for the plain fields below, which they use from background threads.
    // The gates have their own locks and the last two fields are atomic.
    std::mutex m;
    Gate scan_gate, probe_gate, test_gate;
    int scans = 0;
    // Present from the start, so that opening a view starts no speech check. A test that wants one
    // resets this before open().
    std::optional<SpeechStatus> cached = status("cached");
    // One entry for each probe started, written before the gate, so a held probe is counted as
    // well.
    std::vector<std::pair<std::string, std::string>> probes;  // device, model
    qv::base::Result<SpeechStatus> probe_answer = status("fresh");
    std::vector<std::string> tests;  // model ids
    std::atomic<bool> downloading{false};
    std::atomic<int> downloads{0};

    int scan_count() {
        std::lock_guard lock(m);
        return scans;
    }
    std::size_t probe_count() {
        std::lock_guard lock(m);
        return probes.size();
    }
};

struct Bench {
    // Declared first and so destroyed last: the view is an entity of this app and has to go before
    // it.
    vela::TestApp t;
    qv::testing::TempDir dir;
    qv::shell::AppSender tx;
    qv::shell::AppReceiver rx;
    std::shared_ptr<Jobs> jobs = std::make_shared<Jobs>();
    std::optional<vela::Entity<SettingsView>> view;

    Bench() { std::tie(tx, rx) = qv::shell::app_command_channel(); }
    // Also cleans up after a test that stopped early at an ASSERT. The gates have to open before
    // background waiting is turned on again, or the app would wait for a body that cannot end. The
    // view is then dropped inside an update, with the app still alive.
    ~Bench() {
        for (Gate* g : {&jobs->scan_gate, &jobs->probe_gate, &jobs->test_gate})
            g->open();
        t.set_background_wait(true);
        t.update([&](vela::App&) { view.reset(); });
    }

    qv::shell::SettingsJobs fake_jobs() {
        qv::shell::SettingsJobs j;
        // Each job copies this shared pointer, so a body that is still running after the view is
        // gone keeps its record alive.
        auto s = jobs;
        // The number and the status are taken on arrival, before the gate. A held scan therefore
        // returns what was true when it started, whatever the test changes meanwhile.
        j.scan = [s](const qv::shell::ScanInput&) {
            MachineScan scan;
            {
                // The lock covers only this block. Kept across the gate, it would block
                // scan_count() and the other jobs for as long as the scan is held.
                std::lock_guard lock(s->m);
                // Counts up first, so the first scan is "scan-1" and the id tells which scan
                // landed.
                scan.recommendation.model_id = "scan-" + std::to_string(++s->scans);
                scan.speech_status = s->cached;
            }
            s->scan_gate.pass();
            return scan;
        };
        // Works like the scan: the question is recorded and the answer fixed first, then the body
        // waits. A probe_answer set while a probe is held does not change that probe.
        j.probe = [s](const fs::path&, const fs::path&, const std::string& device, const std::string& model,
                      std::chrono::nanoseconds, const qv::os::ChildEnv&) {
            qv::base::Result<SpeechStatus> answer;
            {
                std::lock_guard lock(s->m);
                s->probes.emplace_back(device, model);
                answer = s->probe_answer;
            }
            s->probe_gate.pass();
            return answer;
        };
        j.device_test = [s](const qv::shell::DeviceTestInput& in) {
            {
                std::lock_guard lock(s->m);
                s->tests.push_back(in.model_id);
            }
            s->test_gate.pass();
            // The text names the model that was asked for, so a test can see what the view passed
            // in.
            return std::string("timed ") + in.model_id;
        };
        // Counts the request and says that it started; no file is touched.
        j.start_download = [s](const qv::dictation::ModelLocations&, const std::string&) {
            ++s->downloads;
            return true;
        };
        j.is_downloading = [s](std::string_view) { return s->downloading.load(); };
        return j;
    }

    // Builds the view on the temporary folder and the bench's channel. Without jobs of its own a
    // test gets the fakes. Making the view already starts the first machine scan, so counts in the
    // tests begin at 1.
    void open(Settings form = qv::config::default_settings(),
              std::optional<qv::shell::SettingsJobs> with = std::nullopt, qv::shell::SettingsStart start = {}) {
        qv::config::Dirs dirs;
        dirs.data = dir / "data";
        dirs.config = dir / "config";
        // The window id {7, 1} has no meaning beyond being recognisable: the closing test expects
        // it back in WindowClosed.
        qv::shell::SettingsViewInit init{
            .facts = {},
            .form = std::move(form),
            .model_locations = qv::dictation::new_model_locations(dir / "models", {}),
            .dirs = dirs,
            .home = dir / "home",
            .child_env = {},
            .last_load = std::nullopt,
            .commands = tx,
            .close_notice = qv::shell::WindowCloseNotice({7, 1}, tx, qv::shell::WindowKind::settings),
            .jobs = with ? std::move(*with) : fake_jobs(),
            .start = start,
        };
        t.update([&](vela::App& cx) { view = qv::shell::new_settings_view(std::move(init), cx); });
    }

    // Runs f on the view inside an app update. While background waiting is on, the tests read the
    // outcome right after this call; with a gate held they have to use arrived() or run_until()
    // first.
    template <class F>
    void with(F f) {
        t.update([&](vela::App& cx) {
            (void)view->update(cx, [&](SettingsView& v, SettingsView::Cx& c) { f(v, c); });
        });
    }
    const SettingsView& v() { return view->read(t.app()); }

    // Empties the channel without blocking and returns what was in it, in order. Tests also call
    // it just to throw away what came before the step they look at.
    std::vector<AppCommand> posted() {
        std::vector<AppCommand> out;
        while (auto c = rx.try_recv())
            out.push_back(std::move(*c));
        return out;
    }
    // Goes through posted(), so commands of other kinds are taken out and lost too. A test that
    // wants to see those has to call posted() itself.
    std::vector<Settings> sent() {
        std::vector<Settings> out;
        for (auto& c : posted())
            if (auto* changed = std::get_if<cmd::SettingsChanged>(&c)) out.push_back(*changed->settings);
        return out;
    }
    // Holds the bodies behind a gate: nothing waits for them until they are let go.
    void hold(Gate& gate) {
        // Background waiting has to be off while the gate is closed, since the app would otherwise
        // wait for a body that is not let through.
        gate.close();
        t.set_background_wait(false);
    }
    void let_go(Gate& gate) {
        // The reverse of hold(), and the order matters: the gate opens before the app waits for
        // bodies again, and running until idle then brings their results in. Background waiting
        // belongs to the whole app, so other closed gates must be opened before this call.
        gate.open();
        t.set_background_wait(true);
        t.run_until_idle();
    }
};

// --- The form ---

// A page holding the view's two inputs, so that keys and clicks reach them as the user's do.
struct Page {
    vela::AnyView vocabulary, language;
    vela::AnyElement render(vela::Window&, vela::Context<Page>&) {
        return vela::div().flex_col().width(vela::px(300)).child(vocabulary).child(language);
    }
};

TEST(SettingsViewForm, TextInputsCommitOnEnterAndOnFocusLossOnly) {
    Bench b;
    Settings form = qv::config::default_settings();
    // Known values that differ from what is typed later, so each commit is a visible change.
    form.dictation.language = "en";
    form.dictation.vocabulary = "Maja";
    b.open(form);
    b.posted();
    vela::AnyWindowHandle window;
    b.t.update([&](vela::App& cx) {
        const SettingsView& v = b.view->read(cx);
        // The ids let the click helper find the inputs in the element tree.
        v.vocabulary_input.update(cx, [](auto& i, auto&) { i.set_id("vocabulary"); });
        v.language_input.update(cx, [](auto& i, auto&) { i.set_id("language"); });
        auto opened = vela::kit::open_view_window(cx, {}, [&](vela::Window&, vela::App& app) {
            return app.new_entity<Page>([&](vela::Context<Page>&) {
                // The page shows the view's own input entities, not copies, so what is typed here
                // reaches the view.
                return Page{vela::AnyView(v.vocabulary_input), vela::AnyView(v.language_input)};
            });
        });
        ASSERT_TRUE(opened);
        window = opened->window;
    });
    // Lets the window draw; the click helper needs the elements' bounds.
    b.t.run_until_idle();
    auto click = [&](const char* id) {
        const vela::ElementDebugNode* n = b.t.element_tree(window)->find(id);
        ASSERT_NE(n, nullptr) << id;
        // Aims at the middle of the element, which gives it the focus and takes it from the other
        // input.
        b.t.simulate_click(window, {n->bounds.origin.x + n->bounds.size.width / 2,
                                    n->bounds.origin.y + n->bounds.size.height / 2});
    };

    click("language");
    b.t.simulate_keystrokes(window, "ctrl-a backspace");
    // Blanks alone count as an empty language, and Enter turns that into "auto".
    b.t.simulate_text(window, "   ");
    EXPECT_TRUE(b.sent().empty()) << "typing alone sends nothing";
    b.t.simulate_keystrokes(window, "enter");
    auto sent = b.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dictation.language, "auto");
    Settings want = form;
    want.dictation.language = "auto";
    EXPECT_EQ(sent[0], want) << "everything else as in the form";

    b.t.simulate_keystrokes(window, "ctrl-a backspace");
    b.t.simulate_text(window, " de ");
    // The blanks around "de" are cut off before the value is compared and sent.
    b.t.simulate_keystrokes(window, "enter");
    sent = b.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dictation.language, "de");
    // A text commit goes into the view's form at once, without the shell's refresh. The next
    // commit therefore carries it along, and leaving the field with the same value finds nothing
    // changed.
    EXPECT_EQ(b.v().form.dictation.language, "de");

    // Leaving the language field (" de " is still "de") and Enter in the vocabulary
    // unchanged send nothing; a change sends one when the field is left.
    click("vocabulary");
    b.t.simulate_keystrokes(window, "enter");
    EXPECT_TRUE(b.sent().empty());
    // Takes the last letter of "Maja" away. The change stays unsent until the click on the other
    // field ends the focus.
    b.t.simulate_keystrokes(window, "backspace");
    EXPECT_TRUE(b.sent().empty());
    click("language");
    sent = b.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].dictation.vocabulary, "Maj");
    // The second commit is built on the first: the whole form is sent, with the earlier language
    // in it.
    EXPECT_EQ(sent[0].dictation.language, "de");
}

TEST(SettingsViewForm, ClicksSendTheFormAsDrawnWithTheirValue) {
    Bench b;
    b.open();
    b.posted();
    // Drawn once; two clicks before the shell's refresh.
    Settings drawn = b.v().form;
    // Each handler is made from the form as drawn, together with its one change, so it needs
    // neither the view nor the form's current state when it is clicked.
    auto vad = qv::shell::switch_click(drawn, qv::shell::set_vad, b.tx);
    auto dark = qv::shell::option_click(drawn, qv::shell::set_theme, qv::config::Theme::dark, b.tx);
    auto use = qv::shell::use_model_click(drawn, "base.en", b.tx);
    // The handler is told the new value and does not flip the old one, so a second click before
    // the refresh sends the same settings again instead of switching back.
    vad(false);
    vad(false);
    dark();
    use();
    auto sent = b.sent();
    ASSERT_EQ(sent.size(), 4u);
    Settings no_vad = drawn;
    no_vad.dictation.vad = false;
    EXPECT_EQ(sent[0], no_vad);
    EXPECT_EQ(sent[1], no_vad);
    EXPECT_EQ(sent[2].appearance.theme, qv::config::Theme::dark);
    // The theme click was made from the drawn form too, so it does not contain the vad change sent
    // just before it.
    EXPECT_TRUE(sent[2].dictation.vad);
    EXPECT_EQ(sent[3].dictation.model, "base.en");
    EXPECT_EQ(b.v().form, drawn) << "a click leaves the form to the shell's refresh";

    // The buttons that send one command each.
    b.with([](SettingsView& v, SettingsView::Cx&) {
        v.click_import(false);
        v.click_import(true);
        v.click_no_import();
        v.click_autostart();
        v.click_rebind();
    });
    // Compared as a whole list, so a missing, extra or misplaced command fails as well.
    std::vector<AppCommand> want = {cmd::RunImport{false}, cmd::RunImport{true}, cmd::DismissImport{},
                                    cmd::SetAutostart{2}, cmd::ReapplyShortcuts{}};
    EXPECT_EQ(b.posted(), want);
}

// Pages can be named in two ways with different rules. At start-up the name counts only when
// QV_DEBUG is "1", in upper or lower case, but with a leading blank it matches nothing.
// select_settings_page() also accepts the leading blank.
TEST(SettingsViewForm, TheStartPageAndPagesByName) {
    struct Case {
        std::optional<std::string> debug;
        std::optional<std::string> page;
        std::optional<std::string> fix;
        SettingsPage want;
        bool fix_open;
    };
    // " Speech" falls back to the dictation page, yet its fix switch still works, since the two
    // are read separately. With "true" in place of "1" both switches are ignored.
    const Case cases[] = {
        {"1", "Speech", std::nullopt, SettingsPage::speech, false},
        {"1", " Speech", "1", SettingsPage::dictation, true},
        {"true", "Speech", "1", SettingsPage::dictation, false},
        {std::nullopt, "system", std::nullopt, SettingsPage::dictation, false},
        {"1", "SYSTEM", std::nullopt, SettingsPage::system, false},
        {"1", std::nullopt, std::nullopt, SettingsPage::dictation, false},
    };
    for (const Case& c : cases) {
        qv::testing::ScopedEnv env;
        // Set before open(), because the switches are read from the environment in the arguments
        // of that call.
        env.set("QV_DEBUG", c.debug);
        env.set("QV_SETTINGS_PAGE", c.page);
        env.set("QV_SETTINGS_FIX_OPEN", c.fix);
        Bench b;
        // The switches as the start-up reads them.
        b.open(qv::config::default_settings(), std::nullopt,
               qv::shell::settings_start(qv::shell::read_run_switches()));
        EXPECT_EQ(b.v().page, c.want) << c.debug.value_or("-") << " " << c.page.value_or("-");
        EXPECT_EQ(b.v().fix_open, c.fix_open) << c.debug.value_or("-");
    }
    Bench b;
    b.open();
    b.with([](SettingsView& v, SettingsView::Cx& c) { v.select_settings_page(" Speech", c); });
    EXPECT_EQ(b.v().page, SettingsPage::speech);
    // An unknown name leaves the page as it is; it does not go back to the first one.
    b.with([](SettingsView& v, SettingsView::Cx& c) { v.select_settings_page("voice", c); });
    EXPECT_EQ(b.v().page, SettingsPage::speech);
    b.with([](SettingsView& v, SettingsView::Cx& c) { v.click_page(SettingsPage::appearance, c); });
    EXPECT_EQ(b.v().page, SettingsPage::appearance);
}

// --- The shell's refresh and the buttons that start work ---

TEST(SettingsViewRefresh, ASpeechKeyStartsACheckAndAScanAnyOtherOnlyAScan) {
    Bench b;
    b.open();
    // The scan comes from opening the view. Its cached status is also why no probe has run yet.
    ASSERT_EQ(b.jobs->scan_count(), 1);
    ASSERT_EQ(b.jobs->probe_count(), 0u) << "a cached status needs no check";

    // Starts from the view's present form and changes one key, so the difference the view finds is
    // that key alone. The tray's state and the device travel with the update and should land in
    // facts and last_load.
    auto refresh = [&](auto change, std::optional<std::string> notice) {
        b.with([&](SettingsView& v, SettingsView::Cx& c) {
            qv::shell::SettingsViewUpdate update;
            update.info.tray = "running";
            update.settings = v.form;
            change(update.settings);
            update.device = "CPU";
            update.notice = notice;
            v.apply_settings_to_view(std::move(update), c);
        });
    };
    // The device decides where speech runs, so the status shown may no longer hold: a probe goes
    // out together with the scan.
    refresh([](Settings& s) { s.stt.device = "gpu:0"; }, std::nullopt);
    EXPECT_EQ(b.jobs->scan_count(), 2);
    EXPECT_EQ(b.jobs->probe_count(), 1u);
    EXPECT_EQ(b.v().form.stt.device, "gpu:0");
    EXPECT_EQ(b.v().facts.tray, "running");
    EXPECT_EQ(b.v().last_load, "CPU");

    // Voice detection does not touch the speech device, so the scan count rises to 3 and the probe
    // count stays at 1.
    refresh([](Settings& s) { s.dictation.vad = false; }, "Imported 3 entries.");
    EXPECT_EQ(b.jobs->scan_count(), 3);
    EXPECT_EQ(b.jobs->probe_count(), 1u);
    EXPECT_EQ(b.v().notice, "Imported 3 entries.");

    // The model is a speech key as well as the device, which gives the second probe.
    refresh([](Settings& s) { s.dictation.model = "base.en"; }, std::nullopt);
    EXPECT_EQ(b.jobs->scan_count(), 4);
    EXPECT_EQ(b.jobs->probe_count(), 2u);
    EXPECT_EQ(b.v().notice, "Imported 3 entries.") << "a refresh without a notice keeps it";
}

TEST(SettingsViewRefresh, DownloadOfAModelThatIsThereOrComingStartsNothing) {
    Bench b;
    qv::shell::SettingsJobs jobs = b.fake_jobs();
    // The program's own function replaces the fake here, so the refusal comes from the real look
    // at the folder and the registry. The other jobs stay fake.
    jobs.start_download = qv::shell::program_settings_jobs().start_download;
    b.open(qv::config::default_settings(), std::move(jobs));
    // tiny.en lies in the models folder (a file of its exact size); base.en is coming.
    const qv::dictation::CatalogModel* tiny = qv::dictation::find_catalog_model("tiny.en");
    ASSERT_NE(tiny, nullptr);
    fs::create_directories(b.dir / "models");
    { std::ofstream(b.dir / "models" / std::string(tiny->file_name)); }
    // Stretches the empty file to the catalogue's size, which is enough for the model to count as
    // there without writing its contents.
    fs::resize_file(b.dir / "models" / std::string(tiny->file_name), tiny->size_bytes);
    auto& registry = qv::dictation::download_registry();
    // Marks base.en as being downloaded without a download. The registry is not part of the bench,
    // so finish() below has to end this, or the mark would outlive the test.
    ASSERT_TRUE(registry.begin("base.en"));

    for (const char* id : {"tiny.en", "base.en"}) {
        int scans = b.jobs->scan_count();
        b.with([&](SettingsView& v, SettingsView::Cx& c) { v.click_download(id, c); });
        EXPECT_EQ(b.v().notice, std::string(id) + " is already here or downloading");
        // A refused click still looks at the machine again, so a list that was out of date gets
        // corrected.
        EXPECT_EQ(b.jobs->scan_count(), scans + 1);
    }
    EXPECT_FALSE(registry.is_downloading("tiny.en")) << "no download was started";
    EXPECT_TRUE(registry.is_downloading("base.en"));
    registry.finish("base.en", std::string("done"));

    // A download that starts says so.
    Bench started;
    started.open();
    started.with([](SettingsView& v, SettingsView::Cx& c) { v.click_download("small.en", c); });
    EXPECT_EQ(started.v().notice, "Downloading small.en…");
    EXPECT_EQ(started.jobs->downloads, 1);
}

// --- The machine scan ---

TEST(SettingsViewScan, StartsDuringAScanGiveExactlyOneMore) {
    Bench b;
    // Closed before open(), because opening the view starts the scan that is to be held.
    b.hold(b.jobs->scan_gate);
    b.open();
    ASSERT_TRUE(b.jobs->scan_gate.arrived(1));
    // Starts during a scan are not queued one by one; they set a single flag. Three of them
    // therefore give one more scan, 2 in all and not 4.
    for (int i = 0; i < 3; ++i)
        b.with([](SettingsView& v, SettingsView::Cx& c) { v.start_machine_scan(c); });
    EXPECT_TRUE(b.v().rescan_wanted);
    b.let_go(b.jobs->scan_gate);
    EXPECT_EQ(b.jobs->scan_count(), 2);
    // The generation rises with each scan that really starts, so the two merged requests leave no
    // trace in it.
    EXPECT_EQ(b.v().scan_generation, 2u);
    EXPECT_FALSE(b.v().scanning);
    EXPECT_EQ(b.v().machine->recommendation.model_id, "scan-2");
}

TEST(SettingsViewScan, AScanPastTheLimitIsReportedAndItsLateResultNeverLands) {
    Bench b;
    b.open();
    ASSERT_EQ(b.v().machine->recommendation.model_id, "scan-1");
    // Held only now: the first scan has to land, so that there is an older result to keep.
    b.hold(b.jobs->scan_gate);
    b.with([](SettingsView& v, SettingsView::Cx& c) { v.start_machine_scan(c); });
    // The opening scan passed the open gate as number 1, so the held one is number 2.
    ASSERT_TRUE(b.jobs->scan_gate.arrived(2));
    b.t.advance(19s);
    EXPECT_TRUE(b.v().scanning);
    EXPECT_FALSE(b.v().folders_error);
    // 19 s and 1 s reach the limit of 20 s on the virtual clock. The view then stops waiting and
    // reports the folders, though the body is still at the gate.
    b.t.advance(1s);
    EXPECT_FALSE(b.v().scanning);
    EXPECT_EQ(
        b.v().folders_error,
        "The model folders did not answer in 20 seconds (a disk that is asleep, or a network share that "
        "is not there). Settings works; this page shows what it knew.");
    EXPECT_EQ(b.v().machine->recommendation.model_id, "scan-1") << "the last scan is kept";

    // "Try again" while the lost job still runs: a new scan starts at once.
    b.with([](SettingsView& v, SettingsView::Cx& c) { v.click_rescan(c); });
    EXPECT_TRUE(b.jobs->scan_gate.arrived(3));
    EXPECT_TRUE(b.v().scanning);
    EXPECT_FALSE(b.v().folders_error);
    b.let_go(b.jobs->scan_gate);
    // Both held jobs ended; only the newest one's result counts.
    EXPECT_EQ(b.v().machine->recommendation.model_id, "scan-3");
    // The lost scan used up a number too: 1 landed, 2 was given up, 3 landed. Comparing
    // generations is what lets the view drop the late "scan-2".
    EXPECT_EQ(b.v().scan_generation, 3u);
}

// Runs on the view's one-second tick. Each tick asks for a scan while something downloads, and one
// more follows when the download is over, which brings the final state into the list.
TEST(SettingsViewScan, ADownloadRescansEverySecondAndOnceMoreAfterIt) {
    Bench b;
    b.open();
    ASSERT_EQ(b.jobs->scan_count(), 1);
    b.t.advance(1s);
    EXPECT_EQ(b.jobs->scan_count(), 1) << "nothing downloads";
    b.jobs->downloading = true;
    // The opening scan was number 1, so the ticks bring the count to 2, 3 and 4.
    for (int i = 2; i <= 4; ++i) {
        b.t.advance(1s);
        EXPECT_EQ(b.jobs->scan_count(), i);
    }
    // A scan that does not answer within a second: the ticks only ask for one more.
    b.hold(b.jobs->scan_gate);
    b.t.advance(1s);
    ASSERT_TRUE(b.jobs->scan_gate.arrived(5));
    // Two ticks pass during the held fifth scan. They only set the flag for another one, so slow
    // folders do not pile up scans.
    b.t.advance(1s);
    b.t.advance(1s);
    EXPECT_EQ(b.jobs->scan_count(), 5);
    EXPECT_TRUE(b.v().rescan_wanted);
    b.let_go(b.jobs->scan_gate);
    // The sixth scan starts as soon as the fifth has landed; the clock does not have to move for
    // it.
    EXPECT_EQ(b.jobs->scan_count(), 6) << "back to back, never two at once";
    b.jobs->downloading = false;
    b.t.advance(1s);
    EXPECT_EQ(b.jobs->scan_count(), 7) << "the tick after the download ended";
    // Two more ticks without a download change nothing: the closing scan is done once.
    b.t.advance(1s);
    b.t.advance(1s);
    EXPECT_EQ(b.jobs->scan_count(), 7);
}

TEST(SettingsViewScan, NoCachedStatusStartsOneCheckAFailedCheckNone) {
    Bench b;
    // Both are set before open(), since the opening scan itself finds no status and starts the
    // check.
    b.jobs->cached.reset();
    b.jobs->probe_answer = std::unexpected(qv::base::Error("the speech helper did not answer in 45 s"));
    b.open();
    EXPECT_EQ(b.jobs->probe_count(), 1u);
    EXPECT_EQ(b.v().speech_check.kind, SpeechCheckState::Kind::failed);
    EXPECT_EQ(b.v().speech_check.text, "the speech helper did not answer in 45 s");
    // This scan finds no cached status either, but the failed state holds it back. Otherwise a
    // helper that cannot answer would be started again with every scan, once a second during a
    // download.
    b.with([](SettingsView& v, SettingsView::Cx& c) { v.start_machine_scan(c); });
    EXPECT_EQ(b.jobs->scan_count(), 2);
    EXPECT_EQ(b.jobs->probe_count(), 1u) << "a failed check is not started again by a scan";
}

TEST(SettingsViewScan, ACachedStatusNeverReplacesARunningChecksAnswer) {
    Bench b;
    b.open();
    EXPECT_EQ(b.v().speech_status->headline, "cached");
    b.hold(b.jobs->probe_gate);
    b.with([](SettingsView& v, SettingsView::Cx& c) { v.start_speech_check(c); });
    ASSERT_TRUE(b.jobs->probe_gate.arrived(1));
    // Set after the probe has arrived, so it reaches the scan below and not the check, whose
    // answer is already fixed as "fresh".
    b.jobs->cached = status("cached later");
    b.with([](SettingsView& v, SettingsView::Cx& c) { v.start_machine_scan(c); });
    // Background waiting is off because of the held probe, so the scan's landing has to be waited
    // for here.
    b.t.run_until(
        [&] {
            // Looks at the scan result's own copy of the status. Once that is there the scan has
            // landed, and the view's status can be checked for having stayed the same.
            return b.v().machine && b.v().machine->speech_status &&
                   b.v().machine->speech_status->headline == "cached later";
        },
        5s);
    EXPECT_EQ(b.v().speech_status->headline, "cached");
    // The reload the shell asks for is skipped while the check runs, though a saved status
    // is there to read.
    qv::dictation::save_speech_status(qv::config::app_data_dir(b.v().dirs), status("saved"));
    b.with([](SettingsView& v, SettingsView::Cx& c) { v.refresh_speech_status(c); });
    EXPECT_EQ(b.v().speech_status->headline, "cached");
    b.let_go(b.jobs->probe_gate);
    EXPECT_EQ(b.v().speech_status->headline, "fresh");
    EXPECT_EQ(b.v().speech_check.kind, SpeechCheckState::Kind::idle);
    // Once it is over, the reload reads it.
    b.with([](SettingsView& v, SettingsView::Cx& c) { v.refresh_speech_status(c); });
    ASSERT_TRUE(b.v().speech_status);
    EXPECT_EQ(b.v().speech_status->headline, "saved");
}

TEST(SettingsViewScan, AScanLandsWhileATestAndACheckHang) {
    Bench b;
    b.open();
    b.hold(b.jobs->probe_gate);
    // Only the gate is closed here; hold() has already turned background waiting off for the whole
    // app.
    b.jobs->test_gate.close();
    b.with([](SettingsView& v, SettingsView::Cx& c) {
        v.start_speech_check(c);
        v.start_device_test(c);
    });
    ASSERT_TRUE(b.jobs->probe_gate.arrived(1));
    ASSERT_TRUE(b.jobs->test_gate.arrived(1));
    EXPECT_EQ(b.v().gpu_test.kind, GpuTestState::Kind::running);
    b.with([](SettingsView& v, SettingsView::Cx& c) { v.start_machine_scan(c); });
    // The three jobs must not wait for one another. If they took turns on one worker, the two held
    // bodies would keep this scan from landing and the wait would run out.
    EXPECT_TRUE(b.t.run_until([&] { return !b.v().scanning; }, 5s));
    EXPECT_EQ(b.v().machine->recommendation.model_id, "scan-2");
    // Opened before let_go(), which waits for all background work and would otherwise hang on the
    // device test.
    b.jobs->test_gate.open();
    b.let_go(b.jobs->probe_gate);
    // The test timed what the form would use: no model set, so the scan's recommendation.
    EXPECT_EQ(b.v().gpu_test.kind, GpuTestState::Kind::done);
    // Names scan-1 although scan-2 has landed by now: the test's input was taken when it started.
    EXPECT_EQ(b.v().gpu_test.text, "timed scan-1");
}

// Calls scan_machine() directly, without a view or jobs. Folders and files are real but temporary;
// the download state and the machine's facts come from the sources, so the result does not depend
// on the computer that runs the test.
TEST(SettingsViewScan, TheRealLookAtTheMachine) {
    qv::testing::TempDir dir;
    qv::shell::ScanInput in;
    in.locations = qv::dictation::new_model_locations(dir / "models", {(dir / "extra").string()});
    in.dirs.data = dir / "data";
    in.home = dir / "home";
    fs::create_directories(dir / "models");
    fs::create_directories(dir / "extra");
    // Five bytes, which come back below as the row's partial size.
    qv::testing::write_file(qv::dictation::partial_file_path(in.locations, "tiny.en"), "12345");
    // No catalogue model goes by this name, so it belongs in the list of other installed models,
    // as "mine" without the prefix and the ending.
    qv::testing::write_file(dir / "extra" / "ggml-mine.bin", "x");
    qv::shell::ScanSources sources;
    sources.is_downloading = [](std::string_view id) { return id == "tiny.en"; };
    sources.last_download_error = [](std::string_view id) -> std::optional<std::string> {
        if (id == "base.en") return "curl failed";
        return std::nullopt;
    };
    sources.machine_facts = [] { return qv::dictation::MachineFacts{8, 16000, true}; };

    struct Case {
        const char* language;
        const char* model;
    };
    // Blanks around the language are ignored, and an empty one counts like "auto"; these get the
    // English model. The comparison minds upper and lower case: "EN" is not taken for "en" and
    // gets the same model as "de".
    const Case cases[] = {{"auto", "small.en-q5_1"},
                          {" en ", "small.en-q5_1"},
                          {"", "small.en-q5_1"},
                          {"EN", "small-q5_1"},
                          {"de", "small-q5_1"}};
    for (const Case& c : cases) {
        in.form.dictation.language = c.language;
        EXPECT_EQ(qv::shell::scan_machine(in, sources).recommendation.model_id, c.model) << c.language;
    }
    MachineScan scan = qv::shell::scan_machine(in, sources);
    // One row for each catalogue entry, whether or not a file for it exists.
    ASSERT_EQ(scan.models.size(), qv::dictation::model_catalog().size());
    auto row = [&](std::string_view id) {
        for (const auto& r : scan.models)
            if (r.id == id) return r;
        ADD_FAILURE() << id;
        return qv::shell::ModelRow{};
    };
    EXPECT_EQ(row("tiny.en").state, "downloading");
    EXPECT_EQ(row("tiny.en").partial, 5u);
    EXPECT_EQ(row("base.en").state, "absent");
    // A failed download leaves the state at "absent"; the error is shown beside it and is not a
    // state of its own.
    EXPECT_EQ(row("base.en").last_error, "curl failed");
    EXPECT_FALSE(row("base.en").in_models_folder);
    EXPECT_EQ(scan.installed, std::vector<std::string>{"mine"});
    // The data and home folders were not created, so there is no saved probe, status or import to
    // find.
    EXPECT_FALSE(scan.gpu_probe);
    EXPECT_FALSE(scan.speech_status);
    EXPECT_FALSE(scan.import_offer);
}

// --- The speech check ---

TEST(SettingsViewSpeechCheck, CheckAgainTwiceStartsOneProbe) {
    Bench b;
    b.open();
    b.hold(b.jobs->probe_gate);
    // Both starts happen in one update. The first has already set the running state when the
    // second comes, and that turns it away.
    b.with([](SettingsView& v, SettingsView::Cx& c) {
        v.start_speech_check(c);
        v.start_speech_check(c);
    });
    ASSERT_TRUE(b.jobs->probe_gate.arrived(1));
    b.let_go(b.jobs->probe_gate);
    EXPECT_EQ(b.jobs->probe_count(), 1u);
    EXPECT_EQ(b.v().speech_status->headline, "fresh");
}

// The environment variable goes before the form's device, unless it is unset or blank, and an
// empty device becomes "auto". Blanks around a device are cut off, but the model is passed on as
// it is written.
TEST(SettingsViewSpeechCheck, TheDeviceAndTheModelAsked) {
    struct Case {
        std::optional<std::string> env_device;
        const char* device;
        const char* model;
        const char* want_device;
        const char* want_model;
    };
    const Case cases[] = {
        {"  ", " gpu:1 ", "tiny.en", "gpu:1", "tiny.en"},
        {std::nullopt, "", " base.en", "auto", " base.en"},
        {" cpu ", "gpu:0", "x", "cpu", "x"},
    };
    for (const Case& c : cases) {
        qv::testing::ScopedEnv env("QV_STT_DEVICE", c.env_device);
        Bench b;
        Settings form = qv::config::default_settings();
        form.stt.device = c.device;
        form.dictation.model = c.model;
        b.open(form);
        b.with([](SettingsView& v, SettingsView::Cx& c) { v.start_speech_check(c); });
        // Opening the view starts no probe, as the fake has a cached status, so this one is the
        // check started above.
        ASSERT_EQ(b.jobs->probe_count(), 1u);
        EXPECT_EQ(b.jobs->probes[0], std::make_pair(std::string(c.want_device), std::string(c.want_model)))
            << c.device;
    }

    // No model and no scan yet: the model recommended for this machine, worked out on the spot.
    qv::testing::ScopedEnv env("QV_STT_DEVICE", std::nullopt);
    Bench b;
    // With the first scan held there is no recommendation in the view to fall back on.
    b.hold(b.jobs->scan_gate);
    Settings form = qv::config::default_settings();
    form.dictation.language = "de";
    b.open(form);
    b.with([](SettingsView& v, SettingsView::Cx& c) { v.start_speech_check(c); });
    // The held scan has turned background waiting off, so the probe has to be waited for.
    EXPECT_TRUE(b.t.run_until([&] { return b.jobs->probe_count() == 1; }, 5s));
    // The expected model is worked out from the same facts, since it differs from one machine to
    // another and cannot be written down here.
    auto want =
        qv::dictation::recommend_model(qv::dictation::read_machine_facts(),
                                       qv::dictation::read_gpu_probe_file(b.dir / "data" / "tolvane"), true);
    EXPECT_EQ(b.jobs->probes[0].second, want.model_id);
}

TEST(SettingsViewSpeechCheck, AFailureKeepsTheStatusShown) {
    Bench b;
    b.open();
    // Set after open(), whose scan brought the cached status and so started no check.
    b.jobs->probe_answer = std::unexpected(qv::base::Error("cannot start qv-stt: No such file or directory"));
    b.with([](SettingsView& v, SettingsView::Cx& c) { v.start_speech_check(c); });
    ASSERT_TRUE(b.v().speech_status) << "a failure keeps the status shown";
    EXPECT_EQ(b.v().speech_status->headline, "cached");
    EXPECT_EQ(b.v().speech_check.kind, SpeechCheckState::Kind::failed);
    EXPECT_EQ(b.v().speech_check.text, "cannot start qv-stt: No such file or directory");
    // Check again: running, then the new answer.
    b.jobs->probe_answer = status("fresh");
    b.with([](SettingsView& v, SettingsView::Cx& c) { v.start_speech_check(c); });
    // A success also clears the failed state, so the old error text does not stay behind.
    EXPECT_EQ(b.v().speech_check.kind, SpeechCheckState::Kind::idle);
    EXPECT_EQ(b.v().speech_status->headline, "fresh");
}

// --- Closing ---

TEST(SettingsViewClosing, ADroppedViewPostsWindowClosedOnceAndItsResultsLandNowhere) {
    Bench b;
    b.open();
    b.posted();
    b.hold(b.jobs->scan_gate);
    b.hold(b.jobs->probe_gate);
    // The third gate needs no hold(); background waiting is already off.
    b.jobs->test_gate.close();
    b.with([](SettingsView& v, SettingsView::Cx& c) {
        v.start_machine_scan(c);
        v.start_speech_check(c);
        v.start_device_test(c);
    });
    // The opening scan was number 1, while the probe and the device test run here for the first
    // time.
    ASSERT_TRUE(b.jobs->scan_gate.arrived(2));
    ASSERT_TRUE(b.jobs->probe_gate.arrived(1));
    ASSERT_TRUE(b.jobs->test_gate.arrived(1));
    // Dropping the view is what posts WindowClosed, with the id given to close_notice in open().
    // It happens at once, without waiting for the three bodies.
    b.t.update([&](vela::App&) { b.view.reset(); });
    std::vector<AppCommand> want = {cmd::WindowClosed{qv::shell::WindowKind::settings, {7, 1}}};
    EXPECT_EQ(b.posted(), want);
    b.jobs->test_gate.open();
    b.jobs->probe_gate.open();
    // Last of the three, as it waits for all bodies to end. Their results now come back to a view
    // that is gone.
    b.let_go(b.jobs->scan_gate);
    // Goes past the scan's 20 s limit and many one-second ticks, so the view's timers are shown to
    // be without effect too.
    b.t.advance(30s);
    EXPECT_TRUE(b.posted().empty());
}

}  // namespace
}  // namespace settings_view_test
