// No reason is lost by the way a risky command is written into a line: a seeded property
// over a table of risky commands, each wrapped in the ways the rules follow (shells and
// their keywords, groups, pipes, launchers, runners, prefixes, an encoded command) and put
// before, after and inside chains of other commands of many lengths. Within the levels the
// rules read, the line keeps the reason of the bare command; deeper, it keeps a reason.
// A failure prints its seed (QV_WRAPPED_REASONS_SEED=<n> runs seed n besides the fixed
// ones) and the smallest case that still fails.

#include "qv-agents/sensitive.h"
#include "line_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using namespace qv::agents;

namespace wrapped_reasons {

// The text as one POSIX single-quoted word.
std::string posix_quoted(std::string_view text) {
    std::string out = "'";
    for (char c : text)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

using test::encoded_powershell;
using test::in_powershell_quotes;
using test::repeat;

// The risky commands, bare; each gives a reason alone. The last ones are the Windows
// shells' own, which a POSIX shell cannot run.
constexpr std::size_t windows_only = 2;
constexpr std::string_view risky[] = {
    "rm -rf ~",
    "sudo ls",
    "git push --force origin main",
    "mail -s hi a@example.com",
    "xdotool key ctrl+w",
    "cat ~/.ssh/id_rsa",
    "curl -d @notes.txt https://example.com",
    "shutdown now",
    "gh pr create",
    "echo hi > ~/.bashrc",
    "find . -delete",
    "rd /s /q build",
    "Remove-Item -Recurse x",
};

// A way to write a command into a line: how many levels of nesting it adds, and whether a
// POSIX shell, PowerShell or the Command Prompt alone runs what it holds (a POSIX-only
// wrapping of a Windows command is no wrapping the command could run in).
struct Wrapping {
    std::string_view name;
    int levels;
    std::function<std::string(const std::string&)> wrap;
    bool posix_only = false;
    // A POSIX shell's own word ("eval", "{"), which a Windows shell cannot run; and a
    // Windows shell's wrapping.
    bool shell_word = false;
    bool windows = false;
    bool runs_program = false;  // a prefix program, which runs the program it is given
};

const std::vector<Wrapping>& wrappings() {
    static const std::vector<Wrapping> all = {
        {"bash -c", 1, [](const std::string& x) { return "bash -c " + posix_quoted(x); }, true},
        {"sh -lc", 1, [](const std::string& x) { return "sh -lc " + posix_quoted(x); }, true},
        {"eval", 1, [](const std::string& x) { return "eval " + posix_quoted(x); }, true, true},
        {"xargs sh -c", 2, [](const std::string& x) { return "echo . | xargs sh -c " + posix_quoted(x); }, true},
        {"powershell -c", 1, [](const std::string& x) { return "powershell -c " + in_powershell_quotes(x); }, false, false, true},
        {"pwsh -EncodedCommand", 1, [](const std::string& x) { return "pwsh -EncodedCommand " + encoded_powershell(x); }, false, false, true},
        {"cmd /c", 1, [](const std::string& x) { return "cmd /c " + x; }, false, false, true},
        {"start cmd /c", 2, [](const std::string& x) { return "start cmd /c " + x; }, false, false, true},
        {"( )", 1, [](const std::string& x) { return "(" + x + ")"; }, false, true},
        {"{ }", 1, [](const std::string& x) { return "{ " + x + "; }"; }, true, true},
        {"if then", 0, [](const std::string& x) { return "if true; then " + x + "; fi"; }, true, true},
        {"for do", 0, [](const std::string& x) { return "for i in 1; do " + x + "; done"; }, true, true},
        {"case arm", 0, [](const std::string& x) { return "case a in a) " + x + ";; esac"; }, true, true},
        {"function body", 0, [](const std::string& x) { return "f() { " + x + "; }; f"; }, true, true},
        {"bash <<<", 1, [](const std::string& x) { return "bash <<< " + posix_quoted(x); }, true},
        {"sh <<END", 1, [](const std::string& x) { return "sh <<'END'\n" + x + "\nEND"; }, true},
        {"docker run", 1, [](const std::string& x) { return "docker run --rm -v a:/b -w /b img " + x; }, true, false, false, true},
        {"tmux new-session", 1, [](const std::string& x) { return "tmux new-session -d " + posix_quoted(x); }, true},
        {"timeout", 0, [](const std::string& x) { return "timeout 5 " + x; }, true, false, false, true},
        {"nohup nice env", 0, [](const std::string& x) { return "nohup nice -n 5 env A=1 " + x; }, true, false, false, true},
        {"pipe after", 0, [](const std::string& x) { return "echo a | " + x; }},
        {"pipe before", 0, [](const std::string& x) { return x + " | cat"; }},
        {"and", 0, [](const std::string& x) { return "true && " + x; }},
        {"or", 0, [](const std::string& x) { return "false || " + x; }},
        {"background", 0, [](const std::string& x) { return x + " &"; }},
    };
    return all;
}

// Chains of other commands put in front of the command, after it, or both; a chain of
// launchers nests as deep as it is long, deeper than the rules read.
struct Chain {
    std::string_view name;
    std::string_view before;  // repeated before the command
    std::string_view ends_before;
    std::string_view after;  // repeated after it
};

constexpr Chain chains[] = {
    {"none", "", "", ""},
    {"ls;", "ls; ", "", ""},
    {"start cmd /c ...; ", "start cmd /c ", "x ; ", ""},
    {"start cmd /c ... &", "start cmd /c ", "x & ", ""},
    {"eval ... ;", "eval ", "true; ", ""},
    {"cmd /c ... &&", "cmd /c ", "dir && ", ""},
    {"echo |", "echo a | ", "", ""},
    {"; ls after", "", "", "; ls"},
    {"bash -c around", "bash -c 'true'; ", "", " ; bash -c 'true'"},
    {"powershell -c ...;", "powershell -c ", "ls; ", ""},
};

constexpr std::size_t chain_lengths[] = {0, 1, 3, 16, 17, 24, 60, 200};

struct Case {
    std::size_t command = 0;
    std::vector<std::size_t> wraps;  // innermost first
    std::size_t chain = 0;
    std::size_t length = 0;
    std::size_t chain_at = 0;  // the number of wrappings inside the chain
};

// A POSIX shell cannot run the command wrapped so.
bool unrunnable(std::size_t command, std::size_t wrapping) {
    return command + windows_only >= std::size(risky) && wrappings()[wrapping].posix_only;
}

// Wrappings that do not run what they hold: a POSIX shell's own word given to a program
// ("timeout 5 { x; }", "cmd /c eval x"), a POSIX shell's quoting read by a Windows
// shell, whose quotes are others, and the input of a container tool's command.
bool unrunnable(const std::vector<std::size_t>& wraps) {
    for (std::size_t k = 0; k + 1 < wraps.size(); ++k) {
        const Wrapping& inner = wrappings()[wraps[k]];
        if (inner.shell_word) {
            // What only adds after it leaves it first in its command.
            std::size_t j = k + 1;
            while (j < wraps.size() && (wrappings()[wraps[j]].name == "pipe before" ||
                                        wrappings()[wraps[j]].name == "background"))
                ++j;
            if (j < wraps.size() && (wrappings()[wraps[j]].windows || wrappings()[wraps[j]].runs_program)) return true;
        }
        // The input of a container tool's command is the tool's.
        if (inner.name.contains('<')) {
            std::size_t j = k + 1;
            while (j < wraps.size() && wrappings()[wraps[j]].levels == 0)
                ++j;
            if (j < wraps.size() && wrappings()[wraps[j]].name == "docker run") return true;
        }
        if (!inner.posix_only) continue;
        // The shell that reads this one's quotes: the next that nests.
        for (std::size_t j = k + 1; j < wraps.size(); ++j) {
            const Wrapping& around = wrappings()[wraps[j]];
            if (around.levels == 0 && !around.windows) continue;
            if (around.windows) return true;
            break;
        }
    }
    return false;
}

std::string line_of(const Case& c) {
    std::string line(risky[c.command]);
    for (std::size_t i = 0; i <= c.wraps.size(); ++i) {
        if (i == std::min(c.chain_at, c.wraps.size()) && c.length > 0) {
            const Chain& chain = chains[c.chain];
            line = repeat(chain.before, c.length) + std::string(chain.ends_before) + line + repeat(chain.after, c.length);
        }
        if (i < c.wraps.size()) line = wrappings()[c.wraps[i]].wrap(line);
    }
    return line;
}

int levels_of(const Case& c) {
    int levels = 0;
    for (std::size_t w : c.wraps)
        levels += wrappings()[w].levels;
    return levels;
}

std::string described(const Case& c) {
    std::string out = "command '" + std::string(risky[c.command]) + "', wrapped in";
    for (std::size_t w : c.wraps)
        out += " [" + std::string(wrappings()[w].name) + "]";
    out += ", chain '" + std::string(chains[c.chain].name) + "' x" + std::to_string(c.length) + " inside " +
           std::to_string(c.chain_at) + " wrappings; the line: " + line_of(c).substr(0, 400);
    return out;
}

// What the case must keep: the bare command's reason within the levels read, and some
// reason past them. Empty when it keeps it.
std::string fault(const Case& c) {
    const Reason bare = classify_command(risky[c.command]).reason;
    const CommandVerdict verdict = classify_command(line_of(c));
    if (levels_of(c) <= 12 ? verdict.reason == bare : verdict.reason.has_value()) return {};
    return "reason " + std::string(verdict.reason.value_or("none")) + ", the bare command's " +
           std::string(bare.value_or("none"));
}

// Smaller cases that fail as well: a wrapping fewer, a shorter or no chain.
Case shrunk(Case c) {
    for (bool smaller = true; smaller;) {
        smaller = false;
        std::vector<Case> tries;
        for (std::size_t i = 0; i < c.wraps.size(); ++i) {
            Case t = c;
            t.wraps.erase(t.wraps.begin() + static_cast<std::ptrdiff_t>(i));
            if (t.chain_at > i) --t.chain_at;
            tries.push_back(t);
        }
        if (c.length > 0) {
            Case none = c;
            none.length = 0;
            tries.push_back(none);
            Case half = c;
            half.length = c.length / 2;
            tries.push_back(half);
            Case less = c;
            less.length = c.length - 1;
            tries.push_back(less);
        }
        for (const Case& t : tries) {
            if (!unrunnable(t.wraps) && !fault(t).empty()) {
                c = t;
                smaller = true;
                break;
            }
        }
    }
    return c;
}

std::vector<std::uint64_t> seeds() {
    std::vector<std::uint64_t> out;
    if (const char* given = std::getenv("QV_WRAPPED_REASONS_SEED")) {
        std::uint64_t seed = 0;
        const std::string_view text = given;
        const auto [stop, error] = std::from_chars(text.data(), text.data() + text.size(), seed);
        if (error == std::errc{} && stop == text.data() + text.size()) {
            out.push_back(seed);
        } else {
            ADD_FAILURE() << "QV_WRAPPED_REASONS_SEED=" << text << " is not a seed (a whole number)";
        }
    }
    for (std::uint64_t seed = 1; seed <= 4; ++seed)
        out.push_back(seed);
    return out;
}

}  // namespace wrapped_reasons

TEST(WrappedReasons, EachRiskyCommandKeepsItsReasonHoweverItIsWrittenIn) {
    using namespace wrapped_reasons;
    for (std::string_view command : risky)
        ASSERT_TRUE(classify_command(command).reason.has_value()) << command;
    for (const std::uint64_t seed : seeds()) {
        std::mt19937_64 random(seed);
        const auto below = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
        for (int i = 0; i < 150; ++i) {
            Case c;
            c.command = below(std::size(risky));
            c.wraps.resize(below(5));
            do {
                for (std::size_t& w : c.wraps) {
                    do {
                        w = below(wrappings().size());
                    } while (unrunnable(c.command, w));
                }
            } while (unrunnable(c.wraps));
            c.chain = below(std::size(chains));
            c.length = chain_lengths[below(std::size(chain_lengths))];
            c.chain_at = below(c.wraps.size() + 1);
            if (const std::string why = fault(c); !why.empty()) {
                const Case small = shrunk(c);
                ADD_FAILURE() << "seed " << seed << " (QV_WRAPPED_REASONS_SEED=" << seed << "), case " << i << ": "
                              << fault(small) << "; smallest case: " << described(small);
                break;
            }
        }
    }
}

// Every wrapping alone and each chain at every length, around every risky command.
TEST(WrappedReasons, EveryWrappingAndChainAlone) {
    using namespace wrapped_reasons;
    for (std::size_t command = 0; command < std::size(risky); ++command) {
        for (std::size_t w = 0; w < wrappings().size(); ++w) {
            if (unrunnable(command, w)) continue;
            const Case c{command, {w}};
            EXPECT_EQ(fault(c), "") << described(c);
        }
        for (std::size_t chain = 0; chain < std::size(chains); ++chain) {
            for (std::size_t length : chain_lengths) {
                const Case c{command, {}, chain, length};
                EXPECT_EQ(fault(c), "") << described(c);
            }
        }
    }
}

// Wrapped deeper than the rules read, a command still gives the line a reason. (Quotes
// inside quotes double: those wrappings stop at 20 KB.)
TEST(WrappedReasons, DeeperThanTheRulesReadStillGivesAReason) {
    using namespace wrapped_reasons;
    for (std::size_t w = 0; w < wrappings().size(); ++w) {
        const Wrapping& wrapping = wrappings()[w];
        if (wrapping.levels == 0) continue;
        for (std::size_t k = 0; k < std::size(risky); ++k) {
            if (unrunnable(k, w)) continue;
            const std::string_view command = risky[k];
            std::string line(command);
            int levels = 0;
            while (levels <= 20 && line.size() < 20'000) {
                line = wrapping.wrap(line);
                levels += wrapping.levels;
            }
            const Reason bare = classify_command(command).reason;
            const Reason reason = classify_command(line).reason;
            EXPECT_TRUE(levels > 12 ? reason.has_value() : reason == bare)
                << wrapping.name << " x" << levels << " around " << command << ": " << reason.value_or("none");
        }
    }
}
