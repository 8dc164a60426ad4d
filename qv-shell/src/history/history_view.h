#pragma once
// The history window: the dictations of history.json as a virtual column of cards, newest
// first, with their actions (copy, open the folder, export, transcribe again, delete in two
// clicks). One view entity per open window, on the UI thread; it never writes history.json
// itself: the actions go through the dictation service and its history store on the
// background executor, and their outcome comes back through an update of the view, dropped
// once the window is gone.

#include "common/app_command.h"
#include "history/history_debug.h"
#include "qv-base/json_value.h"
#include "qv-base/result.h"
#include "qv-dictation/history.h"
#include "windows/window_close_notice.h"

#include "vela/app.h"
#include "vela/color.h"
#include "vela/virtual_list.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace qv::dictation {
class DictationService;
}

namespace qv::shell::ui::history_view {

// The cards' and the header's widest extent, px.
inline constexpr float column_max_width = 760;
// How far beyond the visible area cards are built ahead, px.
inline constexpr float list_overdraw = 600;

struct HistoryView {
    using Cx = vela::Context<HistoryView>;

    // Newest first, with hasAudio filled in.
    std::vector<dictation::Entry> entries;
    // The last action's progress or result line; stands in for the count line.
    std::optional<std::string> notice;
    // The label of the action whose work runs; one at a time.
    std::optional<std::string> busy;
    // The entry whose Delete waits for its second click.
    std::optional<std::string> confirm_delete;
    std::shared_ptr<dictation::DictationService> dictation_service;
    // Cards whose long text is shown whole.
    std::set<std::string> expanded;
    vela::VirtualListState list_state{0, list_overdraw};
    // The cards built since the last render.
    std::set<std::size_t> built_cards;
    bool show_raw = false;
    WindowCloseNotice close_notice;
    // The wall clock, ms since the Unix epoch, read once per frame.
    std::function<std::uint64_t()> now_ms;

    vela::AnyElement render(vela::Window& window, Cx& cx);
};

// The view over the store's entries as they are now, scrolled to its first card.
HistoryView new_history_view(std::shared_ptr<dictation::DictationService> service,
                             WindowCloseNotice close_notice, std::function<std::uint64_t()> now_ms = {});

// Replaces the entries and keeps the reader's place: the card at the top stays there by
// its id with its offset; gone, the same index (clamped) with no offset; a list at its top
// stays at its top. Expansions and a delete mark of vanished entries go.
void set_history_entries(HistoryView& view, std::vector<dictation::Entry> entries, HistoryView::Cx& cx);
// The same without asking for a frame (the part the tests read without a window).
void replace_history_entries(HistoryView& view, std::vector<dictation::Entry> entries);

vela::AnyElement render_history_view(HistoryView& view, vela::Window& window, HistoryView::Cx& cx);

// The "raw" switch: cleaned and raw texts trade places, and the list starts again at its
// first card, every card measured anew.
void toggle_show_raw(HistoryView& view, HistoryView::Cx& cx);

// {"cards", "built", "first", "last"}.
base::json::Value history_stats_json(const HistoryView& view);

// "Nothing yet", "1 dictation, newest first", "{} dictations, newest first", or the notice.
std::string history_count_line(const HistoryView& view);
// Whether some cleaned text differs from its raw text.
bool offers_raw_switch(const std::vector<dictation::Entry>& entries);

// The view as the debug command reaches it: entry count, expanding, scrolling, statistics.
class HistoryDebug final : public DebugHistory {
  public:
    HistoryDebug(HistoryView& view, HistoryView::Cx& cx) : view_(view), cx_(cx) {}
    std::size_t entry_count() override;
    void expand_entry(std::size_t position) override;
    void scroll_to_item(std::size_t item) override;
    void notify() override;
    base::json::Value stats() override;

  private:
    HistoryView& view_;
    HistoryView::Cx& cx_;
};

// --- The card ---

struct Badge {
    std::string text;
    // The fill's theme role: "warning", "success", "muted" or "danger".
    std::string fill;
    // Muted foreground text on the muted fill; else the contrast colour of the fill.
    bool muted_text = false;
    friend bool operator==(const Badge&, const Badge&) = default;
};

Badge status_badge(const dictation::Entry& entry);
// Black-ish text on a light fill (lightness above 0.5), white on a dark one.
vela::Hsla contrast_text(vela::Hsla fill);

// The text a card shows: the cleaned text unless raw is asked for or there is none.
const std::string& shown_text(const dictation::Entry& entry, bool show_raw);
// More than 330 code points, or more than 5 pieces between line feeds.
bool is_long_text(std::string_view text);
std::vector<std::string> card_details(const dictation::Entry& entry, bool show_raw);

struct CardBody {
    std::string text;
    // The text is blank: the body is the error or "(no text)".
    bool blank = false;
};
CardBody card_body(const dictation::Entry& entry, bool show_raw);
// The error line under a body that is text: an error on an entry that is not done.
std::optional<std::string> card_error_line(const dictation::Entry& entry, bool show_raw);

using LocalTimeFormat = std::function<std::string(std::uint64_t)>;
// "Today 09:15", "Yesterday 23:59" or "2024-05-02 09:15"; the formatter is
// format_local_time unless one is given.
std::string card_time_label(std::uint64_t at_ms, std::uint64_t now_ms, const LocalTimeFormat& format = {});

// Item `index` of the list for the frame's time; empty past the entries. Records the index
// among the built cards.
vela::AnyElement render_history_card(HistoryView& view, std::size_t index, std::uint64_t now_ms,
                                     HistoryView::Cx& cx);
// The fold link: the card's long text unfolds or folds, and only that card is measured anew.
void toggle_expanded(HistoryView& view, std::size_t index, HistoryView::Cx& cx);

// --- The actions ---

using ActionWork =
    std::function<base::Result<std::string>(const std::shared_ptr<dictation::DictationService>&)>;

// One action at a time: with one running, nothing happens. Otherwise "{label}…" stands as
// the notice, and the work runs on the background executor; its outcome reaches the view
// through finish_history_action, or is dropped once the view is gone.
void run_history_action(HistoryView& view, std::string label, ActionWork work, HistoryView::Cx& cx);
// Not busy any more, the success text or "Failed: {}", the entries loaded again.
void finish_history_action(HistoryView& view, base::Result<std::string> outcome, HistoryView::Cx& cx);

void copy_clicked(HistoryView& view, const std::string& id, HistoryView::Cx& cx);
void folder_clicked(HistoryView& view, const std::string& id, HistoryView::Cx& cx);
void export_clicked(HistoryView& view, const std::string& id, HistoryView::Cx& cx);
void transcribe_again_clicked(HistoryView& view, const std::string& id, HistoryView::Cx& cx);
// The first click marks the card; the second, on the marked card, deletes the entry.
void delete_clicked(HistoryView& view, const std::string& id, HistoryView::Cx& cx);
void keep_clicked(HistoryView& view, const std::string& id, HistoryView::Cx& cx);

// XDG_DOWNLOAD_DIR when it names a folder; else HOME's (or, without HOME, USERPROFILE's)
// "Downloads" when it is one; else "there is no Downloads folder".
base::Result<std::filesystem::path> find_downloads_folder();

}  // namespace qv::shell::ui::history_view
