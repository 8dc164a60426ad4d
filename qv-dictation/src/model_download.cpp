// Model downloads through curl, resumed into a ".part" file beside the model with a time limit
// by size. A partial file the server will not continue is deleted; a finished one is checked
// by size and SHA-256 before it is renamed. The registry marks a download begun in one step,
// so two presses never start two.

#include "qv-dictation/model_download.h"

#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-base/path_text.h"
#include "qv-base/sha256.h"
#include "qv-base/utf.h"
#include "qv-os/error.h"
#include "qv-os/file.h"
#include "qv-os/process.h"
#include "qv-os/thread.h"

#include <algorithm>
#include <system_error>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::format;
using qv::base::path_text;
using qv::base::Result;

namespace qv::dictation {

namespace {

constexpr std::string_view model_download_log_target = "qv_dictation::pipeline";
// Files are hashed in pieces of 1 MiB, so memory use does not grow with the size of the model.
constexpr std::size_t hash_chunk = 1 << 20;
constexpr std::size_t error_lines_kept = 6;
// curl: the server refused the range ("HTTP 416"), or cannot resume at all.
constexpr int curl_http_error = 22;
constexpr int curl_cannot_resume = 33;

// The last lines of curl's error output that say something, one per line.
std::string error_tail(std::string_view output) {
    const std::string text = base::utf16_to_utf8_lossy(base::utf8_to_utf16_lossy(output));
    std::vector<std::string> lines;
    std::size_t start = 0;
    // The bound is <= so that a last line without a line feed is still taken. For "a\nb" the
    // starts are 0 and 2, then 4, which ends the loop. Text that ends in a line feed gives one
    // more, empty line, dropped below as blank.
    while (start <= text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t\r\v\f") != std::string::npos) lines.push_back(std::move(line));
        start = end + 1;
    }
    std::string joined;
    const std::size_t first = lines.size() > error_lines_kept ? lines.size() - error_lines_kept : 0;
    for (std::size_t i = first; i < lines.size(); ++i) {
        if (i > first) joined += '\n';
        joined += lines[i];
    }
    return joined;
}

// The last extension is replaced, not added to: "model.bin" gives "model.part" in the same folder.
// The path is taken by value because replace_extension changes it in place.
fs::path partial_of(fs::path destination) {
    return destination.replace_extension("part");
}

}  // namespace

// The test and the mark happen under one lock, so of two callers with the same id only one gets
// true. A mark also replaces the error of an earlier attempt. Whoever gets true must call finish
// for that id, or it stays in progress.
bool DownloadRegistry::begin(std::string_view id) {
    auto states = states_.lock();
    auto it = states->find(id);
    // A poisoned lock makes is_downloading answer false, and the same holds here: a mark left in
    // that state does not refuse a new start.
    if (it != states->end() && it->second.in_progress && !states.poisoned()) return false;
    (*states)[std::string(id)] = State{true, {}};
    return true;
}

// Success erases the entry, so no entry means neither running nor failed. A failure stays, no
// longer in progress, with its message for last_error, and begin accepts the id again.
void DownloadRegistry::finish(std::string_view id, const Result<std::string>& outcome) {
    auto states = states_.lock();
    if (outcome) {
        if (auto it = states->find(id); it != states->end()) states->erase(it);
    } else {
        (*states)[std::string(id)] = State{false, outcome.error().message};
    }
}

bool DownloadRegistry::is_downloading(std::string_view id) {
    auto states = states_.lock();
    if (states.poisoned()) return false;
    auto it = states->find(id);
    return it != states->end() && it->second.in_progress;
}

// Gives a message only for a finished, failed attempt: an unknown id, a running download and a
// successful one all give nullopt.
std::optional<std::string> DownloadRegistry::last_error(std::string_view id) {
    auto states = states_.lock();
    if (states.poisoned()) return std::nullopt;
    auto it = states->find(id);
    if (it == states->end() || it->second.in_progress) return std::nullopt;
    return it->second.error;
}

DownloadRegistry& download_registry() {
    // Download threads hold a reference to the registry and may call finish while the program is
    // ending; an object that is never destroyed stays valid for them.
    static DownloadRegistry* registry = new DownloadRegistry();  // never dropped
    return *registry;
}

bool is_downloading(std::string_view id) {
    return download_registry().is_downloading(id);
}

std::optional<std::string> last_download_error(std::string_view id) {
    return download_registry().last_error(id);
}

std::string download_address(const CatalogModel& model) {
    return format("https://{}/{}/resolve/{}/{}", model_host, model.repo, model.revision, model.repo_file);
}

// Seconds for curl's --max-time: the time the file takes at 50,000 bytes a second, but at least
// 1200. The floor holds up to 60 MB; a file of 1,500,000,000 bytes gets 30,000 s.
std::uint64_t curl_time_limit(std::uint64_t size_bytes) {
    return std::max<std::uint64_t>(1200, size_bytes / 50'000);
}

// run_curl_download relies on some of these. -f turns an HTTP error into exit code 22 instead of
// saving the error page as the model, -sS drops the progress meter but keeps the error text, and
// "-C -" resumes from the present length of the output file.
std::vector<std::string> curl_arguments(std::uint64_t time_limit, const fs::path& partial,
                                        std::string_view address) {
    return {"--ssl-revoke-best-effort",
            "-fsSL",
            "--retry",
            "3",
            "--retry-delay",
            "2",
            "-C",
            "-",
            "--max-time",
            std::to_string(time_limit),
            "-o",
            path_text(partial),
            std::string(address)};
}

// The installed check comes first, so a model that is present counts as a success even when the
// catalog does not list it.
Result<std::string> download_model(const ModelLocations& locations, std::string_view id) {
    if (is_model_installed(locations, id)) return format("model '{}' already present", id);
    const CatalogModel* row = find_catalog_model(id);
    if (!row) return fail(format("'{}' is not in the catalog, so there is nowhere to download it from", id));
    base::Status done = run_curl_download(download_address(*row), model_file_name(locations, id),
                                          row->size_bytes, row->sha256);
    if (!done) return fail(std::move(done.error()));
    return format("model '{}' downloaded", id);
}

// The partial file is shared by every attempt at the same destination, so two calls for one
// destination must not run together; start_model_download sees to that through the registry.
base::Status run_curl_download(std::string_view address, const fs::path& destination,
                               std::uint64_t size_bytes, std::string_view sha256) {
    const fs::path folder = destination.parent_path();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(format("{}: {}", path_text(folder), os::os_error(ec).message));

    const fs::path partial = partial_of(destination);
    std::uintmax_t have = fs::file_size(partial, ec);
    // A partial of full length skips curl, since a resume would ask for a range past the end. One
    // that is too long goes the same way: the size check refuses it and deletes it. When there is
    // no partial file, `ec` is set and curl starts from the first byte.
    if (!ec && have >= size_bytes) return verify_and_install(partial, destination, size_bytes, sha256);

    os::Command command;
    command.program = "curl";
    command.args = curl_arguments(curl_time_limit(size_bytes), partial, address);
    command.std_in = os::Stdio::null();
    command.std_out = os::Stdio::pipe();
    command.std_err = os::Stdio::pipe();
    command.no_window = true;
    // curl ends with the program.
    command.kill_on_close = true;
    Result<os::Child> child = os::spawn(command);
    if (!child) return fail(format("curl: {}. Is curl installed?", child.error().message));

    std::optional<os::PipeReader> out = child->take_stdout();
    std::optional<os::PipeReader> err = child->take_stderr();
    // Both pipes must be read at the same time: if curl filled one while only the other was being
    // read, each side would wait for the other. Standard output is read and thrown away here,
    // error output on the calling thread.
    std::thread drain([&out] {
        if (out) (void)out->read_to_end();
    });
    Result<std::string> errors = err ? err->read_to_end() : Result<std::string>(std::string());
    // The thread uses `out` by reference, so it has to be joined before this function returns.
    drain.join();
    Result<os::ExitStatus> status = child->wait();
    if (status && status->success()) return verify_and_install(partial, destination, size_bytes, sha256);

    const std::string output = errors ? *errors : std::string();
    // A partial file that the server will not continue would fail every later attempt in
    // the same way: it goes, so that the next attempt starts afresh.
    if (status && (status->code == curl_cannot_resume ||
                   (status->code == curl_http_error && output.find("416") != std::string::npos))) {
        // After other failures, such as a lost connection or the time limit, the partial file
        // stays and the next attempt resumes it.
        fs::remove(partial, ec);
    }
    return fail(format("downloading {} failed: {}", address, error_tail(output)));
}

// The checks run from cheap to costly, and the first that fails gives the reason: the hash, which
// reads the whole file, is only computed once the size is right. The digest is compared as text,
// so `sha256` must be written the way base::to_hex writes it.
base::Status verify_and_install(const fs::path& partial, const fs::path& destination,
                                std::uint64_t size_bytes, std::string_view sha256) {
    std::string reason;
    std::error_code ec;
    std::uintmax_t size = fs::file_size(partial, ec);
    if (ec) {
        reason = format("stat downloaded file: {}", os::os_error(ec).message);
    } else if (size != size_bytes) {
        reason = format("size: got {} bytes, expected {}", static_cast<std::uint64_t>(size), size_bytes);
    } else if (Result<std::string> digest = hash_file_sha256(partial); !digest) {
        reason = digest.error().message;
    } else if (*digest != sha256) {
        reason = format("sha256 mismatch: got {}, expected {}", *digest, sha256);
    }
    if (!reason.empty()) {
        // Wrong bytes cannot be mended by resuming after them, so the file goes and the next
        // attempt starts at zero. The result of the removal is ignored; the reason already found
        // is what gets reported.
        fs::remove(partial, ec);
        return fail(format("downloaded file failed verification ({})", reason));
    }
    // The final name appears only after verification. If the rename fails, the full partial file
    // stays, and the next run_curl_download comes straight back to this check without starting
    // curl.
    fs::rename(partial, destination, ec);
    if (ec) return fail(format("finalising the model: {}", os::os_error(ec).message));
    return {};
}

Result<std::string> hash_file_sha256(const fs::path& path) {
    Result<os::File> file = os::File::open_read(path);
    if (!file) return fail(std::move(file.error()).context("open for hashing"));
    base::Sha256 hash;
    std::vector<char> buffer(hash_chunk);
    for (;;) {
        Result<std::size_t> n = file->read(buffer.data(), buffer.size());
        if (!n) return fail(std::move(n.error()).context("read for hashing"));
        // A read of zero bytes is the end of the file. Shorter reads are normal, which is why only
        // the first *n bytes of the buffer are hashed.
        if (*n == 0) break;
        hash.update(std::string_view(buffer.data(), *n));
    }
    base::Sha256Digest digest = hash.finish();
    return base::to_hex(digest);
}

// nullopt has two meanings: a download of this id is already running, or the thread could not
// start, in which case last_error has the message. A returned thread must be joined or detached by
// the caller, as a std::thread destroyed while joinable ends the program.
std::optional<std::thread> start_model_download(const ModelLocations& locations, std::string id,
                                                DownloadRegistry& registry, const ThreadSpawner& spawn) {
    // One check-and-mark, so that two presses never start two downloads.
    if (!registry.begin(id)) return std::nullopt;
    // `locations` and `id` are copied, since the thread may outlive this call and `id` is needed
    // again below. The registry is held by reference and must outlive the thread.
    std::function<void()> body = [locations, id, &registry] {
        Result<std::string> done = download_model(locations, id);
        if (!done) QV_LOG_WARN(model_download_log_target, "model download failed: {}", done.error().message);
        registry.finish(id, done);
    };
    Result<std::thread> thread = spawn ? spawn("model-download", std::move(body))
                                       : os::start_thread("model-download", std::move(body));
    if (!thread) {
        // The body never ran, so its finish will not come; without this one the id would stay in
        // progress and begin would refuse it from then on.
        registry.finish(id, fail(format("cannot start the download: {}", thread.error().message)));
        return std::nullopt;
    }
    return std::move(*thread);
}

}  // namespace qv::dictation
