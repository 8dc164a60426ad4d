// The pure steps of a session's start: size, environment, default shell, start folder.

#include "../src/session_start.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <map>

namespace {

namespace detail = qv::term::detail;
using qv::term::GridSize;
using qv::term::PtySize;

// clamp_grid runs first and pty_size_for works on its result, so the pixel sizes belong to the
// clamped grid. A grid gives columns before rows, the pty size rows before columns.
TEST(SessionStart, SizesAreClampedAndPixelsSaturate) {
    struct Case {
        GridSize given;
        GridSize grid;
        PtySize pty;
    };
    // At least 2 columns and 1 row: 0 by 0 with cells of 8 by 16 becomes 16 by 16 pixels. A width
    // of 300 * 300 = 90000 is held at 65535, where 16 bits would wrap to 24464.
    const Case cases[] = {
        {{80, 24, 9, 18}, {80, 24, 9, 18}, {24, 80, 720, 432}},
        {{0, 0, 8, 16}, {2, 1, 8, 16}, {1, 2, 16, 16}},
        {{300, 50, 300, 10}, {300, 50, 300, 10}, {50, 300, 65535, 500}},
        {{65535, 65535, 65535, 65535}, {65535, 65535, 65535, 65535}, {65535, 65535, 65535, 65535}},
        {{1, 3, 0, 0}, {2, 3, 0, 0}, {3, 2, 0, 0}},
    };
    for (const Case& c : cases) {
        GridSize grid = detail::clamp_grid(c.given);
        EXPECT_EQ(grid, c.grid) << c.given.columns << "x" << c.given.rows;
        EXPECT_EQ(detail::pty_size_for(grid), c.pty) << c.given.columns << "x" << c.given.rows;
    }
}

// Both TERM pairs stay in the list, and the order alone settles which counts, as a later pair
// replaces an earlier one.
TEST(SessionStart, TheTerminalsPairsComeFirstSoTheProfileWins) {
    auto env = detail::session_env({{"TERM", "dumb"}, {"EDITOR", "vi"}});
    std::vector<std::pair<std::string, std::string>> expected = {
        {"TERM", "xterm-256color"},        {"COLORTERM", "truecolor"}, {"TERM_PROGRAM", "Tolvane"},
        {"TERM_PROGRAM_VERSION", "0.1.0"}, {"TERM", "dumb"},           {"EDITOR", "vi"}};
    EXPECT_EQ(env, expected);
}

// The arguments are the names removed, the pairs set and a reader of the inherited environment. A
// set pair is looked at first, then the removals, then what is inherited.
TEST(SessionStart, TheDefaultShellComesFromThePreparedEnvironment) {
#ifdef _WIN32
    const std::string var = "ComSpec", other_case = "COMSPEC", fallback = "cmd.exe";
#else
    const std::string var = "SHELL", other_case = "shell", fallback = "/bin/sh";
#endif
    std::map<std::string, std::string> inherited = {{var, "inherited"}};
    // The map is captured by reference, so clearing it further down changes what this reader
    // finds.
    detail::EnvReader read = [&](std::string_view name) -> std::optional<std::string> {
        auto it = inherited.find(std::string(name));
        if (it == inherited.end()) return std::nullopt;
        return it->second;
    };
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    EXPECT_EQ(detail::default_shell({}, {}, read), "inherited");
    EXPECT_EQ(detail::default_shell({var}, {}, read), fallback);
    // A set value holds although the name is removed as well, and of two values the last counts.
    EXPECT_EQ(detail::default_shell({var}, Pairs{{var, "a"}, {var, "b"}}, read), "b");
    // An empty value means the fallback, not a return to the inherited shell.
    EXPECT_EQ(detail::default_shell({}, Pairs{{var, ""}}, read), fallback);
#ifdef _WIN32
    // Windows compares names ignoring case.
    EXPECT_EQ(detail::default_shell({other_case}, {}, read), fallback);
    EXPECT_EQ(detail::default_shell({}, Pairs{{other_case, "c"}}, read), "c");
#else
    // Here names must match exactly, so removing or setting the other spelling leaves the
    // inherited value in force.
    EXPECT_EQ(detail::default_shell({other_case}, {}, read), "inherited");
    EXPECT_EQ(detail::default_shell({}, Pairs{{other_case, "c"}}, read), "inherited");
#endif
    inherited.clear();
    EXPECT_EQ(detail::default_shell({}, {}, read), fallback);
}

// The given folder is used if it is one, then HOME, then the root; USERPROFILE is asked only when
// HOME is unset.
TEST(SessionStart, TheStartFolder) {
    qv::testing::TempDir dir;
    qv::testing::write_file(dir / "file", "x");
    const auto home = dir / "home", profile = dir / "profile", missing = dir / "missing";
    std::filesystem::create_directories(home);
    std::filesystem::create_directories(profile);
#ifdef _WIN32
    const std::filesystem::path root = L"C:\\";
#else
    const std::filesystem::path root = "/";
#endif
    struct Case {
        const char* what;
        std::optional<std::filesystem::path> cwd;
        // Unset and empty differ: an empty HOME is still set, so it leads to the root and
        // USERPROFILE is not asked.
        std::optional<std::filesystem::path> home, profile;
        std::filesystem::path expected;
    };
    const Case cases[] = {
        {"a folder", dir.path(), home, profile, dir.path()},
        {"a file: HOME", dir / "file", home, profile, home},
        {"missing: HOME", missing, home, profile, home},
        {"none: HOME", std::nullopt, home, profile, home},
        {"HOME unset: USERPROFILE", std::nullopt, std::nullopt, profile, profile},
        {"HOME missing: the root, USERPROFILE unasked", std::nullopt, missing, profile, root},
        {"HOME empty: the root", std::nullopt, std::filesystem::path(), profile, root},
        {"nothing: the root", std::nullopt, std::nullopt, std::nullopt, root},
        {"USERPROFILE missing: the root", std::nullopt, std::nullopt, missing, root},
    };
    for (const Case& c : cases) {
        // Serves the two variables from the case, so the real environment of the machine has no
        // part in the result.
        detail::PathReader read = [&](std::string_view name) -> std::optional<std::filesystem::path> {
            return name == "HOME" ? c.home : name == "USERPROFILE" ? c.profile : std::nullopt;
        };
        EXPECT_EQ(detail::start_folder(c.cwd, read), c.expected) << c.what;
    }
}

}  // namespace
