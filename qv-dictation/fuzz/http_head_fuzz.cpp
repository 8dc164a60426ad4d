// Fuzz target for the HTTP mirror's request head: whatever the bytes, the test of a whole
// head answers, and once the bytes up to some line end make a whole head, every longer
// run of the same bytes does too, since the reader stops reading at the first answer of
// "whole" and a head it would only later call whole would never be served.

#include "qv-dictation/http_mirror.h"
#include "qv-testing/fuzz.h"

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
    return 0;
}
