// One entry exported as new files under the first free "tolvane-<local time>" name (the
// recording, its transcript, and the cleaned one when it differs), Explorer opened on a
// recording, the import of entries with new ids, and the marking at start of entries an
// earlier run left unfinished, rebuilding their recordings from the raw capture when it can.

#include "qv-dictation/history_export.h"

#include "qv-base/format.h"
#include "qv-base/utf.h"
#include "qv-os/error.h"
#include "qv-os/files.h"

#include <algorithm>
#include <array>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::format;
using qv::base::path_text;
using qv::base::Result;
using OpStatus = qv::base::Status;

namespace qv::dictation {

namespace {

bool anything_at(const fs::path& path) {
    std::error_code ec;
    return fs::symlink_status(path, ec).type() != fs::file_type::not_found;
}

// A name is taken when any of the three files of an export has it.
bool name_taken(const fs::path& folder, const std::string& name) {
    for (const char* suffix : {".wav", ".txt", ".cleaned.txt"}) {
        if (anything_at(folder / base::path_from_utf8(name + suffix))) return true;
    }
    return false;
}

}  // namespace

Result<EntryAudio> entry_audio_path(const HistoryStore& store, std::string_view id) {
    std::optional<Entry> entry = find_entry(store, id);
    if (!entry) return fail(format("no such history entry: {}", id));
    if (!entry->audio) return fail("this entry's audio has been cleaned up");
    std::optional<fs::path> path = entry_audio_file(store, *entry->audio);
    if (!path) return fail("the audio for this entry is no longer on disk");
    (void)entry_audio_exists(store, *entry->audio);
    if (!anything_at(*path)) return fail("the audio for this entry is no longer on disk");
    return EntryAudio{std::move(*entry), std::move(*path)};
}

Result<std::string> export_entry(const HistoryStore& store, std::string_view id, const fs::path& folder) {
    Result<EntryAudio> audio = entry_audio_path(store, id);
    if (!audio) return fail(std::move(audio.error()));
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
        return fail(format("{} is not a folder — nothing was exported", path_text(folder)));
    }
    const Entry& entry = audio->entry;
    const std::string base = sanitize_file_name(format("tolvane-{}", format_local_time(entry.at_ms)));
    std::string name;
    for (int i = 0; i < 1000 && name.empty(); ++i) {
        std::string candidate = i == 0 ? base : format("{}-{}", base, i);
        if (!name_taken(folder, candidate)) name = std::move(candidate);
    }
    if (name.empty()) name = format("{}-{}", base, now_ms());

    const fs::path wav = folder / base::path_from_utf8(name + ".wav");
    Result<std::string> recording = os::read_file(audio->path);
    if (!recording) return fail(std::move(recording.error()).context("copy recording"));
    if (OpStatus s = os::create_new_file(wav, *recording); !s)
        return fail(std::move(s.error()).context("copy recording"));
    if (entry.text.empty()) return format("Saved {}", path_text(wav));

    if (OpStatus s = os::create_new_file(folder / base::path_from_utf8(name + ".txt"), entry.text); !s) {
        return fail(std::move(s.error()).context("write transcript"));
    }
    if (!entry.text_normalized || *entry.text_normalized == entry.text)
        return format("Saved {} + .txt", path_text(wav));
    if (OpStatus s =
            os::create_new_file(folder / base::path_from_utf8(name + ".cleaned.txt"), *entry.text_normalized);
        !s) {
        return fail(std::move(s.error()).context("write cleaned transcript"));
    }
    return format("Saved {} + .txt + .cleaned.txt", path_text(wav));
}

OpStatus show_in_explorer(const HistoryStore& store, std::string_view id) {
    return show_in_explorer_with(store, id, explorer_program(),
                                 [](const os::Command& c) { return os::spawn(c); });
}

OpStatus show_in_explorer_with(const HistoryStore& store, std::string_view id,
                               const Result<fs::path>& explorer, const Spawner& spawn) {
    Result<EntryAudio> audio = entry_audio_path(store, id);
    if (!audio) return fail(std::move(audio.error()));
    if (!explorer) return fail(explorer.error().context("could not open Explorer"));
    // Explorer reads its command line by rules of its own: it selects the file of
    // /select,"<path>", with the path alone in quotes (one around the whole argument opens
    // the default folder instead). A Windows path never holds a double quote; a path that
    // does cannot be written in that form and is not handed on. Explorer finds nothing by a
    // path written with forward slashes, so it gets the system's own separators.
    const std::string path = path_text(fs::path(audio->path).make_preferred());
    if (path.find('"') != std::string::npos)
        return fail(format("could not open Explorer: {} holds a double quote", path));
    os::Command command;
    command.program = *explorer;
    command.args = {"/select,\"" + path + "\""};
    command.verbatim_args = true;
    command.std_in = os::Stdio::null();
    command.std_out = os::Stdio::null();
    command.std_err = os::Stdio::null();
    // Explorer is left to run: dropping the child only lets go of it.
    Result<os::Child> child = spawn(command);
    if (!child) return fail(std::move(child.error()).context("could not open Explorer"));
    return {};
}

Result<std::size_t> import_entries(const HistoryStore& store, std::vector<Entry> incoming) {
    std::lock_guard guard(store.lock());
    auto added = std::make_shared<std::size_t>(0);
    OpStatus saved = change_history(
        store, [added, incoming = std::move(incoming)](const HistoryStore& s, std::vector<Entry>& entries) {
            *added = 0;
            for (const Entry& e : incoming) {
                bool known =
                    std::any_of(entries.begin(), entries.end(), [&](const Entry& x) { return x.id == e.id; });
                if (known) continue;
                entries.push_back(e);
                ++*added;
            }
            std::stable_sort(entries.begin(), entries.end(),
                             [](const Entry& a, const Entry& b) { return a.at_ms < b.at_ms; });
            drop_oldest_entries(s, entries);
            return Result<bool>(true);
        });
    if (!saved) return fail(std::move(saved.error()));
    return *added;
}

std::size_t recover_interrupted_entries(const HistoryStore& store) {
    std::lock_guard guard(store.lock());
    auto marked = std::make_shared<std::size_t>(0);
    // A failed write is left alone: the next start finds the same entries. So is a file
    // that cannot be read: the change is kept and made once it can be.
    (void)change_history(store, [marked](const HistoryStore& s, std::vector<Entry>& entries) {
        *marked = 0;
        for (Entry& e : entries) {
            if (e.status != Status::recording && e.status != Status::transcribing) continue;
            // A dictation that this run started (the HTTP mirror may start one before the
            // launch step gets here) is not a crash's leftover.
            if (added_in_this_process(s, e.id)) continue;
            e.status = Status::interrupted;
            bool recovered = e.audio && entry_audio_exists(s, *e.audio);
            e.error = std::string(recovered ? recovered_text : interrupted_text);
            ++*marked;
        }
        return Result<bool>(*marked > 0);
    });
    return *marked;
}

std::string sanitize_file_name(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
                    c == '-' || c == '.' || c == '_';
        if (kept) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        char32_t code_point = 0;
        std::size_t length = base::decode_utf8(text.substr(i), code_point);
        out += '_';
        i += std::max<std::size_t>(length, 1);
    }
    return out;
}

}  // namespace qv::dictation
