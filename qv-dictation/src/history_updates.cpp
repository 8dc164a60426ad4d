// The entry updaters of the dictation's steps, each a small change handed to update_entry,
// which loads, changes and saves the whole list under the store's lock (or keeps the change
// while the file cannot be read); and the listener that turns every save into HistoryChanged.

#include "qv-dictation/history_updates.h"

#include "qv-base/format.h"
#include "qv-dictation/dictation_tables.h"

#include <mutex>

namespace qv::dictation {

using OpStatus = base::Status;

// The first entry with the id is handed to `change`; an unknown id becomes an error from inside
// the change, so nothing is added for it. The updaters below capture by value because `change` may
// run after their arguments are gone.
OpStatus update_entry(const HistoryStore& store, std::string_view id,
                      const std::function<void(Entry&)>& change) {
    // Held from before the list is loaded until the change returns, so that two updates cannot
    // each start from the same old list and lose one another's work. import_entries takes the same
    // lock.
    std::lock_guard guard(store.lock());
    // The change may be kept and made later, so it holds copies of what it needs.
    return change_history(store, [id = std::string(id), change](const HistoryStore&, std::vector<Entry>& entries) {
        // The search runs on the list as it is when the change is made, so no index or pointer
        // found earlier is relied on.
        for (Entry& entry : entries) {
            if (entry.id != id) continue;
            change(entry);
            return base::Result<bool>(true);
        }
        return base::Result<bool>(base::fail(base::format("no such entry: {}", id)));
    });
}

OpStatus update_entry_partial_text(const HistoryStore& store, std::string_view id, const std::string& text) {
    return update_entry(store, id, [=](Entry& e) {
        // Text that is shorter in bytes than what the entry has is ignored, so a late partial
        // cannot take words away. With "hello wor" (9 bytes) stored, "hello" (5) is dropped and
        // "hello world" (11) replaces it.
        if (text.size() >= e.text.size()) e.text = text;
    });
}

OpStatus set_entry_device(const HistoryStore& store, std::string_view id, const std::string& label) {
    return update_entry(store, id, [=](Entry& e) { e.device = label; });
}

OpStatus mark_entry_transcribing(const HistoryStore& store, std::string_view id,
                                 const std::optional<std::string>& notice, std::uint64_t seconds,
                                 const std::string& model) {
    return update_entry(store, id, [=](Entry& e) {
        e.status = Status::transcribing;
        e.seconds = seconds;
        // Assigned even when empty, so a missing notice clears an earlier note. To keep what is
        // there, use append_entry_note, after this step and not before it.
        e.note = notice;
        e.model = model;
    });
}

OpStatus append_entry_note(const HistoryStore& store, std::string_view id, const std::string& text) {
    // Notes are joined in the order they come: "a" on an entry without a note gives "a", then "b"
    // gives "a; b".
    return update_entry(store, id, [=](Entry& e) { e.note = e.note ? *e.note + "; " + text : text; });
}

// The text is left alone, so partial text saved before the failure stays in the entry.
OpStatus mark_entry_failed(const HistoryStore& store, std::string_view id, const std::string& message) {
    return update_entry(store, id, [=](Entry& e) {
        e.status = Status::failed;
        e.error = message;
    });
}

// Silence counts as a finished dictation, not a failed one; the "nothing" in `delivered` is what
// tells it apart.
OpStatus mark_entry_heard_nothing(const HistoryStore& store, std::string_view id) {
    return update_entry(store, id, [=](Entry& e) {
        e.status = Status::done;
        e.delivered = "nothing";
    });
}

OpStatus mark_entry_transcribed(const HistoryStore& store, std::string_view id, const std::string& text,
                                const std::optional<std::string>& device) {
    // The final text replaces the partial one whatever its length, unlike in
    // update_entry_partial_text. An empty `device` clears the label that set_entry_device stored.
    return update_entry(store, id, [=](Entry& e) {
        e.status = Status::done;
        e.text = text;
        e.device = device;
    });
}

OpStatus set_entry_cleaned_text(const HistoryStore& store, std::string_view id, const std::string& text) {
    return update_entry(store, id, [=](Entry& e) { e.text_normalized = text; });
}

// Records just where the text went; the status stays as the transcription step left it.
OpStatus mark_entry_answered_approval(const HistoryStore& store, std::string_view id,
                                      const std::string& target) {
    return update_entry(store, id, [=](Entry& e) {
        e.delivered = "approval";
        e.target = target;
    });
}

OpStatus mark_entry_typed_to_terminal(const HistoryStore& store, std::string_view id,
                                      const std::string& target) {
    return update_entry(store, id, [=](Entry& e) {
        e.delivered = "terminal";
        e.target = target;
    });
}

OpStatus mark_entry_copied(const HistoryStore& store, std::string_view id) {
    return update_entry(store, id, [=](Entry& e) { e.delivered = "copied"; });
}

OpStatus mark_entry_pasted(const HistoryStore& store, std::string_view id, bool only_copied) {
    // `only_copied` gives the same value as mark_entry_copied, so readers of the entry need not
    // know which step wrote it.
    return update_entry(store, id, [=](Entry& e) { e.delivered = only_copied ? "copied" : "pasted"; });
}

// The old text stays until mark_entry_retranscribed replaces it, so a retry that fails does not
// lose it. If the process ends in between, the transcribing status lets
// recover_interrupted_entries find the entry at the next start.
OpStatus mark_entry_retranscribing(const HistoryStore& store, std::string_view id) {
    return update_entry(store, id, [=](Entry& e) {
        e.status = Status::transcribing;
        e.error.reset();
    });
}

OpStatus mark_entry_retranscribed(const HistoryStore& store, std::string_view id, const std::string& text,
                                  const std::string& model, const std::optional<std::string>& device) {
    return update_entry(store, id, [=](Entry& e) {
        e.status = Status::done;
        e.text = text;
        // The cleaned text was made from the old transcript; kept, it would be exported beside the
        // new one as if it belonged to it.
        e.text_normalized.reset();
        e.error.reset();
        e.model = model;
        e.device = device;
    });
}

// Unlike set_entry_cleaned_text, this can also remove the cleaned text, by passing none.
OpStatus replace_entry_cleaned_text(const HistoryStore& store, std::string_view id,
                                    const std::optional<std::string>& text) {
    return update_entry(store, id, [=](Entry& e) { e.text_normalized = text; });
}

OpStatus reset_interrupted_entry(const HistoryStore& store, std::string_view id) {
    return update_entry(store, id, [=](Entry& e) {
        // The status is tested inside the change, on the entry as loaded under the lock. One that
        // has become done or failed by then keeps its result and its error.
        if (e.status != Status::recording && e.status != Status::transcribing) return;
        e.status = Status::failed;
        e.error = std::string(reset_entry_error);
    });
}

void watch_history(const HistoryStore& store, std::shared_ptr<DictationHooks> hooks) {
    // The listener shares ownership of the hooks, so they live at least as long as it does, even
    // if the caller lets go of them.
    set_history_listener(store, [hooks = std::move(hooks)] { hooks->notify(event::HistoryChanged{}); });
}

}  // namespace qv::dictation
