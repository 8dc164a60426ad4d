// The version line names the whisper.cpp release the library itself reports; the help text
// has its sixteen lines; and the exit codes of help, version and unknown commands.

#include "qv-stt/version.h"
#include "qv-stt/helper_main.h"

#include <gtest/gtest.h>
#include <whisper.h>

#include <algorithm>
#include <string>

TEST(Version, NamesTheWhisperReleaseTheHelperIsLinkedWith) {
    EXPECT_EQ(qv::stt::version_line(), "qv-stt 0.1.0 (whisper.cpp 1.9.1)");
    // The constant must be the library's own idea of its version, not a guess.
    EXPECT_EQ(std::string(whisper_version()), qv::stt::whisper_build_version());
}

TEST(HelperMain, HelpTextHasItsSixteenLines) {
    std::string_view help = qv::stt::help_text();
    EXPECT_EQ(std::count(help.begin(), help.end(), '\n'), 16);
    EXPECT_TRUE(help.ends_with("inject a GPU failure (tests only)\n"));
    EXPECT_TRUE(help.starts_with("qv-stt: the speech helper of Tolvane\n\nUSAGE\n"));
}

TEST(HelperMain, ExitCodes) {
    struct Case {
        std::vector<std::string> args;
        int code;
    };
    const Case cases[] = {
        {{}, 0},
        {{"-h"}, 0},
        {{"--help"}, 0},
        {{"-V"}, 0},
        {{"--version"}, 0},
        {{"Serve"}, 2},  // commands are compared byte for byte
        {{"frobnicate"}, 2},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qv::stt::helper_main(c.args), c.code) << (c.args.empty() ? "" : c.args[0]);
    }
}
