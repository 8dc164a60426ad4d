// Fuzz target for the HTTP mirror's request head: whatever the bytes, the test of a whole
// head answers; once the bytes up to some line end make a whole head, every longer run of
// the same bytes does too, since the reader stops reading at the first answer of "whole"
// and a head it would only later call whole would never be served; and the reader's looks
// after each read, told what came fresh, answer as a look at all the bytes does.

#include "qv-dictation/http_mirror.h"
#include "qv-testing/fuzz.h"

#include <algorithm>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = qv::testing::fuzz::bytes_of(data, size);
    bool whole = false;
    for (std::size_t end = bytes.find('\n'); end != std::string_view::npos; end = bytes.find('\n', end + 1)) {
        const bool now = qv::dictation::is_whole_http_head(bytes.substr(0, end + 1));
        qv::testing::fuzz::require(now || !whole, "http head", "a whole head is not whole with more bytes");
        whole = now;
    }
    const bool all = qv::dictation::is_whole_http_head(bytes);
    qv::testing::fuzz::require(all || !whole, "http head", "a whole head is not whole with more bytes");

    // Reads of 1 to 8 bytes, their sizes taken from the bytes themselves.
    std::size_t read = 0;
    bool first = true;
    while (read < bytes.size()) {
        const std::size_t fresh = std::min<std::size_t>(bytes.size() - read, 1 + (data[read] & 7));
        read += fresh;
        const bool looked = qv::dictation::is_whole_http_head(bytes.substr(0, read), first ? read : fresh);
        first = false;
        qv::testing::fuzz::require(looked == qv::dictation::is_whole_http_head(bytes.substr(0, read)), "http head",
                                   "a look at the fresh bytes answers otherwise than a look at all of them");
        if (looked) break;
    }
    return 0;
}
