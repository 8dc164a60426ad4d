// The history card's actions: one at a time per window, the work on the background
// executor with the shared dictation service, the outcome back on the UI thread through a
// weak handle of the view (dropped once the window is gone), then the entries loaded again.

#include "history/history_view.h"
#include "qv-base/format.h"
#include "qv-dictation/history_export.h"
#include "qv-dictation/pipeline.h"
#include "qv-os/env.h"

#include <system_error>

namespace qv::shell::ui::history_view {

namespace {

using Service = std::shared_ptr<dictation::DictationService>;

// The task on the UI thread: it waits for the work and hands its outcome to the view.
vela::Async<void> action_task(vela::WeakEntity<HistoryView> self, vela::App& app,
                              vela::Task<base::Result<std::string>> job) {
    base::Result<std::string> outcome = co_await std::move(job);
    (void)self.update(app, [&outcome](HistoryView& view, HistoryView::Cx& c) {
        finish_history_action(view, std::move(outcome), c);
    });
}

bool is_folder(const std::filesystem::path& path) {
    std::error_code ec;
    return !path.empty() && std::filesystem::is_directory(path, ec);
}

}  // namespace

void run_history_action(HistoryView& view, std::string label, ActionWork work, HistoryView::Cx& cx) {
    // Another action runs: this one is dropped.
    if (view.busy) return;
    // The notice says what runs; the view is busy until the action ends.
    view.notice = base::format("{}…", label);
    view.busy = std::move(label);
    // The work runs off the UI thread holding its own reference to the service; the task
    // that brings its outcome back holds the view only by a weak handle.
    auto job = cx.app().background_executor().spawn(
        [service = view.dictation_service, work = std::move(work)] { return work(service); });
    cx.spawn([job = std::move(job)](vela::WeakEntity<HistoryView> self, vela::App& app) mutable {
          return action_task(std::move(self), app, std::move(job));
      }).detach();
    cx.notify();
}

void finish_history_action(HistoryView& view, base::Result<std::string> outcome, HistoryView::Cx& cx) {
    view.busy.reset();
    view.notice = outcome ? std::move(*outcome) : base::format("Failed: {}", outcome.error().message);
    set_history_entries(view, dictation::list_entries(view.dictation_service->history()), cx);
}

void copy_clicked(HistoryView& view, const std::string& id, HistoryView::Cx& cx) {
    run_history_action(
        view, "Copying",
        [id, raw = view.show_raw](const Service& service) -> base::Result<std::string> {
            auto word = service->copy_entry(id, false, raw);
            if (!word) return std::unexpected(word.error());
            return base::format("Put the text on the clipboard ({}).", *word);
        },
        cx);
}

void folder_clicked(HistoryView& view, const std::string& id, HistoryView::Cx& cx) {
    run_history_action(
        view, "Opening the folder",
        [id](const Service& service) -> base::Result<std::string> {
            if (auto opened = dictation::show_in_explorer(service->history(), id); !opened)
                return std::unexpected(opened.error());
            return std::string("Opened the folder.");
        },
        cx);
}

void export_clicked(HistoryView& view, const std::string& id, HistoryView::Cx& cx) {
    run_history_action(
        view, "Exporting",
        [id](const Service& service) -> base::Result<std::string> {
            auto folder = find_downloads_folder();
            if (!folder) return std::unexpected(folder.error());
            return dictation::export_entry(service->history(), id, *folder);
        },
        cx);
}

void transcribe_again_clicked(HistoryView& view, const std::string& id, HistoryView::Cx& cx) {
    run_history_action(
        view, "Transcribing again",
        [id](const Service& service) -> base::Result<std::string> {
            auto text = service->transcribe_again(id);
            if (!text) return std::unexpected(text.error());
            return base::format("Transcribed again: {}", dictation::shorten_preview_text(*text, 2));
        },
        cx);
}

void delete_clicked(HistoryView& view, const std::string& id, HistoryView::Cx& cx) {
    if (view.confirm_delete != id) {
        view.confirm_delete = id;
        cx.notify();
        return;
    }
    view.confirm_delete.reset();
    run_history_action(
        view, "Deleting",
        [id](const Service& service) -> base::Result<std::string> {
            if (auto deleted = dictation::delete_entry(service->history(), id); !deleted)
                return std::unexpected(deleted.error());
            return std::string("Deleted.");
        },
        cx);
}

void keep_clicked(HistoryView& view, const std::string& id, HistoryView::Cx& cx) {
    if (view.confirm_delete == id) view.confirm_delete.reset();
    cx.notify();
}

base::Result<std::filesystem::path> find_downloads_folder() {
    if (std::optional<std::filesystem::path> xdg = os::env_path("XDG_DOWNLOAD_DIR"); xdg && is_folder(*xdg))
        return *xdg;
    std::optional<std::filesystem::path> home = os::env_path("HOME");
    if (!home) home = os::env_path("USERPROFILE");
    if (home && !home->empty()) {
        std::filesystem::path downloads = *home / "Downloads";
        if (is_folder(downloads)) return downloads;
    }
    return base::fail("there is no Downloads folder");
}

}  // namespace qv::shell::ui::history_view
