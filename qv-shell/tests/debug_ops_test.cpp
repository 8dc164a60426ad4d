// The debug commands' arguments and their operations on a recording Hub and history view.

#include "debug/debug_ops.h"
#include "debug/debug_args.h"

#include "qv-base/json.h"

#include <gtest/gtest.h>

namespace debug_ops_test {
namespace {

using qv::proto::Axis;

// Moves the parsed value out, or fails the test and goes on with a default Value, so a broken
// literal does not end in reading an empty result.
qv::base::json::Value args(const char* json) {
    auto value = qv::base::json::parse(json);
    EXPECT_TRUE(value) << json;
    return value ? std::move(*value) : qv::base::json::Value();
}

// Tabs with a pane count each; every change recorded.
class RecordingHub final : public qv::shell::DebugHub {
  public:
    // Only the number of tabs is ever read back, through tab_count(); a split is recorded in calls
    // but does not raise a count here.
    std::vector<std::size_t> panes;  // per tab
    std::size_t active = 0;
    bool restored = false;
    std::vector<std::string> calls;

    // Each call is recorded, but the saved tab is added only on the first: std::exchange returns
    // the old flag while setting it. The operations can thus ask for a restore every time without
    // the tab count growing.
    void restore_layout() override {
        calls.push_back("restore");
        if (!std::exchange(restored, true)) panes.push_back(1);  // one saved tab
    }
    void open_tab_logged(std::optional<std::string> profile) override {
        calls.push_back("open " + profile.value_or("(default)"));
        panes.push_back(1);
    }
    void split_pane_with_profile(Axis axis) override {
        calls.push_back(axis == Axis::vertical ? "split vertical" : "split horizontal");
    }
    std::size_t tab_count() override { return panes.size(); }
    std::size_t active_tab() override { return active; }
    void set_active_tab(std::size_t index) override {
        calls.push_back("active " + std::to_string(index));
        active = index;
    }
    // The id is derived from the active tab, so that a recorded "close 101" proves that the pane
    // came from tab 1.
    std::uint64_t focused_pane_of_active_tab() override { return 100 + active; }
    void close_pane(std::uint64_t pane) override { calls.push_back("close " + std::to_string(pane)); }
    void save_hub_layout() override { calls.push_back("save"); }
    void sync_agent_desk() override { calls.push_back("sync"); }
    void emit_changed() override { calls.push_back("changed"); }
    void notify() override { calls.push_back("notify"); }
};

// A test sets entries before the call and reads calls afterwards. Expanding and scrolling leave
// different words, "expand" and "top", so their order can be checked as well as their positions.
class RecordingHistory final : public qv::shell::DebugHistory {
  public:
    std::size_t entries = 0;
    std::vector<std::string> calls;
    std::size_t entry_count() override { return entries; }
    void expand_entry(std::size_t position) override {
        calls.push_back("expand " + std::to_string(position));
    }
    void scroll_to_item(std::size_t item) override { calls.push_back("top " + std::to_string(item)); }
    void notify() override { calls.push_back("notify"); }
    // Only "cards" follows the test's entries; the other figures are fixed, as nothing is laid out
    // here.
    qv::base::json::Value stats() override {
        return qv::base::json::Object{
            {"cards", entries}, {"built", 0}, {"first", nullptr}, {"last", nullptr}};
    }
};

// The form of the number counts, not just its value: 4.0 and 1e2 are whole but are refused.
// 18446744073709551615 is the largest 64-bit unsigned value and must come through exactly, which a
// detour through a double would not allow. 0 is a valid answer and differs from none.
TEST(DebugArgs, TheXidIsAnUnsignedIntegerWrittenAsOne) {
    struct Case {
        const char* json;
        std::optional<std::uint64_t> xid;
    };
    const Case cases[] = {
        {R"({"xid":42})", 42u},
        {R"({"xid":0})", 0u},
        {R"({"xid":18446744073709551615})", 18446744073709551615u},
        {R"({"xid":-1})", std::nullopt},
        {R"({"xid":4.0})", std::nullopt},
        {R"({"xid":1e2})", std::nullopt},
        {R"({"xid":"42"})", std::nullopt},
        {R"({"xid":null})", std::nullopt},
        {R"({"id":42})", std::nullopt},
        {R"([{"xid":42}])", std::nullopt},
        {R"(42)", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(qv::shell::read_xid_arg(args(c.json)), c.xid) << c.json;
}

TEST(DebugArgs, TheOperationsArguments) {
    EXPECT_EQ(qv::shell::debug_profile_arg(args(R"({"profile":"pwsh"})")), "pwsh");
    EXPECT_EQ(qv::shell::debug_profile_arg(args(R"({"profile":7})")), std::nullopt);
    EXPECT_EQ(qv::shell::debug_profile_arg(args("{}")), std::nullopt);

    // Only the exact lower-case word "vertical" selects that axis; anything else falls back to
    // horizontal without an error.
    for (const char* json : {R"({"axis":"Vertical"})", R"({"axis":"down"})", "{}", R"({"axis":true})"})
        EXPECT_EQ(qv::shell::debug_axis_arg(args(json)), Axis::horizontal) << json;
    EXPECT_EQ(qv::shell::debug_axis_arg(args(R"({"axis":"vertical"})")), Axis::vertical);

    // An unusable index becomes 0, so a caller cannot tell it from a request for the first tab.
    for (const char* json : {"{}", R"({"index":-1})", R"({"index":1.5})", R"({"index":"2"})"})
        EXPECT_EQ(qv::shell::debug_index_arg(args(json)), 0u) << json;
    EXPECT_EQ(qv::shell::debug_index_arg(args(R"({"index":3})")), 3u);

    using Scroll = qv::shell::DebugScrollArgs;
    EXPECT_EQ(qv::shell::debug_scroll_args(args(R"({"to":7,"expand":true})")), (Scroll{7u, true}));
    // A negative "to" is treated as absent, and "expand" must be a JSON true; the number 1 does
    // not count.
    EXPECT_EQ(qv::shell::debug_scroll_args(args(R"({"to":-1,"expand":1})")), (Scroll{std::nullopt, false}));
    EXPECT_EQ(qv::shell::debug_scroll_args(args("{}")), (Scroll{std::nullopt, false}));
}

// The hub is carried from step to step, so the three tabs made by the first two calls are what the
// later cases select from.
TEST(DebugOps, TabsAndPanes) {
    RecordingHub hub;
    qv::shell::debug_open_tab(hub, "pwsh");  // the saved tab first
    qv::shell::debug_open_tab(hub, std::nullopt);
    EXPECT_EQ(hub.calls, (std::vector<std::string>{"restore", "open pwsh", "restore", "open (default)"}));
    // One tab from the first restore plus two opened; the second restore adds none.
    EXPECT_EQ(hub.panes.size(), 3u);

    hub.calls.clear();
    qv::shell::debug_split_pane(hub, Axis::vertical);
    EXPECT_EQ(hub.calls, (std::vector<std::string>{"restore", "split vertical"}));

    // Another tab: set, saved, synced, told, shown; the active one or one past the end: nothing.
    struct Case {
        std::uint64_t index;
        std::vector<std::string> calls;
    };
    // With three tabs and tab 0 active, 2 is the last valid index and 3 the first one past the
    // end. The order in the middle row matters: the new tab is set before the layout is saved and
    // the others are told, so they see the new state.
    const Case cases[] = {
        {0, {}},
        {2, {"active 2", "save", "sync", "changed", "notify"}},
        {3, {}},
    };
    for (const auto& c : cases) {
        hub.calls.clear();
        // The row for index 2 leaves that tab active, so each row starts again from tab 0.
        hub.active = 0;
        qv::shell::debug_select_tab(hub, c.index);
        EXPECT_EQ(hub.calls, c.calls) << c.index;
    }

    hub.calls.clear();
    hub.active = 1;
    qv::shell::debug_close_focused_pane(hub);
    EXPECT_EQ(hub.calls, (std::vector<std::string>{"close 101"}));

    // Without tabs there is no pane to close, and closing does not restore the layout first,
    // unlike opening and splitting.
    RecordingHub empty;
    qv::shell::debug_close_focused_pane(empty);
    EXPECT_TRUE(empty.calls.empty());
    qv::shell::debug_restore_layout(empty);
    EXPECT_EQ(empty.calls, (std::vector<std::string>{"restore"}));
}

// With 3 entries a target of 7 scrolls to item 2, the last, but expands nothing, because no entry
// 7 exists. With no entries the item stays 0 and does not wrap below it. Without a target there is
// not even a notify, yet the statistics are returned in every row.
TEST(DebugOps, HistoryScrolling) {
    struct Case {
        const char* name;
        std::size_t entries;
        std::optional<std::uint64_t> to;
        bool expand;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"expanded and scrolled", 3, 1u, true, {"expand 1", "top 1", "notify"}},
        {"past the end: not expanded, the last on top", 3, 7u, true, {"top 2", "notify"}},
        {"expand without to: statistics only", 3, std::nullopt, true, {}},
        {"empty: item 0", 0, 0u, false, {"top 0", "notify"}},
    };
    for (const auto& c : cases) {
        RecordingHistory view;
        view.entries = c.entries;
        auto stats = qv::shell::debug_scroll_history(view, c.to, c.expand);
        EXPECT_EQ(view.calls, c.calls) << c.name;
        EXPECT_EQ(stats["cards"], qv::base::json::Value(c.entries)) << c.name;
    }
}

}  // namespace
}  // namespace debug_ops_test
