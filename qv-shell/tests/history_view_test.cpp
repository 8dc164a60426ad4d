// The history window in the headless harness: count line, raw switch, the reader's place
// across refreshes, the virtual list and its statistics, the fold link, the buttons.

#include "history_fixture.h"

#include "accessibility_golden.h"

#include "qv-base/format.h"
#include "qv-base/json_writer.h"

#include "vela/kit/theme.h"

namespace {

using namespace history_fixture;
namespace hv = qv::shell::ui::history_view;

// The statistics as one JSON text, so a test compares all fields at once. If they cannot be
// written, the marker makes the comparison fail with a readable value.
std::string stats_text(const HistoryView& view) {
    return qv::base::json::write(hv::history_stats_json(view)).value_or("<unwritable>");
}

// Covers the wordings of the count line: none, the singular for one, the plural from two on. The
// box with the hint and the list of cards exclude each other.
TEST(HistoryView, CountLineAndEmptyBox) {
    struct Case {
        std::size_t entries;
        std::string line;
    };
    for (const Case& c : {Case{0, "Nothing yet"}, Case{1, "1 dictation, newest first"},
                          Case{2, "2 dictations, newest first"}, Case{40, "40 dictations, newest first"}}) {
        // A new fixture for each case brings a new scratch folder, so the entries of one case
        // cannot count in the next.
        HistoryFixture fx;
        fx.write_history(entries(c.entries));
        fx.open();
        EXPECT_EQ(fx.count_line(), c.line);
        const bool empty = c.entries == 0;
        EXPECT_EQ(fx.element("history-empty") != nullptr, empty) << c.entries;
        EXPECT_EQ(fx.element("history-cards") != nullptr, !empty) << c.entries;
        // entries() leaves text_normalized unset, so there is no cleaned text to switch away from,
        // whatever the count.
        EXPECT_EQ(fx.element("raw"), nullptr);
        if (empty) {
            EXPECT_EQ(fx.text_of("history-empty"),
                      "No dictations yet. Press your dictation shortcut, speak, and press it again.");
        }
    }
}

TEST(HistoryView, TheNoticeStandsForTheCountLine) {
    HistoryFixture fx;
    fx.write_history(entries(2));
    fx.open();
    fx.with_view([](HistoryView& v, HistoryView::Cx& c) {
        // Ends an action with a message, as a button's work would. The two entries are still
        // there, so the line changes because of the notice and not because of the count.
        hv::finish_history_action(v, std::string("Deleted."), c);
        return 0;
    });
    EXPECT_EQ(fx.count_line(), "Deleted.");
}

// Cleaned text that equals the raw text does not bring up the switch, and one differing entry
// among 30 is enough to do so.
TEST(HistoryView, RawSwitchOnlyWhenSomeCleanedTextDiffers) {
    HistoryFixture fx;
    std::vector<Entry> list = entries(30);
    for (Entry& e : list)
        e.text_normalized = e.text;  // cleaned equals raw everywhere
    fx.write_history(list);
    fx.open();
    EXPECT_EQ(fx.element("raw"), nullptr);

    list[7].text_normalized = "Cleaned text.";
    fx.write_history(list);
    fx.refresh();
    // The label names what a click will show, not what is shown now, so it flips after the click
    // below.
    EXPECT_EQ(fx.text_of("raw"), "Show what was heard");

    // Scrolled down, the switch brings the list back to card 0 and the raw texts.
    fx.with_view([](HistoryView& v, HistoryView::Cx& c) {
        // Puts card 7 at the top. The notify asks for a new frame, which the element checks below
        // read.
        v.list_state.scroll_to({7, 0});
        c.notify();
        return 0;
    });
    EXPECT_EQ(fx.text_of(vela::ElementId("body", 7)), "Cleaned text.");
    fx.click("raw");
    EXPECT_TRUE(fx.view().show_raw);
    EXPECT_EQ(fx.text_of("raw"), "Show cleaned text");
    // Without a return to the start the list would still stand at index 7, where the scroll above
    // left it.
    EXPECT_EQ(fx.view().list_state.logical_scroll_top(), (vela::ListScrollTop{0, 0}));
    // built_cards holds the indexes built for the frame, so card 0 in it shows that the list was
    // really drawn from the start and not just repositioned.
    EXPECT_EQ(fx.view().built_cards.count(0), 1u);
}

// Checks that new contents do not move what the reader is looking at. The place is a card index
// plus an offset in pixels into that card, and a refresh has to carry both over to the changed
// list. GoogleTest makes a new object for each test, so each starts with 40 stored entries and an
// open window.
struct ReadersPlace : ::testing::Test {
    HistoryFixture fx;
    std::vector<Entry> list = entries(40);

    void SetUp() override {
        fx.write_history(list);
        fx.open(600);
    }
    void scroll(std::size_t index, float offset) {
        fx.with_view([&](HistoryView& v, HistoryView::Cx& c) {
            v.list_state.scroll_to({index, offset});
            c.notify();
            return 0;
        });
    }
    // Keeps list equal to the file, so that tests can take ids from it after a reload. The write
    // has to come before the refresh, which reads the store.
    void reload(std::vector<Entry> next) {
        list = std::move(next);
        fx.write_history(list);
        fx.refresh();
    }
    vela::ListScrollTop top() { return fx.view().list_state.logical_scroll_top(); }
    // The y of the card showing the entry with the id.
    std::optional<float> y_of(const std::string& id) {
        // Goes from the id to the current index and from there to the element, because elements
        // are named by index and an index shifts when entries come or go. The result is empty if
        // the entry is gone or its card is not in the tree.
        const auto& entries = fx.view().entries;
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (entries[i].id == id)
                if (const vela::ElementDebugNode* node = fx.element(vela::ElementId("item", i)))
                    return node->bounds.origin.y;
        return std::nullopt;
    }
};

TEST_F(ReadersPlace, ANewEntryAboveLeavesTheReadCardWhereItWas) {
    scroll(10, 37);
    // A copy of the id, here e29 (40 - 1 - 10), since the entries are replaced by the reload.
    const std::string read = fx.view().entries[10].id;
    std::optional<float> before = y_of(read);
    // Needed for the last check: two empty positions would compare equal and let it pass without a
    // card having been drawn.
    ASSERT_TRUE(before);
    std::vector<Entry> next = list;
    next.insert(next.begin(), entry("new", "Just said."));
    reload(next);
    EXPECT_EQ(fx.view().entries[11].id, read);
    // One entry inserted in front moves the read card from index 10 to 11, and the 37 pixels into
    // it stay.
    EXPECT_EQ(top(), (vela::ListScrollTop{11, 37}));
    EXPECT_EQ(y_of(read), before);
}

// The exception to keeping the place: at index 0 with offset 0 the list stays at its start, so the
// new entry comes into view instead of being pushed in above.
TEST_F(ReadersPlace, AtTheTopTheNewCardShowsFirst) {
    std::vector<Entry> next = list;
    next.insert(next.begin(), entry("new", "Just said."));
    reload(next);
    EXPECT_EQ(top(), (vela::ListScrollTop{0, 0}));
    ASSERT_NE(fx.element(vela::ElementId("item", 0)), nullptr);
    EXPECT_EQ(fx.view().entries[0].id, "new");
    EXPECT_NE(fx.text_of(vela::ElementId("body", 0)).find("Just said."), std::string::npos);
}

TEST_F(ReadersPlace, TheCardAtTheTopDeletedElsewhereKeepsTheIndexWithoutOffset) {
    scroll(10, 37);
    std::vector<Entry> next = list;
    // Removes the very card the list is anchored to, so there is no id left to follow.
    next.erase(next.begin() + 10);
    reload(next);
    EXPECT_EQ(top().index, 10u);
    // The 37 pixels belonged to the deleted card. Index 10 now shows the next older entry, e28,
    // from its upper edge.
    EXPECT_EQ(top().offset, 0);
}

TEST_F(ReadersPlace, TheLastCardDeletedGivesTheNewLastWithoutOffset) {
    // Checked on the state the refresh leaves, before a frame settles the list's end.
    fx.with_view([&](HistoryView& v, HistoryView::Cx&) {
        // Index 39 is the last of 40 cards. With 39 entries left the highest index is 38, so the
        // place must be pulled back by one, and the 12 pixels are dropped with the deleted card.
        v.list_state.scroll_to({39, 12});
        std::vector<Entry> next = list;
        next.pop_back();
        hv::replace_history_entries(v, next);
        EXPECT_EQ(v.list_state.logical_scroll_top(), (vela::ListScrollTop{38, 0}));
        return 0;
    });
}

TEST_F(ReadersPlace, ExpandedAndMarkedIdsThatVanishAreDropped) {
    fx.with_view([&](HistoryView& v, HistoryView::Cx&) {
        // Both sets of marks are kept by id: e36 and e35 are expanded, and e36 also awaits its
        // confirmation to delete.
        v.expanded = {list[3].id, list[4].id};
        v.confirm_delete = list[3].id;
        return 0;
    });
    // Copied before reload replaces list, after which index 4 is another entry.
    const std::string kept = list[4].id;
    std::vector<Entry> next = list;
    next.erase(next.begin() + 3);
    reload(next);
    EXPECT_EQ(fx.view().expanded, (std::set<std::string>{kept}));
    // The mark must go together with its entry, or the view would keep a pending deletion for
    // something that no longer exists.
    EXPECT_EQ(fx.view().confirm_delete, std::nullopt);
    // A mark whose entry is still there survives a refresh.
    fx.with_view([&](HistoryView& v, HistoryView::Cx&) {
        // list is the reloaded one by now, so index 5 is e33.
        v.confirm_delete = list[5].id;
        return 0;
    });
    fx.refresh();
    EXPECT_EQ(fx.view().confirm_delete, list[5].id);
}

// With 100 long entries the view builds the cards near the window and leaves the rest. The
// statistics are checked twice, on a view that has not been drawn and on one that has.
TEST(HistoryList, OnlyVisibleCardsAndTheOverdrawAreBuilt) {
    HistoryFixture fx;
    fx.write_history(entries(100, std::string(330, 'w')));
    // A fresh view has built nothing.
    HistoryView fresh = hv::new_history_view(
        fx.service, qv::shell::WindowCloseNotice({1, 2}, fx.sender, qv::shell::WindowKind::history));
    EXPECT_EQ(stats_text(fresh), R"({"cards":100,"built":0,"first":null,"last":null})");

    fx.open(600);
    fx.tree();  // the recorded frame
    // A copy, so the checks below all work on the same frame's set.
    const std::set<std::size_t> built = fx.view().built_cards;
    ASSERT_FALSE(built.empty());
    EXPECT_EQ(*built.begin(), 0u);
    // Every built card starts within the window and the 600 px beyond it.
    const std::size_t last = *built.rbegin();
    // The last of the 100 cards must not be among those built, or the list would have built to its
    // end.
    EXPECT_LT(last, 99u);
    for (std::size_t i : built) {
        const vela::ElementDebugNode* node = fx.element(vela::ElementId("item", i));
        ASSERT_NE(node, nullptr) << i;
        EXPECT_LT(node->bounds.origin.y, 600 + hv::list_overdraw) << i;
    }
    // The set starts at 0 and holds distinct indexes, so a size of last + 1 means there are no
    // gaps: with last 9 it must be exactly 0 to 9.
    EXPECT_EQ(built.size(), last + 1);
    EXPECT_EQ(stats_text(fx.view()),
              qv::base::format(R"({{"cards":100,"built":{},"first":0,"last":{}}})", built.size(), last));
}

TEST(HistoryList, DebugScrollExpandsAndPutsTheCardAtTheTop) {
    HistoryFixture fx;
    fx.write_history(entries(100, std::string(400, 'w')));
    fx.open(600);
    // Index 50 is the card to bring to the top, true asks for it to be expanded as well. The
    // returned value is kept for the check at the end.
    qv::base::json::Value stats = fx.with_view([](HistoryView& v, HistoryView::Cx& c) {
        hv::HistoryDebug debug(v, c);
        return qv::shell::debug_scroll_history(debug, 50, true);
    });
    fx.tree();
    const HistoryView& view = fx.view();
    EXPECT_TRUE(view.expanded.contains(view.entries[50].id));
    EXPECT_EQ(view.list_state.logical_scroll_top(), (vela::ListScrollTop{50, 0}));
    ASSERT_FALSE(view.built_cards.empty());
    // Nothing above the target is built, so the first index of the set is the target itself.
    EXPECT_EQ(*view.built_cards.begin(), 50u);
    // Compared with the upper edge of the list, not with 0, as the list need not start at the
    // window's edge.
    EXPECT_EQ(fx.element(vela::ElementId("item", 50))->bounds.origin.y,
              fx.element("history-cards")->bounds.origin.y);
    EXPECT_EQ(fx.text_of(vela::ElementId("more", 50)), "Show less");
    // The answer is the statistics as they were when the command ran.
    EXPECT_EQ(stats["cards"].as_u64(), std::optional<std::uint64_t>(100));
}

// Unfolding one card may change the height of that card and of no other in the list.
TEST(HistoryList, TheFoldLinkReMeasuresOnlyItsCard) {
    HistoryFixture fx;
    std::vector<Entry> list = entries(20, "short");
    // A long first line and seven short ones, enough for the card to be folded. The other 19 cards
    // hold a single word and get no link.
    list[1].text = std::string(200, 'x') + "\n1\n2\n3\n4\n5\n6\n7";
    fx.write_history(list);
    fx.open(900);
    // Heights are kept as optionals, so a card that had not been measured must still be unmeasured
    // afterwards to compare equal.
    std::vector<std::optional<float>> before;
    for (std::size_t i = 0; i < 6; ++i)
        before.push_back(fx.view().list_state.measured_height(i));
    // before[1] is dereferenced below, so the card with the link must have been measured.
    ASSERT_TRUE(before[1]);
    EXPECT_EQ(fx.text_of(vela::ElementId("more", 1)), "Show all");
    EXPECT_EQ(fx.element(vela::ElementId("more", 0)), nullptr);
    const vela::ElementDebugNode* body = fx.element(vela::ElementId("body", 1));
    ASSERT_NE(body, nullptr);
    fx.click(vela::ElementId("more", 1));
    EXPECT_EQ(fx.text_of(vela::ElementId("more", 1)), "Show less");
    EXPECT_GT(*fx.view().list_state.measured_height(1), *before[1]);
    for (std::size_t i : {0u, 2u, 3u, 4u, 5u})
        EXPECT_EQ(fx.view().list_state.measured_height(i), before[i]) << i;
}

// A screen reader scrolls the list of dictations through its node: the node says where the
// list stands among all the entries (not only the cards built), and a scroll brings the
// cards of later entries into the tree.
TEST(HistoryList, AScreenReaderScrollsTheListToLaterEntries) {
    HistoryFixture fx;
    std::vector<Entry> list = entries(100);
    // Each text is different, so a card's accessible name tells which entry it belongs to.
    for (std::size_t i = 0; i < list.size(); ++i)
        list[i].text = "Dictation number " + std::to_string(i) + ".";
    fx.write_history(list);
    fx.open(600);
    vela::HeadlessWindow* platform = fx.t.window(fx.window);
    ASSERT_TRUE(platform->connect_accessibility_client());
    const vela::AccessTree& tree = platform->accessibility_tree();
    const vela::AccessNode* dictations = nullptr;
    for (const vela::AccessNode* node : tree.in_order())
        if (node->role == vela::AccessRole::list && node->name == "Dictations") dictations = node;
    ASSERT_NE(dictations, nullptr);
    // Keeps the id and not the node pointer, because the node is looked up afresh after each
    // scroll.
    const vela::AccessNodeId id = dictations->id;
    ASSERT_TRUE(dictations->actions.has(vela::AccessAction::scroll));
    // The entries of the cards the tree holds, in reading order.
    auto shown = [&] {
        // Collects the list items directly under the list and maps them back to entries by name.
        // The full stop and the comma make the match exact: entry 1 looks for "Dictation number
        // 1.," which is not the start of the name of entry 10.
        std::vector<std::size_t> out;
        for (const vela::AccessNode* node : tree.in_order())
            if (node->role == vela::AccessRole::list_item && tree.parent(node->id) == id)
                for (std::size_t i = 0; i < list.size(); ++i)
                    if (node->name.starts_with(list[i].text + ",")) out.push_back(i);
        return out;
    };
    auto scroll_of = [&] { return *tree.find(id)->scroll; };

    // Cards of one line each: the list is 100 of them high, whatever was built.
    const std::optional<float> card = fx.view().list_state.measured_height(0);
    ASSERT_TRUE(card);
    EXPECT_LT(fx.view().built_cards.size(), 100u);
    // The content height has to cover all 100 entries even though fewer cards are built, with half
    // a pixel allowed for rounding.
    EXPECT_NEAR(scroll_of().content.height, 100 * *card, 0.5f);
    EXPECT_EQ(scroll_of().percent(true), 0.0f);
    // Less than the whole list fits in the view, otherwise the scrolls below would have nowhere to
    // go.
    EXPECT_LT(scroll_of().view_size(true), 100);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().front(), 0u);

    using Kind = vela::AccessScrollStep::Kind;
    // Sends the step through the platform's accessibility interface, the way a screen reader does,
    // and waits until the list and the tree have caught up.
    auto scroll = [&](vela::AccessScrollStep step) {
        platform->request_accessibility_action({id, vela::AccessAction::scroll, {}, {}, step});
        fx.t.run_until_idle();
    };
    // A page on: the card at the top now is the one a view's height down.
    scroll({Kind::forward_page, 0});
    const std::size_t top = fx.view().list_state.logical_scroll_top().index;
    // The cast rounds down to the card that the new upper edge cuts: with a view of 500 and cards
    // of 90, the edge lies 5.55 cards down, inside card 5.
    EXPECT_EQ(top, static_cast<std::size_t>(scroll_of().viewport.height / *card));
    EXPECT_GT(top, 0u);
    ASSERT_FALSE(shown().empty());
    // The tree has to follow the scroll: cards above the new top are gone from it, so the first
    // one read is the top card.
    EXPECT_EQ(shown().front(), top);
    EXPECT_EQ(*fx.view().built_cards.begin(), top);
    EXPECT_GT(*scroll_of().percent(true), 0);

    // To the end: the oldest entry's card is built and read, the list at 100 %.
    scroll({Kind::to_percent, 100});
    // Index 99 belongs to the oldest entry. Being built is not enough, so the next checks look for
    // it in the tree as well.
    EXPECT_EQ(*fx.view().built_cards.rbegin(), 99u);
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().back(), 99u);
    EXPECT_EQ(scroll_of().percent(true), 100.0f);

    // And back to the start.
    scroll({Kind::to_percent, 0});
    ASSERT_FALSE(shown().empty());
    EXPECT_EQ(shown().front(), 0u);
    EXPECT_EQ(scroll_of().percent(true), 0.0f);
}

// A button is enabled when its card has what the button needs and no action is running. Two cards
// cover the two ends, first idle, then with an action under way.
TEST(HistoryCardView, ButtonsEnabledByAudioTextAndBusy) {
    HistoryFixture fx;
    std::vector<Entry> list = entries(2);
    list[0].text = "";
    list[0].status = Status::recording;
    // Before write_history, so that the stored entry names its recording.
    fx.give_audio(list[1]);
    fx.write_history(list);
    fx.open();
    auto disabled = [&](const char* name, std::size_t i) {
        const vela::ElementDebugNode* node = fx.element(vela::ElementId(name, i));
        EXPECT_NE(node, nullptr) << name << i;
        // A missing button is reported above and then counts as enabled, which avoids reading
        // through a null pointer.
        return node && node->disabled;
    };
    // Card 0: no text, no audio. Card 1: both.
    EXPECT_TRUE(disabled("copy", 0));
    EXPECT_TRUE(disabled("folder", 0));
    EXPECT_TRUE(disabled("export", 0));
    EXPECT_TRUE(disabled("retry", 0));
    // Deleting needs neither text nor audio, so it stays possible on this card.
    EXPECT_FALSE(disabled("delete", 0));
    EXPECT_EQ(fx.text_of(vela::ElementId("body", 0)), "(no text)");
    EXPECT_EQ(fx.text_of(vela::ElementId("badge", 0)), "recording");
    for (const char* name : {"copy", "folder", "export", "retry", "delete"})
        EXPECT_FALSE(disabled(name, 1)) << name;
    // The Keep it button belongs to a pending deletion, and no card has been marked yet.
    EXPECT_EQ(fx.element(vela::ElementId("keep", 1)), nullptr);

    // Busy: every button but Keep it is disabled on every card.
    fx.with_view([](HistoryView& v, HistoryView::Cx& c) {
        // Both states are set by hand, with no real action started, so they hold still while the
        // buttons are checked.
        v.busy = "Copying";
        v.confirm_delete = v.entries[1].id;
        c.notify();
        return 0;
    });
    for (const char* name : {"copy", "folder", "export", "retry", "delete"})
        EXPECT_TRUE(disabled(name, 1)) << name;
    // Stays enabled so that a pending deletion can still be called off while something runs.
    EXPECT_FALSE(disabled("keep", 1));
    EXPECT_EQ(fx.text_of(vela::ElementId("delete", 1)), "Delete for good");
}

TEST(HistoryCardView, BadgeColoursFollowTheTheme) {
    HistoryFixture fx;
    std::vector<Entry> list = entries(2);
    // Card 0 is done but was delivered nowhere, which gives the muted badge. Card 1 failed and
    // gets the danger colour.
    list[0].delivered = "nothing";
    list[1].status = Status::failed;
    fx.write_history(list);
    fx.open();
    // Expected colours come from the app's current theme, so the test holds whatever values the
    // theme has.
    const vela::kit::Theme& theme = vela::kit::Theme::global(fx.t.app());
    const vela::ElementDebugNode* muted = fx.element(vela::ElementId("badge", 0));
    const vela::ElementDebugNode* failed = fx.element(vela::ElementId("badge", 1));
    ASSERT_TRUE(muted && failed);
    EXPECT_EQ(muted->background, theme.muted.background);
    EXPECT_EQ(muted->text_color, theme.muted.foreground);
    EXPECT_EQ(failed->background, theme.danger);
    // The text colour on danger is computed from the background, not read from the theme.
    EXPECT_EQ(failed->text_color, hv::contrast_text(theme.danger));
}

}  // namespace

namespace {

using namespace history_fixture;

// Two cards as a screen reader finds them: each a list item named by its text and time, its
// buttons named, nothing reachable without a name.
TEST(HistoryView, TwoCardsReadToAScreenReader) {
    HistoryFixture fx;
    auto list = entries(2);
    list[0].text = "Second words.";
    list[1].text = "First words.";
    fx.write_history(list);
    fx.open();
    // Five buttons for each card, in reading order. The entries have text but no audio, so Copy
    // and Delete can be focused and the three that need a recording are disabled.
    accessibility_golden::check_window(fx.t, fx.window,
                                       {
                                           "button | Copy | focusable",
                                           "button | Folder | disabled",
                                           "button | Export | disabled",
                                           "button | Transcribe again | disabled",
                                           "button | Delete | focusable",
                                           "button | Copy | focusable",
                                           "button | Folder | disabled",
                                           "button | Export | disabled",
                                           "button | Transcribe again | disabled",
                                           "button | Delete | focusable",
                                       });
    const vela::AccessTree& tree = fx.t.window(fx.window)->accessibility_tree();
    std::vector<std::string> items;
    for (const vela::AccessNode* node : tree.in_order())
        if (node->role == vela::AccessRole::list_item) items.push_back(node->name);
    // The entries lie one and two minutes before the fixed noon, hence 11:59 and 11:58, both on
    // the same day as the clock and so given as Today.
    EXPECT_EQ(items, (std::vector<std::string>{"Second words., Today 11:59", "First words., Today 11:58"}));
}

}  // namespace
