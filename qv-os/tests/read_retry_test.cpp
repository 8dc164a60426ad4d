// Reads tried again while they fail: how many tries a patience buys, the pauses between them,
// "no file" taken at once, and the last failure when the patience is spent.

#include "qv-os/read_retry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using std::chrono::milliseconds;

struct RetryCase {
    const char* name;
    int failures;          // reads that fail before the answer
    bool file_is_there;    // the answer: the file's text, or no file
    milliseconds patience;
    int tries;             // reads made
    std::vector<int> pauses_ms;
    bool read;             // whether the answer came
};

TEST(ReadRetry, TriesAgainWhileTheReadFailsAndThePatienceLasts) {
    const RetryCase cases[] = {
        {"read at once", 0, true, milliseconds(500), 1, {}, true},
        {"no file at once", 0, false, milliseconds(500), 1, {}, true},
        {"held for three tries", 3, true, milliseconds(500), 4, {1, 2, 4}, true},
        {"gone after a failed try", 1, false, milliseconds(500), 2, {1}, true},
        {"pauses stop growing at the longest", 8, true, milliseconds(500), 9, {1, 2, 4, 8, 16, 20, 20, 20}, true},
        {"the patience is spent", 100, true, milliseconds(30), 6, {1, 2, 4, 8, 15}, false},
        {"no patience", 5, true, milliseconds(0), 1, {}, false},
    };
    for (const RetryCase& c : cases) {
        SCOPED_TRACE(c.name);
        int tries = 0;
        std::vector<int> pauses;
        qv::os::ReadRetry retry;
        retry.patience = c.patience;
        retry.longest_pause = milliseconds(20);
        retry.pause = [&](milliseconds ms) { pauses.push_back(static_cast<int>(ms.count())); };
        qv::os::FileRead got = qv::os::read_with_retry(
            [&]() -> qv::os::FileRead {
                ++tries;
                if (tries <= c.failures) return qv::base::fail("held (try " + std::to_string(tries) + ")");
                if (!c.file_is_there) return std::optional<std::string>();
                return std::optional<std::string>("text");
            },
            retry);
        EXPECT_EQ(tries, c.tries);
        EXPECT_EQ(pauses, c.pauses_ms);
        ASSERT_EQ(got.has_value(), c.read);
        if (!c.read) {
            EXPECT_EQ(got.error().message, "held (try " + std::to_string(tries) + ")") << "the last failure";
        } else {
            EXPECT_EQ(got->has_value(), c.file_is_there);
        }
    }
}

}  // namespace
