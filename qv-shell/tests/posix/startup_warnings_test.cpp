// A settings file that cannot be loaded: the app starts on the defaults, and the load error
// reaches the person by the road of every start-up warning, the System page of the settings
// window, through the start-up's own load and the program's own makers.
#include "program_launch.h"
#include "qv-base/path_text.h"
#include "qv-config/dirs.h"
#include "qv-testing/testing.h"

#include "vela/element_debug.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace startup_warnings_test {
namespace {

using namespace std::chrono_literals;
using namespace qv::shell;

// Each case takes one bad file from the load, through its single warning and the launch inputs, to
// the text drawn in a window. The warning is compared as a whole, so wording changed or cut on the
// way fails the test.
TEST(StartupWarnings, ASettingsFileThatCannotBeLoadedShowsOnTheSystemPage) {
    struct Case {
        const char* toml;
        const char* cause;
    };
    const Case cases[] = {
        {"[dictation]\nhttp_port = 70000\n",
         "invalid value: integer `70000`, expected u16 for key `dictation.http_port` at line 2, column 13"},
        {"[dictation\n", "is not valid TOML: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.toml);
        // Fresh directories for each case, so the second one never sees the first one's files.
        qv::testing::TempDir tmp;
        for (const char* sub : {"config", "data", "state", "run"})
            std::filesystem::create_directories(tmp / sub);
        const qv::config::Dirs dirs{tmp / "config", tmp / "data", tmp / "state", tmp / "run"};
        std::filesystem::create_directories(qv::config::settings_path(dirs).parent_path());
        qv::testing::write_file(qv::config::settings_path(dirs), c.toml);

        StartupSettings started = load_startup_settings(dirs);
        EXPECT_EQ(started.settings.dictation.http_port, qv::config::default_settings().dictation.http_port);
        // Stops here on an empty list, since the next line reads the first element.
        ASSERT_EQ(started.warnings.size(), 1u);
        const std::string& warning = started.warnings[0];
        EXPECT_TRUE(warning.starts_with("settings not loaded, using defaults: " +
                                        qv::base::path_text(qv::config::settings_path(dirs))))
            << warning;
        EXPECT_NE(warning.find(c.cause), std::string::npos) << warning;

        auto made = qv::shell::testing::program_launch_inputs(dirs, started.settings, tmp / "bin" / "tolvane");
        ASSERT_TRUE(made);
        LaunchInputs in = std::move(*made);
        // The launch inputs were made from the settings alone, so the warnings have to be added
        // before in is moved into the launch.
        in.warnings = started.warnings;
        AppSender commands = in.sender;
        // Posted before the Shell exists: the command waits in the channel until the launched
        // Shell takes it.
        ASSERT_TRUE(post_app_command(commands, cmd::OpenSettingsPage{"system"}));
        vela::TestApp t{vela::TestApp::Options{.headless = true, .launch_mode = vela::WindowingMode::headless()}};
        t.update([&](vela::App& cx) { launch_shell(std::move(in), cx); });
        auto shown = [&] {
            // A window without an element tree is passed over, and the wait goes on until its
            // time-out.
            for (auto window : t->windows()) {
                const vela::ElementDebugTree* tree = t.element_tree(window);
                if (!tree) continue;
                auto texts = tree->all_texts();
                if (std::find(texts.begin(), texts.end(), warning) != texts.end()) return true;
            }
            return false;
        };
        EXPECT_TRUE(t.run_until(shown, 10s)) << "the System page does not show: " << warning;
        ASSERT_TRUE(post_app_command(commands, cmd::Quit{}));
        EXPECT_TRUE(t.run_until([&] { return t.has_quit(); }, 5s));
    }
}

}  // namespace
}  // namespace startup_warnings_test
