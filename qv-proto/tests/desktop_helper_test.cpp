// Where the desktop helper is found: only an absolute variable, beside the program
// before the search path, relative and empty entries skipped, and an error when nowhere.

#include "qv-proto/desktop_helper.h"

#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qv::proto {
namespace {

namespace fs = std::filesystem;

// Checks the order in which the desktop helper is looked up, and how a search path is split. Each
// fixture test gets a temporary directory and starts with no usable variable or search path, then
// plants helper files and sets the environment to make one source win. The expected error text is
// repeated here, so rewording it in the lookup means changing it here too.
const char* const not_found =
    "cannot find the desktop helper qv-desktop: set QV_DESKTOP_BIN to its full path";

#ifdef _WIN32
constexpr char list_separator = ';';
#else
constexpr char list_separator = ':';
#endif

std::string utf8(const fs::path& path) {
    std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

class DesktopHelperTest : public ::testing::Test {
  protected:
    void SetUp() override {
        env.set("QV_DESKTOP_BIN", std::nullopt);
        // An empty PATH splits into one empty entry, which is not absolute, so nothing installed
        // on the machine can be found.
        env.set("PATH", "");
    }
    // An ordinary file is enough, since the lookup tests only for a regular file and never runs
    // it.
    fs::path place_helper(const fs::path& folder) {
        fs::create_directories(folder);
        fs::path helper = folder / std::string(desktop_helper_file_name);
        testing::write_file(helper, "#!/bin/sh\n");
        return helper;
    }

    testing::ScopedEnv env;
    // Declared before the paths below, whose initializers use it: members are initialized in
    // declaration order.
    testing::TempDir temp;
    fs::path program_dir = temp / "app";
    fs::path program = program_dir / "tolvane";
    fs::path path_dir = temp / "on path";
};

TEST_F(DesktopHelperTest, AbsoluteVariableIsTakenUncheckedRelativeOrEmptyIsIgnored) {
    fs::path missing = temp / "nowhere" / "qv-desktop";
    env.set("QV_DESKTOP_BIN", utf8(missing));
    EXPECT_EQ(find_desktop_helper(program), missing);

    // With a helper beside the program, an ignored variable shows as a fall through to that file.
    fs::path beside = place_helper(program_dir);
    for (const char* ignored : {"qv-desktop", "bin/qv-desktop", ""}) {
        SCOPED_TRACE(ignored);
        env.set("QV_DESKTOP_BIN", ignored);
        EXPECT_EQ(find_desktop_helper(program), beside);
    }
}

TEST_F(DesktopHelperTest, BesideTheProgramComesBeforePath) {
    place_helper(path_dir);
    fs::path beside = place_helper(program_dir);
    env.set("PATH", utf8(path_dir));
    EXPECT_EQ(find_desktop_helper(program), beside);
    // Without the program's path, the search path is next.
    EXPECT_EQ(find_desktop_helper(std::nullopt), path_dir / std::string(desktop_helper_file_name));
}

// The entries are tried in order: "planted" is relative, the next is empty, "decoy" holds only a
// directory of the helper's name, so the last one wins.
TEST_F(DesktopHelperTest, PathSkipsRelativeAndEmptyEntriesAndFolders) {
    // A folder named like the helper is not the helper.
    fs::create_directories(temp / "decoy" / std::string(desktop_helper_file_name));
    place_helper(temp / "planted");
    fs::path found = place_helper(path_dir);

    fs::path old_cwd = fs::current_path();
    // From here the relative entry "planted" would reach a real helper, so only the skipping rule
    // keeps it from being found.
    fs::current_path(temp.path());
    env.set("PATH", std::string("planted") + list_separator + list_separator + utf8(temp / "decoy") +
                        list_separator + utf8(path_dir));
    auto result = find_desktop_helper(program);
    env.set("PATH", std::string("planted") + list_separator + ".");
    auto only_relative = find_desktop_helper(program);
    // Restored before the checks, because a failing ASSERT leaves the test at once and later tests
    // would run in the wrong directory.
    fs::current_path(old_cwd);

    EXPECT_EQ(result, found);
    ASSERT_FALSE(only_relative);
    EXPECT_EQ(only_relative.error().message, not_found);
}

TEST_F(DesktopHelperTest, NothingAnywhereIsAnErrorNotTheBareName) {
    env.set("PATH", utf8(path_dir));
    auto result = find_desktop_helper(program);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, not_found);
    // Neither a program path nor a search path is left, so both lookup steps are passed over.
    env.set("PATH", std::nullopt);
    EXPECT_FALSE(find_desktop_helper(std::nullopt));
}

TEST(SplitSearchPath, FollowsThePlatformRules) {
    struct Case {
        const char* value;
        std::vector<std::string> entries;
    };
#ifdef _WIN32
    const Case cases[] = {
        {"", {""}},
        {R"(C:\a;C:\b)", {R"(C:\a)", R"(C:\b)"}},
        {R"(C:\a;;"C:\with;semicolon";C:\"quoted"\x;)",
         {R"(C:\a)", "", R"(C:\with;semicolon)", R"(C:\quoted\x)", ""}},
    };
#else
    // Empty entries are kept, even after a trailing colon, and quotes and semicolons are plain
    // characters: the last value gives four entries.
    const Case cases[] = {
        {"", {""}},
        {"/a:/b", {"/a", "/b"}},
        {"/a::\"/b;c\":", {"/a", "", "\"/b;c\"", ""}},
    };
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(split_search_path(c.value), c.entries);
    }
}

}  // namespace
}  // namespace qv::proto
