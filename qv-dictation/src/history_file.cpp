// The history file's text and the store's file layer.
#include "qv-base/format.h"
#include "qv-base/json_record.h"
#include "qv-base/utf.h"
#include "qv-dictation/history.h"
#include "qv-os/files.h"

namespace fs = std::filesystem;
namespace json = qv::base::json;
using qv::base::fail;
using qv::base::Result;

namespace qv::dictation {

// The names are positional: status_name takes the one at the status's numeric value, and the same
// words are stored in the file. The third name, "done", therefore belongs to value 2; a new status
// needs its name at the matching place.
constexpr auto json_enum(Status) {
    return json::string_enum("recording", "transcribing", "done", "failed", "interrupted");
}

namespace {

// The record form of an entry, kept out of the header so that its users need not
// compile the record templates.
struct StoredEntry : Entry {
    // These keys are the file's format, so renaming one cuts off entries already saved under it.
    // An entry must have id, atMs and status; a defaulted key may be missing, and an empty
    // optional is left out when written.
    static constexpr auto json_record =
        json::record("Entry", json::required("id", &Entry::id), json::required("atMs", &Entry::at_ms),
                     json::required("status", &Entry::status), json::defaulted("seconds", &Entry::seconds),
                     json::defaulted("text", &Entry::text),
                     json::optional("textNormalized", &Entry::text_normalized).omit_if_absent(),
                     json::optional("error", &Entry::error).omit_if_absent(),
                     json::optional("delivered", &Entry::delivered).omit_if_absent(),
                     json::optional("audio", &Entry::audio).omit_if_absent(),
                     json::defaulted("hasAudio", &Entry::has_audio),
                     json::optional("note", &Entry::note).omit_if_absent(),
                     json::optional("model", &Entry::model).omit_if_absent(),
                     json::optional("device", &Entry::device).omit_if_absent(),
                     json::optional("target", &Entry::target).omit_if_absent())
            .objects_only();
};

class SystemHistorySystem final : public HistorySystem {
  public:
    // A file that does not exist gives an empty optional, which keeps it apart from a failed read.
    Result<std::optional<std::string>> read(const fs::path& path) override {
        return qv::os::read_file_if_exists(path);
    }
    // `read` is the text the caller got from `from` earlier; the move depends on the file still
    // holding it.
    Result<bool> move_aside(const fs::path& from, const fs::path& to, std::string_view read) override {
        return qv::os::move_aside_if_unchanged(from, to, read);
    }
    std::expected<void, qv::os::ReplaceFailure> replace(const fs::path& path,
                                                        std::string_view contents) override {
        return qv::os::replace_file_by_step(path, contents);
    }
};

}  // namespace

std::string_view status_name(Status status) {
    return json_enum(status).names[static_cast<std::size_t>(status)];
}

std::string render_history(const std::vector<Entry>& entries) {
    std::vector<StoredEntry> stored;
    stored.reserve(entries.size());
    for (const Entry& e : entries)
        stored.push_back(StoredEntry{e});
    // Only a float can fail to render, and an entry has none.
    Result<std::string> text = json::encode(stored, {.pretty = true});
    return text ? std::move(*text) : std::string("[]");
}

// Uses the same record as render_history, so both give an entry the same keys. Starting from an
// array makes an empty list [] and not null.
json::Value entries_json(const std::vector<Entry>& entries) {
    json::Value out = json::Value::array();
    for (const Entry& e : entries)
        out.push_back(json::to_value(StoredEntry{e}));
    return out;
}

Result<std::vector<Entry>> parse_history(std::string_view text) {
    // The check returns the offset of the first bad byte, or the text's size when there is none. A
    // bad byte at offset 4 of 10 is reported as byte 4.
    if (std::size_t bad = qv::base::first_invalid_utf8(text); bad != text.size()) {
        return fail(qv::base::format("the text is not UTF-8 (byte {})", bad));
    }
    // One entry that cannot be decoded fails the whole text; no partial list is returned.
    Result<std::vector<StoredEntry>> stored = json::decode<std::vector<StoredEntry>>(text);
    if (!stored) return fail(std::move(stored.error()));
    std::vector<Entry> entries;
    entries.reserve(stored->size());
    // StoredEntry adds no data of its own, so moving out just its Entry part loses nothing.
    for (StoredEntry& e : *stored)
        entries.push_back(std::move(static_cast<Entry&>(e)));
    return entries;
}

// The qualified name is needed: a plain now_ms() here would find this member and call itself
// without end.
std::uint64_t HistorySystem::now_ms() {
    return qv::dictation::now_ms();
}

qv::os::ReadRetry HistorySystem::read_retry() {
    return {};
}

// Callers share one instance, made on the first call; the language makes that first call safe
// across threads.
std::shared_ptr<HistorySystem> system_history() {
    static const std::shared_ptr<HistorySystem> files = std::make_shared<SystemHistorySystem>();
    return files;
}

}  // namespace qv::dictation
