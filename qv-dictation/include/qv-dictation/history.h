#pragma once
// The dictation history: history.json in the data folder (at most 100 entries, oldest
// first) and the recordings in the audio folder beside it. Every change reads the file,
// changes the list and writes the whole file again through a temporary file; a file that
// cannot be understood is moved aside, never overwritten, and one that cannot be read
// (another program holds it) is never written: the change waits until it can be read.

#include "qv-base/json_value.h"
#include "qv-base/result.h"
#include "qv-os/files.h"
#include "qv-os/read_retry.h"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::config {
struct Dirs;
}

namespace qv::dictation {

// The state of a history entry, written as its lower-case name.
enum class Status : std::uint8_t { recording, transcribing, done, failed, interrupted };

std::string_view status_name(Status status);

// One dictation; the members in the order of the file's keys.
struct Entry {
    std::string id;
    std::uint64_t at_ms = 0;
    Status status = Status::recording;
    std::uint64_t seconds = 0;
    std::string text;
    std::optional<std::string> text_normalized;
    std::optional<std::string> error;
    std::optional<std::string> delivered;
    // A bare file name in the audio folder, or an absolute path (imported by reference).
    std::optional<std::string> audio;
    // Filled in by find_entry and list_entries; not kept up to date in the file.
    bool has_audio = false;
    std::optional<std::string> note;
    std::optional<std::string> model;
    std::optional<std::string> device;
    std::optional<std::string> target;

    friend bool operator==(const Entry&, const Entry&) = default;
};

inline constexpr std::size_t max_history_entries = 100;

// The history file's text: the indented array, "[]" when empty, no final line break.
std::string render_history(const std::vector<Entry>& entries);
// Reads a history file's text; every fault makes the whole text unreadable.
qv::base::Result<std::vector<Entry>> parse_history(std::string_view text);
// The entries as the file holds them (keys in the file's order, absent fields left out),
// with hasAudio as filled in.
qv::base::json::Value entries_json(const std::vector<Entry>& entries);

// What the store takes from the system (its files and the clock), so that tests can make
// a step fail or fix the time.
class HistorySystem {
  public:
    virtual ~HistorySystem() = default;
    virtual std::uint64_t now_ms();
    // The whole file, or none when there is no file.
    virtual qv::base::Result<std::optional<std::string>> read(const std::filesystem::path& path) = 0;
    // Renames the file at `from` that holds `read` (the text that failed to parse); never
    // replaces what stands at `to`. False, with nothing moved, when another file took its
    // place since it was read.
    virtual qv::base::Result<bool> move_aside(const std::filesystem::path& from, const std::filesystem::path& to,
                                              std::string_view read) = 0;
    virtual std::expected<void, qv::os::ReplaceFailure> replace(const std::filesystem::path& path,
                                                                std::string_view contents) = 0;
    // How long a read that fails is tried again, and how the store waits between tries.
    virtual qv::os::ReadRetry read_retry();
};

std::shared_ptr<HistorySystem> system_history();

// A handle of one history; copies share it. Handles opened on the same history.json in
// one process share one lock and know each other's new entries.
class HistoryStore {
  public:
    const std::filesystem::path& history_path() const;
    const std::filesystem::path& audio_dir() const;
    // Held for the whole read, change and write of the list.
    std::mutex& lock() const;
    HistorySystem& system() const;

    struct Shared;
    explicit HistoryStore(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    Shared& shared() const { return *shared_; }

  private:
    std::shared_ptr<Shared> shared_;
};

// A new handle; touches no file.
HistoryStore open_history(const qv::config::Dirs& dirs);
HistoryStore open_history_at(std::filesystem::path history_path, std::filesystem::path audio_dir,
                             std::shared_ptr<HistorySystem> files = system_history());

struct NewEntry {
    std::string id;
    std::filesystem::path audio_path;
    // The answer of the change that added it (change_history): the recording goes on
    // whatever it says.
    qv::base::Status saved;
};

// Adds a "recording" entry, prunes, writes (a failed write is logged and the recording
// goes on) and makes the audio folder. When the file cannot be read, the id is one that no
// entry added in this process has, and the entry is added when the file can be read again.
NewEntry add_entry(const HistoryStore& store, std::uint32_t keep_audio_count);

// Drops the oldest entries beyond 100 with their recordings.
void drop_oldest_entries(const HistoryStore& store, std::vector<Entry>& entries);

// Drops the oldest entries beyond 100, then takes the recording of every "done" entry
// with text older than the newest `keep` (already clamped to 10..100).
void prune_history(const HistoryStore& store, std::vector<Entry>& entries, std::size_t keep);

// Removes the recording and its raw capture, unless `audio` is not the store's own file.
void remove_entry_audio(const HistoryStore& store, std::string_view audio);

// Where an entry's recording is: the absolute path, or the bare name in the audio folder;
// none for any other value, which the store never resolves.
std::optional<std::filesystem::path> entry_audio_file(const HistoryStore& store, std::string_view audio);

// Whether the recording or its raw capture is on disk (the entry's `hasAudio`).
bool audio_on_disk(const HistoryStore& store, const std::optional<std::string>& audio);

// Whether the store's own recording is complete on disk, rebuilding it from the raw
// capture when it can; false for an absolute path or a value that is not a bare name.
bool entry_audio_exists(const HistoryStore& store, std::string_view audio);

std::optional<Entry> find_entry(const HistoryStore& store, std::string_view id);
// Newest first; equal times in reverse file order.
std::vector<Entry> list_entries(const HistoryStore& store);
qv::base::Status delete_entry(const HistoryStore& store, std::string_view id);

// The stored entries; a file that cannot be read, tried again for a while, reads as an
// empty history (and a file that is there but not understood is moved aside). For showing
// the history only: a change goes through change_history.
std::vector<Entry> load_history(const HistoryStore& store);
// Writes the whole list, unless the file there cannot be read; callers hold lock().
qv::base::Status save_history(const HistoryStore& store, const std::vector<Entry>& entries);

// One change of the list: true when it changed something to write, false when there was
// nothing to change (nothing is written for it); an error is the operation's answer ("no
// such entry: {}"), with the list left as it was.
using HistoryChange = std::function<qv::base::Result<bool>(const HistoryStore&, std::vector<Entry>&)>;

// The read, change and write of the list, under lock(), which the caller holds. The file is
// read (a read that fails is tried again for a while); the changes kept from earlier calls
// are made first, in their order, then this one, and the list is written. When the file
// still cannot be read, nothing is written: the change is kept, in this process, for the
// next call that reads the file, and the answer is "{path} cannot be read, so it is not
// overwritten; the change is kept until it can be read: {cause}". A failed write answers
// the write's error: the kept changes stay kept, this one is dropped. The change's own
// error is the answer once the kept changes, if any, are written.
qv::base::Status change_history(const HistoryStore& store, HistoryChange change);

void set_history_listener(const HistoryStore& store, std::function<void()> listener);

// Whether add_entry made this entry in this process (through any handle of the history).
bool added_in_this_process(const HistoryStore& store, std::string_view id);

// Milliseconds since the Unix epoch; 0 before it.
std::uint64_t now_ms();

}  // namespace qv::dictation
