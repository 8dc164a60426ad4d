// The history store: handles of one history.json share a lock, the ids added in this process
// and the changes kept while the file could not be read, through a registry keyed by the
// absolute path. A new entry's id is its time in ms ("x" added while taken); a file that
// cannot be parsed is moved aside before anything is written, one that cannot be read is
// never written, and only a recording named by a bare file name is ever deleted.

#include "qv-dictation/history.h"

#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-config/dirs.h"
#include "qv-dictation/capture_file.h"
#include "qv-os/error.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <set>
#include <system_error>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::format;
using qv::base::path_text;
using OpStatus = qv::base::Status;

namespace qv::dictation {

namespace {

constexpr const char* history_log_target = "qv_dictation::history";

// What every handle of one history.json in this process shares.
struct PathState {
    std::mutex lock;
    std::mutex added_mutex;
    std::set<std::string, std::less<>> added_ids;
    // The changes made while the file could not be read, oldest first, and the ids of the
    // list last read for a change; under `lock`.
    std::vector<HistoryChange> kept;
    std::set<std::string, std::less<>> read_ids;
};

std::shared_ptr<PathState> path_state_for(const fs::path& history_path) {
    static std::mutex registry_mutex;
    static std::map<std::string, std::weak_ptr<PathState>> registry;
    std::error_code ec;
    fs::path absolute = fs::absolute(history_path, ec);
    std::string key = path_text((ec ? history_path : absolute).lexically_normal());
    std::lock_guard guard(registry_mutex);
    for (auto it = registry.begin(); it != registry.end();) {
        it = it->second.expired() ? registry.erase(it) : std::next(it);
    }
    std::weak_ptr<PathState>& slot = registry[key];
    std::shared_ptr<PathState> state = slot.lock();
    if (!state) {
        state = std::make_shared<PathState>();
        slot = state;
    }
    return state;
}

bool is_bare_name(std::string_view audio) {
    if (audio.empty() || audio == "." || audio == "..") return false;
    return audio.find_first_of("/\\:") == std::string_view::npos;
}

fs::path raw_capture_of(fs::path wav) {
    return wav.replace_extension("raw");
}

bool something_at(const fs::path& path) {
    std::error_code ec;
    return fs::exists(path, ec);
}

// history.json -> history.json.unreadable-{ms}; a later number while that name is taken.
fs::path unreadable_name(const HistoryStore& store) {
    const fs::path& history_path = store.history_path();
    for (std::uint64_t ms = store.system().now_ms();; ++ms) {
        fs::path aside = history_path;
        aside.replace_extension(format("json.unreadable-{}", ms));
        std::error_code ec;
        if (fs::symlink_status(aside, ec).type() == fs::file_type::not_found) return aside;
    }
}

// What became of a file that cannot be understood.
enum class Aside : std::uint8_t {
    moved,
    // Another writer replaced it since it was read: nothing was moved.
    replaced,
};

// Moves the file whose text failed to parse aside and logs it; the move's error when it
// could not be moved. Only that very file moves: one that another writer put in its place
// since it was read stays where it is.
qv::base::Result<Aside> set_aside(const HistoryStore& store, std::string_view text, const std::string& cause) {
    const fs::path& path = store.history_path();
    fs::path aside = unreadable_name(store);
    qv::base::Result<bool> moved = store.system().move_aside(path, aside, text);
    if (!moved) {
        QV_LOG_ERROR(history_log_target, "{} cannot be read ({}) and could not be moved aside ({})",
                     path_text(path), cause, moved.error().message);
        return fail(std::move(moved.error()));
    }
    if (!*moved) return Aside::replaced;
    QV_LOG_ERROR(history_log_target, "{} cannot be read ({}); it was kept as {}", path_text(path), cause,
                 path_text(aside));
    return Aside::moved;
}

bool is_blank(std::string_view text) {
    return text.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

// The stored entries: none for a missing or blank file, and none for a file that cannot
// be parsed, which is moved aside. A file that a writer replaced while it was being moved
// aside is read afresh, a few times at most. Fails when the file cannot be read, or
// cannot be parsed and cannot be moved aside.
qv::base::Result<std::vector<Entry>> read_entries(const HistoryStore& store) {
    constexpr int read_tries = 3;
    HistorySystem& system = store.system();
    for (int read = 1;; ++read) {
        auto text = qv::os::read_with_retry([&] { return system.read(store.history_path()); },
                                            system.read_retry());
        if (!text) return fail(std::move(text.error()));
        if (!*text) return std::vector<Entry>();
        auto entries = parse_history(**text);
        if (entries) return std::move(*entries);
        if (is_blank(**text)) return std::vector<Entry>();
        auto aside = set_aside(store, **text, entries.error().message);
        if (!aside) return fail(std::move(aside.error()));
        if (*aside == Aside::moved) return std::vector<Entry>();
        if (read == read_tries) return fail("it changed each time it was read");
    }
}

std::size_t clamp_keep(std::uint32_t keep_audio_count) {
    return std::clamp<std::size_t>(keep_audio_count, 10, max_history_entries);
}

void fill_has_audio(const HistoryStore& store, Entry& entry) {
    entry.has_audio = audio_on_disk(store, entry.audio);
}

}  // namespace

struct HistoryStore::Shared {
    fs::path history_path;
    fs::path audio_dir;
    std::shared_ptr<HistorySystem> files;
    std::shared_ptr<PathState> path_state;
    std::mutex listener_mutex;
    std::function<void()> listener;
};

const fs::path& HistoryStore::history_path() const {
    return shared_->history_path;
}
const fs::path& HistoryStore::audio_dir() const {
    return shared_->audio_dir;
}
std::mutex& HistoryStore::lock() const {
    return shared_->path_state->lock;
}
HistorySystem& HistoryStore::system() const {
    return *shared_->files;
}

HistoryStore open_history(const config::Dirs& dirs) {
    return open_history_at(config::history_path(dirs), config::audio_dir(dirs));
}

HistoryStore open_history_at(fs::path history_path, fs::path audio_dir,
                             std::shared_ptr<HistorySystem> files) {
    auto shared = std::make_shared<HistoryStore::Shared>();
    shared->path_state = path_state_for(history_path);
    shared->history_path = std::move(history_path);
    shared->audio_dir = std::move(audio_dir);
    shared->files = std::move(files);
    return HistoryStore(std::move(shared));
}

std::uint64_t now_ms() {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

namespace {

// The id of an entry added at `ms`: its decimal text, with an "x" added while an entry of
// the list, or one added in this process, has it. Without a list (the file cannot be read),
// the ids of the list last read stand for it.
std::string free_id(const HistoryStore& store, const std::vector<Entry>* entries, std::uint64_t ms) {
    std::string id = std::to_string(ms);
    auto taken = [&](const std::string& candidate) {
        if (added_in_this_process(store, candidate)) return true;
        if (!entries) return store.shared().path_state->read_ids.contains(candidate);
        return std::any_of(entries->begin(), entries->end(), [&](const Entry& e) { return e.id == candidate; });
    };
    while (taken(id))
        id += 'x';
    return id;
}

}  // namespace

NewEntry add_entry(const HistoryStore& store, std::uint32_t keep_audio_count) {
    const std::uint64_t ms = store.system().now_ms();
    const std::size_t keep = clamp_keep(keep_audio_count);
    std::lock_guard guard(store.lock());
    // Chosen against the list when the change is made at once; when it is kept, before it
    // is made, since the recording needs its name now.
    auto id = std::make_shared<std::string>();
    OpStatus saved = change_history(store, [id, ms, keep](const HistoryStore& s, std::vector<Entry>& entries) {
        if (id->empty()) *id = free_id(s, &entries, ms);
        Entry entry;
        entry.id = *id;
        entry.at_ms = ms;
        entry.status = Status::recording;
        entry.audio = format("{}.wav", *id);
        entries.push_back(std::move(entry));
        prune_history(s, entries, keep);
        return qv::base::Result<bool>(true);
    });
    if (id->empty()) *id = free_id(store, nullptr, ms);
    {
        PathState& state = *store.shared().path_state;
        std::lock_guard added(state.added_mutex);
        state.added_ids.insert(*id);
    }
    if (!saved) {
        QV_LOG_WARN(history_log_target, "cannot write {}: {}", path_text(store.history_path()),
                    saved.error().message);
    }
    std::error_code ec;
    fs::create_directories(store.audio_dir(), ec);
    return NewEntry{*id, store.audio_dir() / format("{}.wav", *id), std::move(saved)};
}

void drop_oldest_entries(const HistoryStore& store, std::vector<Entry>& entries) {
    if (entries.size() <= max_history_entries) return;
    const std::size_t drop = entries.size() - max_history_entries;
    for (std::size_t i = 0; i < drop; ++i) {
        if (entries[i].audio) remove_entry_audio(store, *entries[i].audio);
    }
    entries.erase(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(drop));
}

void prune_history(const HistoryStore& store, std::vector<Entry>& entries, std::size_t keep) {
    drop_oldest_entries(store, entries);
    for (std::size_t i = 0; i < entries.size(); ++i) {
        Entry& e = entries[i];
        const std::size_t from_here = entries.size() - i;
        if (from_here <= keep) break;
        if (e.status == Status::done && !e.text.empty() && e.audio) {
            remove_entry_audio(store, *e.audio);
            e.audio.reset();
        }
    }
}

std::optional<fs::path> entry_audio_file(const HistoryStore& store, std::string_view audio) {
    fs::path path = base::path_from_utf8(audio);
    if (path.is_absolute()) return path;
    if (!is_bare_name(audio)) return std::nullopt;
    return store.audio_dir() / path;
}

void remove_entry_audio(const HistoryStore& store, std::string_view audio) {
    // Only a bare name is the store's own: an absolute path belongs to whoever made it,
    // and anything else could lead out of the audio folder.
    if (!is_bare_name(audio)) return;
    fs::path wav = store.audio_dir() / base::path_from_utf8(audio);
    std::error_code ec;
    fs::remove(raw_capture_of(wav), ec);
    fs::remove(wav, ec);
}

bool audio_on_disk(const HistoryStore& store, const std::optional<std::string>& audio) {
    if (!audio) return false;
    std::optional<fs::path> wav = entry_audio_file(store, *audio);
    if (!wav) return false;
    return something_at(*wav) || something_at(raw_capture_of(*wav));
}

bool entry_audio_exists(const HistoryStore& store, std::string_view audio) {
    if (!is_bare_name(audio)) return false;
    return recording_on_disk(store.audio_dir() / base::path_from_utf8(audio));
}

std::optional<Entry> find_entry(const HistoryStore& store, std::string_view id) {
    std::vector<Entry> entries = load_history(store);
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
    if (it == entries.end()) return std::nullopt;
    fill_has_audio(store, *it);
    return std::move(*it);
}

std::vector<Entry> list_entries(const HistoryStore& store) {
    std::vector<Entry> entries = load_history(store);
    for (Entry& e : entries)
        fill_has_audio(store, e);
    std::reverse(entries.begin(), entries.end());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return a.at_ms > b.at_ms; });
    return entries;
}

OpStatus delete_entry(const HistoryStore& store, std::string_view id) {
    std::lock_guard guard(store.lock());
    return change_history(store, [id = std::string(id)](const HistoryStore& s, std::vector<Entry>& entries) {
        auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.id == id; });
        if (it != entries.end()) {
            if (it->audio) remove_entry_audio(s, *it->audio);
            entries.erase(it);
        }
        return qv::base::Result<bool>(true);
    });
}

std::vector<Entry> load_history(const HistoryStore& store) {
    return read_entries(store).value_or(std::vector<Entry>());
}

namespace {

// Replaces the file with the list and tells the listener.
OpStatus write_entries(const HistoryStore& store, const std::vector<Entry>& entries) {
    const fs::path& path = store.history_path();
    (void)os::remove_leftover_temporaries(path);
    auto replaced = store.system().replace(path, render_history(entries));
    if (!replaced) {
        const char* what =
            replaced.error().step == os::ReplaceStep::commit ? "commit history" : "write history";
        return fail(std::move(replaced.error().error).context(what));
    }
    std::lock_guard guard(store.shared().listener_mutex);
    if (store.shared().listener) store.shared().listener();
    return {};
}

OpStatus make_folder(const HistoryStore& store) {
    std::error_code ec;
    fs::create_directories(store.history_path().parent_path(), ec);
    if (ec) return fail(os::os_error(ec));
    return {};
}

}  // namespace

OpStatus save_history(const HistoryStore& store, const std::vector<Entry>& entries) {
    if (OpStatus made = make_folder(store); !made) return made;
    // A history that is there but could not be read, or could not be moved aside, is
    // the user's dictations: it is never replaced.
    if (auto current = read_entries(store); !current) {
        return fail(format("{} cannot be read, so it is not overwritten: {}", path_text(store.history_path()),
                           current.error().message));
    }
    return write_entries(store, entries);
}

OpStatus change_history(const HistoryStore& store, HistoryChange change) {
    PathState& state = *store.shared().path_state;
    auto read = read_entries(store);
    if (!read) {
        // What the file holds is not known: writing a list would put this change in place
        // of the user's dictations. It waits for a read that works.
        state.kept.push_back(std::move(change));
        return fail(format("{} cannot be read, so it is not overwritten; the change is kept until it can be read: {}",
                           path_text(store.history_path()), read.error().message));
    }
    std::vector<Entry> entries = std::move(*read);
    state.read_ids.clear();
    for (const Entry& e : entries)
        state.read_ids.insert(e.id);
    bool write = !state.kept.empty();
    for (const HistoryChange& kept : state.kept) {
        if (auto made = kept(store, entries); !made) {
            QV_LOG_WARN(history_log_target, "a change kept for {} cannot be made: {}",
                        path_text(store.history_path()), made.error().message);
        }
    }
    auto made = change(store, entries);
    if (made && *made) write = true;
    if (write) {
        if (OpStatus folder = make_folder(store); !folder) return folder;
        if (OpStatus written = write_entries(store, entries); !written) return written;
        state.kept.clear();
    }
    if (!made) return fail(std::move(made.error()));
    return {};
}

void set_history_listener(const HistoryStore& store, std::function<void()> listener) {
    std::function<void()> old;
    std::lock_guard guard(store.shared().listener_mutex);
    old = std::exchange(store.shared().listener, std::move(listener));
}

bool added_in_this_process(const HistoryStore& store, std::string_view id) {
    PathState& state = *store.shared().path_state;
    std::lock_guard guard(state.added_mutex);
    return state.added_ids.contains(id);
}

}  // namespace qv::dictation
