// The Hub through the headless harness with real sh sessions and profiles from a test
// settings record.
#include "tabs/hub.h"

#include "../../../vela/kit/tests/kit_support.h"
#include "overlay/overlay_menus.h"
#include "qv-agents/kit.h"
#include "qv-agents/sessions.h"
#include "qv-base/format.h"
#include "qv-base/json.h"
#include "qv-testing/testing.h"
#include "tabs/layout_file.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace hub_test {

using namespace qv;
using namespace std::chrono_literals;
using shell::Hub;
using shell::HubEvent;
namespace ev = term::terminal_view_event;

// Runs a Hub in a headless app with real programs in its panes and checks ids, focus, closing and
// replacing tabs, the saved layout, palettes and the requests that list, read and type into tabs.
// A test first sets up the fixture's settings, environment or layout file, then calls make, which
// builds the Hub from them and records its events. Changes go through with_hub and checks read
// through state. Output and exits come in their own time, so tests wait for them with a time
// limit. The destructor ends the programs before it drops the Hub.
config::Profile hub_profile(std::string name, std::vector<std::string> argv, bool agent = false) {
    config::Profile profile;
    profile.name = std::move(name);
    profile.argv = std::move(argv);
    profile.agent = agent;
    return profile;
}

struct HubFixture : ::testing::Test {
    HubFixture() {
        std::filesystem::create_directories(tmp / "run");
        std::filesystem::create_directories(tmp / "state");
        // A set shell keeps the default profile independent of the account that runs the tests.
        settings.terminal.shell = "/bin/sh";
        // One profile for each way a program can go: a clean end, an end with code 1, a program
        // that cannot be found, and an agent, which here is a plain shell marked as one.
        settings.profiles = {hub_profile("exit0", {"/bin/sh", "-c", "exit 0"}),
                             hub_profile("exit1", {"/bin/sh", "-c", "exit 1"}),
                             hub_profile("missing", {"/nonexistent/program"}),
                             hub_profile("claude", {"/bin/sh"}, true)};
    }
    // A test may have dropped the Hub itself, hence the check. Programs are ended while the Hub
    // can still reach them, then the handle goes, and the last run lets the app finish what that
    // set off.
    ~HubFixture() override {
        if (hub) {
            t.update([&](vela::App& cx) { hub->read(cx).close_all_terminals(cx); });
            hub.reset();
            t.run_until_idle();
        }
    }

    // Hands over the settings and environment as they are at this moment, so a test changes them
    // beforehand. It can be called again after hub.reset() to act as a second run over the same
    // layout file.
    void make(bool dark = true) {
        config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
        shell::HubSetup setup;
        setup.settings = settings;
        setup.child_env = child_env;
        setup.layout_path = layout();
        setup.font_family = "Test Mono";
        // The kit is given a failure in place of a desktop helper, so it has to work without one.
        kit = agents::new_agent_kit(dirs, settings, base::fail("no desktop helper"));
        setup.kit = kit;
        setup.dark = dark;
        setup.session_setup.reaper_grace = 50ms;
        hub.emplace(t.update([&](vela::App& cx) {
            return cx.new_entity<Hub>([&](vela::Context<Hub>&) { return Hub(std::move(setup)); });
        }));
        // Events pile up in the order they arrive; a test that compares the whole list clears it
        // first.
        events_sub = t->subscribe<HubEvent>(
            *hub, [this](vela::Entity<Hub>, const HubEvent& e, vela::App&) { events.push_back(e); });
    }
    template <class F>
    decltype(auto) with_hub(F&& f) {
        // Runs f inside an app update with the Hub and its context, and passes its result through
        // unchanged, so a test can return an error from a call and inspect it outside.
        return t.update([&](vela::App& cx) {
            return hub->update(cx, [&](Hub& h, vela::Context<Hub>& c) { return f(h, c); });
        });
    }
    const Hub& state() { return hub->read(t.app()); }
    // Gives the new tab's id. A refused open fails the test and gives 0, which is no tab's id, as
    // the first tab gets 2.
    std::uint64_t open(std::optional<std::string> profile = std::nullopt) {
        auto opened = with_hub([&](Hub& h, vela::Context<Hub>& c) { return h.open_tab(profile, c); });
        EXPECT_TRUE(opened.has_value()) << opened.error().message;
        return opened.value_or(0);
    }
    // The ids come in leaf order, and a tab index out of range throws instead of giving an empty
    // list.
    std::vector<std::uint64_t> pane_ids(std::size_t tab) {
        std::vector<std::uint64_t> ids;
        for (const shell::Pane* pane : shell::tab_leaves(state().tabs().at(tab)))
            ids.push_back(pane->id);
        return ids;
    }
    // Keeps the app running while it waits and returns as soon as the condition holds; ten seconds
    // is the limit, not a delay.
    bool wait(std::function<bool()> done) { return t.run_until(done, 10s); }
    // Returns the error text in place of the screen, so a failed search prints the reason.
    std::string screen(std::uint64_t tab) {
        auto text = state().read_tab(tab, std::nullopt, t.app());
        return text ? *text : text.error().message;
    }
    // The error of a send, or "sent".
    std::string send(std::uint64_t tab, const std::string& text, bool enter) {
        auto sent =
            with_hub([&](Hub& h, vela::Context<Hub>& c) { return h.send_to_tab(tab, text, enter, c); });
        return sent ? "sent" : sent.error().message;
    }
    std::filesystem::path layout() const { return tmp / "state" / "layout.json"; }

    qv::testing::TempDir tmp;
    config::Settings settings;
    os::ChildEnv child_env;
    std::shared_ptr<agents::AgentKit> kit;
    vela::TestApp t;
    // Declared after the app, so the handle goes before the app does, and optional, so that tests
    // can build the Hub late and drop it early.
    std::optional<vela::Entity<Hub>> hub;
    std::vector<HubEvent> events;
    // Declared last and so destroyed first: its callback writes to events, which must still exist
    // while the subscription does.
    vela::Subscription events_sub;
};

TEST_F(HubFixture, IdsComeFromOneCounterStartingAfterOne) {
    make();
    // The first tab takes 2 and its pane 3. The split then takes 4 for the new pane and 5 for the
    // split node that holds both.
    EXPECT_EQ(open(), 2u);
    EXPECT_EQ(pane_ids(0), std::vector<std::uint64_t>{3});
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.split_pane_with_profile(proto::Axis::horizontal, c); });
    EXPECT_EQ(pane_ids(0), (std::vector<std::uint64_t>{3, 4}));
    ASSERT_NE(state().tabs()[0].root.split(), nullptr);
    EXPECT_EQ(state().tabs()[0].root.split()->id, 5u);
    // The focus goes to the pane that the split created.
    EXPECT_EQ(state().tabs()[0].focus, 4u);
    EXPECT_EQ(state().last_id(), 5u);
}

TEST_F(HubFixture, TheThirteenthTabIsRefusedAndTakesNoId) {
    make();
    for (int i = 0; i < 12; ++i)
        open();
    const std::uint64_t last = state().last_id();
    auto refused = with_hub([](Hub& h, vela::Context<Hub>& c) { return h.open_tab(std::nullopt, c); });
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "tab limit (12) reached");
    // The limit is checked before an id is drawn, unlike a shell that fails to start, which uses
    // ids up.
    EXPECT_EQ(state().last_id(), last);
    EXPECT_EQ(state().tabs().size(), 12u);
}

TEST_F(HubFixture, ATabOfEightPanesIgnoresSplits) {
    make();
    open();
    // Seven splits on top of the first pane make the eight that a tab may hold.
    for (int i = 0; i < 7; ++i)
        with_hub([](Hub& h, vela::Context<Hub>& c) { h.split_pane_with_profile(proto::Axis::vertical, c); });
    EXPECT_EQ(state().count_all_panes(), 8u);
    const std::uint64_t last = state().last_id();
    // This call returns nothing, so the refusal shows in the unchanged pane count and last id.
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.split_pane_with_profile(proto::Axis::horizontal, c); });
    EXPECT_EQ(state().count_all_panes(), 8u);
    EXPECT_EQ(state().last_id(), last);
}

TEST_F(HubFixture, ClosingATabMovesTheActiveIndexAsTheTableSays) {
    struct Case {
        std::size_t active;
        std::size_t closed;
        std::size_t tabs;
        std::size_t expected;
    };
    make();
    // The rows are active, closed, count and expected. Closing the active 2 of 4 keeps index 2,
    // now the tab that was 3; closing 1 before the active 3 lowers it to 2; closing the active
    // last one of 3 steps back to 1; closing 2 after the active 0 changes nothing.
    for (const Case& c : {Case{2, 2, 4, 2}, Case{3, 1, 4, 2}, Case{2, 2, 3, 1}, Case{0, 2, 3, 0}}) {
        // One Hub serves all the rows: each close leaves a tab too few or just enough, and these
        // loops bring the count to what the row needs.
        while (state().tabs().size() < c.tabs)
            open();
        while (state().tabs().size() > c.tabs)
            with_hub([](Hub& h, vela::Context<Hub>& cx) { h.close_tab(h.tabs().size() - 1, cx); });
        with_hub([&](Hub& h, vela::Context<Hub>& cx) { h.select_tab(c.active, cx); });
        ASSERT_EQ(state().active(), c.active);
        // The right-hand neighbour's id is read before the close moves it; 0 stands for no
        // neighbour.
        const std::uint64_t follower = c.closed + 1 < c.tabs ? state().tabs()[c.closed + 1].id : 0;
        with_hub([&](Hub& h, vela::Context<Hub>& cx) { h.close_tab(c.closed, cx); });
        EXPECT_EQ(state().active(), c.expected) << "closing " << c.closed << " of " << c.tabs;
        if (c.active == c.closed && follower) {
            EXPECT_EQ(state().tabs()[state().active()].id, follower);
        }
    }
}

TEST_F(HubFixture, ClosingTheOnlyTabLeavesOneFreshTabAndSaysSo) {
    make();
    open();
    events.clear();
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.close_tab(0, c); });
    ASSERT_EQ(state().tabs().size(), 1u);
    // The closed tab and its pane had 2 and 3, so the fresh tab is 4: ids are not used again.
    EXPECT_EQ(state().tabs()[0].id, 4u);
    // LastTabClosed comes between two Changed events, so a listener hears of the closing before
    // the last change is reported.
    EXPECT_EQ(events, (std::vector<HubEvent>{HubEvent::Changed, HubEvent::LastTabClosed, HubEvent::Changed}));
}

// The default profile's program ends at once with code 0. Each tab it is in closes, but
// the tab the Hub opens in place of the last one is not replaced again when its program
// ends before anyone asked for it: nothing starts programs in a loop. A summon of the
// overlay asks for a tab again: one start, and one replacement.
TEST_F(HubFixture, AProgramThatEndsAtOnceIsNotStartedInALoop) {
    settings.terminal.shell = "/bin/true";
    make();
    ASSERT_TRUE(with_hub([](Hub& h, vela::Context<Hub>& c) { return h.open_tab_logged(std::nullopt, c); }));
    auto replacements = [&] { return std::count(events.begin(), events.end(), HubEvent::LastTabClosed); };
    // The first event comes when the opened tab ends and is replaced, the second when that
    // replacement ends. After the second no tab is opened.
    ASSERT_TRUE(wait([&] { return replacements() == 2; }));
    EXPECT_TRUE(state().tabs().empty());
    // Time for a loop to show itself: a start every few milliseconds before the mend.
    EXPECT_FALSE(t.run_until([&] { return replacements() > 2 || !state().tabs().empty(); }, 1500ms));

    with_hub([](Hub& h, vela::Context<Hub>& c) { h.overlay_summoned(c); });
    // The summon opens one tab, which ends and is replaced once, and the replacement ends too: two
    // more events, 2 + 2 = 4.
    ASSERT_TRUE(wait([&] { return replacements() == 4; }));
    EXPECT_FALSE(t.run_until([&] { return replacements() > 4 || !state().tabs().empty(); }, 1000ms));
    EXPECT_TRUE(state().tabs().empty());
}

// A tab the user opened, whose program ends: the last tab is replaced as before, and the
// replacement that the user clicked in is theirs: when it ends it is replaced too.
TEST_F(HubFixture, AReplacementTheUserClickedInIsReplacedWhenItEnds) {
    make();
    open("exit0");
    auto replacements = [&] { return std::count(events.begin(), events.end(), HubEvent::LastTabClosed); };
    ASSERT_TRUE(wait([&] { return replacements() == 1; }));
    ASSERT_EQ(state().tabs().size(), 1u);
    // This flag marks a tab that the Hub opened by itself. While it is set, the end of the tab's
    // program does not bring another replacement.
    EXPECT_TRUE(state().tabs()[0].opened_in_place);
    const std::uint64_t pane = pane_ids(0).at(0);
    // The Focused event stands for the user's click and clears the flag, so the tab counts as
    // asked for.
    with_hub([&](Hub& h, vela::Context<Hub>& c) { h.on_terminal_event(pane, ev::Focused{}, c); });
    EXPECT_FALSE(state().tabs()[0].opened_in_place);
    // The replacement runs /bin/sh, so typing this ends it cleanly with code 0.
    ASSERT_EQ(send(state().tabs()[0].id, "exit 0", true), "sent");
    ASSERT_TRUE(wait([&] { return replacements() == 2; }));
    EXPECT_EQ(state().tabs().size(), 1u);
}

TEST_F(HubFixture, MoveSelectAndCycleFocus) {
    make();
    const std::uint64_t a = open(), b = open(), c = open();
    // Moving a in front of c gives b, a, c. The active index goes from 2, the tab opened last, to
    // 1: the moved tab becomes the active one.
    with_hub([](Hub& h, vela::Context<Hub>& cx) { h.move_tab(0, 1, cx); });
    EXPECT_EQ(state().tabs()[0].id, b);
    EXPECT_EQ(state().tabs()[1].id, a);
    EXPECT_EQ(state().tabs()[2].id, c);
    EXPECT_EQ(state().active(), 1u);
    // A target past the end does no harm: c is already last and stays there.
    with_hub([](Hub& h, vela::Context<Hub>& cx) { h.move_tab(2, 5, cx); });
    EXPECT_EQ(state().tabs()[2].id, c);
    with_hub([](Hub& h, vela::Context<Hub>& cx) { h.select_tab(2, cx); });
    // Steps wrap round at both ends: 2 plus 1 gives 0, and 0 minus 1 gives 2.
    with_hub([](Hub& h, vela::Context<Hub>& cx) { h.select_tab_by_step(1, cx); });
    EXPECT_EQ(state().active(), 0u);
    with_hub([](Hub& h, vela::Context<Hub>& cx) { h.select_tab_by_step(-1, cx); });
    EXPECT_EQ(state().active(), 2u);

    with_hub([](Hub& h, vela::Context<Hub>& cx) { h.split_pane_with_profile(proto::Axis::horizontal, cx); });
    with_hub([](Hub& h, vela::Context<Hub>& cx) { h.split_pane_with_profile(proto::Axis::horizontal, cx); });
    const auto leaves = pane_ids(2);
    ASSERT_EQ(leaves.size(), 3u);
    EXPECT_EQ(state().tabs()[2].focus, leaves[2]);
    // Pane focus wraps in the same way, from the last of three leaves to the first and back.
    with_hub([](Hub& h, vela::Context<Hub>& cx) { h.cycle_pane_focus(1, cx); });
    EXPECT_EQ(state().tabs()[2].focus, leaves[0]);
    with_hub([](Hub& h, vela::Context<Hub>& cx) { h.cycle_pane_focus(-1, cx); });
    EXPECT_EQ(state().tabs()[2].focus, leaves[2]);

    // Closing the focused pane moves the focus to the first leaf; another leaves it.
    with_hub([&](Hub& h, vela::Context<Hub>& cx) { h.close_pane(leaves[1], cx); });
    EXPECT_EQ(state().tabs()[2].focus, leaves[2]);
    with_hub([&](Hub& h, vela::Context<Hub>& cx) { h.close_pane(leaves[2], cx); });
    EXPECT_EQ(state().tabs()[2].focus, leaves[0]);
    // With one leaf left the split nodes are gone and the root is the pane itself.
    EXPECT_EQ(state().tabs()[2].root.pane()->id, leaves[0]);
}

TEST_F(HubFixture, ExitZeroClosesItsPaneExitOneStaysAndRestartsInPlace) {
    make();
    // A second tab that stays open, so that closing the one with exit0 does not set off the
    // replacement of a last tab.
    open();
    const std::uint64_t quits = open("exit0");
    EXPECT_TRUE(wait([&] { return state().tabs().size() == 1; }));
    EXPECT_NE(state().tabs()[0].id, quits);

    const std::uint64_t fails = open("exit1");
    const std::uint64_t old_pane = pane_ids(1).at(0);
    // The value is null until the exit has been noticed, then holds the code. Waiting for a number
    // rules out a read that comes too early.
    ASSERT_TRUE(wait([&] { return state().list_tabs(t.app())[1]["exited"].is_number(); }));
    EXPECT_EQ(state().list_tabs(t.app())[1]["exited"].as_u64().value_or(0), 1u);
    EXPECT_EQ(state().tabs().size(), 2u);
    EXPECT_EQ(send(fails, "echo", true), base::format("the program in tab {} has exited", fails));

    // A restart puts a new pane in the old one's place: the tab keeps its id and profile, while
    // the pane gets a higher id and the focus follows it.
    with_hub(
        [&](Hub& h, vela::Context<Hub>& c) { h.on_terminal_event(old_pane, ev::RestartRequested{}, c); });
    ASSERT_EQ(state().tabs().size(), 2u);
    EXPECT_EQ(state().tabs()[1].id, fails);
    const std::uint64_t new_pane = pane_ids(1).at(0);
    EXPECT_GT(new_pane, old_pane);
    EXPECT_EQ(state().tabs()[1].focus, new_pane);
    auto dump = state().dump_hub_state(t.app());
    EXPECT_EQ(dump["tabs"][1]["focused"].as_u64().value_or(0), new_pane);
    EXPECT_EQ(*dump["tabs"][1]["panes"][0]["profile"].as_string(), "exit1");
}

TEST_F(HubFixture, LayoutAfterACommitIsTheGoldenFileAndARestoreLeavesItAlone) {
    make();
    open();
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.split_pane_with_profile(proto::Axis::vertical, c); });
    open("claude");
    const auto golden = qv::testing::source_dir() / "qv-shell/tests/data/hub-layout.json";
    const std::string written = qv::testing::read_file(layout());
    // Compared byte for byte, so a change in member order or spacing counts as a change of the
    // file format.
    EXPECT_EQ(written, qv::testing::read_file(golden));

    // A second run restores the same tabs with new ids and writes nothing until a change.
    t.update([&](vela::App& cx) { hub->read(cx).close_all_terminals(cx); });
    // The first Hub must be gone, with its programs ended, before make builds the second one on
    // the same layout file.
    hub.reset();
    make();
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.restore_layout(c); });
    ASSERT_EQ(state().tabs().size(), 2u);
    EXPECT_EQ(state().active(), 1u);
    // A restore draws ids in the same order as building the tabs by hand: tab 2, panes 3 and 4,
    // split 5, then tab 6.
    EXPECT_EQ(state().tabs()[0].id, 2u);
    EXPECT_EQ(pane_ids(0), (std::vector<std::uint64_t>{3, 4}));
    EXPECT_EQ(state().tabs()[0].root.split()->id, 5u);
    // After the restore the focus is on the first leaf, although the split had put it on pane 4 in
    // the first run.
    EXPECT_EQ(state().tabs()[0].focus, 3u);
    EXPECT_EQ(state().tabs()[1].id, 6u);
    EXPECT_EQ(qv::testing::read_file(layout()), written);
    // Only the first call does anything.
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.restore_layout(c); });
    EXPECT_EQ(state().tabs().size(), 2u);
}

// Builds a layout file with the given number of plain shell tabs; first_tab, if not empty, takes
// the place of the first. The active index is written unchecked, so a test can store one that will
// be out of range after the restore.
std::string saved_layout_text(std::size_t tabs, std::size_t active, const std::string& first_tab = "") {
    std::string text = "{\"version\":1,\"active\":" + std::to_string(active) + ",\"tabs\":[";
    for (std::size_t i = 0; i < tabs; ++i) {
        if (i) text += ",";
        text += i == 0 && !first_tab.empty() ? first_tab : R"({"root":{"kind":"pane","profile":"shell"}})";
    }
    return text + "]}";
}

TEST_F(HubFixture, RestoreWithoutAFileOpensTabTwoWithPaneThree) {
    make();
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.restore_layout(c); });
    ASSERT_EQ(state().tabs().size(), 1u);
    EXPECT_EQ(state().tabs()[0].id, 2u);
    EXPECT_EQ(pane_ids(0), std::vector<std::uint64_t>{3});
    // The restore counts as done even though there was no file to read.
    EXPECT_TRUE(state().restored());
    // A tab-read before any restore finds nothing: shown by a fresh Hub.
}

TEST_F(HubFixture, RestoreKeepsTwelveTabsAndLowersTheActiveIndex) {
    // Fourteen tabs with the last one, 13, active. Twelve are kept, so the index has to come down
    // to 11.
    qv::testing::write_file(layout(), saved_layout_text(14, 13));
    const std::string before = qv::testing::read_file(layout());
    make();
    EXPECT_EQ(state().read_tab(2, std::nullopt, t.app()).error().message, "no tab 2");
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.restore_layout(c); });
    EXPECT_EQ(state().tabs().size(), 12u);
    EXPECT_EQ(state().active(), 11u);
    // The file still lists all fourteen tabs, since a restore does not save what it had to leave
    // out.
    EXPECT_EQ(qv::testing::read_file(layout()), before);
}

TEST_F(HubFixture, RestoreLeavesOutAPaneWhoseProfileAndShellBothFail) {
    // Takes away the fallback too: a pane whose profile fails would otherwise run a shell. The
    // claude profile names /bin/sh itself and still starts.
    settings.terminal.shell = "/nonexistent/shell";
    qv::testing::write_file(
        layout(),
        saved_layout_text(1, 0,
                          R"({"root":{"kind":"split","axis":"horizontal","children":[)"
                          R"({"kind":"pane","profile":"missing"},{"kind":"pane","profile":"claude"}]}})"));
    make();
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.restore_layout(c); });
    ASSERT_EQ(state().tabs().size(), 1u);
    const shell::Tab& tab = state().tabs()[0];
    // A split with a single child left is replaced by that child, which also has to receive the
    // focus.
    ASSERT_NE(tab.root.pane(), nullptr) << "the split collapsed";
    EXPECT_EQ(tab.root.pane()->profile, "claude");
    EXPECT_EQ(tab.focus, tab.root.pane()->id);
}

TEST_F(HubFixture, RestoreSkipsATabWhereNothingStartsAndClampsTheActiveIndex) {
    settings.terminal.shell = "/nonexistent/shell";
    const std::string nothing = R"({"root":{"kind":"pane","profile":"missing"}})";
    // The middle one of three tabs is the one that can start, and the stored active index 2 points
    // to a tab that will not exist.
    qv::testing::write_file(layout(), R"({"version":1,"active":2,"tabs":[)" + nothing + "," +
                                          R"({"root":{"kind":"pane","profile":"claude"}},)" + nothing + "]}");
    make();
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.restore_layout(c); });
    ASSERT_EQ(state().tabs().size(), 1u);
    // The first tab draws 2, and the shell tried in place of its profile draws pane id 3 before it
    // fails. The claude tab therefore gets 4.
    EXPECT_EQ(state().tabs()[0].id, 4u) << "the skipped tab's id and its failed pane's stay used";
    EXPECT_EQ(state().active(), 0u);
}

TEST_F(HubFixture, StartPaneErrorsNameTheProfiles) {
    make();
    open();
    const std::uint64_t last = state().last_id();
    auto unknown = with_hub([](Hub& h, vela::Context<Hub>& c) { return h.start_pane("nope", 2, c); });
    ASSERT_FALSE(unknown);
    std::string ids;
    // Joins the ids just as the error message does, in the order in which the kit lists them.
    for (const agents::ProfileEntry& entry : agents::list_terminal_profiles(*kit))
        ids += (ids.empty() ? "" : ", ") + entry.id;
    EXPECT_EQ(unknown.error().message, "no profile nope; the profiles are " + ids);
    // Shell comes first and the configured profiles last; what the kit puts between them is left
    // open.
    EXPECT_TRUE(ids.starts_with("shell, ") && ids.ends_with(", exit0, exit1, missing")) << ids;
    // The name is looked up before an id is drawn, so an unknown profile uses none.
    EXPECT_EQ(state().last_id(), last);

    auto missing = with_hub([](Hub& h, vela::Context<Hub>& c) { return h.start_pane("missing", 2, c); });
    ASSERT_FALSE(missing);
    EXPECT_EQ(
        missing.error().message,
        "the profile missing cannot start here: /nonexistent/program is not installed (or not on PATH)");
    // A program that is not installed is noticed before an id is drawn as well.
    EXPECT_EQ(state().last_id(), last);

    // A split whose profile cannot start runs a shell instead.
    auto fallback =
        with_hub([](Hub& h, vela::Context<Hub>& c) { return h.start_pane_or_shell("nope", 2, c); });
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->profile, "shell");
    // This pane was not put into a tab, so the fixture's clean-up would not find it. The test ends
    // its program and then lets go of the view, both inside an update.
    with_hub([&](Hub&, vela::Context<Hub>& c) {
        fallback->view->read(c).session().terminate_child();
        fallback.reset();
    });
}

TEST_F(HubFixture, AShellSettingNamingAMissingFileCannotStart) {
    settings.terminal.shell = "/nonexistent/shell";
    make();
    // Unlike the profile whose program is not installed, a bad shell path comes to light when the
    // shell is started, after the tab and pane ids have been drawn.
    auto opened = with_hub([](Hub& h, vela::Context<Hub>& c) { return h.open_tab(std::nullopt, c); });
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().message.starts_with("cannot start profile shell: ")) << opened.error().message;
    EXPECT_TRUE(state().tabs().empty());
    EXPECT_EQ(state().last_id(), 3u) << "the tab id and the pane id stay used";

    // "shell" itself failing is not tried a second time.
    auto none = with_hub([](Hub& h, vela::Context<Hub>& c) { return h.start_pane_or_shell("shell", 2, c); });
    EXPECT_FALSE(none);
    // One more id, from 3 to 4, stands for one attempt; a second try with the shell would have
    // made it 5.
    EXPECT_EQ(state().last_id(), 4u);
}

TEST_F(HubFixture, TheShellsEnvironmentComesAfterThePlansAndItsNamesAreRemoved) {
    ::setenv("HUB_TEST_REMOVED", "still here", 1);
    // The Hub gives its panes a KELDA_TAB_ID too. The value set here is applied later and must
    // win.
    child_env.set = {{"KELDA_TAB_ID", "from-the-shell"}, {"HUB_TEST_SET", "set"}};
    child_env.remove = {"HUB_TEST_REMOVED"};
    make();
    open();
    // The typed line holds the variable names, so the text searched for can come from the
    // program's output alone. The last field is empty because the variable, although set in this
    // process, was removed for the child.
    ASSERT_EQ(send(2, "echo \"=$KELDA_TAB_ID-$HUB_TEST_SET-$HUB_TEST_REMOVED=\"", true), "sent");
    EXPECT_TRUE(wait([&] { return screen(2).find("=from-the-shell-set-=") != std::string::npos; }))
        << screen(2);
    ::unsetenv("HUB_TEST_REMOVED");
}

TEST_F(HubFixture, FollowThemePalettesFollowTheAppearance) {
    settings.terminal.palette = config::TerminalPalette::follow_theme;
    make(true);
    open();
    open();
    // Asks the running session, not the settings, for its colour, so the check covers what a pane
    // really uses.
    auto background = [&](std::size_t tab) {
        const shell::Pane* pane = shell::tab_leaves(state().tabs()[tab])[0];
        return pane->view->read(t.app()).session().palette()[term::palette_entry::background];
    };
    EXPECT_EQ(background(0), (term::Rgb{0x16, 0x18, 0x1d}));
    // One call has to reach both open tabs, not just the active one.
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.apply_palette(false, c); });
    EXPECT_EQ(background(0), (term::Rgb{0xfb, 0xfb, 0xfc}));
    EXPECT_EQ(background(1), (term::Rgb{0xfb, 0xfb, 0xfc}));
    // A palette chosen by name ignores the appearance: dark stays dark with the flag false, and
    // light stays light with it true.
    EXPECT_EQ(shell::choose_terminal_palette(config::TerminalPalette::dark, false),
              shell::dark_terminal_palette());
    EXPECT_EQ(shell::choose_terminal_palette(config::TerminalPalette::light, true),
              shell::light_terminal_palette());
}

TEST_F(HubFixture, TabRequestsListReadSendAndPaste) {
    make();
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.restore_layout(c); });
    auto list = state().list_tabs(t.app());
    ASSERT_EQ(list.as_array()->size(), 1u);
    const auto& first = list[0];
    const auto& object = *first.as_object();
    std::vector<std::string> keys;
    // Collected in the order they were written, so the comparison covers the order of the members
    // as well as their names.
    for (const auto& member : object)
        keys.push_back(member.key);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "index", "active", "title", "profile", "agent", "session",
                                              "exited", "panes"}));
    EXPECT_EQ(first["id"].as_u64().value_or(0), 2u);
    EXPECT_EQ(first["index"].as_u64().value_or(0), 0u);
    EXPECT_EQ(first["active"].as_bool(), true);
    EXPECT_EQ(*first["profile"].as_string(), "shell");
    EXPECT_EQ(first["agent"].as_bool(), false);
    // The session name begins with the tab's and the pane's ids, here 2 and 3.
    EXPECT_TRUE(first["session"].as_string()->starts_with("s2-3-"));
    EXPECT_TRUE(first["exited"].is_null());
    EXPECT_EQ(first["panes"].as_u64().value_or(0), 1u);

    // The sum is worked out by the shell: hub-42 does not occur in the typed line, so finding it
    // shows that the command ran.
    ASSERT_EQ(send(2, "echo hub-$((40+2))", true), "sent");
    EXPECT_TRUE(wait([&] { return screen(2).find("hub-42") != std::string::npos; })) << screen(2);
    EXPECT_EQ(send(7, "x", false), "no tab 7");
    EXPECT_EQ(send(2, "a\tb", false), "control characters cannot be sent to a tab");

    // The result tells the user where the text went and counts tabs from one: "tab 1" is the tab
    // with id 2 and index 0.
    auto where = with_hub(
        [](Hub& h, vela::Context<Hub>& c) { return h.terminal_paste("echo pasted-$((1+1))", true, c); });
    ASSERT_TRUE(where);
    EXPECT_TRUE(where->starts_with("tab 1 · ")) << *where;
    EXPECT_TRUE(wait([&] { return screen(2).find("pasted-2") != std::string::npos; })) << screen(2);

    // The only tab is replaced, so the count is still one, but the newcomer has another id and
    // requests for tab 2 must fail.
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.close_tab(0, c); });
    EXPECT_EQ(state().read_tab(2, std::nullopt, t.app()).error().message, "no tab 2");
    EXPECT_EQ(state().tabs().size(), 1u);
}

TEST_F(HubFixture, TheAgentTabSetHoldsATabWhileItsFocusedPaneRunsAnAgent) {
    make();
    open();
    const std::uint64_t agent = open("claude");
    EXPECT_EQ(state().agent_tabs()->snapshot(), std::set<std::uint64_t>{agent});
    EXPECT_EQ(state().list_tabs(t.app())[1]["agent"].as_bool(), true);
    // A shell beside it takes the focus: no longer an agent tab.
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.split_pane_with_profile(proto::Axis::horizontal, c); });
    EXPECT_EQ(state().agent_tabs()->snapshot(), std::set<std::uint64_t>{agent});  // the split runs claude too
    const auto leaves = pane_ids(1);
    // Closing the second pane gives the focus back to the first one, whose program is then ended
    // directly, so no pane with a running agent is left.
    with_hub([&](Hub& h, vela::Context<Hub>& c) {
        h.close_pane(leaves[1], c);
        h.tabs()[1].root.pane()->view->read(c).session().terminate_child();
    });
    // The set is brought up to date by sync_agent_desk, so the condition calls it at every check
    // until the exit has been noticed.
    EXPECT_TRUE(wait([&] {
        with_hub([](Hub& h, vela::Context<Hub>& c) { h.sync_agent_desk(c); });
        return state().agent_tabs()->snapshot().empty();
    }));
}

TEST_F(HubFixture, PaneEventsSetTitlesFocusAndCloseOnlyOnACleanExit) {
    make();
    const std::uint64_t first = open();
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.split_pane_with_profile(proto::Axis::horizontal, c); });
    open();
    const auto leaves = pane_ids(0);
    ASSERT_EQ(leaves.size(), 2u);
    const shell::Pane& focused = *shell::tab_leaves(state().tabs()[0])[1];
    ASSERT_EQ(state().tabs()[0].focus, focused.id);
    // Sends an event as a terminal view would, then lets the app settle, so the checks that follow
    // see the outcome.
    auto event = [&](std::uint64_t pane, term::TerminalViewEvent e) {
        with_hub([&](Hub& h, vela::Context<Hub>& c) { h.on_terminal_event(pane, e, c); });
        t.run_until_idle();
    };

    // The tab's title is its main pane's: the reported title, else its profile.
    event(leaves[0], ev::TitleChanged{"other pane"});
    EXPECT_EQ(state().tab_title(0, t.app()), "shell");
    event(leaves[1], ev::TitleChanged{"build"});
    EXPECT_EQ(state().tab_title(0, t.app()), "build");
    EXPECT_EQ(*state().list_tabs(t.app())[0]["title"].as_string(), "build");
    // Without a reported title the tab falls back to the profile name.
    event(leaves[1], ev::TitleChanged{std::nullopt});
    EXPECT_EQ(state().tab_title(0, t.app()), "shell");
    // An index past the last tab gives an empty title, not an error.
    EXPECT_EQ(state().tab_title(5, t.app()), "");

    // A pane that takes the focus makes its tab active, without a commit.
    ASSERT_EQ(state().active(), 1u);
    events.clear();
    event(leaves[0], ev::Focused{});
    EXPECT_EQ(state().active(), 0u);
    EXPECT_EQ(state().tabs()[0].focus, leaves[0]);
    // A change of focus sends no event; this list was cleared just before it.
    EXPECT_TRUE(events.empty());
    // The focused pane's title is its session name here, although that pane reported "other pane"
    // earlier.
    EXPECT_EQ(state().focused_pane_title(), shell::tab_leaves(state().tabs()[0])[0]->session);
    EXPECT_TRUE(state().focused_pane_is_shell());

    // Code 0 after a signal, or any other code, leaves the pane; a clean exit or Enter closes it.
    event(leaves[0], ev::Exited{term::TerminalExit{"SIGKILL", 0}});
    event(leaves[0], ev::Exited{term::TerminalExit{std::nullopt, 2}});
    EXPECT_EQ(pane_ids(0), leaves);
    // Copied before the pane is closed, because the pane and its view go with it. The copy still
    // sees the exit of the same program.
    const term::TerminalSession session =
        shell::tab_leaves(state().tabs()[0])[0]->view->read(t.app()).session();
    event(leaves[0], ev::Exited{term::TerminalExit{std::nullopt, 0}});
    EXPECT_EQ(pane_ids(0), std::vector<std::uint64_t>{leaves[1]});
    EXPECT_TRUE(wait([&] { return session.exited(); })) << "the closed pane's program was ended";
    EXPECT_EQ(state().tabs()[0].focus, leaves[1]);
    // The tab's last pane takes the tab with it. The other tab remains, so no replacement is
    // opened.
    event(leaves[1], ev::CloseRequested{});
    ASSERT_EQ(state().tabs().size(), 1u);
    EXPECT_NE(state().tabs()[0].id, first);
}

TEST_F(HubFixture, TheProfileMenuLeavesOutProfilesThatCannotStart) {
    make();
    std::vector<std::string> ids;
    for (const auto& [id, label] : state().profile_menu_items())
        ids.push_back(id);
    // Checking for the two usable profiles matters as well: an empty menu would pass the last
    // check.
    EXPECT_NE(std::find(ids.begin(), ids.end(), "shell"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "claude"), ids.end());
    EXPECT_EQ(std::find(ids.begin(), ids.end(), "missing"), ids.end());
}

TEST_F(HubFixture, ANewTabMenuItemOpensItsProfileAndNothingOnceTheHubIsGone) {
    make();
    // A menu handler needs a window to run in, so an otherwise empty page provides one.
    auto page = vela::kit::testing::open_page(t, [](vela::Window&, vela::Context<vela::kit::testing::Page>&) {
        return vela::AnyElement(vela::div());
    });
    std::vector<vela::kit::MenuItem> menu;
    // The menu gets a weak handle, so an open menu does not keep the Hub alive.
    shell::ui::overlay::new_tab_menu(menu,
                                     {{{"exit1", "Exits with 1"}, {"claude", "Claude"}}, hub->downgrade()});
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_EQ(menu[0].label, "Exits with 1");
    EXPECT_EQ(menu[1].label, "Claude");
    auto choose = [&](vela::kit::MenuItem& item) {
        vela::kit::testing::in_window(t, page.window,
                                      [&](vela::Window& w, vela::App& cx) { item.handler(w, cx); });
        t.run_until_idle();
    };
    choose(menu[1]);
    ASSERT_EQ(state().tabs().size(), 1u);
    ASSERT_NE(state().tabs()[0].root.pane(), nullptr);
    EXPECT_EQ(state().tabs()[0].root.pane()->profile, "claude");
    EXPECT_EQ(state().active(), 0u);

    // The programs have to be ended here, since the fixture's destructor does nothing once the
    // handle is reset.
    t.update([&](vela::App& cx) { hub->read(cx).close_all_terminals(cx); });
    const std::string layout_before = qv::testing::read_file(layout());
    vela::WeakEntity<Hub> weak = hub->downgrade();
    hub.reset();
    t.run_until_idle();
    // Tells a Hub that is really gone from one that the menu still holds; without this the click
    // below would prove nothing.
    ASSERT_TRUE(weak.is_released()) << "the menu holds no Hub of its own";
    // The handler finds no Hub behind its weak handle and has to return without opening a tab or
    // bringing the Hub back.
    choose(menu[0]);
    EXPECT_TRUE(weak.is_released());
    EXPECT_EQ(qv::testing::read_file(layout()), layout_before) << "no tab opened, nothing saved";
}

TEST_F(HubFixture, NewSettingsReachEveryViewButTheFontFamilyStays) {
    make();
    open();
    open();
    config::Settings changed = settings;
    changed.terminal.font_size = 21.0f;
    changed.terminal.font_family = "Other Mono";
    changed.terminal.palette = config::TerminalPalette::light;
    with_hub([&](Hub& h, vela::Context<Hub>& c) { h.apply_terminal_settings(changed, c); });
    // Opened after the change, so the loop covers new panes as well as the two that were already
    // open.
    open();
    for (std::size_t tab = 0; tab < 3; ++tab) {
        const auto& options = shell::tab_leaves(state().tabs()[tab])[0]->view->read(t.app()).core().options();
        EXPECT_EQ(options.font_size, 21.0f) << tab;
        // The family stays the one given in the Hub's setup, even in the tab opened after the
        // change.
        EXPECT_EQ(*options.font_family, "Test Mono") << tab;
        EXPECT_EQ(options.palette[term::palette_entry::background], (term::Rgb{0xfb, 0xfb, 0xfc})) << tab;
    }

    // The appearance it already has changes nothing, not even a render.
    int renders = 0;
    // The result is kept in a variable because the observation ends when it is destroyed.
    auto watch = t->observe(*hub, [&](vela::Entity<Hub>, vela::App&) { ++renders; });
    // The Hub was made dark, so true repeats what it has. The next call passes false and brings
    // one render, although the palette is now set to light by name.
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.apply_palette(true, c); });
    EXPECT_EQ(renders, 0);
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.apply_palette(false, c); });
    EXPECT_EQ(renders, 1);
}

TEST_F(HubFixture, ReadingWithLinesReachesIntoTheScrollback) {
    make();
    open();
    // Sixty rows push row10 off the screen, and the sum in the last echo marks the end of the
    // output without matching the typed line.
    ASSERT_EQ(send(2, "i=0; while [ $i -lt 60 ]; do echo row$i; i=$((i+1)); done; echo done-$((1+1))", true),
              "sent");
    ASSERT_TRUE(wait([&] { return screen(2).find("done-2") != std::string::npos; })) << screen(2);
    EXPECT_EQ(screen(2).find("row10\n"), std::string::npos);
    // Zero lines of scrollback is the same as giving no number: the screen alone.
    auto none = state().read_tab(2, 0u, t.app());
    ASSERT_TRUE(none);
    EXPECT_EQ(*none, screen(2));
    // Rows 10 to 59 are already 50 lines, and done-2 follows them, so the last 50 lines in all
    // would miss row10. The number counts lines above the screen.
    auto recent = state().read_tab(2, 50u, t.app());
    ASSERT_TRUE(recent);
    EXPECT_NE(recent->find("row10\n"), std::string::npos) << *recent;
}

TEST_F(HubFixture, ATabIsTypedOnlyInsideABracketedPaste) {
    make();
    open();
    EXPECT_EQ(send(2, "a\tb", false), "control characters cannot be sent to a tab");
    // Makes the shell print the sequence that turns on the terminal's bracketed paste mode.
    ASSERT_EQ(send(2, "printf '\\033[?2004h'", true), "sent");
    const term::TerminalSession session =
        shell::tab_leaves(state().tabs()[0])[0]->view->read(t.app()).session();
    // The mode changes once the program's output has been read, some time after the send, so the
    // test waits for it.
    ASSERT_TRUE(wait([&] { return (session.term_mode() & term::mode::bracketed_paste) != 0; }));
    // The same text was refused above: inside a bracketed paste a tab reaches the program as plain
    // text.
    EXPECT_EQ(send(2, "a\tb", false), "sent");
}

TEST_F(HubFixture, ClosingAllTerminalsEndsEveryProgram) {
    make();
    open();
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.split_pane_with_profile(proto::Axis::vertical, c); });
    open();
    // Copies of the sessions, taken beforehand, so the programs can still be asked about after the
    // Hub has closed them.
    std::vector<term::TerminalSession> sessions;
    for (const shell::Tab& tab : state().tabs())
        for (const shell::Pane* pane : shell::tab_leaves(tab))
            sessions.push_back(pane->view->read(t.app()).session());
    ASSERT_EQ(sessions.size(), 3u);
    // The exits are checked right after this call without a wait, so it must not return before the
    // programs have ended.
    t.update([&](vela::App& cx) { hub->read(cx).close_all_terminals(cx); });
    for (const term::TerminalSession& session : sessions)
        EXPECT_TRUE(session.exited());
}

}  // namespace hub_test
