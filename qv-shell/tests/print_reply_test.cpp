// Printing replies: recorded request and reply fixtures against their golden standard
// output, standard error and exit code, the default layout staying JSON of the same value
// with no control character raw, and the time-left text.

#include "cli/print_reply.h"

#include "qv-base/json.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

using namespace qv::shell;
namespace fs = std::filesystem;
namespace json = qv::base::json;

namespace {

fs::path fixtures() {
    return qv::testing::source_dir() / "qv-shell" / "tests" / "data" / "replies";
}

std::string read_or_empty(const fs::path& path) {
    return fs::exists(path) ? qv::testing::read_file(path) : std::string();
}

}  // namespace

// Each fixture holds the request as sent, the --json switch and the reply as it came;
// beside it the golden standard output (.out), standard error (.err, when any) and in
// the fixture the exit code (0 unless given).
TEST(PrintReply, ReplayedFixturesPrintTheirGoldenOutput) {
    std::vector<fs::path> cases;
    for (const auto& entry : fs::directory_iterator(fixtures())) {
        if (entry.path().extension() == ".json") cases.push_back(entry.path());
    }
    std::sort(cases.begin(), cases.end());
    ASSERT_GE(cases.size(), 20u);
    for (const auto& path : cases) {
        SCOPED_TRACE(path.filename().string());
        auto fixture = json::parse(qv::testing::read_file(path));
        ASSERT_TRUE(fixture) << fixture.error().message;
        auto request = qv::proto::decode_request(json::write((*fixture)["request"]).value());
        ASSERT_TRUE(request) << request.error().message;
        auto reply = qv::proto::decode_response(json::write((*fixture)["reply"]).value());
        ASSERT_TRUE(reply) << reply.error().message;

        PrintedReply printed = render_reply(*request, *reply, (*fixture)["json"].as_bool().value_or(false));
        fs::path golden = path;
        EXPECT_EQ(printed.out, read_or_empty(golden.replace_extension(".out")));
        EXPECT_EQ(printed.err, read_or_empty(golden.replace_extension(".err")));
        EXPECT_EQ(printed.exit_code, static_cast<int>((*fixture)["exit"].as_u64().value_or(0)));
    }
}

// Without --json the data of an unlisted request is still JSON, of the same value, with
// DEL and the C1 controls written as escapes so that none reaches the terminal raw.
TEST(PrintReply, TheDefaultLayoutIsJsonOfTheSameValue) {
    auto data = json::parse(R"({"t":"a\u007f\u0085\u009b[2J\u001b[0m","n":[1,2.5,null]})").value();
    qv::proto::Response reply;
    reply.ok = true;
    reply.data = data;
    PrintedReply printed = render_reply(qv::proto::Request::Summon{}, reply, false);
    ASSERT_TRUE(printed.out.ends_with("\n"));
    for (unsigned char c : printed.out)
        EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7f)) << static_cast<int>(c);
    auto back = json::parse(printed.out);
    ASSERT_TRUE(back) << printed.out;
    EXPECT_TRUE(*back == data) << printed.out;
}

TEST(PrintReply, TimeLeft) {
    EXPECT_EQ(format_time_left(725), " (12:05 left)");
    EXPECT_EQ(format_time_left(65), " (1:05 left)");
    EXPECT_EQ(format_time_left(0), " (0:00 left)");
    EXPECT_EQ(format_time_left(7200), " (120:00 left)");
}
