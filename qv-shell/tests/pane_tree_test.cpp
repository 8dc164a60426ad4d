// The pane tree over trees written as text: splitting, removing and replacing panes
// with the split ids taken and the pane left with the caller, no pane lost or kept alive
// beside the tree, a restarted pane keeping its place, and tree order for counting,
// listing and finding.

#include "tabs/pane_tree.h"

#include "qv-proto/enums.h"

#include <gtest/gtest.h>

#include <cctype>
#include <memory>
#include <string>

namespace qv::shell {
namespace {

using proto::Axis;

// Stands for a pane's terminal: counts how many exist, so a test sees a pane that an
// operation lost or dropped where it should have handed it on.
struct Terminal {
    static inline int live = 0;
    Terminal() { ++live; }
    ~Terminal() { --live; }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
};

// A leaf as the tree sees it: an id, a profile, and something that only moves.
struct TestPane {
    std::uint64_t id = 0;
    std::string profile;
    std::unique_ptr<Terminal> terminal = std::make_unique<Terminal>();
};
static_assert(PaneLeaf<TestPane>);

using Node = PaneNode<TestPane>;

// Panes are letters: A is id 1 with profile "A", B id 2, and so on.
std::uint64_t id_of(char letter) {
    return static_cast<std::uint64_t>(letter - 'A' + 1);
}
TestPane pane(char letter) {
    return TestPane{id_of(letter), std::string(1, letter)};
}

// Trees as text: a letter is a pane, "h10[...]" and "v10[...]" a horizontal or vertical
// split with id 10 and its children separated by ", ".
Node parse(const std::string& text, std::size_t& at) {
    char c = text[at++];
    if (std::isupper(static_cast<unsigned char>(c))) return pane(c);
    PaneSplit<TestPane> split;
    split.axis = c == 'h' ? Axis::horizontal : Axis::vertical;
    while (std::isdigit(static_cast<unsigned char>(text[at])))
        split.id = split.id * 10 + static_cast<std::uint64_t>(text[at++] - '0');
    ++at;  // '['
    while (text[at] != ']') {
        split.children.push_back(parse(text, at));
        if (text[at] == ',') at += 2;
    }
    ++at;
    return split;
}
Node tree(const std::string& text) {
    std::size_t at = 0;
    return parse(text, at);
}

std::string describe(const Node& node) {
    if (const TestPane* p = node.pane()) return p->profile;
    const auto& split = *node.split();
    std::string out = (split.axis == Axis::horizontal ? "h" : "v") + std::to_string(split.id) + "[";
    for (std::size_t i = 0; i < split.children.size(); ++i)
        out += (i ? ", " : "") + describe(split.children[i]);
    return out + "]";
}

struct Step {
    enum Kind { split, remove, replace } kind;
    char target;
    char fresh = 0;  // the pane in the caller's slot; 0: an empty slot
    Axis axis = Axis::horizontal;
};
Step split_right(char target, char fresh) {
    return {Step::split, target, fresh, Axis::horizontal};
}
Step split_down(char target, char fresh) {
    return {Step::split, target, fresh, Axis::vertical};
}
Step remove(char target) {
    return {Step::remove, target};
}
Step replace(char target, char fresh) {
    return {Step::replace, target, fresh};
}

TEST(PaneTree, OperationsRearrangeTheTreeAndHandPanesOn) {
    struct Case {
        const char* before;
        Step step;
        const char* after;
        int split_ids_taken;
        char with_caller;  // the pane the caller holds afterwards (removed, or left in the slot); 0: none
    };
    const Case cases[] = {
        {"A", split_right('A', 'B'), "h100[A, B]", 1, 0},
        {"h10[A, B]", split_right('A', 'C'), "h10[A, C, B]", 0, 0},
        {"h10[A, B]", split_down('B', 'C'), "h10[A, v100[B, C]]", 1, 0},
        // The target is not a direct child of the same-axis split: a new split is made below.
        {"h10[A, v11[B, C]]", split_right('B', 'D'), "h10[A, v11[h100[B, D], C]]", 1, 0},
        {"h10[A, v11[B, C]]", split_down('C', 'D'), "h10[A, v11[B, C, D]]", 0, 0},
        {"h10[A, B]", split_right('Q', 'C'), "h10[A, B]", 0, 'C'},
        {"A", split_right('Q', 'C'), "A", 0, 'C'},
        {"A", split_down('A', 0), "A", 0, 0},
        {"h10[A, B]", split_right('A', 0), "h10[A, B]", 0, 0},
        {"h10[A, B]", split_down('B', 0), "h10[A, B]", 0, 0},

        {"h10[A, v11[B, C]]", remove('B'), "h10[A, C]", 0, 'B'},
        {"h10[A, v11[B, h12[C, D]]]", remove('B'), "h10[A, h12[C, D]]", 0, 'B'},
        {"h10[A, B, C]", remove('A'), "h10[B, C]", 0, 'A'},
        {"h10[A, B]", remove('B'), "A", 0, 'B'},
        {"v10[h11[A, B], C]", remove('A'), "v10[B, C]", 0, 'A'},
        // Only a hand-made tree has a split of one child; taking it leaves the split empty.
        {"h10[A]", remove('A'), "h10[]", 0, 'A'},
        {"A", remove('A'), "A", 0, 0},
        {"h10[A, B]", remove('Q'), "h10[A, B]", 0, 0},

        {"h10[A, v11[B, C]]", replace('B', 'Z'), "h10[A, v11[Z, C]]", 0, 0},
        {"A", replace('A', 'Z'), "Z", 0, 0},
        {"h10[A, B]", replace('Q', 'Z'), "h10[A, B]", 0, 'Z'},
        {"h10[A, B]", replace('A', 0), "h10[A, B]", 0, 0},
        // Two panes under one id: the first in tree order takes the pane, the other stays.
        {"h10[v11[B, A], A]", replace('A', 'Z'), "h10[v11[B, Z], A]", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.before) + " -> " + c.after);
        int before_live = Terminal::live;
        {
            Node node = tree(c.before);
            std::optional<TestPane> slot;
            if (c.step.fresh) slot = pane(c.step.fresh);
            std::uint64_t next_id = 99;
            auto new_split_id = [&] { return ++next_id; };

            std::optional<TestPane> removed;
            switch (c.step.kind) {
                case Step::split: {
                    bool placed = split_pane(node, id_of(c.step.target), c.step.axis, slot, new_split_id);
                    EXPECT_EQ(placed, c.step.fresh != 0 && !slot);
                    break;
                }
                case Step::remove:
                    removed = remove_pane(node, id_of(c.step.target));
                    break;
                case Step::replace:
                    replace_pane(node, id_of(c.step.target), slot);
                    break;
            }
            EXPECT_EQ(describe(node), c.after);
            EXPECT_EQ(static_cast<int>(next_id - 99), c.split_ids_taken);

            const std::optional<TestPane>& held = removed ? removed : slot;
            EXPECT_EQ(held ? held->profile : "", c.with_caller ? std::string(1, c.with_caller) : "");
            if (held) {
                EXPECT_EQ(held->id, id_of(c.with_caller));
                EXPECT_TRUE(held->terminal);
            }
            // No pane lost, none duplicated, none kept alive beside the tree.
            int in_tree = static_cast<int>(count_panes(node));
            for (const TestPane* p : panes_in_order(node))
                EXPECT_TRUE(p->terminal) << p->profile;
            EXPECT_EQ(Terminal::live - before_live, in_tree + (held ? 1 : 0));
        }
        EXPECT_EQ(Terminal::live, before_live) << "dropping the tree drops its panes";
    }
}

TEST(PaneTree, ARestartedPaneKeepsItsPlaceUnderANewId) {
    Node node = tree("h10[A, v11[B, C]]");
    TestPane* old = find_pane(node, id_of('B'));
    ASSERT_NE(old, nullptr);
    Terminal* old_terminal = old->terminal.get();
    std::optional<TestPane> slot = TestPane{42, "B"};
    int live = Terminal::live;
    replace_pane(node, id_of('B'), slot);

    EXPECT_FALSE(slot);
    EXPECT_EQ(Terminal::live, live - 1) << "the replaced pane is dropped";
    EXPECT_EQ(find_pane(node, id_of('B')), nullptr);
    const TestPane* now = find_pane(node, 42);
    ASSERT_NE(now, nullptr);
    EXPECT_NE(now->terminal.get(), old_terminal);
    EXPECT_EQ(describe(node), "h10[A, v11[B, C]]");
    EXPECT_EQ(panes_in_order(node)[1], now);
}

TEST(PaneTree, CountsListsAndFindsInTreeOrder) {
    struct Case {
        const char* tree;
        std::size_t count;
        std::string order;
    };
    const Case cases[] = {
        {"A", 1, "A"},  // a lone pane yields itself
        {"h10[A, v11[B, C]]", 3, "ABC"},
        {"v10[h11[C, v12[A, D]], B]", 4, "CADB"},  // depth first, not by id
        {"h10[]", 0, ""},
        {"h10[A, v11[]]", 1, "A"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.tree);
        const Node node = tree(c.tree);
        EXPECT_EQ(count_panes(node), c.count);
        std::string order;
        for (const TestPane* p : panes_in_order(node))
            order += p->profile;
        EXPECT_EQ(order, c.order);
        for (const TestPane* p : panes_in_order(node))
            EXPECT_EQ(find_pane(node, p->id), p);
    }
    // Split ids are not pane ids: 11 names a split here and no pane.
    Node node = tree("h10[A, v11[B, C]]");
    EXPECT_EQ(find_pane(node, 11), nullptr);
    EXPECT_EQ(find_pane(node, 0), nullptr);
    find_pane(node, id_of('C'))->profile = "renamed";
    EXPECT_EQ(describe(node), "h10[A, v11[B, renamed]]");
}

}  // namespace
}  // namespace qv::shell
