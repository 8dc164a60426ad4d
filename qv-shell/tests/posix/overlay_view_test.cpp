// The overlay through the shell's window side on the headless harness: the real Hub with
// real sh (and echo) panes, the real agent gate on the harness's virtual clock.
#include "overlay_fixture.h"

namespace overlay_view_test {

// Painted is posted once for each opening, not for each frame: a forced render leaves the count at
// 1, and the second summon makes it 2.
TEST_F(OverlayFixture, TheFirstFramePostsPaintedOnceAndFocusesTheFocusedPane) {
    start();
    summon();
    EXPECT_EQ(painted, 1);
    EXPECT_TRUE(focused_in_active_pane());
    // The whole row in order, so a button that is added or moved shows here. The profile button is
    // present because the default settings give more than one entry.
    EXPECT_EQ(children_ids("toolbar"),
              (std::vector<std::string>{"tab-strip", "new-tab", "profiles", "toolbar-spacer", "kelda-line",
                                        "agent-mode", "agent-stop", "split-right", "split-down", "hide"}));
    // Forces a second frame in the same window.
    render();
    EXPECT_EQ(painted, 1);

    // A divider dragged, the overlay hidden and summoned again: a new view, the focus in
    // the focused pane again, the division kept.
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.split_pane_with_profile(proto::Axis::horizontal, c); });
    settle();
    // The sizes are looked up by this id again after the overlay was hidden, so it must survive
    // with the Hub.
    const auto split = state().tabs()[0].root.split()->id;
    auto handle =
        node(t, window, vela::ElementId(vela::ElementId("split", split).debug_text() + "-handle", 0));
    const vela::Point<float> from = centre(handle);
    t.simulate_mouse_down(window, from);
    t.simulate_mouse_move(window, {from.x - 120, from.y}, vela::MouseButton::left);
    t.simulate_mouse_up(window, {from.x - 120, from.y});
    settle();
    // Read before the hide, as the state can be reached only through an open overlay.
    const auto sizes = state().tabs()[0].split_states.at(split)->sizes();
    ASSERT_EQ(sizes.size(), 2u);
    const auto first_view = view();
    side->hide_overlay();
    settle();
    EXPECT_FALSE(open());
    summon();
    // The view is made anew while the Hub behind it stays, which is why tabs and sizes are still
    // there.
    EXPECT_FALSE(view() == first_view);
    EXPECT_EQ(painted, 2);
    EXPECT_TRUE(focused_in_active_pane());
    EXPECT_EQ(state().tabs()[0].split_states.at(split)->sizes(), sizes);
}

// The longest title shown whole has 28 characters. One with 29 keeps its first 27 and gets an
// ellipsis, which makes 28 again.
TEST_F(OverlayFixture, TitlesAreCutAt29Characters) {
    const std::string a28(28, 'a');
    const std::string b29(29, 'b');
    // Prints the escape sequence that sets the terminal title and then becomes a sleep, so no
    // prompt can set another title.
    auto titled = [](const std::string& title) {
        return std::vector<std::string>{"/bin/sh", "-c",
                                        "printf '\\033]0;" + title + "\\007'; exec sleep 60"};
    };
    settings.profiles.push_back(profile("t28", titled(a28)));
    settings.profiles.push_back(profile("t29", titled(b29)));
    start();
    summon();
    with_hub([](Hub& h, vela::Context<Hub>& c) {
        (void)h.open_tab(std::string("t28"), c);
        (void)h.open_tab(std::string("t29"), c);
    });
    // The Hub keeps both titles in full; only the text drawn in the strip is cut.
    ASSERT_TRUE(
        wait([&] { return state().tab_title(1, t.app()) == a28 && state().tab_title(2, t.app()) == b29; }));
    render();
    auto title = [&](std::size_t i) {
        const vela::ElementDebugTree* tree = t.element_tree(window);
        // The title is the first text under a tab, ahead of anything else drawn in it.
        auto texts = tree->texts_under(*tree->find(vela::ElementId("tab", i)));
        return texts.empty() ? std::string() : texts.front();
    };
    EXPECT_EQ(title(1), a28);
    EXPECT_EQ(title(2), std::string(27, 'b') + "…");
}

// Titles of 28 characters are the longest that are not cut, so these tabs are as wide as plain
// text makes them and overrun the strip.
TEST_F(OverlayFixture, AFullStripCutsTheTabsOffAndTheButtonsKeepTheirPlaces) {
    const std::string long_title(28, 'w');
    settings.profiles.push_back(
        profile("long", {"/bin/sh", "-c", "printf '\\033]0;" + long_title + "\\007'; exec sleep 60"}));
    start();
    summon();
    auto place = [&](const vela::ElementId& id) { return node(t, window, id).bounds; };
    const char* const buttons[] = {"agent-mode", "split-right", "hide"};
    // Measured with a single tab, before the strip fills up.
    std::vector<float> at;
    for (const char* id : buttons)
        at.push_back(place(id).origin.x);
    // Eleven more make twelve, the most tabs the Hub opens.
    with_hub([](Hub& h, vela::Context<Hub>& c) {
        for (int i = 0; i < 11; ++i)
            (void)h.open_tab(std::string("long"), c);
    });
    // A tab gets its width from its title, so the places are measured only when the last title has
    // arrived.
    ASSERT_TRUE(wait([&] {
        for (std::size_t i = 1; i < 12; ++i)
            if (state().tab_title(i, t.app()) != long_title) return false;
        return true;
    }));
    render();
    for (std::size_t i = 0; i < at.size(); ++i)
        EXPECT_NEAR(place(buttons[i]).origin.x, at[i], 0.5f) << buttons[i];
    // The strip must end before the new-tab button, while the last tab starts beyond that end: the
    // strip cuts, and it does not push its neighbours.
    const auto strip = place("tab-strip");
    const float strip_end = strip.origin.x + strip.size.width;
    EXPECT_LE(strip_end, place("new-tab").origin.x);
    EXPECT_GT(place(vela::ElementId("tab", 11)).origin.x, strip_end);  // cut off at the strip's edge
}

// The counterpart of the next test: with the default profiles there is a choice, so the button is
// drawn.
TEST_F(OverlayFixture, TheProfileButtonNeedsTwoEntries) {
    start();
    summon();
    ASSERT_GE(state().profile_menu_items().size(), 2u);
    EXPECT_EQ(children_ids("toolbar")[2], "profiles");
}

TEST_F(OverlayFixture, OneProfileEntryShowsNoProfileButton) {
    // A settings profile named "sh" whose program does not exist, and no claude on PATH.
    settings.profiles = {profile("sh", {"/nonexistent/sh"})};
    start();
    summon();
    ASSERT_EQ(state().profile_menu_items().size(), 1u) << "is claude on PATH?";
    // The first part of an entry is the profile's name. "sh" is dropped because its program cannot
    // be found, and "shell" is there although the settings do not list it.
    EXPECT_EQ(state().profile_menu_items()[0].first, "shell");
    EXPECT_FALSE(has_node(t, window, "profiles"));
}

// The layout file is removed first, so its mere presence afterwards tells whether a click wrote
// it.
TEST_F(OverlayFixture, ClickingATabSelectsItAndWritesTheLayoutOnlyWhenItChanges) {
    start();
    summon();
    with_hub([](Hub& h, vela::Context<Hub>& c) { (void)h.open_tab(std::nullopt, c); });
    settle();
    ASSERT_EQ(state().active(), 1u);
    std::filesystem::remove(layout_file());
    // This tab is already active, so there is nothing to select and nothing to save.
    click(vela::ElementId("tab", 1));
    EXPECT_FALSE(std::filesystem::exists(layout_file()));
    click(vela::ElementId("tab", 0));
    EXPECT_EQ(state().active(), 0u);
    EXPECT_TRUE(std::filesystem::exists(layout_file()));
}

// The dragged tab takes the index of the tab it lands on and the others close up around it; it is
// also the active tab afterwards.
TEST_F(OverlayFixture, DroppingATabTakesThePlaceOfTheTabItWasDroppedOn) {
    start();
    summon();
    with_hub([](Hub& h, vela::Context<Hub>& c) {
        (void)h.open_tab(std::nullopt, c);
        (void)h.open_tab(std::nullopt, c);
    });
    settle();
    const auto abc = tab_ids();
    ASSERT_EQ(abc.size(), 3u);
    // The press is followed by a small move of 3 px and then by the move to the target, so the
    // drag is under way before the pointer reaches another tab.
    auto drag = [&](std::size_t from, std::size_t to) {
        const auto start_at = centre(node(t, window, vela::ElementId("tab", from)));
        const auto end_at = centre(node(t, window, vela::ElementId("tab", to)));
        t.simulate_mouse_down(window, start_at);
        t.simulate_mouse_move(window, {start_at.x + 3, start_at.y}, vela::MouseButton::left);
        t.simulate_mouse_move(window, end_at, vela::MouseButton::left);
        t.simulate_mouse_up(window, end_at);
        settle();
    };
    drag(0, 2);  // A on C
    // From [A, B, C], A dropped on C takes index 2, which gives [B, C, A].
    EXPECT_EQ(tab_ids(), (std::vector<std::uint64_t>{abc[1], abc[2], abc[0]}));
    EXPECT_EQ(state().active(), 2u);
    drag(2, 0);  // A back on B: [A, B, C]
    drag(2, 0);  // C on A
    // The first drag restores [A, B, C]; the second puts C at index 0, which gives [C, A, B].
    EXPECT_EQ(tab_ids(), (std::vector<std::uint64_t>{abc[2], abc[0], abc[1]}));
    EXPECT_EQ(state().active(), 0u);
    const auto before = tab_ids();
    // Dropped on itself, the tab neither moves nor becomes active: index 0 stays selected.
    drag(1, 1);
    EXPECT_EQ(tab_ids(), before);
    EXPECT_EQ(state().active(), 0u);

    // A press on "×" and a move start no drag.
    const auto x = centre(node(t, window, vela::ElementId("close", 0)));
    const auto target = centre(node(t, window, vela::ElementId("tab", 2)));
    t.simulate_mouse_down(window, x);
    t.simulate_mouse_move(window, {x.x + 3, x.y}, vela::MouseButton::left);
    t.simulate_mouse_move(window, target, vela::MouseButton::left);
    t.simulate_mouse_up(window, target);
    settle();
    // The list has the same ids as before, so the release over another tab closed nothing either.
    EXPECT_EQ(tab_ids(), before);
}

// Looks at the middle of a drag, before the button is released, and then checks that the release
// leaves nothing behind.
TEST_F(OverlayFixture, ADraggedTabShowsItsGhostAndAVisibleDropMarker) {
    start();
    summon();
    with_hub([](Hub& h, vela::Context<Hub>& c) { (void)h.open_tab(std::nullopt, c); });
    settle();
    // The tab's title with a mark of its own, so that the ghost's copy can be counted.
    const auto first = state().tabs()[0].root.pane()->id;
    // The title goes straight to the Hub as if the terminal had reported it, so there is no child
    // output to wait for.
    with_hub([&](Hub& h, vela::Context<Hub>& c) {
        h.on_terminal_event(first, term::terminal_view_event::TitleChanged{"dragged-tab"}, c);
    });
    settle();
    // Counts in the whole window, since the ghost is drawn outside the tab it copies.
    auto shown = [&] {
        const auto texts = t.element_tree(window)->all_texts();
        return std::count(texts.begin(), texts.end(), "dragged-tab");
    };
    ASSERT_EQ(shown(), 1);
    const auto from = centre(node(t, window, vela::ElementId("tab", 0)));
    const auto over = centre(node(t, window, vela::ElementId("tab", 1)));
    EXPECT_FALSE(node(t, window, vela::ElementId("tab", 1)).border_color.has_value());
    t.simulate_mouse_down(window, from);
    t.simulate_mouse_move(window, {from.x + 3, from.y}, vela::MouseButton::left);
    t.simulate_mouse_move(window, over, vela::MouseButton::left);
    settle();
    EXPECT_EQ(shown(), 2);  // the tab and its ghost under the pointer
    const auto marker = node(t, window, vela::ElementId("tab", 1)).border_color;
    ASSERT_TRUE(marker.has_value());
    // A border colour with alpha 0 would be set and still invisible, so the alpha is checked as
    // well.
    EXPECT_GT(marker->a, 0.0f);
    // Only the tab under the pointer is marked, not the one being dragged.
    EXPECT_FALSE(node(t, window, vela::ElementId("tab", 0)).border_color.has_value());
    t.simulate_mouse_up(window, over);
    settle();
    EXPECT_EQ(shown(), 1);
    EXPECT_FALSE(node(t, window, vela::ElementId("tab", 0)).border_color.has_value());
    EXPECT_FALSE(node(t, window, vela::ElementId("tab", 1)).border_color.has_value());
}

TEST_F(OverlayFixture, TheProfileMenuOpensATabWithTheChosenProfile) {
    start();
    summon();
    // Read before the click, so the menu is compared with the entries it is built from. Each is a
    // pair of profile name and label.
    const auto entries = state().profile_menu_items();
    ASSERT_GE(entries.size(), 2u);
    click("profiles");
    std::vector<std::string> labels;
    vela::kit::testing::in_window(
        t, window, [&](vela::Window& w, vela::App& cx) { labels = vela::kit::menu_labels(w, cx); });
    std::vector<std::string> expected;
    for (const auto& entry : entries)
        expected.push_back(entry.second);
    EXPECT_EQ(labels, expected);
    // The labels were just found to be in the order of the entries, so the position in the list is
    // also the index of the menu item.
    std::size_t echo = 0;
    while (echo < entries.size() && entries[echo].first != "echo")
        ++echo;
    ASSERT_LT(echo, entries.size());
    click(vela::ElementId("kit-menu-item", echo));
    ASSERT_EQ(state().tabs().size(), 2u);
    EXPECT_EQ(state().active(), 1u);
    // The name of the profile is kept in the pane, which proves that the chosen entry was used and
    // not the default shell.
    EXPECT_EQ(state().tabs()[1].root.pane()->profile, "echo");
}

// Covers two rules: a redraw caused by the Hub must not close an open menu, and Escape belongs to
// the menu before it belongs to the overlay.
TEST_F(OverlayFixture, AnOpenMenuOutlivesHubChangesAndEscapeClosesItFirst) {
    start();
    summon();
    // With this setting Escape always hides the overlay, so if it stays open after the first
    // press, the menu must have taken the key.
    t.update([&](vela::App& cx) {
        view().update(
            cx, [](OverlayView& v, vela::Context<OverlayView>&) { v.esc_hides = config::EscHides::always; });
    });
    click("profiles");
    auto menu_open = [&] {
        bool is_open = false;
        vela::kit::testing::in_window(
            t, window, [&](vela::Window& w, vela::App& cx) { is_open = vela::kit::is_menu_open(w, cx); });
        return is_open;
    };
    ASSERT_TRUE(menu_open());
    // A title change makes the Hub notify (and the keyboard focus follow its focused pane).
    const auto pane = state().tabs()[0].root.pane()->id;
    with_hub([&](Hub& h, vela::Context<Hub>& c) {
        h.on_terminal_event(pane, term::terminal_view_event::TitleChanged{"busy"}, c);
    });
    settle();
    EXPECT_TRUE(menu_open());
    // The keyboard focus is in the terminal although the menu is open, so the menu cannot count on
    // having the focus to receive Escape.
    EXPECT_TRUE(focused_in_active_pane());
    keys("escape");
    EXPECT_FALSE(menu_open());
    EXPECT_TRUE(open());
    // With the menu gone the same key now reaches the overlay's own rule and hides it.
    keys("escape");
    EXPECT_FALSE(open());
}

TEST_F(OverlayFixture, ClosingAnotherTabKeepsTheActiveOne) {
    start();
    summon();
    with_hub([](Hub& h, vela::Context<Hub>& c) {
        (void)h.open_tab(std::nullopt, c);
        (void)h.open_tab(std::nullopt, c);
        // Opening a tab selects it, so the first one is chosen again; the tab closed below is then
        // not the active one.
        h.select_tab(0, c);
    });
    settle();
    const auto abc = tab_ids();
    ASSERT_EQ(abc.size(), 3u);
    click(vela::ElementId("close", 1));
    // The middle tab goes and the last moves down to index 1. The active tab lies before it, so
    // its index does not change.
    EXPECT_EQ(tab_ids(), (std::vector<std::uint64_t>{abc[0], abc[2]}));
    EXPECT_EQ(state().active(), 0u);
    EXPECT_TRUE(open());
}

TEST_F(OverlayFixture, ClosingTheOnlyTabOpensAFreshShellTabAndHidesTheOverlay) {
    start();
    summon();
    // Kept for the time after the click: the overlay closes then, and hub() can no longer find the
    // Hub through it.
    auto entity = hub();
    std::vector<shell::HubEvent> events;
    auto sub = t->subscribe<shell::HubEvent>(
        entity, [&](vela::Entity<Hub>, const shell::HubEvent& e, vela::App&) { events.push_back(e); });
    const auto before = entity.read(t.app()).tabs()[0].id;
    click(vela::ElementId("close", 0));
    const Hub& after = entity.read(t.app());
    ASSERT_EQ(after.tabs().size(), 1u);
    // A new id shows that the tab was replaced and not merely left open.
    EXPECT_NE(after.tabs()[0].id, before);
    EXPECT_EQ(after.tabs()[0].root.pane()->profile, "shell");
    // Counted rather than only looked for, because a second event would ask for the hide twice.
    EXPECT_EQ(std::count(events.begin(), events.end(), shell::HubEvent::LastTabClosed), 1);
    EXPECT_FALSE(open());
}

// The shell program does not exist, so the first tab cannot be opened and the overlay comes up
// empty.
TEST_F(OverlayFixture, WithoutATabThePaneAreaNamesTheLogFile) {
    settings.terminal.shell = "/nonexistent/shell";
    start();
    summon();
    ASSERT_TRUE(state().tabs().empty());
    const vela::ElementDebugTree* tree = t.element_tree(window);
    auto texts = tree->texts_under(*tree->find("no-tab"));
    // The pane area holds this single message, which gives the full path of the log, so a user can
    // find it without a terminal.
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], "No terminal could be started. The reason is in the log: " +
                            (tmp / "state" / "tolvane" / "tolvane.log").string());
    EXPECT_TRUE(children_ids("tab-strip").empty());
    // The toolbar stays usable, so the overlay can still be hidden with the mouse.
    EXPECT_TRUE(has_node(t, window, "hide"));
}

TEST_F(OverlayFixture, TheRefreshRendersOnceASecondOnlyWhileAQuestionWaits) {
    start();
    summon();
    // Output from the shell also makes the view render, so the prompt must be up before renders
    // are counted.
    ASSERT_TRUE(
        wait([&] { return screen(0).find_first_not_of(" \n") != std::string::npos; }));  // the prompt is up
    int renders = 0;
    auto sub = t->observe(view(), [&](vela::Entity<OverlayView>, vela::App&) { ++renders; });
    t.advance(3s);
    settle();
    // Three seconds pass without a render: the timer must not redraw an overlay that has nothing
    // to update.
    EXPECT_EQ(renders, 0);
    ask("claude-1", "rm -rf build");
    settle();  // the question shows at once
    // The arrival of the question causes renders of its own, which do not belong to the refresh.
    renders = 0;
    t.advance(1s);
    settle();
    EXPECT_EQ(renders, 1);
    t.advance(1s);
    settle();
    EXPECT_EQ(renders, 2);
}

// Keys typed with the keyboard focus in a pane that runs the echo program.
struct OverlayKeysInPanes : OverlayFixture {
    // The echo program takes the place of the shell, so each tab or split opened without a profile
    // name runs it too. Its "ready" tells that it is up, so keys are sent only after that.
    void start_echo() {
        settings.terminal.shell = echo_program();
        start();
        summon();
        ASSERT_TRUE(wait([&] { return screen(0).find("ready") != std::string::npos; }));
    }
    // The bytes the echo program of the first tab got, in hex, after a round trip of "z".
    std::string echoed() {
        // Each call types one more "z", so the number of calls is also the number of 7a bytes to
        // expect. A test must not type a "z" itself, and the pane of first_tab must have the
        // focus.
        ++round_trips;
        keys("z");
        std::string bytes;
        EXPECT_TRUE(wait([&] {
            bytes.clear();
            const std::string text = screen_of(first_tab);
            std::size_t at = 0;
            // Joins what follows "got:" on each line: the lines "got: 79" and "got: 7a" become "
            // 79 7a". When the last line has no newline yet, it is taken up to the end of the text
            // and the search ends.
            while ((at = text.find("got:", at)) != std::string::npos) {
                const std::size_t end = text.find('\n', at);
                bytes += text.substr(at + 4, end - at - 4);
                at = end;
            }
            // Each call's own "z" has come back, not only an earlier one.
            std::size_t back = 0;
            // Steps over the three characters of " 7a" after each match, so none is counted twice.
            for (std::size_t at = 0; (at = bytes.find(" 7a", at)) != std::string::npos; at += 3)
                ++back;
            // The last byte must be the "z" as well: everything typed before it has then come
            // back, so a key missing from the result never reached the program.
            return back == round_trips && bytes.ends_with(" 7a");
        }));
        return bytes;
    }
    std::size_t round_trips = 0;
    std::string screen_of(std::uint64_t tab) {
        auto text = state().read_tab(tab, std::nullopt, t.app());
        return text ? *text : text.error().message;
    }
    // An id and not an index, so the right screen is read after tabs have been moved. It must be
    // set before echoed() is called.
    std::uint64_t first_tab = 0;
};

// Goes through the tab shortcuts in a pane that would report each byte it got, then asks the
// program what arrived.
TEST_F(OverlayKeysInPanes, TabKeysNeverReachTheProgram) {
    start_echo();
    first_tab = state().tabs()[0].id;
    keys("ctrl-shift-t");
    ASSERT_EQ(state().tabs().size(), 2u);
    EXPECT_EQ(state().active(), 1u);
    // From the last of two tabs the step forward wraps to the first, and the step back wraps to
    // the last.
    keys("ctrl-pagedown");
    EXPECT_EQ(state().active(), 0u);
    keys("ctrl-pageup");
    EXPECT_EQ(state().active(), 1u);
    keys("ctrl-shift-t");
    keys("ctrl-alt-1");
    EXPECT_EQ(state().active(), 0u);
    const auto order = tab_ids();
    // The first tab cannot move further left, and there is no fifth tab to select, so both keys
    // change nothing. They still count as shortcuts and are kept from the program.
    keys("ctrl-shift-pageup");
    keys("ctrl-alt-5");
    EXPECT_EQ(tab_ids(), order);
    EXPECT_EQ(state().active(), 0u);
    std::filesystem::remove(layout_file());
    // The first tab is already active, so the key saves no layout.
    keys("ctrl-alt-1");
    EXPECT_FALSE(std::filesystem::exists(layout_file()));
    keys("ctrl-shift-pagedown");
    // The first tab moves one place to the right and stays active there, at index 1.
    EXPECT_EQ(tab_ids(), (std::vector<std::uint64_t>{order[1], order[0], order[2]}));
    EXPECT_EQ(state().active(), 1u);
    // The program saw only the z of the round trip.
    EXPECT_EQ(echoed(), " 7a");
}

// Reaches both limits by the keys: twelve tabs in the overlay and eight panes in a tab. Beyond
// them a key changes nothing.
TEST_F(OverlayKeysInPanes, TheTabLimitAndTheSplitLimit) {
    start_echo();
    first_tab = state().tabs()[0].id;
    with_hub([](Hub& h, vela::Context<Hub>& c) {
        for (int i = 0; i < 11; ++i)
            (void)h.open_tab(std::nullopt, c);
    });
    settle();
    ASSERT_EQ(state().tabs().size(), 12u);
    // Empties the log, so the warning found below comes from the refused key and not from the tabs
    // opened above.
    base::capture_logs()->take();
    keys("ctrl-shift-t");
    EXPECT_EQ(state().tabs().size(), 12u);
    bool limit = false;
    for (auto& record : base::capture_logs()->take())
        limit = limit || (record.level == base::LogLevel::warn && record.target == "qv_shell::hub" &&
                          record.message == "tab limit (12) reached");
    EXPECT_TRUE(limit);

    keys("ctrl-alt-1");
    // Each split adds one pane: one and six make seven. The split down makes eight, and the next
    // is refused.
    for (int i = 0; i < 6; ++i)
        keys("ctrl-shift-d");
    EXPECT_EQ(count_panes(state().tabs()[0].root), 7u);
    keys("ctrl-shift-e");
    EXPECT_EQ(count_panes(state().tabs()[0].root), 8u);
    keys("ctrl-shift-d");
    EXPECT_EQ(count_panes(state().tabs()[0].root), 8u);
    EXPECT_EQ(echoed(), " 7a");
}

// Three steps over three panes must end at the start in either direction, whatever the nesting of
// the splits.
TEST_F(OverlayKeysInPanes, ThreeFocusStepsOverThreePanesComeBack) {
    start_echo();
    with_hub([](Hub& h, vela::Context<Hub>& c) {
        h.split_pane_with_profile(proto::Axis::horizontal, c);
        h.split_pane_with_profile(proto::Axis::vertical, c);
    });
    settle();
    const auto start_focus = state().tabs()[0].focus;
    keys("ctrl-shift-j");
    // Without this check, keys that move nothing at all would pass too.
    EXPECT_NE(state().tabs()[0].focus, start_focus);
    keys("ctrl-shift-j");
    keys("ctrl-shift-j");
    EXPECT_EQ(state().tabs()[0].focus, start_focus);
    keys("ctrl-shift-k");
    keys("ctrl-shift-k");
    keys("ctrl-shift-k");
    EXPECT_EQ(state().tabs()[0].focus, start_focus);
}

// Ctrl+Alt with a digit selects a tab, but the same modifiers can come from AltGr, and then the
// character must win.
TEST_F(OverlayKeysInPanes, AltGrSevenTypesABraceAndSelectsNoTab) {
    start_echo();
    first_tab = state().tabs()[0].id;
    // Seven tabs, so that a match of ctrl-alt-7 would select the seventh.
    with_hub([](Hub& h, vela::Context<Hub>& c) {
        for (int i = 0; i < 6; ++i)
            (void)h.open_tab(std::nullopt, c);
    });
    settle();
    ASSERT_EQ(state().tabs().size(), 7u);
    keys("ctrl-alt-1");
    ASSERT_EQ(state().active(), 0u);
    // A German layout reports AltGr+7 as Ctrl+Alt with the key "7" and the character "{".
    vela::KeyDownEvent down;
    down.keystroke.modifiers.control = true;
    down.keystroke.modifiers.alt = true;
    down.keystroke.key = "7";
    down.keystroke.key_char = "{";
    // This is the mark that tells the two apart: the modifiers were used to make the text.
    down.text_from_modifiers = true;
    auto result = t.simulate_input(window, vela::PlatformInput(down));
    // The text follows only if no shortcut has taken the key, as when a real key is typed.
    if (result.propagate) t.simulate_text(window, "{");
    settle();
    EXPECT_EQ(state().active(), 0u);
    // The brace is 7b, followed by the 7a of the round trip.
    EXPECT_EQ(echoed(), " 7b 7a");
}

// A "y" counts as an answer only when the question has been up for a while, the last key lies some
// time back and the key is freshly pressed. In the other cases here it is ordinary typing and must
// reach the program.
TEST_F(OverlayKeysInPanes, YAnswersOnlyARipeQuestionOnScreen) {
    start_echo();
    first_tab = state().tabs()[0].id;
    ask("claude-1", "rm -rf build");
    t.advance(2s);
    settle();
    keys("y");  // 2 s old, 2 s since the last key
    EXPECT_TRUE(broker->agent_snapshot().pending.empty());

    ask("claude-1", "rm -rf dist");
    t.advance(2s);
    settle();
    // Starts the quiet time anew, so the keys right after it belong to typing although the
    // question is old enough.
    keys("x");
    keys("y");  // within 1.5 s of the x
    keys("shift-y");
    t.advance(2s);
    settle();
    vela::KeyDownEvent held;
    held.keystroke.key = "y";
    held.keystroke.key_char = "y";
    // Two seconds have passed again, so only the repeat mark keeps this key from answering.
    held.is_held = true;
    if (t.simulate_input(window, vela::PlatformInput(held)).propagate) t.simulate_text(window, "y");
    settle();
    EXPECT_EQ(broker->agent_snapshot().pending.size(), 1u);
    // In order: x is 78, y is 79, Y is 59, the held y is 79 and z is 7a. The "y" that answered the
    // first question is not among them.
    EXPECT_EQ(echoed(), " 78 79 59 79 7a");

    // Escape answers no at once and leaves the overlay open.
    keys("escape");
    EXPECT_TRUE(broker->agent_snapshot().pending.empty());
    EXPECT_TRUE(open());
    // Escape was used up by the question, so it did not also ask to hide the overlay.
    EXPECT_EQ(hide_requests, 0);

    // A question younger than 900 ms.
    t.advance(2s);
    settle();
    ask("claude-1", "rm -rf out");
    render();
    // The quiet time was kept here, so only the age of the question keeps it from being answered.
    keys("y");
    EXPECT_EQ(broker->agent_snapshot().pending.size(), 1u);
    // Adds the refused "y" and the second "z" to the bytes from before.
    EXPECT_EQ(echoed(), " 78 79 59 79 7a 79 7a");
}

TEST_F(OverlayKeysInPanes, AYWithTheSuperOrFunctionModifierNeverAnswers) {
    start_echo();
    first_tab = state().tabs()[0].id;
    ask("claude-1", "rm -rf build");
    for (bool platform : {true, false}) {
        SCOPED_TRACE(platform ? "super-y" : "fn-y");
        // Both waiting times are met, so the modifier alone must stop the answer.
        t.advance(2s);
        settle();  // 2 s old, 2 s since the last key
        vela::KeyDownEvent down;
        down.keystroke.key = "y";
        down.keystroke.key_char = "y";
        // One of the two modifiers is set in each round, never both, so each has to be refused by
        // itself.
        down.keystroke.modifiers.platform = platform;
        down.keystroke.modifiers.function = !platform;
        (void)t.simulate_input(window, vela::PlatformInput(down));
        settle();
        EXPECT_EQ(broker->agent_snapshot().pending.size(), 1u);
    }
}

// A key answers the question the user has read. If another has moved up in the gate since the last
// frame, the key must not answer that one.
TEST_F(OverlayKeysInPanes, AKeyNeverAnswersAQuestionThatBecameFirstAfterTheBarWasDrawn) {
    start_echo();
    first_tab = state().tabs()[0].id;
    ask("claude-1", "first");
    ask("claude-2", "second");
    t.advance(2s);
    settle();  // the bar shows the first
    const auto waiting = broker->agent_snapshot().pending;
    ASSERT_EQ(waiting.size(), 2u);
    // Answered at the gate without a settle, so the bar still shows the first question when the
    // key arrives.
    ASSERT_TRUE(broker->answer_ask(waiting[0].id, false).has_value());  // answered elsewhere
    keys("y");
    ASSERT_EQ(broker->agent_snapshot().pending.size(), 1u);
    EXPECT_EQ(broker->agent_snapshot().pending[0].id, waiting[1].id);
    // The "y" answered nothing, so it went to the program as typing.
    EXPECT_EQ(echoed(), " 79 7a");
}

// Goes through what the bar shows for each mode and then follows a trusted entry from the menu to
// the gate.
TEST_F(OverlayFixture, TheAgentBar) {
    start();
    summon();
    EXPECT_EQ(text_of(t, window, "agent-mode"), "● Ask");
    broker->set_agent_mode(proto::AgentMode::watch);
    // The mode was set at the gate and not by a click, so a frame is drawn before the text is
    // read.
    render();
    EXPECT_EQ(text_of(t, window, "agent-mode"), "● Watch");
    EXPECT_EQ(text_of(t, window, "agent-stop"), "■ Stop");
    click("agent-stop");
    EXPECT_TRUE(broker->agent_snapshot().estop);
    EXPECT_EQ(text_of(t, window, "agent-mode"), "● STOPPED");
    EXPECT_EQ(text_of(t, window, "agent-resume"), "Resume");
    // Resume takes the place of Stop, so the two are not shown together.
    EXPECT_FALSE(has_node(t, window, "agent-stop"));
    click("agent-resume");
    EXPECT_FALSE(broker->agent_snapshot().estop);

    // 754 s are 12 minutes and 34 seconds.
    broker->set_agent_mode(proto::AgentMode::trusted, 754s);
    render();
    EXPECT_EQ(text_of(t, window, "agent-mode"), "● Trusted 12:34");

    // A trusted entry hands the focused pane's session to the gate.
    broker->set_agent_mode(proto::AgentMode::ask);
    render();
    // The title of the focused pane is the name the gate gets for the session, so it must be known
    // before the menu is used.
    const auto session = state().focused_pane_title();
    ASSERT_TRUE(session.has_value());
    click("agent-mode");
    std::vector<std::string> labels;
    vela::kit::testing::in_window(
        t, window, [&](vela::Window& w, vela::App& cx) { labels = vela::kit::menu_labels(w, cx); });
    ASSERT_EQ(labels.size(), 5u);
    click(vela::ElementId("kit-menu-item", 2));
    EXPECT_EQ(broker->agent_snapshot().trusted_session, session);
    // The entry with index 2 grants ten minutes, and none have passed yet on the harness clock.
    EXPECT_EQ(broker->agent_snapshot().trusted_secs_left, std::optional<std::uint64_t>(600));
}

// A countdown needs the refresh as well, even with no question waiting.
TEST_F(OverlayFixture, TheRefreshKeepsTheTrustedCountdownCurrent) {
    start();
    summon();
    ASSERT_TRUE(
        wait([&] { return screen(0).find_first_not_of(" \n") != std::string::npos; }));  // the prompt is up
    broker->set_agent_mode(proto::AgentMode::trusted, 754s);
    settle();
    EXPECT_EQ(text_of(t, window, "agent-mode"), "● Trusted 12:34");
    ASSERT_TRUE(broker->agent_snapshot().pending.empty());  // no question: only the countdown
    // Counted only from here on, after the prompt and the change of mode have caused their own
    // renders.
    int renders = 0;
    auto sub = t->observe(view(), [&](vela::Entity<OverlayView>, vela::App&) { ++renders; });
    t.advance(1s);
    settle();
    // One second gives one render, and 753 s are shown as 12:33.
    EXPECT_EQ(renders, 1);
    EXPECT_EQ(text_of(t, window, "agent-mode"), "● Trusted 12:33");
}

TEST_F(OverlayFixture, TheApprovalBar) {
    start();
    summon();
    EXPECT_FALSE(has_node(t, window, "approval-bar"));
    ask("claude-1", "rm -rf build");
    render();
    EXPECT_EQ(text_of(t, window, "approval-headline"), "claude-1 wants to: rm -rf build");
    // The reason is taken from the gate, so the bar must pass it on unchanged and not word its
    // own.
    EXPECT_EQ(text_of(t, window, "approval-why"), broker->agent_snapshot().pending[0].why);
    EXPECT_EQ(node(t, window, "approval-bar").background, vela::rgb(0x5A4A10));
    ask("claude-2", "b");
    ask("claude-3", "c");
    render();
    EXPECT_EQ(text_of(t, window, "approval-headline"), "claude-1 wants to: rm -rf build   (+2 more waiting)");
    // Kept to check that the click answered the question on the bar and not one of the two behind
    // it.
    const auto first = broker->agent_snapshot().pending[0].id;
    click("approve-yes");
    auto left = broker->agent_snapshot().pending;
    ASSERT_EQ(left.size(), 2u);
    EXPECT_NE(left[0].id, first);
    // The next oldest moves up and the count falls from 2 to 1.
    EXPECT_EQ(text_of(t, window, "approval-headline"), "claude-2 wants to: b   (+1 more waiting)");
    click("approve-no");
    EXPECT_EQ(broker->agent_snapshot().pending.size(), 1u);
}

TEST_F(OverlayFixture, OnlyTheFocusedPaneOfSeveralIsHighlighted) {
    start();
    summon();
    const auto a = state().tabs()[0].focus;
    // An element can have no border colour or one with alpha 0; neither can be seen, so both count
    // as not highlighted.
    auto clear = [](std::optional<vela::Hsla> colour) { return !colour || colour->a == 0; };
    // With a single pane there is nothing to tell apart, so even the focused one has no border.
    EXPECT_TRUE(clear(node(t, window, vela::ElementId("pane", a)).border_color));
    with_hub([](Hub& h, vela::Context<Hub>& c) { h.split_pane_with_profile(proto::Axis::horizontal, c); });
    settle();
    const auto b = state().tabs()[0].focus;
    ASSERT_NE(a, b);
    const auto primary = vela::kit::Theme::global(t.app()).primary.background;
    EXPECT_EQ(node(t, window, vela::ElementId("pane", b)).border_color, primary);
    // The highlight has moved on with the focus to the new pane, which lies to the right.
    EXPECT_TRUE(clear(node(t, window, vela::ElementId("pane", a)).border_color));
    EXPECT_LT(node(t, window, vela::ElementId("pane", a)).bounds.origin.x,
              node(t, window, vela::ElementId("pane", b)).bounds.origin.x);
    std::filesystem::remove(layout_file());
    click(vela::ElementId("pane", a));
    EXPECT_EQ(state().tabs()[0].focus, a);
    EXPECT_EQ(node(t, window, vela::ElementId("pane", a)).border_color, primary);
    // Moving the focus between panes is not a change of the layout, so nothing is written.
    EXPECT_FALSE(std::filesystem::exists(layout_file()));
}

// Escape over each kind of pane, for each Escape behaviour: whether it hides the overlay.
struct EscapeCase {
    const char* what;
    std::function<void(OverlayFixture&)> prepare;
    bool idle_shell_hides;
};

TEST_F(OverlayFixture, EscapeHidesByItsSetting) {
    start();
    summon();
    // Makes a step that types a line into the active tab; the id is looked up when the step runs,
    // because each case has a tab of its own.
    auto send = [](const std::string& line) {
        return [line](OverlayFixture& f) {
            const auto tab = f.state().tabs()[f.state().active()].id;
            auto sent =
                f.with_hub([&](Hub& h, vela::Context<Hub>& c) { return h.send_to_tab(tab, line, true, c); });
            ASSERT_TRUE(sent.has_value());
        };
    };
    // A command that was sent takes a moment to start, and until then the shell still counts as
    // idle and Escape would hide the overlay.
    auto busy = [](OverlayFixture& f) {
        return f.wait([&] {
            auto terminal = f.state().focused_terminal();
            return terminal && !terminal->read(f.t.app()).session().shell_is_idle();
        });
    };
    const EscapeCase cases[] = {
        {"an idle prompt",
         [](OverlayFixture& f) {
             // Waits for the prompt, since a shell that is still starting up need not count as
             // idle yet.
             ASSERT_TRUE(f.wait(
                 [&] { return f.screen(f.state().active()).find_first_not_of(" \n") != std::string::npos; }));
         },
         true},
        {"sleep 30",
         [&](OverlayFixture& f) {
             send("sleep 30")(f);
             ASSERT_TRUE(busy(f));
         },
         false},
        {"the alternate screen",
         [&](OverlayFixture& f) {
             // The sleep replaces the shell, so no prompt comes back to leave the alternate
             // screen.
             send("printf '\\033[?1049h'; exec sleep 30")(f);
             ASSERT_TRUE(f.wait([&] {
                 auto terminal = f.state().focused_terminal();
                 return terminal && (terminal->read(f.t.app()).session().term_mode() & 0x1000) != 0;
             }));
         },
         false},
        {"a shell that exited with 3",
         [&](OverlayFixture& f) {
             // The pane stays after its program has ended, but there is no idle shell in it any
             // more.
             send("exit 3")(f);
             ASSERT_TRUE(f.wait([&] {
                 auto terminal = f.state().focused_terminal();
                 return terminal && terminal->read(f.t.app()).session().exited();
             }));
         },
         false},
        {"a pane that is no shell",
         [](OverlayFixture& f) {
             // The echo program also waits for input, so being quiet is not enough to count as an
             // idle shell.
             f.with_hub([](Hub& h, vela::Context<Hub>& c) { (void)h.open_tab(std::string("echo"), c); });
             f.settle();
         },
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!open()) summon();
        // A fresh tab for each case, so what an earlier one left running does not matter. With the
        // first tab and the extra one of the echo case this makes seven, below the limit of
        // twelve.
        with_hub([](Hub& h, vela::Context<Hub>& hc) { (void)h.open_tab(std::nullopt, hc); });
        settle();
        c.prepare(*this);
        for (auto mode : {config::EscHides::never, config::EscHides::idle_shell, config::EscHides::always}) {
            // The round before may have hidden the overlay. A summon makes a new view, so the
            // setting is written again below in each round.
            if (!open()) summon();
            t.update([&](vela::App& cx) {
                view().update(cx, [&](OverlayView& v, vela::Context<OverlayView>&) { v.esc_hides = mode; });
            });
            // The count runs on through all rounds, so only its rise during this key tells whether
            // a hide was asked for.
            const int before = hide_requests;
            keys("escape");
            const bool hid = hide_requests > before;
            // Over an idle prompt the three modes give no, yes, yes; over "sleep 30" they give no,
            // no, yes.
            const bool expected = mode == config::EscHides::always ||
                                  (mode == config::EscHides::idle_shell && c.idle_shell_hides);
            EXPECT_EQ(hid, expected) << static_cast<int>(mode);
            // The request must also have been carried out, or, where none was expected, the
            // overlay must still be there.
            EXPECT_EQ(open(), !expected);
        }
    }
}

}  // namespace overlay_view_test
