#pragma once
// Reading request lines off the speech helper's socket: a line ends at "\n" (one "\r"
// before it is dropped), a last line without one still counts, blank lines are passed
// over, and a line that is not UTF-8 or a failed read ends the reading. A line longer
// than 1 MiB is not kept: it is answered as a bad request, skipped up to its line end,
// and reading goes on.

#include "qv-base/result.h"
#include "qv-proto/speech_wire.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace qv::stt {

inline constexpr std::size_t max_request_line = std::size_t{1} << 20;

class RequestLines {
  public:
    // Reads some bytes into the buffer: 0 at the end of the stream.
    using Read = std::function<base::Result<std::size_t>(std::span<char>)>;

    explicit RequestLines(Read read, std::size_t max_line = max_request_line);

    // The next request, or the description of why its line cannot be read; none when
    // the reading has ended.
    std::optional<base::Result<proto::stt::Request>> next();

  private:
    // The next line that is not blank, with a flag for a line over the limit; none at
    // the end.
    std::optional<std::pair<std::string, bool>> next_line();
    bool fill();

    Read read_;
    std::size_t max_line_;
    std::string buffer_;
    std::size_t at_ = 0;
    bool ended_ = false;
};

// The answer to a line that cannot be read: the error event, no id, "bad request: {}".
proto::stt::Event bad_request_event(std::string_view description);

}  // namespace qv::stt
