// The history window's state, its refresh that keeps the reader's place, its layout
// around the card list, and its statistics.

#include "history/history_view.h"

#include "qv-base/format.h"
#include "qv-dictation/pipeline.h"

#include "vela/div.h"
#include "vela/kit/button.h"
#include "vela/kit/theme.h"

#include <algorithm>

namespace qv::shell::ui::history_view {

// Keeps the history entries in a HistoryView and draws them through a virtual list whose item
// count has to match them, so both replacing the entries and switching the shown text reset the
// list state. A render empties the record of built cards, and the list's callback then builds
// cards one by one through updates of the same view. The debug adapter works on that same state
// and reports the record through the statistics.
HistoryView new_history_view(std::shared_ptr<dictation::DictationService> service,
                             WindowCloseNotice close_notice, std::function<std::uint64_t()> now_ms) {
    // Read while service still holds the pointer; it is moved into the view further down.
    std::vector<dictation::Entry> entries = dictation::list_entries(service->history());
    // Taken before the entries are moved into the view, because the list state is initialized
    // after that move and could no longer ask the vector for its size.
    const std::size_t count = entries.size();
    return HistoryView{
        .entries = std::move(entries),
        .notice = std::nullopt,
        .busy = std::nullopt,
        .confirm_delete = std::nullopt,
        .dictation_service = std::move(service),
        .expanded = {},
        .list_state = vela::VirtualListState(count, list_overdraw),
        .built_cards = {},
        .show_raw = false,
        .close_notice = std::move(close_notice),
        .now_ms = now_ms ? std::move(now_ms) : std::function<std::uint64_t()>(dictation::now_ms),
    };
}

// What describes the old list is captured first, then the entries are swapped, and only then is a
// position chosen in the new list. The caller has to ask for a frame itself. Being at the top is
// judged by the index alone, whatever the offset within that card.
void replace_history_entries(HistoryView& view, std::vector<dictation::Entry> entries) {
    // Where the reader is, and which entry that is.
    const vela::ListScrollTop top = view.list_state.logical_scroll_top();
    // A copy of the id, since the assignment below destroys the old entries. It stays empty when
    // the top index lies past them, as with an empty list.
    std::optional<std::string> top_id;
    if (top.index < view.entries.size()) top_id = view.entries[top.index].id;
    // The new entries; what was expanded or waited for a delete and is gone is forgotten.
    view.entries = std::move(entries);
    // Collected once, so that the expansions and the delete mark can be checked by lookup instead
    // of a walk through the entries for each id.
    std::set<std::string> ids;
    for (const dictation::Entry& entry : view.entries)
        ids.insert(entry.id);
    std::erase_if(view.expanded, [&](const std::string& id) { return !ids.contains(id); });
    if (view.confirm_delete && !ids.contains(*view.confirm_delete)) view.confirm_delete.reset();
    // The list counts the new entries.
    const std::size_t count = view.entries.size();
    // This has to come before any scroll_to below: the reset gives up the old position, and the
    // one set afterwards is what stands.
    view.list_state.reset(count);
    // A list at its top stays there, so a new dictation shows first.
    if (top.index == 0) return;
    // Follows the entry rather than its number: a reader at index 4 with offset 30 is put at index
    // 6 with offset 30 once two newer dictations stand above.
    if (top_id) {
        auto found = std::find_if(view.entries.begin(), view.entries.end(),
                                  [&](const dictation::Entry& e) { return e.id == *top_id; });
        if (found != view.entries.end()) {
            view.list_state.scroll_to({static_cast<std::size_t>(found - view.entries.begin()), top.offset});
            return;
        }
    }
    // The old top entry is gone, so its offset means nothing for the card now in its place. From
    // index 9 with 6 entries left this gives 5; the test for 0 keeps count - 1 from wrapping
    // around on an empty list.
    view.list_state.scroll_to({count == 0 ? 0 : std::min(top.index, count - 1), 0});
}

void set_history_entries(HistoryView& view, std::vector<dictation::Entry> entries, HistoryView::Cx& cx) {
    replace_history_entries(view, std::move(entries));
    cx.notify();
}

void toggle_show_raw(HistoryView& view, HistoryView::Cx& cx) {
    view.show_raw = !view.show_raw;
    // The number of cards is unchanged, but raw and cleaned texts can wrap to different heights,
    // so what was measured for one does not hold for the other.
    view.list_state.reset(view.entries.size());
    cx.notify();
}

bool offers_raw_switch(const std::vector<dictation::Entry>& entries) {
    // One entry is enough. An entry without a cleaned text does not count, nor does one whose
    // cleaned text equals the raw one, as the switch would change nothing on its card.
    return std::any_of(entries.begin(), entries.end(), [](const dictation::Entry& e) {
        return e.text_normalized && *e.text_normalized != e.text;
    });
}

std::string history_count_line(const HistoryView& view) {
    // Tested before the count, so an action's outcome is shown even when the history has become
    // empty.
    if (view.notice) return *view.notice;
    const std::size_t count = view.entries.size();
    if (count == 0) return "Nothing yet";
    if (count == 1) return "1 dictation, newest first";
    return base::format("{} dictations, newest first", count);
}

// With 20 entries and cards 4, 5 and 6 built, this gives cards 20, built 3, first 4 and last 6.
// With no card built, first and last are null, which sets them apart from index 0.
base::json::Value history_stats_json(const HistoryView& view) {
    const auto index = [&](std::optional<std::size_t> i) {
        return i ? base::json::Value(static_cast<std::uint64_t>(*i)) : base::json::Value(nullptr);
    };
    // Guards begin() and rbegin() below, which must not be dereferenced on an empty set. The set
    // is ordered, so they are the lowest and the highest index.
    const bool none = view.built_cards.empty();
    base::json::Value stats = base::json::Value::object();
    stats.push("cards", static_cast<std::uint64_t>(view.entries.size()));
    stats.push("built", static_cast<std::uint64_t>(view.built_cards.size()));
    stats.push("first", index(none ? std::nullopt : std::optional(*view.built_cards.begin())));
    stats.push("last", index(none ? std::nullopt : std::optional(*view.built_cards.rbegin())));
    return stats;
}

vela::AnyElement HistoryView::render(vela::Window& window, Cx& cx) {
    return render_history_view(*this, window, cx);
}

vela::AnyElement render_history_view(HistoryView& view, vela::Window&, HistoryView::Cx& cx) {
    // The theme, the cards built anew, whether the raw switch is offered, and the time.
    const vela::kit::Theme& theme = vela::kit::Theme::global(cx.app());
    // The cards are recorded again as the list asks for them. Without this the statistics would
    // add up the cards of earlier frames.
    view.built_cards.clear();
    const bool switch_offered = offers_raw_switch(view.entries);
    // An empty function must not be called, so a view without a clock uses 0. The value is handed
    // to every card of this frame, so their time labels agree on what today is.
    const std::uint64_t now = view.now_ms ? view.now_ms() : 0;

    // The header block: title and count line, and the switch.
    auto title = vela::div()
                     .flex_1()
                     .min_width(vela::px(0))
                     .flex()
                     .flex_col()
                     .gap(vela::rems(0.25f))
                     .child(vela::div()
                                .id("history-title")
                                .text_size(vela::rems(1.25f))
                                .font_weight(600)
                                .child("History"))
                     .child(vela::div()
                                .id("history-count")
                                .text_size(vela::rems(0.875f))
                                .text_color(theme.muted.foreground)
                                .child(history_count_line(view)));
    auto header = vela::div()
                      .width_full()
                      .max_width(vela::px(column_max_width))
                      .margin_x_auto()
                      .padding_top(vela::rems(1.25f))
                      .padding_x(vela::rems(1.5f))
                      .padding_bottom(vela::rems(0.75f))
                      .flex()
                      .flex_row()
                      .items_end()
                      .justify_between()
                      .gap(vela::rems(1))
                      .child(std::move(title));
    // Has to be added before header is moved into root below. The label names the text a click
    // leads to, not the one on show.
    if (switch_offered)
        header.child(vela::kit::button("raw")
                         .label(view.show_raw ? "Show cleaned text" : "Show what was heard")
                         .small()
                         .on_click(cx.listener([](HistoryView& v, const vela::ClickEvent&, vela::Window&,
                                                  HistoryView::Cx& c) { toggle_show_raw(v, c); }))
                         .build(theme));

    auto root = vela::div()
                    .id("history-root")
                    .size_full()
                    .flex()
                    .flex_col()
                    .background(theme.background)
                    .text_color(theme.foreground)
                    .child(std::move(header));

    // Returns before a list is made, so no card is recorded and the statistics of an empty history
    // have null for first and last.
    if (view.entries.empty()) {
        root.child(
            vela::div()
                .width_full()
                .max_width(vela::px(column_max_width))
                .margin_x_auto()
                .padding_x(vela::rems(1.5f))
                .child(vela::div()
                           .id("history-empty")
                           .width_full()
                           .padding_y(vela::rems(1.5f))
                           .padding_x(vela::rems(1))
                           .rounded(vela::rems(0.5f))
                           .border(vela::px(1))
                           .border_color(theme.border)
                           .background(theme.card)
                           .text_size(vela::rems(0.875f))
                           .text_color(theme.muted.foreground)
                           .child("No dictations yet. Press your dictation shortcut, speak, and press it "
                                  "again.")));
        return root;
    }

    // Each card is built when the list needs it, inside an update of the view.
    auto cards = vela::virtual_list(view.list_state, [self = cx.weak_entity(), now](
                                                         std::size_t index, vela::Window&, vela::App& app) {
                     // The callback captures a weak handle and not the view reference, so it does
                     // not keep the view alive. When the update fails, an empty div stands in for
                     // the card.
                     auto built = self.update(app, [&](HistoryView& v, HistoryView::Cx& c) {
                         return render_history_card(v, index, now, c);
                     });
                     return built ? std::move(*built) : vela::AnyElement(vela::div());
                 })
                     .size_full()
                     .accessible(vela::Accessible(vela::AccessRole::list, "Dictations"));
    // Takes the height the header leaves. The zero minimum lets it shrink below its content, so
    // the cards scroll inside it instead of pushing the column past the window.
    root.child(vela::div()
                   .id("history-cards")
                   .flex_1()
                   .min_height(vela::px(0))
                   .width_full()
                   .child(std::move(cards)));
    return root;
}

// --- The debug command's way in ---

std::size_t HistoryDebug::entry_count() {
    return view_.entries.size();
}
void HistoryDebug::expand_entry(std::size_t position) {
    // Checked here as well as in debug_scroll_history, since the interface does not ask for a
    // position in range and the index below would be undefined past the end.
    if (position >= view_.entries.size()) return;
    view_.expanded.insert(view_.entries[position].id);
    // Only this card changes height, so the others keep their measurements, unlike the full reset
    // in toggle_show_raw.
    view_.list_state.remeasure(position);
}
void HistoryDebug::scroll_to_item(std::size_t item) {
    // No range check here: debug_scroll_history has already clamped the item.
    view_.list_state.scroll_to({item, 0});
}
void HistoryDebug::notify() {
    cx_.notify();
}
base::json::Value HistoryDebug::stats() {
    return history_stats_json(view_);
}

}  // namespace qv::shell::ui::history_view
