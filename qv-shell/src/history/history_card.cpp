// One card of the history window: its time label, status badge, details, body with the
// fold of long texts, error and note lines, and the row of action buttons.

#include "history/history_view.h"
#include "qv-base/format.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "qv-dictation/history_export.h"

#include "vela/div.h"
#include "vela/kit/button.h"
#include "vela/kit/theme.h"

#include <algorithm>

namespace qv::shell::ui::history_view {

namespace {

// The limit itself still counts as short: 330 code points stay open, 331 fold.
constexpr std::size_t long_text_code_points = 330;
constexpr std::size_t long_text_pieces = 5;
constexpr std::size_t folded_lines = 5;
// 24 × 60 × 60 × 1000 milliseconds.
constexpr std::uint64_t day_ms = 86'400'000;

// Text of nothing but white space counts as no text. card_body and card_error_line both rely on
// this test, so that an error lands either in the body or below it.
bool has_visible_text(std::string_view text) {
    return !base::trim_white_space(text).empty();
}

// The fill names are plain strings that must match those status_badge writes. "muted" has no
// branch of its own and reaches the last return, as a misspelt name would.
vela::Hsla badge_fill(const Badge& badge, const vela::kit::Theme& theme) {
    if (badge.fill == "warning") return theme.warning;
    if (badge.fill == "success") return theme.success;
    if (badge.fill == "danger") return theme.danger;
    return theme.muted.background;
}

}  // namespace

// The status decides first; just a done entry goes on to its delivery word, because the other
// states have their own badge whatever was delivered.
Badge status_badge(const dictation::Entry& entry) {
    using dictation::Status;
    switch (entry.status) {
        case Status::recording:
            return {"recording", "warning"};
        case Status::transcribing:
            return {"transcribing", "warning"};
        case Status::failed:
            return {"failed", "danger"};
        case Status::interrupted:
            return {"interrupted", "danger"};
        case Status::done:
            break;
    }
    const std::string delivered = entry.delivered.value_or("");
    if (delivered == "pasted" || delivered == "copied" || delivered == "terminal")
        return {delivered, "success"};
    // The third value mutes the label's colour too; without it render_history_card would pick
    // black or white by contrast_text.
    if (delivered == "nothing") return {"nothing heard", "muted", true};
    // A missing, empty or unknown delivery word ends here.
    return {"done", "success"};
}

// Only the lightness counts: above 0.5 the text is nearly black (0.08), at 0.5 or below it is
// white.
vela::Hsla contrast_text(vela::Hsla fill) {
    return vela::Hsla{0, 0, fill.l > 0.5f ? 0.08f : 1.0f, 1};
}

// The result refers into the entry, so it must not outlive the entry or a change of its texts. A
// normalized text that is present but empty still wins over the raw one; a missing one falls back
// to the raw text even with show_raw off.
const std::string& shown_text(const dictation::Entry& entry, bool show_raw) {
    if (!show_raw && entry.text_normalized) return *entry.text_normalized;
    return entry.text;
}

// Either limit is enough. Six one-word lines are long despite few characters, and a closing line
// feed counts as well: five lines that each end in one make six pieces.
bool is_long_text(std::string_view text) {
    if (base::count_code_points(text) > long_text_code_points) return true;
    // n line feeds make n + 1 pieces.
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1 > long_text_pieces;
}

// The parts come in the order in which the card shows them, and an unknown or empty value adds
// none, so the joined line has no doubled separators.
std::vector<std::string> card_details(const dictation::Entry& entry, bool show_raw) {
    std::vector<std::string> parts;
    if (entry.seconds > 0) {
        // The largest unit is not padded: 5 s gives "0:05", 75 s gives "1:15", and 3725 s gives
        // "1:02:05" (3725 / 3600 = 1, 62 % 60 = 2, 3725 % 60 = 5).
        const std::uint64_t s = entry.seconds;
        if (s < 3600)
            parts.push_back(base::format("{}:{:02}", s / 60, s % 60));
        else
            parts.push_back(base::format("{}:{:02}:{:02}", s / 3600, s / 60 % 60, s % 60));
    }
    // Counted on the text on display, so the number can change when the view switches between raw
    // and normalized.
    if (std::size_t words = base::count_words(shown_text(entry, show_raw)); words > 0)
        parts.push_back(base::format("{} word{}", words, words == 1 ? "" : "s"));
    if (entry.model && !entry.model->empty()) parts.push_back(*entry.model);
    if (entry.device && !entry.device->empty()) parts.push_back(*entry.device);
    if (entry.target && !entry.target->empty()) parts.push_back(base::format("into {}", *entry.target));
    return parts;
}

// Falls back from visible text to the error, then to "(no text)". The flag marks a body that is
// not dictated text, which the card colours differently. A done entry never shows its error, so
// without text it reads "(no text)".
CardBody card_body(const dictation::Entry& entry, bool show_raw) {
    const std::string& text = shown_text(entry, show_raw);
    if (has_visible_text(text)) return {text, false};
    if (entry.error && entry.status != dictation::Status::done) return {*entry.error, true};
    return {"(no text)", true};
}

// The counterpart of card_body: the error gets its own line only when visible text already fills
// the body, so the same message is not shown twice.
std::optional<std::string> card_error_line(const dictation::Entry& entry, bool show_raw) {
    if (!entry.error || entry.status == dictation::Status::done) return std::nullopt;
    if (!has_visible_text(shown_text(entry, show_raw))) return std::nullopt;
    return *entry.error;
}

// Both moments pass through the same formatter, so days can be compared as plain text. An empty
// `format` means dictation::format_local_time.
std::string card_time_label(std::uint64_t at_ms, std::uint64_t now_ms, const LocalTimeFormat& format) {
    const auto local = [&](std::uint64_t ms) {
        return format ? format(ms) : dictation::format_local_time(ms);
    };
    const std::string at = local(at_ms);
    // "YYYY-MM-DD-HHMM": the date is the first 10 characters, the clock 11..14.
    const std::string date = at.substr(0, 10);
    // For "2025-03-04-0915" this gives "09:15". The length test matters because substr throws when
    // its start lies beyond the end; a shorter stamp just leaves the clock empty.
    const std::string clock =
        at.size() >= 15 ? base::format("{}:{}", at.substr(11, 2), at.substr(13, 2)) : "";
    const std::string today = local(now_ms).substr(0, 10);
    // The subtraction is unsigned, so a time less than a day after zero would wrap to a huge
    // value; it is held at 0 instead.
    const std::string yesterday = local(now_ms >= day_ms ? now_ms - day_ms : 0).substr(0, 10);
    if (date == today) return base::format("Today {}", clock);
    if (date == yesterday) return base::format("Yesterday {}", clock);
    return base::format("{} {}", date, clock);
}

void toggle_expanded(HistoryView& view, std::size_t index, HistoryView::Cx& cx) {
    // The index was captured when the card was built, and the entries may have been loaded anew
    // since then.
    if (index >= view.entries.size()) return;
    const std::string& id = view.entries[index].id;
    // erase returns 0 when the id was not in the set, meaning the card was folded, and then it is
    // inserted. Keying by id rather than index ties the state to the entry, not to its position.
    if (!view.expanded.erase(id)) view.expanded.insert(id);
    // Folding changes the card's height, so the list has to measure this item again.
    view.list_state.remeasure(index);
    cx.notify();
}

namespace {

vela::Div action_row(HistoryView& view, std::size_t index, const dictation::Entry& entry, bool confirming,
                     const vela::kit::Theme& theme, HistoryView::Cx& cx) {
    // One action runs at a time per window. run_history_action drops a second one anyway;
    // disabling the buttons makes that visible.
    const bool idle = !view.busy;
    // Wraps a handler as a click listener. The listener keeps its own copy of the id, so a later
    // click still names this entry even if the list has changed; cx is held by reference only
    // while the row is being built.
    const auto on = [&cx,
                     id = entry.id](void (*handler)(HistoryView&, const std::string&, HistoryView::Cx&)) {
        return cx.listener([handler, id](HistoryView& v, const vela::ClickEvent&, vela::Window&,
                                         HistoryView::Cx& c) { handler(v, id, c); });
    };
    auto row = vela::div().width_full().flex().flex_row().items_center().gap(vela::rems(0.5f));
    row.child(vela::kit::button(vela::ElementId("copy", index))
                  .label("Copy")
                  .small()
                  .disabled(entry.text.empty() || !idle)
                  .on_click(on(copy_clicked))
                  .build(theme));
    // This button and the next two work on the stored recording, so they need has_audio, whereas
    // Copy needs text.
    row.child(vela::kit::button(vela::ElementId("folder", index))
                  .label("Folder")
                  .small()
                  .disabled(!entry.has_audio || !idle)
                  .on_click(on(folder_clicked))
                  .build(theme));
    row.child(vela::kit::button(vela::ElementId("export", index))
                  .label("Export")
                  .small()
                  .disabled(!entry.has_audio || !idle)
                  .on_click(on(export_clicked))
                  .build(theme));
    row.child(vela::kit::button(vela::ElementId("retry", index))
                  .label("Transcribe again")
                  .small()
                  .disabled(!entry.has_audio || !idle)
                  .on_click(on(transcribe_again_clicked))
                  .build(theme));
    // An empty stretching element pushes the delete buttons to the far end, away from the others.
    row.child(vela::div().flex_1());
    // Never disabled, since keep_clicked only withdraws the question and starts no work.
    if (confirming)
        row.child(vela::kit::button(vela::ElementId("keep", index))
                      .label("Keep it")
                      .small()
                      .on_click(on(keep_clicked))
                      .build(theme));
    // Both labels lead to delete_clicked, which tells the clicks apart by view.confirm_delete: the
    // first stores this id and redraws, the second deletes.
    row.child(vela::kit::button(vela::ElementId("delete", index))
                  .label(confirming ? "Delete for good" : "Delete")
                  .small()
                  .style(confirming ? vela::kit::ButtonStyle::danger : vela::kit::ButtonStyle::danger_outline)
                  .disabled(!idle)
                  .on_click(on(delete_clicked))
                  .build(theme));
    return row;
}

}  // namespace

vela::AnyElement render_history_card(HistoryView& view, std::size_t index, std::uint64_t now_ms,
                                     HistoryView::Cx& cx) {
    // An index past the end draws an empty element instead of reading outside the entries.
    if (index >= view.entries.size()) return vela::div();
    view.built_cards.insert(index);
    const vela::kit::Theme& theme = vela::kit::Theme::global(cx.app());
    // This reference and `text` point into the view's entries, which must stay unchanged until the
    // card is built. The click listeners therefore take copies of the id or index.
    const dictation::Entry& entry = view.entries[index];
    const std::string& text = shown_text(entry, view.show_raw);
    const bool long_text = is_long_text(text);
    const bool expanded = view.expanded.contains(entry.id);
    // The view holds a single id to confirm, so asking on another card withdraws the question
    // here.
    const bool confirming = view.confirm_delete == entry.id;
    const std::vector<std::string> details = card_details(entry, view.show_raw);
    const CardBody body = card_body(entry, view.show_raw);

    // A screen reader hears a card by its text and its time; the rest is inside it.
    vela::Accessible item(vela::AccessRole::list_item,
                          body.text + ", " + card_time_label(entry.at_ms, now_ms));
    auto card = vela::div()
                    .id(vela::ElementId("card", index))
                    .accessible(std::move(item))
                    .width_full()
                    .flex()
                    .flex_col()
                    .gap(vela::rems(0.5f))
                    .padding_y(vela::rems(0.75f))
                    .padding_x(vela::rems(1))
                    .rounded(vela::rems(0.5f))
                    .border(vela::px(1))
                    .border_color(theme.border)
                    .background(theme.card);

    const Badge badge = status_badge(entry);
    const vela::Hsla fill = badge_fill(badge, theme);
    card.child(vela::div()
                   .width_full()
                   .flex()
                   .flex_row()
                   .items_center()
                   .justify_between()
                   .gap(vela::rems(0.75f))
                   .child(vela::div()
                              .id(vela::ElementId("time", index))
                              .text_size(vela::rems(0.875f))
                              .font_weight(600)
                              .child(card_time_label(entry.at_ms, now_ms)))
                   .child(vela::div()
                              .id(vela::ElementId("badge", index))
                              .flex_none()
                              .padding_y(vela::px(1))
                              .padding_x(vela::rems(0.5f))
                              .rounded(vela::rems(0.375f))
                              .text_size(vela::rems(0.75f))
                              .background(fill)
                              .text_color(badge.muted_text ? theme.muted.foreground : contrast_text(fill))
                              .child(badge.text)));

    if (!details.empty()) {
        std::string line;
        for (const std::string& part : details) {
            // The separator goes before each part but the first, as in "1:15  ·  12 words".
            if (!line.empty()) line += "  ·  ";
            line += part;
        }
        card.child(vela::div()
                       .id(vela::ElementId("details", index))
                       .text_size(vela::rems(0.75f))
                       .text_color(theme.muted.foreground)
                       .child(std::move(line)));
    }

    auto body_box = vela::div()
                        .id(vela::ElementId("body", index))
                        .width_full()
                        .text_size(vela::rems(0.875f))
                        .line_height(vela::relative(1.45f));
    // A substitute body is red for a failed or interrupted entry and muted otherwise, for example
    // while it is still recording.
    if (body.blank) {
        const bool failing =
            entry.status == dictation::Status::failed || entry.status == dictation::Status::interrupted;
        body_box.text_color(failing ? theme.danger : theme.muted.foreground);
    }
    if (long_text && !expanded) body_box.line_clamp(folded_lines);
    body_box.child(body.text);
    card.child(std::move(body_box));

    // Depends on the text's length alone, so the link remains on an open card and can fold it
    // again.
    if (long_text)
        card.child(vela::div()
                       .id(vela::ElementId("more", index))
                       .text_size(vela::rems(0.75f))
                       .text_color(theme.link)
                       .cursor_pointer()
                       .on_click(cx.listener([index](HistoryView& v, const vela::ClickEvent&, vela::Window&,
                                                     HistoryView::Cx& c) { toggle_expanded(v, index, c); }))
                       .child(expanded ? "Show less" : "Show all"));
    if (std::optional<std::string> error = card_error_line(entry, view.show_raw))
        card.child(vela::div()
                       .id(vela::ElementId("error", index))
                       .text_size(vela::rems(0.75f))
                       .text_color(theme.danger)
                       .child(std::move(*error)));
    // Unlike the error, a note is shown whatever the status, even on a done entry.
    if (entry.note)
        card.child(vela::div()
                       .id(vela::ElementId("note", index))
                       .text_size(vela::rems(0.75f))
                       .text_color(theme.warning)
                       .child(*entry.note));
    card.child(vela::div().width_full().height(vela::px(1)).background(theme.border));
    card.child(action_row(view, index, entry, confirming, theme, cx));

    // The outer row takes the full width and centres a column capped at column_max_width, so cards
    // stay readable in a wide window.
    return vela::div()
        .id(vela::ElementId("item", index))
        .width_full()
        .flex()
        .flex_row()
        .justify_center()
        .child(vela::div()
                   .width_full()
                   .max_width(vela::px(column_max_width))
                   .padding_x(vela::rems(1.5f))
                   .padding_bottom(vela::rems(0.75f))
                   .child(std::move(card)));
}

}  // namespace qv::shell::ui::history_view
