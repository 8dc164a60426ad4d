// The KELDA connector against a KELDA of the test's making on 127.0.0.1.

#include "qv-agents/kelda.h"
#include "qv-base/log_capture.h"
#include "qv-base/path_text.h"
#include "qv-testing/scripted_server.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;
using namespace qv::agents;
using namespace std::chrono_literals;
using qv::testing::read_file;
using qv::testing::ScriptedServer;
using qv::testing::TempDir;
using qv::testing::write_file;

namespace {

// Runs the KELDA connector end to end against a scripted server, with a frozen clock and temporary
// folders. A connect checks health first, then takes the machine token from secrets.json, posts a
// grant request and stores the reply in a private file. Later loads read that file back and judge
// it by address, expiry and shape. Desk bundles the server, settings and folders for the connect
// tests, while the tests of kept files write them directly through write_private_file. The pane
// test shows how a kept grant becomes environment variables.
constexpr std::int64_t now_secs = 1700000000;
// The tests search stored files and log lines for this exact text, so it must not occur in
// anything else the connector writes.
const std::string test_machine_token = "machine-7f3a9c-never-kept";

// The reply has no Content-Length, so its body runs until the connection closes. The reason phrase
// is a bare X, since the tests go by the number.
std::string http_reply(int status, std::string_view body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\nContent-Type: application/json\r\n\r\n" +
           std::string(body);
}

// A KELDA that answers its health check and one scripted grant reply.
class FakeKelda {
  public:
    void set_health(std::string reply) {
        std::lock_guard lock(mutex_);
        health_ = std::move(reply);
    }
    void set_grant(std::string reply) {
        std::lock_guard lock(mutex_);
        grant_ = std::move(reply);
    }

  private:
    // Taken by both setters and by the server's handler, so a test can swap a reply between
    // requests even when the handler runs on another thread.
    std::mutex mutex_;
    std::string health_ = http_reply(200, R"({"ok":true,"version":"1.2"})");
    std::string grant_ =
        http_reply(201, R"({"token":"kgr1_abc","grant":{"id":"g-42","expiresAt":1800000000000}})");

  public:
    // Declared last because members are built in order and destroyed in reverse: the handler uses
    // the mutex and both replies, which must exist before the server starts and outlive it. The
    // handler also captures this, so a FakeKelda must stay at the address where it was built.
    ScriptedServer server{[this](const std::string& request) -> std::optional<std::string> {
        std::lock_guard lock(mutex_);
        // The space at the end of the prefix closes the path, so /api/healthy or a doubled slash
        // would fall through to the 404.
        if (request.starts_with("GET /api/health ")) return health_;
        if (request.starts_with("POST /api/agent-grants ")) return grant_;
        return http_reply(404, "{}");
    }};
};

// Holds what one connect needs. Settings other than the address keep their defaults, and the exact
// request and file texts below rely on those defaults.
struct Desk {
    TempDir tmp;
    FakeKelda kelda;
    qv::config::KeldaSettings settings;
    KeldaContext context;

    Desk() {
        // The surplus slashes must vanish: the requests go to /api/agent-grants and the stored
        // grant holds the address ending in /api.
        settings.api = kelda.server.base() + "/api///";
        context.now = [] { return now_secs; };
        fs::create_directories(kelda_config());
        write_file(kelda_config() / "secrets.json", R"({"MACHINE_TOKEN":")" + test_machine_token + R"("})");
    }
    // Filled by position as config, data, state and run. The grant files land below the data
    // folder.
    qv::config::Dirs dirs() const { return {tmp / "config", tmp / "data", tmp / "state", tmp / "run"}; }
    fs::path kelda_config() const { return tmp / "kelda-config"; }
    qv::base::Result<GrantReceipt> connect() {
        return connect_desk_grant(dirs(), settings, kelda_config(), context);
    }
    // Gives the last request the server saw. That is the grant request only when the connect got
    // past the health check and the secrets file; otherwise it is the health check, or empty when
    // nothing arrived.
    std::string grant_request() const {
        auto requests = kelda.server.requests();
        return requests.empty() ? std::string() : requests.back();
    }
};

// Every file below the folder, with its contents.
std::string all_files(const fs::path& folder) {
    std::string out;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) out += read_file(entry.path());
    }
    return out;
}

}  // namespace

TEST(KeldaHealth, AnsweringOrNot) {
    FakeKelda kelda;
    KeldaHealthCheck up = check_kelda_health(kelda.server.base() + "/api//");
    EXPECT_EQ(up, (KeldaHealthCheck{true, "answering", "1.2"}));
    EXPECT_TRUE(kelda.server.requests().back().starts_with("GET /api/health HTTP/1.1\r\n"));
    EXPECT_EQ(kelda_health_text(up), "KELDA 1.2");

    // A version that is not a string is dropped, yet the server still counts as up, so the text
    // falls back to one without a version.
    kelda.set_health(http_reply(200, R"({"version":12})"));
    EXPECT_EQ(kelda_health_text(check_kelda_health(kelda.server.base() + "/api")), "KELDA up");
    kelda.set_health(http_reply(503, "{}"));
    EXPECT_EQ(check_kelda_health(kelda.server.base() + "/api"),
              (KeldaHealthCheck{false, "answered 503", std::nullopt}));
    EXPECT_EQ(kelda_health_text(check_kelda_health(kelda.server.base() + "/api")), "KELDA off");

    // A loopback address is not enough, as https is refused too. The refusal comes back as an
    // ordinary down result with its reason in detail.
    KeldaHealthCheck refused = check_kelda_health("https://127.0.0.1/api");
    EXPECT_FALSE(refused.up);
    EXPECT_EQ(refused.detail,
              "https://127.0.0.1/api/health: only http:// to a loopback address is supported");
}

TEST(KeldaGrant, TheRequestTheFileAndTheReceipt) {
    // Capturing starts before the connect, so the search further down covers the log lines of the
    // whole exchange.
    auto* logs = qv::base::capture_logs();
    Desk s;
    s.kelda.set_grant(http_reply(201,
                                 R"({"token":"kgr1_abc","grant":{"id":"g-42","expiresAt":1800000000000},)"
                                 R"("warnings":["one",2,"two",null]})"));
    auto receipt = s.connect();
    ASSERT_TRUE(receipt) << receipt.error().message;
    EXPECT_EQ(receipt->warnings, (std::vector<std::string>{"one", "two"}));
    // The reply's 1800000000000 is in milliseconds and is kept as 1800000000 seconds, while
    // created_at comes from the injected clock. The warnings 2 and null are not strings and were
    // dropped without failing the connect.
    EXPECT_EQ(receipt->grant, (StoredGrant{"kgr1_abc", "g-42", s.kelda.server.base() + "/api",
                                           s.settings.toolsets, 1800000000, now_secs}));

    // Compared as text, so the order of the members counts. The default lifetime is 30 days, and
    // 30 * 86400 gives the 2592000 in ttlSecs.
    const std::string body =
        R"({"agent":"tolvane","toolsets":["core","planning","build","files","git","run","sessions","agents",)"
        R"("memory","handbook","layout","process","verify"],"projects":["*"],"ttlSecs":2592000,)"
        R"("standingOrder":"default"})";
    EXPECT_EQ(s.grant_request(),
              "POST /api/agent-grants HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(s.kelda.server.port()) +
                  "\r\nConnection: close\r\nAccept: application/json\r\nUser-Agent: tolvane\r\n"
                  "X-KELDA-Token: " +
                  test_machine_token +
                  "\r\nX-KELDA-Client: tolvane\r\nContent-Type: application/json\r\n"
                  "Content-Length: " +
                  std::to_string(body.size()) + "\r\n\r\n" + body);

    const fs::path file = desk_grant_path(s.dirs());
    EXPECT_EQ(file, s.tmp / "data" / "tolvane" / "private" / "kelda-grant.json");
    // The stored text is pinned to the byte, including the two-space indent and the missing
    // newline at the end. A change of layout or member order shows up here.
    EXPECT_EQ(read_file(file),
              "{\n  \"token\": \"kgr1_abc\",\n  \"id\": \"g-42\",\n  \"api\": \"" + s.kelda.server.base() +
                  "/api\",\n  \"toolsets\": [\n    \"core\",\n    \"planning\",\n    \"build\",\n"
                  "    \"files\",\n    \"git\",\n    \"run\",\n    \"sessions\",\n    \"agents\",\n"
                  "    \"memory\",\n    \"handbook\",\n    \"layout\",\n    \"process\",\n"
                  "    \"verify\"\n  ],\n  \"expires_at\": 1800000000,\n  \"created_at\": 1700000000\n}");
#ifndef _WIN32
    struct stat st;
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask 07777 takes in the setuid, setgid and sticky bits besides the nine permission bits,
    // so the modes must be exactly 0600 for the file and 0700 for its folder.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(file.parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
#endif
    EXPECT_FALSE(fs::exists(file.parent_path() / ".kelda-grant.json.tmp"));

    // The machine token is in no file of ours and in no log line.
    EXPECT_EQ(all_files(s.tmp / "data").find(test_machine_token), std::string::npos);
    // Without a capture the log search is skipped and the rest of the test still counts.
    if (logs != nullptr) {
        for (const auto& record : logs->take())
            EXPECT_EQ(record.message.find(test_machine_token), std::string::npos);
    }
    // Loading gives back an equal grant even though settings.api still ends in its surplus
    // slashes.
    EXPECT_EQ(load_desk_grant(s.dirs(), s.settings.api, [] { return now_secs; }), receipt->grant);
}

// Shows which expiry wins. Large expiresAt values are milliseconds, so 1700000000000 becomes
// 1700000000, but 1000000000000 is still taken as seconds and kept. A fraction or an overflowing
// number falls back to the clock plus the 30 days asked for. An expiresAt that is present but null
// also falls back, without looking at expires_at, which is read when expiresAt is absent.
TEST(KeldaGrant, ExpiriesFromTheReply) {
    struct Case {
        std::string grant;  // the "grant" member, or nothing
        std::int64_t expires_at;
        // A missing id, or one that is not a string such as 7, ends up empty and does not fail the
        // connect.
        std::string id;
    } cases[] = {
        {R"(,"grant":{"id":"a","expiresAt":1700000000000})", 1700000000, "a"},
        {R"(,"grant":{"id":"a","expiresAt":1000000000000})", 1000000000000, "a"},
        {R"(,"grant":{"expiresAt":-5})", -5, ""},
        {R"(,"grant":{"expiresAt":1.7e12})", now_secs + 30 * 86400, ""},
        {R"(,"grant":{"expiresAt":99999999999999999999})", now_secs + 30 * 86400, ""},
        {R"(,"grant":{"expiresAt":null,"expires_at":123})", now_secs + 30 * 86400, ""},
        {R"(,"grant":{"expires_at":1234})", 1234, ""},
        {R"(,"grant":{"id":7})", now_secs + 30 * 86400, ""},
        {R"(,"grant":"g")", now_secs + 30 * 86400, ""},
        {"", now_secs + 30 * 86400, ""},
    };
    for (const auto& c : cases) {
        Desk s;
        // Each case's text brings its own leading comma, so the empty one still leaves valid JSON.
        s.kelda.set_grant(http_reply(200, R"({"token":"kgr1_abc")" + c.grant + "}"));
        auto receipt = s.connect();
        ASSERT_TRUE(receipt) << c.grant << ": " << receipt.error().message;
        EXPECT_EQ(receipt->grant.expires_at, c.expires_at) << c.grant;
        EXPECT_EQ(receipt->grant.id, c.id) << c.grant;
    }

    // No lifetime and no expiry from KELDA: expired as soon as it is kept.
    Desk s;
    s.settings.grant_days = 0;
    // An empty standing order leaves its member out of the request, which makes ttlSecs the last
    // member; the search below relies on the closing brace right after it.
    s.settings.standing_order = "";
    s.kelda.set_grant(http_reply(200, R"({"token":"kgr1_abc"})"));
    auto receipt = s.connect();
    ASSERT_TRUE(receipt);
    EXPECT_EQ(receipt->grant.expires_at, receipt->grant.created_at);
    EXPECT_NE(s.grant_request().find(R"("projects":["*"],"ttlSecs":0})"), std::string::npos)
        << "no standingOrder";
    // The expiry equals the current second, and a grant counts only while the clock is before its
    // expiry.
    EXPECT_EQ(load_desk_grant(s.dirs(), s.settings.api, [] { return now_secs; }), std::nullopt);

    // A lifetime past 2^32 seconds is asked for and kept whole.
    Desk long_lived;
    // 100000 days * 86400 is 8640000000 seconds, above the 4294967296 where 32-bit arithmetic
    // would wrap.
    long_lived.settings.grant_days = 100000;
    long_lived.kelda.set_grant(http_reply(200, R"({"token":"kgr1_abc"})"));
    receipt = long_lived.connect();
    ASSERT_TRUE(receipt) << receipt.error().message;
    EXPECT_NE(long_lived.grant_request().find(R"("ttlSecs":8640000000,)"), std::string::npos)
        << long_lived.grant_request();
    EXPECT_EQ(receipt->grant.expires_at, now_secs + 8640000000);
}

// Statuses 200 and 201 are accepted, while 202 is refused even with a good token in the body. A
// refusal quotes the error member when it is a string and the raw body otherwise. A token that is
// missing or not a string gives a different error from a string of the wrong shape, and the empty
// string belongs to the second kind.
TEST(KeldaGrant, RefusalsAndBadReplies) {
    // Longer than the 200 characters of a raw body that the error message keeps.
    const std::string long_body(300, 'e');
    struct Case {
        std::string reply;
        // Compared whole, parser position included. In "not json" the n can begin null, so the
        // parser first stumbles on the o, at column 2.
        std::string error;
    } cases[] = {
        {http_reply(202, R"({"token":"kgr1_abc"})"),
         R"(KELDA refused to make a grant (202): {"token":"kgr1_abc"})"},
        {http_reply(403, R"({"error":"machine token refused"})"),
         "KELDA refused to make a grant (403): machine token refused"},
        {http_reply(500, R"({"error":5})"), R"(KELDA refused to make a grant (500): {"error":5})"},
        {http_reply(500, long_body), "KELDA refused to make a grant (500): " + std::string(200, 'e')},
        {http_reply(200, "not json"), "KELDA's reply is not JSON: expected ident at line 1 column 2"},
        {http_reply(200, R"({"grant":{}})"), "KELDA's reply has no token"},
        {http_reply(200, R"({"token":5})"), "KELDA's reply has no token"},
        {http_reply(200, R"({"token":""})"), "KELDA's reply token is not an agent grant (xxxx_...)"},
        {http_reply(200, R"({"token":"plain-token"})"),
         "KELDA's reply token is not an agent grant (xxxx_...)"},
    };
    for (const auto& c : cases) {
        Desk s;
        s.kelda.set_grant(c.reply);
        auto receipt = s.connect();
        ASSERT_FALSE(receipt) << c.reply;
        EXPECT_EQ(receipt.error().message, c.error);
        EXPECT_FALSE(fs::exists(desk_grant_path(s.dirs()))) << "nothing is written";
    }
}

TEST(KeldaGrant, SecretsFile) {
    struct Case {
        // Every case sets a value, so the dereference below is valid; a new case without one would
        // need its own branch.
        std::optional<std::string> secrets;
        std::string error;
    } cases[] = {
        {"{\"MACHINE_TOKEN\": ",
         "KELDA's secrets file is not JSON: EOF while parsing a value at line 1 column 18"},
        {R"({"MACHINE_TOKEN":""})", "KELDA's secrets file holds no MACHINE_TOKEN"},
        {R"({"MACHINE_TOKEN":42})", "KELDA's secrets file holds no MACHINE_TOKEN"},
        {R"(["MACHINE_TOKEN"])", "KELDA's secrets file holds no MACHINE_TOKEN"},
        {"{\"MACHINE_TOKEN\":\"\xff\"}",
         "cannot read KELDA's secrets file {}: the file is not valid UTF-8 text"},
    };
    for (const auto& c : cases) {
        Desk s;
        write_file(s.kelda_config() / "secrets.json", *c.secrets);
        std::string expected = c.error;
        // The folder differs for each Desk, so the table holds {} where the path belongs and it is
        // filled in here.
        if (auto at = expected.find("{}"); at != std::string::npos) {
            expected.replace(at, 2, qv::base::path_text(s.kelda_config() / "secrets.json"));
        }
        auto receipt = s.connect();
        ASSERT_FALSE(receipt);
        EXPECT_EQ(receipt.error().message, expected);
        EXPECT_EQ(s.kelda.server.requests().size(), 1u) << "only the health check was sent";
    }
    Desk s;
    fs::remove(s.kelda_config() / "secrets.json");
    auto missing = s.connect();
    ASSERT_FALSE(missing);
    // Only the start is compared, because the reason after the colon comes from the system and
    // differs between platforms.
    EXPECT_TRUE(missing.error().message.starts_with(
        "cannot read KELDA's secrets file " + qv::base::path_text(s.kelda_config() / "secrets.json") + ": "));
}

TEST(KeldaGrant, KeldaDown) {
    Desk s;
    s.kelda.set_health(http_reply(503, "{}"));
    auto receipt = s.connect();
    ASSERT_FALSE(receipt);
    // The detail from the health check, answered 503, goes into the message, and the address
    // appears without its surplus slashes.
    EXPECT_EQ(receipt.error().message,
              "KELDA is not answering at " + s.kelda.server.base() +
                  "/api (answered 503). Start KELDA (kelda-platform-app.service, or keldad) "
                  "and try again.");
}

TEST(KeldaGrant, RemoteGrantIsNarrowerAndLivesApart) {
    Desk s;
    // The agents toolset is taken out wherever it occurs, and the match is case-sensitive: both
    // agents entries go, Agents stays, and the order of the rest is kept.
    s.settings.toolsets = {"core", "agents", "Agents", "agents", "git"};
    auto receipt = connect_remote_grant(s.dirs(), s.settings, s.kelda_config(), s.context);
    ASSERT_TRUE(receipt) << receipt.error().message;
    EXPECT_NE(
        s.grant_request().find(R"({"agent":"tolvane","toolsets":["core","Agents","git"],"projects":["*"],)"
                               R"("ttlSecs":2592000,"standingOrder":"none"})"),
        std::string::npos)
        << s.grant_request();
    EXPECT_EQ(receipt->grant.toolsets, (std::vector<std::string>{"core", "Agents", "git"}));
    EXPECT_TRUE(fs::exists(remote_grant_path(s.dirs())));
    EXPECT_FALSE(fs::exists(desk_grant_path(s.dirs())));
    // Each loader reads its own file, so a remote grant must not make the desk look connected.
    EXPECT_EQ(load_remote_grant(s.dirs(), s.settings.api, s.context.now), receipt->grant);
    EXPECT_EQ(load_desk_grant(s.dirs(), s.settings.api, s.context.now), std::nullopt);
}

TEST(KeldaGrant, AConnectReplacesTheGrantAndALeftoverTemporaryIsNoObstacle) {
    Desk s;
    ASSERT_TRUE(s.connect());
    // Stands for a write that was cut off halfway; the next connect has to succeed with this file
    // in its way.
    write_file(desk_grant_path(s.dirs()).parent_path() / ".kelda-grant.json.tmp", "half a grant");
    s.kelda.set_grant(http_reply(200, R"({"token":"kgr2_new","grant":{"id":"g-43"}})"));
    auto receipt = s.connect();
    ASSERT_TRUE(receipt) << receipt.error().message;
    EXPECT_NE(read_file(desk_grant_path(s.dirs())).find("kgr2_new"), std::string::npos);
    // The reply named no expiry, so the grant gets the default 30 days and still counts under the
    // frozen clock. Were it expired, the load would be empty and this dereference undefined.
    EXPECT_EQ(load_desk_grant(s.dirs(), s.settings.api, s.context.now)->id, "g-43");

    // A failed connect leaves the kept grant as it was.
    s.kelda.set_grant(http_reply(500, "{}"));
    ASSERT_FALSE(s.connect());
    EXPECT_EQ(load_desk_grant(s.dirs(), s.settings.api, s.context.now)->id, "g-43");
}

// A kept grant that cannot be used reads as no grant at all: the loader returns nothing instead of
// an error, and the file stays where it is.
TEST(KeldaGrant, WhenAKeptGrantCounts) {
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "c", tmp / "d", tmp / "s", tmp / "r"};
    // ASSERT_TRUE returns from the lambda alone, which therefore must return void. A failed write
    // is recorded, but the test carries on.
    auto keep = [&](std::string text) { ASSERT_TRUE(write_private_file(desk_grant_path(dirs), text)); };
    const UnixClock now = [] { return now_secs; };
    // The expiry is pasted in without quotes, so it can be null or a number. The shuffled order
    // and the unknown member extra must not stop a grant from loading.
    auto grant = [](std::string token, std::string api, std::string expires) {
        return R"({"created_at":1,"toolsets":["a","b"],"expires_at":)" + expires + R"(,"token":")" + token +
               R"(","api":")" + api + R"(","id":"g","extra":[1]})";
    };
    EXPECT_EQ(load_desk_grant(dirs, "http://127.0.0.1:7421/api", now), std::nullopt) << "no file";

    keep(grant("kgr1_x", "http://127.0.0.1:7421/api", "null"));
    auto kept = load_desk_grant(dirs, "http://127.0.0.1:7421/api//", now);
    ASSERT_TRUE(kept);
    // A null expiry is kept as no expiry, so the clock has no say over this grant.
    EXPECT_EQ(kept->expires_at, std::nullopt);
    EXPECT_EQ(kept->toolsets.size(), 2u);
    EXPECT_EQ(load_desk_grant(dirs, "http://localhost:7421/api", now), std::nullopt) << "another address";

    keep(grant("kgr1_x", "http://127.0.0.1:7421/api", std::to_string(now_secs)));
    EXPECT_EQ(load_desk_grant(dirs, "http://127.0.0.1:7421/api", now), std::nullopt) << "expires this second";
    // One second makes the difference: an expiry of 1700000000 is already over at that clock
    // reading, and 1700000001 still counts.
    keep(grant("kgr1_x", "http://127.0.0.1:7421/api", std::to_string(now_secs + 1)));
    EXPECT_TRUE(load_desk_grant(dirs, "http://127.0.0.1:7421/api", now));
    keep(grant("kgr-x", "http://127.0.0.1:7421/api", "null"));
    EXPECT_EQ(load_desk_grant(dirs, "http://127.0.0.1:7421/api", now), std::nullopt) << "no grant prefix";
    // The two id members differ, and the whole file is turned down instead of one of them being
    // picked.
    keep(
        R"({"token":"kgr1_x","id":"g","api":"http://127.0.0.1:7421/api","toolsets":[],"created_at":1,"id":"h"})");
    EXPECT_EQ(load_desk_grant(dirs, "http://127.0.0.1:7421/api", now), std::nullopt) << "a key twice";
    keep(R"({"token":"kgr1_x","api":"http://127.0.0.1:7421/api","toolsets":[],"created_at":1})");
    EXPECT_EQ(load_desk_grant(dirs, "http://127.0.0.1:7421/api", now), std::nullopt) << "no id";
    EXPECT_TRUE(fs::exists(desk_grant_path(dirs))) << "left as it is";
}

TEST(KeldaGrant, ForgettingTwice) {
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "c", tmp / "d", tmp / "s", tmp / "r"};
    // An empty object would not load as a grant, yet forgetting removes it, since the file's
    // presence is what matters. The second call finds nothing and still succeeds.
    ASSERT_TRUE(write_private_file(desk_grant_path(dirs), "{}"));
    EXPECT_EQ(forget_desk_grant(dirs).value(), ForgetOutcome::removed);
    EXPECT_EQ(forget_desk_grant(dirs).value(), ForgetOutcome::no_grant);
}

TEST(KeldaPaneEnv, ByTheInjectSettingAndTheKeptGrant) {
    TempDir tmp;
    qv::config::Dirs dirs{tmp / "c", tmp / "d", tmp / "s", tmp / "r"};
    qv::config::KeldaSettings settings;
    settings.api = "http://127.0.0.1:7421/api/";
    const UnixClock now = [] { return now_secs; };
    using Pairs = std::vector<std::pair<std::string, std::string>>;
    // The pane number 4 becomes qv-4, and the address loses its trailing slash. The order of the
    // pairs matters, as the vectors are compared element by element.
    const Pairs three{{"KELDA_API", "http://127.0.0.1:7421/api"},
                      {"KELDA_PROJECT_ID", "__global__"},
                      {"KELDA_TAB_ID", "qv-4"}};
    EXPECT_EQ(kelda_pane_env(dirs, settings, 4, false, now), three);
    // With this setting the fourth argument decides: false gives no variables and true gives all
    // three. The default above gave them even for false, and none gives nothing even for true.
    settings.inject = qv::config::KeldaInject::agents;
    EXPECT_EQ(kelda_pane_env(dirs, settings, 4, false, now), Pairs{});
    EXPECT_EQ(kelda_pane_env(dirs, settings, 4, true, now), three);
    settings.inject = qv::config::KeldaInject::none;
    EXPECT_EQ(kelda_pane_env(dirs, settings, 4, true, now), Pairs{});

    settings.inject = qv::config::KeldaInject::agents;
    ASSERT_TRUE(write_private_file(desk_grant_path(dirs),
                                   R"({"token":"kgr1_t","id":"g","api":"http://127.0.0.1:7421/api",)"
                                   R"("toolsets":[],"expires_at":null,"created_at":1})"));
    // A remote grant is kept beside the desk grant to show that its token does not reach a pane.
    ASSERT_TRUE(write_private_file(remote_grant_path(dirs),
                                   R"({"token":"kgr1_remote","id":"r","api":"http://127.0.0.1:7421/api",)"
                                   R"("toolsets":[],"created_at":1})"));
    Pairs five = three;
    // The token and the actor are added after the three others once a usable desk grant is kept.
    five.emplace_back("KELDA_API_TOKEN", "kgr1_t");
    five.emplace_back("KELDA_ACTOR", "agent:tolvane");
    EXPECT_EQ(kelda_pane_env(dirs, settings, 4, true, now), five);
}

// A token needs four ASCII letters or digits and then an underscore; what follows is free and may
// be empty, as in kgr1_. The case with the accented letter has four bytes before its underscore
// and still fails, because two of them are not ASCII.
TEST(KeldaGrant, TokenShape) {
    for (const char* good : {"kgr1_", "ABCD_x", "a1b2_more_underscores"})
        EXPECT_TRUE(is_agent_grant_token(good)) << good;
    for (const char* bad : {"", "kgr1", "kgr__x", "kg-1_x", "k\xC3\xA9r_x", "kgr1-x", "_kgr1_"}) {
        EXPECT_FALSE(is_agent_grant_token(bad)) << bad;
    }
}

TEST(PrivateFile, NoParentAndRefusedFolders) {
    // A bare file name has an empty parent path, so there is no folder to check or create.
    EXPECT_EQ(write_private_file("grant.json", "x").error().message, "no parent directory");
#ifndef _WIN32
    TempDir tmp;
    fs::create_directories(tmp / "real");
    // The link points at a real folder, and the write is still refused because the folder itself
    // must not be a link.
    fs::create_directory_symlink(tmp / "real", tmp / "link");
    auto refused = write_private_file(tmp / "link" / "grant.json", "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "the folder is a link, not a real folder");
    fs::create_directories(tmp / "open");
    // All permissions means mode 0777. An existing folder open to other users is refused, not
    // tightened, and nothing is written into it.
    fs::permissions(tmp / "open", fs::perms::all);
    EXPECT_EQ(write_private_file(tmp / "open" / "grant.json", "x").error().message,
              "the folder is writable by other users");
    EXPECT_FALSE(fs::exists(tmp / "open" / "grant.json"));
#endif
}
