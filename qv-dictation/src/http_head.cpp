// The reading of a request head: its lines, each judged as it comes, and the verdict on
// them; and the test of whether the bytes that came make a head to give a verdict on.

#include "http_head.h"

#include "qv-base/format.h"
#include "qv-base/seconds_text.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace qv::dictation {

namespace {

HeadRefusal bad_request(std::string_view why) {
    return {400, "bad request: " + std::string(why)};
}

// The lines of a request head, each up to its line feed and at most http_line_limit bytes.
class HeadLines {
  public:
    enum class Got : std::uint8_t {
        line,        // a line, ended by its line feed
        last_line,   // the bytes the stream ended with, without a line feed
        unfinished,  // the line has not come whole yet, and more may come
        too_long,    // http_line_limit bytes without a line feed
        failed,      // the bytes ended in the middle of a line by the read error
    };

    // `ended`: the bytes are all there will be; `error`: the read error that ended them.
    HeadLines(std::string_view bytes, bool ended, std::optional<base::Error> error)
        : rest_(bytes), ended_(ended), error_(std::move(error)) {}

    // The bytes not taken as lines yet.
    std::string_view rest() const { return rest_; }
    const std::optional<base::Error>& error() const { return error_; }

    // The next line into `line`, without its line feed and a carriage return before it.
    Got next(std::string_view& line) {
        std::string_view ready = rest_.substr(0, http_line_limit);
        std::size_t feed = ready.find('\n');
        Got got = Got::line;
        if (feed == std::string_view::npos) {
            if (ready.size() == http_line_limit) return Got::too_long;
            if (!ended_) return Got::unfinished;
            if (error_) return Got::failed;
            got = Got::last_line;
            feed = rest_.size();
        }
        line = rest_.substr(0, feed);
        rest_.remove_prefix(std::min(rest_.size(), feed + 1));
        if (line.ends_with('\r')) line.remove_suffix(1);
        return got;
    }

  private:
    std::string_view rest_;
    bool ended_;
    std::optional<base::Error> error_;
};

// What is wrong with the text of one line (its line end taken off), if anything. Only the
// sender's own line ends are lines: a carriage return anywhere else, or another control
// character (the tab aside), would have other readers split or join the line where this
// reader does not.
std::optional<HeadRefusal> line_fault(std::string_view line) {
    if (base::first_invalid_utf8(line) != line.size()) return bad_request("the request is not UTF-8");
    for (char c : line) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\r') return bad_request("a carriage return inside a line");
        if ((byte < 0x20 && byte != '\t') || byte == 0x7f)
            return bad_request("a control character in the head");
    }
    return std::nullopt;
}

// The words of a text between runs of white space.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    std::size_t word_start = std::string_view::npos;
    while (i < text.size()) {
        char32_t c = 0;
        std::size_t length = base::decode_utf8(text.substr(i), c);
        if (length == 0) length = 1;  // cannot happen: the line is UTF-8
        bool blank = base::is_white_space(c);
        if (blank && word_start != std::string_view::npos) {
            words.push_back(text.substr(word_start, i - word_start));
            word_start = std::string_view::npos;
        } else if (!blank && word_start == std::string_view::npos) {
            word_start = i;
        }
        i += length;
    }
    if (word_start != std::string_view::npos) words.push_back(text.substr(word_start));
    return words;
}

HeadRefusal too_many_headers() {
    return {431, base::format("bad request: more than {} header lines", http_header_limit)};
}

// Whether the bytes can only begin a header line past the last one allowed: anything but
// the blank line's line end.
bool begins_a_header_line(std::string_view rest) {
    if (rest.empty()) return false;
    if (rest[0] == '\n') return false;
    if (rest[0] != '\r') return true;
    return rest.size() > 1 && rest[1] != '\n';
}

// The request, or the refusal of its head; none while the head is unfinished. Nothing is
// served from a head that was not read whole: the request line, every header line and the
// blank line (or the end of the stream after a line end).
std::optional<std::variant<MirrorRequest, HeadRefusal>> read_request(HeadLines& lines,
                                                                     HeadTail* tail = nullptr) {
    std::string_view line;
    switch (lines.next(line)) {
        case HeadLines::Got::unfinished:
            return std::nullopt;
        case HeadLines::Got::too_long:
            return HeadRefusal{
                414, base::format("bad request: the request line is longer than {} bytes", http_line_limit)};
        case HeadLines::Got::failed:
            return bad_request(lines.error()->message);
        case HeadLines::Got::line:
        case HeadLines::Got::last_line:
            break;
    }
    if (std::optional<HeadRefusal> fault = line_fault(line)) return *fault;
    std::vector<std::string_view> words = words_of(line);
    if (words.empty()) return bad_request("empty request");
    if (words.size() == 1) return bad_request("no path");
    MirrorRequest request;
    request.method = std::string(words[0]);
    request.path = std::string(words[1].substr(0, words[1].find('?')));
    // No body is read, whatever the method or Content-Length say.
    for (std::size_t count = 0;; ++count) {
        // Past the last header line allowed, a line is refused as soon as it begins.
        if (count == http_header_limit && begins_a_header_line(lines.rest())) return too_many_headers();
        HeadLines::Got got = lines.next(line);
        switch (got) {
            case HeadLines::Got::unfinished:
                return std::nullopt;
            case HeadLines::Got::too_long:
                if (count == http_header_limit) return too_many_headers();
                return HeadRefusal{
                    431, base::format("bad request: a header line is longer than {} bytes", http_line_limit)};
            case HeadLines::Got::failed:
                return bad_request(lines.error()->message);
            case HeadLines::Got::line:
            case HeadLines::Got::last_line:
                break;
        }
        // The stream ended inside a header line: what the whole line says is not known (a
        // name cut short is no header line to skip, and "Orig" is no Origin).
        if (got == HeadLines::Got::last_line && !line.empty())
            return bad_request("the head ends in the middle of a line");
        if (line.empty()) {
            if (tail != nullptr) tail->blank_line = got == HeadLines::Got::line;
            break;
        }
        if (count == http_header_limit) return too_many_headers();
        if (std::optional<HeadRefusal> fault = line_fault(line)) return *fault;
        // A line that continues the one before it (an old folding of long values), or a
        // line of white space that some take for the blank line.
        if (line.front() == ' ' || line.front() == '\t')
            return bad_request("a header line begins with white space");
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string name = base::ascii_lowercase(base::trim_white_space(line.substr(0, colon)));
        std::string value(base::trim_white_space(line.substr(colon + 1)));
        if (tail != nullptr && ((name == "content-length" && value != "0") || name == "transfer-encoding"))
            tail->body_announced = true;
        if (name == "host") {
            // Two names for one host: no reader may pick another one than this one does.
            if (request.host) return bad_request("more than one Host header");
            request.host = std::move(value);
        }
        if (name == "origin") request.origin = std::move(value);
    }
    return request;
}

}  // namespace

bool is_whole_http_head(std::string_view bytes, std::size_t fresh) {
    fresh = std::min(fresh, bytes.size());
    // While no line ends, only the line being read grows. When its first two bytes were
    // there before (a line past the last header line allowed is refused on them) and it
    // is still shorter than http_line_limit, the head is as unfinished as it was: a head sent a
    // byte at a time is not looked through again at every byte.
    if (fresh < bytes.size() && bytes.size() - fresh >= 2 &&
        bytes.substr(bytes.size() - fresh - 2).find('\n') == std::string_view::npos &&
        (bytes.size() < http_line_limit ||
         bytes.substr(bytes.size() - http_line_limit).find('\n') != std::string_view::npos))
        return false;
    // Only the lines' ends and lengths are looked at here; what the lines hold is judged
    // once, when the head is served.
    std::string_view rest = bytes;
    for (std::size_t line = 0;; ++line) {
        if (line == http_header_limit + 1 && begins_a_header_line(rest)) return true;
        const std::size_t feed = rest.substr(0, http_line_limit).find('\n');
        if (feed == std::string_view::npos) return rest.size() >= http_line_limit;
        if (line > 0 && (feed == 0 || (feed == 1 && rest[0] == '\r'))) return true;
        rest.remove_prefix(feed + 1);
    }
}

std::variant<MirrorRequest, HeadRefusal> read_http_head(std::string_view head, os::HeadEnd end,
                                                        const base::Error& error,
                                                        std::chrono::nanoseconds deadline, HeadTail* tail) {
    // The bytes end as the reading did: more may come after a head found whole. A head
    // that did not come in time is refused as such, whatever the system calls a read that
    // waited too long.
    std::optional<base::Error> broken;
    if (end == os::HeadEnd::failed) broken = error;
    if (end == os::HeadEnd::deadline) {
        broken = base::Error(base::format(
            "the head did not come whole within {}",
            base::seconds_text(std::chrono::duration_cast<std::chrono::milliseconds>(deadline).count())));
    }
    HeadLines lines(head, end != os::HeadEnd::whole, std::move(broken));
    // A head cut at the reader's limit without a verdict cannot be: the limit holds the
    // longest head within the line limits. Were it so, it would be refused all the same.
    std::variant<MirrorRequest, HeadRefusal> verdict =
        read_request(lines, tail)
            .value_or(HeadRefusal{
                431, base::format("bad request: the head is longer than {} bytes", http_head_limit)});
    if (tail != nullptr && std::holds_alternative<MirrorRequest>(verdict))
        tail->bytes_after = !lines.rest().empty();
    return verdict;
}

}  // namespace qv::dictation
