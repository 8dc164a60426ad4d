// Request lines read in blocks of 8 KiB: a line over the limit keeps at most one byte more
// (for a "\r") while the rest up to its end is passed over, and a line that is not UTF-8 ends
// the reading and drops what is buffered. Each line is parsed as a request.

#include "qv-stt/request_lines.h"

#include "qv-base/format.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"

#include <algorithm>

namespace qv::stt {

namespace {
constexpr std::size_t read_size = 8192;
}

RequestLines::RequestLines(Read read, std::size_t max_line) : read_(std::move(read)), max_line_(max_line) {}

bool RequestLines::fill() {
    if (ended_) return false;
    if (at_ > 0) {
        buffer_.erase(0, at_);
        at_ = 0;
    }
    const std::size_t old = buffer_.size();
    buffer_.resize(old + read_size);
    auto got = read_(std::span<char>(buffer_.data() + old, read_size));
    buffer_.resize(old + (got ? *got : 0));
    if (!got || *got == 0) ended_ = true;
    return !ended_;
}

std::optional<std::pair<std::string, bool>> RequestLines::next_line() {
    for (;;) {
        std::string line;
        bool too_long = false;
        bool complete = false;
        for (;;) {
            const std::size_t newline = buffer_.find('\n', at_);
            const std::size_t end = newline == std::string::npos ? buffer_.size() : newline;
            // Keep at most one byte past the limit, for a "\r" that may stand before "\n".
            if (!too_long) {
                const std::size_t room = max_line_ + 1 - std::min(line.size(), max_line_ + 1);
                line.append(buffer_, at_, std::min(end - at_, room));
                if (end - at_ > room) too_long = true;
            }
            if (newline != std::string::npos) {
                at_ = newline + 1;
                complete = true;
                break;
            }
            at_ = buffer_.size();
            if (!fill()) break;
        }
        if (!complete && line.empty() && !too_long) return std::nullopt;
        if (complete && !line.empty() && line.back() == '\r') line.pop_back();
        if (too_long || line.size() > max_line_) return std::make_pair(std::string(), true);
        if (base::first_invalid_utf8(line) != line.size()) {
            ended_ = true;
            buffer_.clear();
            at_ = 0;
            return std::nullopt;
        }
        if (base::trim_white_space(line).empty()) {
            if (!complete) return std::nullopt;
            continue;
        }
        return std::make_pair(std::move(line), false);
    }
}

std::optional<base::Result<proto::stt::Request>> RequestLines::next() {
    auto line = next_line();
    if (!line) return std::nullopt;
    if (line->second)
        return base::Result<proto::stt::Request>(
            base::fail(base::format("line longer than {} bytes", max_line_)));
    return proto::stt::parse_request(line->first);
}

proto::stt::Event bad_request_event(std::string_view description) {
    return proto::stt::ErrorEvent{std::nullopt, base::format("bad request: {}", description)};
}

}  // namespace qv::stt
