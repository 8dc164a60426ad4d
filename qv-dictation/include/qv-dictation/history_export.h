#pragma once
// What acts on one entry's files or on the history as a whole: export into a folder,
// showing a recording in Explorer, importing entries, and marking at start the entries a
// crash left unfinished. Also the local time stamp of export names and the history window.

#include "qv-base/result.h"
#include "qv-dictation/history.h"
#include "qv-os/process.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::dictation {

struct EntryAudio {
    Entry entry;
    std::filesystem::path path;
};

// The entry with `hasAudio` filled in and the path of its complete recording.
qv::base::Result<EntryAudio> entry_audio_path(const HistoryStore& store, std::string_view id);

// Copies the recording and writes the transcripts into `folder` under names that are
// free there; never replaces a file. The result is the one-line message either way.
qv::base::Result<std::string> export_entry(const HistoryStore& store, std::string_view id,
                                           const std::filesystem::path& folder);

using Spawner = std::function<qv::base::Result<qv::os::Child>(const qv::os::Command&)>;

// explorer.exe of the Windows folder; fails on Linux.
qv::base::Result<std::filesystem::path> explorer_program();

// Opens Explorer with the entry's recording selected, without waiting for it.
qv::base::Status show_in_explorer(const HistoryStore& store, std::string_view id);
// The same with the program and the way it is started given.
qv::base::Status show_in_explorer_with(const HistoryStore& store, std::string_view id,
                                       const qv::base::Result<std::filesystem::path>& explorer,
                                       const Spawner& spawn);

// Adds the entries whose ids are new, sorts by time, keeps the newest 100; the number added.
// While the file cannot be read the import is kept and made later (change_history), and
// the answer says so.
qv::base::Result<std::size_t> import_entries(const HistoryStore& store, std::vector<Entry> entries);

// Marks the entries left "recording" or "transcribing" by an earlier run as "interrupted";
// the number marked. Entries that this process added are left alone. While the file cannot
// be read none is marked now: the marking is kept and made once it can be read.
std::size_t recover_interrupted_entries(const HistoryStore& store);

inline constexpr std::string_view recovered_text =
    "interrupted — the recording was recovered, press Transcribe again";
inline constexpr std::string_view interrupted_text = "interrupted — the app stopped before this finished";

// "YYYY-MM-DD-HHMM" in local time; "0000-00-00-0000" when the time cannot be converted.
std::string format_local_time(std::uint64_t ms);

// Keeps ASCII letters, digits, space, "-", "." and "_"; every other character becomes "_".
std::string sanitize_file_name(std::string_view text);

}  // namespace qv::dictation
