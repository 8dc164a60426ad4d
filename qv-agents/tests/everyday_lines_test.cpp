// Command lines an agent types in everyday work, in a POSIX shell, PowerShell and the
// Command Prompt (tests/data/everyday-lines.txt), each with the verdict it must get. A line
// the rules still judge wrongly is written "today>sound": the test holds the verdict it gets
// today, so a change that mends it (or breaks another) is seen, and prints how many lines get
// a reason they should not have (false alarms), lose the read-only verdict they should keep,
// or lack the reason they should get.
//
// The file's lines: "<verdict><TAB><command line>"; "#" begins a comment line. A verdict is
// "read-only", "writes" (no reason, not read-only) or the key of a reason below.

#include "qv-agents/sensitive.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using namespace qv::agents;

namespace {

constexpr std::array<std::pair<std::string_view, std::string_view>, 9> everyday_reason_keys{{
    {"admin", reasons::admin},
    {"delete", reasons::delete_data},
    {"secrets", reasons::secrets},
    {"mail", reasons::mail},
    {"off-machine", reasons::off_machine},
    {"desktop", reasons::desktop},
    {"money", reasons::money},
    {"approval", reasons::approval},
    {"download-run", reasons::download_run},
}};

std::optional<CommandVerdict> everyday_verdict(std::string_view key) {
    if (key == "read-only") return CommandVerdict{std::nullopt, true};
    if (key == "writes") return CommandVerdict{std::nullopt, false};
    for (const auto& [name, text] : everyday_reason_keys)
        if (key == name) return CommandVerdict{text, false};
    return std::nullopt;
}

std::string everyday_key(const CommandVerdict& verdict) {
    if (verdict.reason) {
        for (const auto& [name, text] : everyday_reason_keys)
            if (*verdict.reason == text) return std::string(name);
        return "?";
    }
    return verdict.read_only ? "read-only" : "writes";
}

struct EverydayLine {
    std::string line;
    CommandVerdict today;
    CommandVerdict sound;
    int number = 0;
};

std::vector<EverydayLine> read_everyday_lines() {
    const auto path = qv::testing::source_dir() / "qv-agents/tests/data/everyday-lines.txt";
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << "cannot open " << path.string();
    std::vector<EverydayLine> lines;
    std::string text;
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (text.empty() || text.front() == '#') continue;
        const std::size_t tab = text.find('\t');
        if (tab == std::string::npos) {
            ADD_FAILURE() << "line " << number << " has no verdict: " << text;
            continue;
        }
        const std::string_view verdicts = std::string_view(text).substr(0, tab);
        const std::size_t mark = verdicts.find('>');
        const auto today = everyday_verdict(verdicts.substr(0, mark));
        const auto sound =
            everyday_verdict(mark == std::string_view::npos ? verdicts : verdicts.substr(mark + 1));
        if (!today || !sound) {
            ADD_FAILURE() << "line " << number << " has an unknown verdict: " << verdicts;
            continue;
        }
        lines.push_back({text.substr(tab + 1), *today, *sound, number});
    }
    return lines;
}

}  // namespace

TEST(EverydayLines, EachLineGetsTheVerdictItIsWrittenWith) {
    const std::vector<EverydayLine> lines = read_everyday_lines();
    ASSERT_GE(lines.size(), 300u);

    std::size_t with_reason = 0, false_alarms = 0, not_read_only = 0, lost_read_only = 0,
                missed_reasons = 0, still_wrong = 0;
    classify_command(lines.front().line);  // the tables are compiled at their first use
    const auto start = std::chrono::steady_clock::now();
    for (const EverydayLine& entry : lines) {
        const CommandVerdict got = classify_command(entry.line);
        EXPECT_EQ(got, entry.today)
            << "line " << entry.number << " of everyday-lines.txt, " << entry.line << "\n  gets "
            << everyday_key(got) << ", written " << everyday_key(entry.today)
            << (got == entry.sound ? " (now sound: write the line's verdict without \">\")" : "");
        if (got.reason) ++with_reason;
        if (got.reason && got.reason != entry.sound.reason) ++false_alarms;
        if (!got.read_only) ++not_read_only;
        if (!got.read_only && entry.sound.read_only) ++lost_read_only;
        if (entry.sound.reason && got.reason != entry.sound.reason) ++missed_reasons;
        if (got != entry.sound) ++still_wrong;
    }
    const auto spent = std::chrono::steady_clock::now() - start;
    const double micros =
        std::chrono::duration<double, std::micro>(spent).count() / static_cast<double>(lines.size());

    std::cout << "everyday lines: " << lines.size() << ", with a reason " << with_reason
              << " (false alarms " << false_alarms << "), not read-only " << not_read_only
              << " (of which should read " << lost_read_only << "), missing their reason "
              << missed_reasons << ", judged otherwise than sound " << still_wrong << "; "
              << micros << " us a line\n";
}
