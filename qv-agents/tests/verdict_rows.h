#pragma once
// A table row of command lines: the line, the reason and the read-only verdict it must
// get from classify_command, and the check of a whole table.

#include "qv-agents/sensitive.h"

#include <gtest/gtest.h>

#include <span>
#include <string_view>

namespace qv::agents::test {

struct VerdictRow {
    std::string_view line;
    Reason reason;
    bool read_only = false;
};

inline void expect_verdicts(std::span<const VerdictRow> rows) {
    for (const VerdictRow& row : rows) {
        const CommandVerdict verdict = classify_command(row.line);
        EXPECT_EQ(verdict.reason, row.reason) << "line: " << row.line;
        EXPECT_EQ(verdict.read_only, row.read_only) << "line: " << row.line;
    }
}

// The reasons alone, for a table of what gives a reason, whose lines without one may read
// or not: that is the read-only tables' matter.
inline void expect_reasons(std::span<const VerdictRow> rows) {
    for (const VerdictRow& row : rows)
        EXPECT_EQ(classify_command(row.line).reason, row.reason) << "line: " << row.line;
}

}  // namespace qv::agents::test
