#pragma once
// The small changes the dictation makes to its history entry at each step. Each one
// takes the store's lock, loads the list, finds the entry by its id, changes it and
// saves the whole list (also when nothing changed), so that updates from several
// threads never lose each other (change_history). Each answers nothing, "no such entry:
// {id}" (nothing of it is written then), that the change is kept while the file cannot be
// read, or the save's failure.

#include "qv-base/result.h"
#include "qv-dictation/history.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace qv::dictation {

class DictationHooks;

// The one step every updater below is made of. `change` may be kept and run later: it
// holds copies of what it uses, never references.
qv::base::Status update_entry(const HistoryStore& store, std::string_view id,
                              const std::function<void(Entry&)>& change);

// `text` replaced, unless the given text is shorter (in bytes) than the stored one.
qv::base::Status update_entry_partial_text(const HistoryStore& store, std::string_view id,
                                           const std::string& text);
qv::base::Status set_entry_device(const HistoryStore& store, std::string_view id, const std::string& label);
// Right after the audio source stopped: transcribing, the seconds, the source's device
// notice as the note (none clears it), the model.
qv::base::Status mark_entry_transcribing(const HistoryStore& store, std::string_view id,
                                         const std::optional<std::string>& notice, std::uint64_t seconds,
                                         const std::string& model);
// The note becomes the text, or "{old}; {text}".
qv::base::Status append_entry_note(const HistoryStore& store, std::string_view id, const std::string& text);
qv::base::Status mark_entry_failed(const HistoryStore& store, std::string_view id,
                                   const std::string& message);
qv::base::Status mark_entry_heard_nothing(const HistoryStore& store, std::string_view id);
qv::base::Status mark_entry_transcribed(const HistoryStore& store, std::string_view id,
                                        const std::string& text, const std::optional<std::string>& device);
qv::base::Status set_entry_cleaned_text(const HistoryStore& store, std::string_view id,
                                        const std::string& text);
qv::base::Status mark_entry_answered_approval(const HistoryStore& store, std::string_view id,
                                              const std::string& target);
qv::base::Status mark_entry_typed_to_terminal(const HistoryStore& store, std::string_view id,
                                              const std::string& target);
qv::base::Status mark_entry_copied(const HistoryStore& store, std::string_view id);
// "copied" when the deliverer only copied the text, else "pasted".
qv::base::Status mark_entry_pasted(const HistoryStore& store, std::string_view id, bool only_copied);
qv::base::Status mark_entry_retranscribing(const HistoryStore& store, std::string_view id);
// Done with the new text, model and device; the cleaned text and the error cleared.
qv::base::Status mark_entry_retranscribed(const HistoryStore& store, std::string_view id,
                                          const std::string& text, const std::string& model,
                                          const std::optional<std::string>& device);
qv::base::Status replace_entry_cleaned_text(const HistoryStore& store, std::string_view id,
                                            const std::optional<std::string>& text);
// An entry still recording or transcribing becomes failed with "the dictation was reset;
// press Transcribe again"; any other entry stays as it is.
qv::base::Status reset_interrupted_entry(const HistoryStore& store, std::string_view id);

inline constexpr std::string_view reset_entry_error = "the dictation was reset; press Transcribe again";

// Every saved change of the history reaches the shell as HistoryChanged. Replaces the
// store's listener.
void watch_history(const HistoryStore& store, std::shared_ptr<DictationHooks> hooks);

}  // namespace qv::dictation
