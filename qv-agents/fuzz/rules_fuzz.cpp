// Fuzz target for the action rules: whatever the text, every rule answers without a
// crash or a hang, and its answers keep their promises. Built with libFuzzer by
// run-fuzzer.sh; the committed corpus is replayed by testing/src/fuzz_replay_main.cpp in the tests.
//
// Keep the includes to the rules themselves: the fuzzer is built with clang from a few
// sources, without the JSON records.

#include "qv-agents/sensitive.h"
#include "qv-agents/spoken_answer.h"
#include "qv-base/unicode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

using qv::agents::Reason;
namespace reasons = qv::agents::reasons;

void check(bool ok, const char* what, std::string_view input) {
    if (ok) return;
    std::fprintf(stderr, "rules fuzz: %s (input of %zu bytes)\n", what, input.size());
    std::abort();
}

bool is_command_reason(const Reason& reason) {
    auto all = qv::agents::all_reasons();
    return !reason || std::find(all.begin(), all.end(), *reason) != all.end();
}

bool is_request_reason(const Reason& reason) {
    return !reason || *reason == reasons::delete_data || *reason == reasons::money ||
           *reason == reasons::mail || *reason == reasons::admin;
}

// The first reason of the text's non-blank lines, each judged alone.
Reason first_line_reason(std::string_view text) {
    std::size_t start = 0;
    for (;;) {
        std::size_t end = std::min(text.find('\n', start), text.size());
        std::string_view line = text.substr(start, end - start);
        if (end < text.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (!qv::base::trim_white_space(line).empty()) {
            if (Reason reason = qv::agents::classify_command(line).reason) return reason;
        }
        if (end >= text.size()) return std::nullopt;
        start = end + 1;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    qv::agents::CommandCost cost;
    const qv::agents::CommandVerdict verdict = qv::agents::classify_command(text, cost);
    check(is_command_reason(verdict.reason), "classify_command gave an unknown reason", text);
    check(!(verdict.read_only && verdict.reason), "a read-only line has a reason", text);
    // The line in at most three readings, and the texts its commands run worth the line
    // read twice at each of the 16 levels of nesting, 64 bytes counted for each text besides.
    check(cost.bytes <= 3 * size + 2 * 16 * (size + 64), "judging a line read more than its budget", text);
    check(!cost.over_budget || !verdict.read_only, "a line judged past its budget is read-only", text);

    const Reason lines = qv::agents::classify_command_lines(text);
    check(is_command_reason(lines), "classify_command_lines gave an unknown reason", text);
    // Lines that go on into one another are judged whole as well: a reason of a line alone
    // is never lost.
    check(lines || !first_line_reason(text), "classify_command_lines lost the reason of a line", text);

    check(is_request_reason(qv::agents::classify_request_words(text)),
          "a request got a reason outside its four", text);

    (void)qv::agents::parse_spoken_answer(text);
    return 0;
}
