// The mirror's route table against the real dictation service over fakes.
#include "pipeline_fixture.h"

#include "qv-base/json.h"
#include "qv-dictation/http_mirror.h"

#include <gtest/gtest.h>

#include <thread>

namespace qv::dictation::testing {
namespace {

using namespace std::chrono_literals;

// The windows as the routes see them: records the calls, answers what the test set.
class RecordingWindows final : public MirrorWindows {
  public:
    std::vector<std::string> opened;
    std::vector<std::uint8_t> orb_modes;
    base::Status window_answer;
    bool orb_answer = true;

    base::Status post_open_window(std::string_view name) override {
        opened.emplace_back(name);
        return window_answer;
    }
    bool post_show_orb(std::uint8_t mode) override {
        orb_modes.push_back(mode);
        return orb_answer;
    }
};

struct MirrorRoutes : ServiceFixture {
    RecordingWindows windows_host;
    std::shared_ptr<MirrorService> mirror;

    void SetUp() override {
        install_model();
        make();
        mirror = mirror_service(service);
    }
    // The status and the compact body.
    std::pair<int, std::string> call(std::string method, std::string path) {
        MirrorResponse r =
            route_http_request(MirrorRequest{std::move(method), std::move(path), std::nullopt, std::nullopt},
                               *mirror, windows_host);
        return {r.status, base::json::write(r.body).value_or("?")};
    }
};

TEST_F(MirrorRoutes, MethodsPathsAndWordsMatchExactly) {
    struct Case {
        const char* method;
        const char* path;
        int status;
        const char* body;
    } cases[] = {
        {"GET", "/start", 404, R"({"ok":false,"error":"no route GET /start"})"},
        {"POST", "/status", 404, R"({"ok":false,"error":"no route POST /status"})"},
        {"POST", "/history", 404, R"({"ok":false,"error":"no route POST /history"})"},
        {"get", "/status", 404, R"({"ok":false,"error":"no route get /status"})"},
        {"GET", "/STATUS", 404, R"({"ok":false,"error":"no route GET /STATUS"})"},
        {"HEAD", "/status", 404, R"({"ok":false,"error":"no route HEAD /status"})"},
        {"GET", "/", 404, R"({"ok":false,"error":"no route GET /"})"},
        {"POST", "/windows/", 404, R"({"ok":false,"error":"no route POST /windows/"})"},
        {"POST", "/widget/hide", 404, R"({"ok":false,"error":"no route POST /widget/hide"})"},
        {"GET", "/widget/show", 404, R"({"ok":false,"error":"no route GET /widget/show"})"},
        {"POST", "/history/x/delete", 404, R"({"ok":false,"error":"no route POST /history/x/delete"})"},
        {"POST", "/history/x/copy/more", 404, R"({"ok":false,"error":"no route POST /history/x/copy/more"})"},
        {"POST", "/stop", 200, R"({"ok":false,"error":"not recording"})"},
        {"POST", "//stop//", 200, R"({"ok":false,"error":"not recording"})"},
        {"GET", "/history", 200, R"({"entries":[]})"},
        {"POST", "/history//copy", 200, R"({"ok":false,"error":"no such history entry"})"},
        {"POST", "/history/nope/retry", 200, R"({"ok":false,"error":"no such history entry"})"},
        {"POST", "/recover", 200, R"({"ok":true,"was":"Idle"})"},
        {"POST", "/widget/show", 200, R"({"ok":true,"visible":true})"},
        {"POST", "/windows/history", 200, R"({"ok":true,"window":"history"})"},
    };
    for (const Case& c : cases) {
        auto [status, body] = call(c.method, c.path);
        EXPECT_EQ(status, c.status) << c.method << " " << c.path;
        EXPECT_EQ(body, c.body) << c.method << " " << c.path;
    }
    EXPECT_TRUE(source->started.empty());
    EXPECT_EQ(windows_host.opened, (std::vector<std::string>{"history"}));
    EXPECT_EQ(windows_host.orb_modes, (std::vector<std::uint8_t>{1}));
}

TEST_F(MirrorRoutes, StatusIsTheServicesObjectUnchanged) {
    auto [status, body] = call("GET", "/status");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(body, *base::json::write(service->build_status_json()));
}

TEST_F(MirrorRoutes, TheHostsAnswersPassThrough) {
    windows_host.window_answer = base::fail(R"(no window "History"; use history, settings or connectors)");
    EXPECT_EQ(call("POST", "/windows/History").second,
              R"({"ok":false,"error":"no window \"History\"; use history, settings or connectors"})");
    // The name goes on as sent: no decoding, no trimming.
    (void)call("POST", "/windows/%20x");
    windows_host.orb_answer = false;
    EXPECT_EQ(call("POST", "/widget/toggle").second, R"({"ok":true,"visible":false})");
    EXPECT_EQ(windows_host.opened, (std::vector<std::string>{"History", "%20x"}));
    EXPECT_EQ(windows_host.orb_modes, (std::vector<std::uint8_t>{2}));
}

TEST_F(MirrorRoutes, StartToggleAndStopDriveTheDictation) {
    EXPECT_EQ(call("POST", "/start").second, R"({"ok":true,"phase":"recording"})");
    EXPECT_EQ(call("POST", "/start").second, R"({"ok":false,"error":"not idle"})");
    auto [status, body] = call("POST", "/toggle");
    EXPECT_EQ(status, 200);
    ASSERT_FALSE(deliverer->calls.empty());
    const std::string& said = deliverer->calls.back().first;
    EXPECT_EQ(
        body,
        base::format(R"({{"ok":true,"text":"{}","state":{{"phase":"done","text":"{}","delivered":"pasted",)"
                     R"("seconds":3}}}})",
                     said, said));
    // A dictation that fails gives its error.
    source->stop_error = "the microphone went away";
    EXPECT_EQ(call("POST", "/toggle").second, R"({"ok":true,"phase":"recording"})");
    auto [_, failed] = call("POST", "/stop");
    base::json::Value parsed = *base::json::parse(failed);
    EXPECT_EQ(parsed["ok"], base::json::Value(false));
    EXPECT_TRUE(parsed["error"].is_string());
    EXPECT_EQ(parsed.size(), 2u);
}

TEST_F(MirrorRoutes, ToggleWhileStartingAndWhileBusy) {
    source->start_gate.close();
    std::thread press([&] { EXPECT_TRUE(service->start_recording(DictationTarget::Anywhere)); });
    ASSERT_TRUE(source->start_gate.wait_arrived());
    EXPECT_EQ(call("POST", "/toggle").second, R"({"ok":false,"error":"the microphone is still starting"})");
    source->start_gate.open();
    press.join();
    engine->transcribe_gate.close();
    std::thread stop([&] { EXPECT_TRUE(service->stop_and_wait(10s)); });
    ASSERT_TRUE(engine->transcribe_gate.wait_arrived());
    EXPECT_EQ(call("POST", "/toggle").second, R"({"ok":false,"error":"not idle"})");
    EXPECT_EQ(call("POST", "/stop").second, R"({"ok":false,"error":"not recording"})");
    engine->transcribe_gate.open();
    stop.join();
}

TEST_F(MirrorRoutes, AStopThatRunsPastItsLimitSaysSo) {
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    engine->transcribe_gate.close();
    MirrorResponse r = http_stop(*mirror, 50ms);
    EXPECT_EQ(
        *base::json::write(r.body),
        R"x({"ok":false,"error":"the dictation did not finish in time (it carries on in the background)"})x");
    engine->transcribe_gate.open();
    EXPECT_TRUE(hooks->wait_done_or_error());
}

TEST_F(MirrorRoutes, HistoryCopyAndRetry) {
    settings.dictation.cleanup = config::Cleanup::lite;
    settings.dictation.language = "en";
    engine->result->text = " um hello there ";
    make();
    mirror = mirror_service(service);
    deliverer->answer = Delivered::Copied;
    Outcome outcome = dictate();
    ASSERT_TRUE(outcome.ok);
    std::size_t before = deliverer->calls.size();
    Entry entry = only_entry();
    ASSERT_EQ(entry.text_normalized, "hello there");
    // The fake source records nothing: a raw capture stands in for the recording.
    std::optional<std::filesystem::path> wav = entry_audio_file(history(), entry.audio.value_or(""));
    ASSERT_TRUE(wav);
    qv::testing::write_file(raw_capture_path(*wav), std::string(32000, '\x01'));
    // The history as the file holds it, newest first, with hasAudio.
    EXPECT_EQ(call("GET", "/history").second,
              base::format(R"({{"entries":{}}})", *base::json::write(entries_json(list_entries(history())))));
    EXPECT_NE(call("GET", "/history").second.find(R"("hasAudio":true)"), std::string::npos);
    // A trailing slash is the same route; the cleaned text goes, without a paste.
    EXPECT_EQ(call("POST", "/history/" + entry.id + "/copy/").second, R"({"ok":true,"delivered":"copied"})");
    ASSERT_EQ(deliverer->calls.size(), before + 1);
    EXPECT_EQ(deliverer->calls.back().first, "hello there");
    EXPECT_FALSE(deliverer->calls.back().second.auto_paste);
    auto [status, retried] = call("POST", "/history/" + entry.id + "/retry");
    EXPECT_EQ(status, 200);
    EXPECT_EQ(retried, R"({"ok":true,"text":"hello there"})");
}

// Where the reading of a request head stops: at the blank line, as soon as a line is over
// its limit, or as soon as one header line too many begins; never before. What the lines
// hold is judged on the head read whole.
TEST(MirrorHead, WholeWhereTheReaderWouldStop) {
    std::string headers64 = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 64; ++i)
        headers64 += "X: y\r\n";
    const std::string headers63 = headers64.substr(0, headers64.size() - 6);
    // Lines of 8,192 bytes with their line end.
    const std::string long_target = "GET /" + std::string(8192 - 5 - 11, 'a') + " HTTP/1.1\r\n";
    const std::string long_header = "X: " + std::string(8192 - 3 - 2, 'b') + "\r\n";
    struct Case {
        std::string bytes;
        bool whole;
    } cases[] = {
        {"", false},
        {"GET / HTTP/1.1\r\n", false},
        {"GET / HTTP/1.1\r\nHost: a\r\n", false},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r", false},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\n", true},
        {"GET / HTTP/1.1\n\n", true},
        {"\r\n\r\n", true},
        // Faults wait for the blank line, and do not end the head themselves.
        {"GET\r\n", false},
        {"GET\r\n\r\n", true},
        {"GET /\xff\r\n", false},
        {"GET / HTTP/1.1\r\nHost: a\r\n \t\r\n", false},
        {"GET / HTTP/1.1\r\nHost: a\r\n\r\r\n", false},
        {"GET / HTTP/1.1\rHost: a\n", false},
        {"GET / HTTP/1.1\rHost: a\n\n", true},
        // A request line over 8,192 bytes ends the head as soon as its 8,192nd byte is in.
        {std::string(8191, 'a'), false},
        {std::string(8192, 'a'), true},
        {long_target.substr(0, 8191), false},
        {long_target.substr(0, long_target.size() - 2) + "\rX", true},
        {long_target, false},
        {long_target + "\r\n", true},
        // So does a header line over 8,192 bytes.
        {long_target + long_header, false},
        {long_target + long_header.substr(0, long_header.size() - 1) + "x", true},
        // The 64th header line is the last: the blank line must come, or a 65th begins.
        {headers63, false},
        {headers64, false},
        {headers64 + "\r", false},
        {headers64 + "\r\n", true},
        {headers64 + "\n", true},
        {headers64 + "O", true},
        {headers64 + "\rO", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(is_whole_http_head(c.bytes), c.whole) << c.bytes.substr(0, 80);
}

// The reader asks again after every read with what came fresh, and takes a shortcut while
// no line ends; in pieces of any size it finds the head whole at the same byte as a look
// at all of it does, whatever ends it: its blank line, a line too long, one line too many.
TEST(MirrorHead, ReadInPiecesItIsWholeWhereItIsWholeAtOnce) {
    std::string at_the_limits = "GET /" + std::string(8192 - 5 - 11, 'a') + " HTTP/1.1\r\n";
    for (int i = 0; i < 64; ++i)
        at_the_limits += "X: " + std::string(8192 - 3 - 2, 'b') + "\r\n";
    const std::string heads[] = {
        at_the_limits + "\r\n",
        at_the_limits + "Origin: x\r\n\r\n",
        // One line too many that begins with a carriage return is refused at its second byte.
        at_the_limits + "\rOrigin: x\r\n\r\n",
        at_the_limits.substr(0, 3 * 8192) + "X: " + std::string(9000, 'c') + "\r\n\r\n",
        "GET /" + std::string(600000, 'a') + " HTTP/1.1\r\n\r\n",
        "GET /status HTTP/1.1\r\nHost: a\r\n \r\nOrigin: x\r\n\r\n",
        "GET /status HTTP/1.1\r\nHost: a\rOrigin: x\r\n\r\n",
    };
    for (const std::string& head : heads) {
        // The fewest bytes found whole at once (more bytes never make a whole head unfinished).
        std::size_t at_once = head.size();
        for (std::size_t low = 0; low < at_once;) {
            std::size_t middle = low + (at_once - low) / 2;
            if (is_whole_http_head(std::string_view(head).substr(0, middle))) {
                at_once = middle;
            } else {
                low = middle + 1;
            }
        }
        // The first look at the bytes is at all of them; later ones at what is fresh.
        for (std::size_t piece : {1, 2, 3, 7, 4096, 16384}) {
            std::size_t read = 0;
            bool whole = false;
            while (!whole && read < head.size()) {
                std::size_t fresh = std::min(piece, head.size() - read);
                read += fresh;
                whole = is_whole_http_head(std::string_view(head).substr(0, read), read == fresh ? read : fresh);
            }
            ASSERT_TRUE(whole) << head.substr(0, 60) << ", pieces of " << piece;
            // Pieces stop at the first whole look, which is at or past the byte found at once.
            EXPECT_GE(read, at_once) << head.substr(0, 60) << ", pieces of " << piece;
            EXPECT_LT(read, at_once + piece) << head.substr(0, 60) << ", pieces of " << piece;
        }
    }
}

}  // namespace
}  // namespace qv::dictation::testing
