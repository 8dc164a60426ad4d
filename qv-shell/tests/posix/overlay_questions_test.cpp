// An agent's question reaches the closed overlay through the real agent gate, the window
// side and the overlay's window views: it opens the overlay with the approval bar, and the
// answer hides it again when the question opened it.
#include "overlay_fixture.h"

#include "../accessibility_golden.h"

namespace overlay_view_test {

namespace {

// A question opens the overlay without summon(), so window would stay unset; shown() fills it in,
// and a test calls it before it looks at elements.
struct OverlayQuestions : OverlayFixture {
    // Whether the overlay is open; keeps its window for the element dumps.
    bool shown() {
        if (!open()) return false;
        window = vela::AnyWindowHandle{vela::WindowId{side->overlay_slot()->window.handle}};
        return true;
    }
};

}  // namespace

// Checks the reduction of a gate snapshot to the two facts by itself, without a shell or a window.
TEST(OverlayAgentQuestions, TheHighestWaitingIdAndWhetherAnyWaits) {
    auto pending = [](std::uint64_t id) {
        proto::PendingInfo info;
        info.id = id;
        return info;
    };
    struct Case {
        std::vector<std::uint64_t> ids;
        std::optional<std::uint64_t> highest;
    };
    // The highest id stands alone, in the middle and at the front, so taking simply the first or
    // the last entry would fail: from 3, 9, 5 the result must be 9. The empty list must give no id
    // at all rather than 0.
    for (const Case& c : {Case{{}, std::nullopt}, Case{{4}, 4}, Case{{3, 9, 5}, 9}, Case{{9, 3}, 9}}) {
        proto::AgentSnapshot snapshot;
        for (std::uint64_t id : c.ids)
            snapshot.pending.push_back(pending(id));
        const shell::AgentQuestions questions = shell::ui::overlay::agent_questions_of(snapshot);
        EXPECT_EQ(questions.highest_waiting_id, c.highest) << c.ids.size();
        EXPECT_EQ(questions.any_waiting, !c.ids.empty()) << c.ids.size();
    }
}

// Both answers run in one shell, one after the other. The second round therefore also shows that
// an overlay hidden by an answer opens again for the next question.
TEST_F(OverlayQuestions, AQuestionOpensTheOverlayAndItsAnswerHidesItAgain) {
    struct Case {
        const char* button;
        bool approved;
    };
    for (const Case& c : {Case{"approve-yes", true}, Case{"approve-no", false}}) {
        // Only the first round starts the shell; the second finds side already set.
        if (!side) start();
        SCOPED_TRACE(c.button);
        // Each round needs a closed overlay, or its opening would prove nothing.
        ASSERT_FALSE(shown());
        const int painted_before = painted;
        ask("claude-1", "rm -rf build");
        settle();
        ASSERT_TRUE(shown()) << "the question did not open the overlay";
        // One opening gives one painted message, however many frames follow while settling.
        EXPECT_EQ(painted, painted_before + 1);
        EXPECT_EQ(text_of(t, window, "approval-headline"), "claude-1 wants to: rm -rf build");
        // The bar does not take the keyboard: it stays with the terminal.
        EXPECT_TRUE(focused_in_active_pane());

        // Read while the question still waits, so the two counts do not yet hold its answer.
        const auto before = broker->agent_snapshot();
        click(c.button);
        EXPECT_TRUE(broker->agent_snapshot().pending.empty());
        // The asker counts its answer on its own thread once it wakes.
        for (int i = 0; i < 5000 && broker->agent_snapshot().allowed + broker->agent_snapshot().denied ==
                                        before.allowed + before.denied;
             ++i)
            std::this_thread::sleep_for(1ms);
        const auto after = broker->agent_snapshot();
        // The sum tells that an answer arrived, the next check which one. In the first round
        // allowed goes from 0 to 1; in the second it stays at 1 while denied goes from 0 to 1.
        EXPECT_EQ(after.allowed + after.denied, before.allowed + before.denied + 1)
            << "the asker got no answer";
        EXPECT_EQ(after.allowed, before.allowed + (c.approved ? 1 : 0));
        EXPECT_FALSE(shown()) << "the answer left the overlay open";
    }
}

// The overlay was opened by the first question, but only the answer that empties the list may hide
// it.
TEST_F(OverlayQuestions, WhileAnotherQuestionWaitsTheOverlayStaysOpen) {
    start();
    ask("claude-1", "first");
    settle();
    ASSERT_TRUE(shown());
    ask("claude-2", "second");
    settle();
    // The headline shows the oldest question and counts the others: two waiting give "+1".
    EXPECT_EQ(text_of(t, window, "approval-headline"), "claude-1 wants to: first   (+1 more waiting)");
    click("approve-yes");
    ASSERT_TRUE(shown());
    // The bar moves on to the second question in the same window, without a new summon.
    EXPECT_EQ(text_of(t, window, "approval-headline"), "claude-2 wants to: second");
    click("approve-no");
    EXPECT_FALSE(shown());
}

// The same answer as in the test above hides nothing here, because summon() opened the overlay
// before the question came.
TEST_F(OverlayQuestions, AnOverlayTheUserOpenedStaysOpenAfterTheAnswer) {
    start();
    summon();
    ask("claude-1", "rm -rf build");
    settle();
    EXPECT_EQ(text_of(t, window, "approval-headline"), "claude-1 wants to: rm -rf build");
    click("approve-yes");
    EXPECT_TRUE(broker->agent_snapshot().pending.empty());
    EXPECT_TRUE(shown());
}

// Opening is tied to the id of a question, not to the mere fact that one waits; otherwise each
// change of the gate would bring back an overlay the user has just hidden.
TEST_F(OverlayQuestions, AHiddenOverlayOpensAgainOnlyForANewerQuestion) {
    start();
    ask("claude-1", "first");
    settle();
    ASSERT_TRUE(shown());
    side->hide_overlay();  // the user hides it; the question still waits
    settle();
    ASSERT_FALSE(shown());
    // Time passes as well, so the overlay must stay closed for an old question and not only for a
    // moment after the hide.
    t.advance(2s);
    broker->set_agent_mode(config::AgentMode::ask);  // the gate changes; the same question waits
    settle();
    EXPECT_FALSE(shown()) << "the same question opened the overlay again";
    // This question has a higher id than the one that was hidden, so the overlay may open although
    // the first still waits.
    ask("claude-2", "second");
    settle();
    ASSERT_TRUE(shown());
    // Answering the older question leaves the newer one waiting: the overlay stays.
    ASSERT_TRUE(broker->answer_ask(broker->agent_snapshot().pending[0].id, true).has_value());
    settle();
    EXPECT_TRUE(shown());
    // No id is given here; only one question is left, so the answer can mean no other.
    ASSERT_TRUE(broker->answer_ask(std::nullopt, true).has_value());
    settle();
    // The overlay was opened by a question, so the last answer hides it even though the user had
    // hidden it once in between.
    EXPECT_FALSE(shown());
}

TEST_F(OverlayQuestions, AHeadlessRunOpensNoOverlayForAQuestion) {
    start();
    // Set after start(), so the flag has to be looked at when the gate's change is handled, not
    // once at the start.
    shell_->headless = true;
    ask("claude-1", "rm -rf build");
    settle();
    // The question itself still waits; the destructor's stop releases its thread.
    EXPECT_FALSE(shown());
}

}  // namespace overlay_view_test

namespace overlay_view_test {
namespace {

// The overlay with two tabs and a waiting question as a screen reader finds it: the tab
// strip and its tabs, the toolbar's buttons by their tooltips, the question's bar with its
// text, and each terminal's screen as a document. Tab stays with the terminal (the shell
// gets it), so the golden table is the check of order here.
TEST_F(OverlayQuestions, TwoTabsAndAWaitingQuestionReadToAScreenReader) {
    // The program sets its title, prints one line and then becomes a sleep. No prompt follows, so
    // the title and the "ready" looked for below stay as they are.
    settings.profiles.push_back(profile(
        "second", {"/bin/sh", "-c", "printf '\\033]0;second\\007'; printf 'ready\\n'; exec sleep 60"}));
    start();
    summon();
    with_hub([](Hub& h, vela::Context<Hub>& c) { (void)h.open_tab(std::string("second"), c); });
    // The title comes from the child's output, so it is there only some time after the tab has
    // opened; the table below names the tab by it.
    ASSERT_TRUE(
        wait([&] { return state().tabs().size() == 2 && state().tab_title(1, t.app()) == "second"; }));
    ask("claude-1", "rm -rf build");
    settle();
    ASSERT_TRUE(shown());
    render();
    // Each row holds role, name and state. The second tab is selected because opening it made it
    // active, and there is one document row because only the active tab's terminal is drawn.
    accessibility_golden::check_window(t, window,
                                       {
                                           "tab item | shell | ",
                                           "button | Close shell | ",
                                           "tab item | second | selected",
                                           "button | Close second | ",
                                           "button | New tab  (Ctrl+Shift+T) | focusable",
                                           "button | New tab with a profile | focusable",
                                           "button | Ask | focusable",
                                           "button | Stop | focusable",
                                           "button | Split right  (Ctrl+Shift+D) | focusable",
                                           "button | Split down  (Ctrl+Shift+E) | focusable",
                                           "button | Hide  (the overlay shortcut, Ctrl+Shift+H) | focusable",
                                           "button | Yes  (y) | focusable",
                                           "button | No  (n) | focusable",
                                           "document | Terminal | focusable",
                                       },
                                       false);
    const vela::AccessTree& tree = t.window(window)->accessibility_tree();
    // The table above leaves out the groups, the tab strip, the pane area and the plain texts;
    // they are collected here in reading order.
    std::vector<std::string> regions;
    for (const vela::AccessNode* node : tree.in_order())
        if (node->role == vela::AccessRole::tab || node->role == vela::AccessRole::group ||
            node->role == vela::AccessRole::pane || node->role == vela::AccessRole::text)
            regions.push_back(std::string(vela::access_role_name(node->role)) + " | " + node->name);
    EXPECT_EQ(regions, (std::vector<std::string>{
                           "group | Toolbar",
                           "tab | Tabs",
                           "text | KELDA off",
                           "group | Agent question",
                           "text | claude-1 wants to: rm -rf build",
                           "text | runs a command",
                           "pane | Terminals",
                       }));
    // Checked for every node in both directions: the question's bar must be live, and nothing else
    // may be, or a screen reader would speak up for ordinary changes too.
    for (const vela::AccessNode* node : tree.in_order())
        EXPECT_EQ(node->live, node->name == "Agent question") << node->name << " speaks up when it appears";
    const vela::AccessNode* document = nullptr;
    for (const vela::AccessNode* node : tree.in_order())
        if (node->role == vela::AccessRole::document) document = node;
    ASSERT_NE(document, nullptr);
    // The child writes its line in its own time, so each try renders again and finds the node by
    // its id in the new tree.
    ASSERT_TRUE(wait([&] {
        render();
        const vela::AccessNode* now = t.window(window)->accessibility_tree().find(document->id);
        return now && !now->lines.empty() && now->lines.front() == "ready";
    })) << "the terminal's screen did not reach the document";
    EXPECT_TRUE(t.window(window)->accessibility_tree().find(document->id)->cursor_line.has_value());
}

}  // namespace
}  // namespace overlay_view_test
