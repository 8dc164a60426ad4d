// Downloads with the real curl against a loopback HTTPS server that honours ranges.
#include "qv-dictation/model_download.h"

#include "qv-base/path_text.h"
#include "qv-base/sha256.h"
#include "qv-os/process.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

namespace fs = std::filesystem;
using namespace qv::dictation;
using qv::testing::read_file;
using qv::testing::ScopedEnv;
using qv::testing::TempDir;
using qv::testing::write_file;

namespace {

// The fixed seed gives the same bytes on every run. Because the content varies from place to
// place, a resumed download joined at the wrong offset shows up in the comparison, which one
// repeated byte could hide.
std::string random_bytes(std::size_t size) {
    std::mt19937 gen(27);
    std::string out(size, '\0');
    for (char& c : out)
        c = static_cast<char>(gen());
    return out;
}

// SetUp makes the certificate, curl's settings and the served file but starts no server. Each test
// calls serve() with a mode before it downloads, since address is empty until then. The members
// depend on their order: dir comes before the paths built from it, and body before digest.
struct LoopbackServer : ::testing::Test {
    TempDir dir;
    ScopedEnv env;
    // The size is 3,145,745 bytes, an odd number, so the last block of a copy made in even-sized
    // blocks is a short one.
    const std::string body = random_bytes(3 * 1024 * 1024 + 17);
    const std::string digest = qv::base::sha256_hex(body);
    fs::path destination = dir / "models" / "ggml-loop.bin";
    fs::path partial = dir / "models" / "ggml-loop.part";
    fs::path requests = dir / "requests.log";
    std::optional<qv::os::Child> server;
    std::string address;

    void SetUp() override {
        qv::os::Command openssl;
        openssl.program = "openssl";
        // The key is left without a passphrase so that nothing has to ask for one. The URL names
        // the server by address, and a client checks an address against the IP entries of the
        // certificate, hence the subjectAltName.
        openssl.args = {"req",
                        "-x509",
                        "-newkey",
                        "ec",
                        "-pkeyopt",
                        "ec_paramgen_curve:prime256v1",
                        "-nodes",
                        "-days",
                        "2",
                        "-subj",
                        "/CN=127.0.0.1",
                        "-addext",
                        "subjectAltName=IP:127.0.0.1",
                        "-keyout",
                        qv::base::path_text(dir / "key.pem"),
                        "-out",
                        qv::base::path_text(dir / "cert.pem")};
        openssl.std_in = openssl.std_out = openssl.std_err = qv::os::Stdio::null();
        auto made = qv::os::spawn(openssl);
        ASSERT_TRUE(made) << made.error().message;
        ASSERT_TRUE(made->wait()->success());
        // curl reads .curlrc from CURL_HOME because its first argument is not -q.
        fs::create_directories(dir / "curl-home");
        // The certificate is its own issuer, so curl accepts the server only when told to take
        // this file as its authority. The quotes keep a path with blanks in one piece.
        write_file(dir / "curl-home" / ".curlrc",
                   "cacert = \"" + qv::base::path_text(dir / "cert.pem") + "\"\n");
        env.set("CURL_HOME", qv::base::path_text(dir / "curl-home"));
        write_file(dir / "served.bin", body);
    }
    void TearDown() override {
        // No server is set when SetUp or the spawn failed. Waiting after the kill collects the
        // ended child before its folder is removed.
        if (server) {
            (void)server->kill();
            (void)server->wait();
        }
    }
    void serve(const char* mode) {
        qv::os::Command command;
        command.program = "python3";
        command.args = {qv::base::path_text(qv::testing::source_dir() / "qv-dictation" / "tests" / "data" /
                                            "range_server.py"),
                        qv::base::path_text(dir / "cert.pem"),
                        qv::base::path_text(dir / "key.pem"),
                        qv::base::path_text(dir / "served.bin"),
                        qv::base::path_text(requests),
                        mode};
        command.std_in = qv::os::Stdio::null();
        command.std_out = qv::os::Stdio::pipe();
        command.kill_on_close = true;
        auto started = qv::os::spawn(command);
        ASSERT_TRUE(started) << started.error().message;
        server.emplace(std::move(*started));
        auto out = server->take_stdout();
        std::string port;
        char c;
        // Reading a byte at a time stops exactly at the end of the first line. The end of the
        // output and a read error both end the loop too, so a script that dies before it prints a
        // port leaves the text empty and fails the check below.
        while (out->read({&c, 1}).value_or(0) == 1 && c != '\n')
            port += c;
        ASSERT_FALSE(port.empty());
        address = "https://127.0.0.1:" + port + "/ggml-loop.bin";
    }
    std::vector<std::string> ranges() const { return qv::testing::split_lines(read_file(requests)); }
};

TEST_F(LoopbackServer, AWholeTransferInstalls) {
    serve("whole");
    auto done = run_curl_download(address, destination, body.size(), digest);
    ASSERT_TRUE(done) << done.error().message;
    // A plain comparison inside EXPECT_TRUE keeps a mismatch from printing megabytes of binary.
    EXPECT_TRUE(read_file(destination) == body);
    EXPECT_FALSE(fs::exists(partial));
}

TEST_F(LoopbackServer, ACutTransferKeepsThePartialAndTheNextAttemptResumesIt) {
    serve("cut");
    auto first = run_curl_download(address, destination, body.size(), digest);
    ASSERT_FALSE(first);
    EXPECT_TRUE(first.error().message.starts_with("downloading " + address + " failed: "))
        << first.error().message;
    ASSERT_TRUE(fs::exists(partial));
    const auto kept = fs::file_size(partial);
    // Nothing kept would make the second attempt a fresh start, and a full file would leave
    // nothing to resume, so the size must lie strictly between.
    EXPECT_GT(kept, 0u);
    EXPECT_LT(kept, body.size());

    auto second = run_curl_download(address, destination, body.size(), digest);
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_TRUE(read_file(destination) == body);
    // Offsets count from zero: with 1000 bytes kept, bytes 0 to 999 are on disk and the request
    // must start at 1000.
    EXPECT_EQ(ranges().back(), "bytes=" + std::to_string(kept) + "-");
}

TEST_F(LoopbackServer, AWrongDigestDeletesThePartial) {
    serve("whole");
    const std::string expected(64, '0');
    auto done = run_curl_download(address, destination, body.size(), expected);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message, "downloaded file failed verification (sha256 mismatch: got " + digest +
                                        ", expected " + expected + ")");
    // Resuming cannot mend a complete file with the wrong content, so a partial left here would
    // block later attempts.
    EXPECT_FALSE(fs::exists(partial));
    EXPECT_FALSE(fs::exists(destination));
}

TEST_F(LoopbackServer, APartialTheServerWillNotResumeIsDeleted) {
    serve("ignore-range");
    // No download has run yet in this test, so the models folder has to be made by hand.
    fs::create_directories(partial.parent_path());
    // These are the true first 1000 bytes of the body, so the partial itself gives no cause for
    // failure.
    write_file(partial, body.substr(0, 1000));
    auto done = run_curl_download(address, destination, body.size(), digest);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().message.starts_with("downloading " + address + " failed: "))
        << done.error().message;
    EXPECT_FALSE(fs::exists(partial));
    // A single entry shows that the failed call asked once, for the range, and did not start over
    // by itself.
    EXPECT_EQ(ranges(), std::vector<std::string>{"bytes=1000-"});
    // The next attempt starts afresh and, with a server that sends it all, completes.
    ASSERT_TRUE(run_curl_download(address, destination, body.size(), digest));
    EXPECT_TRUE(read_file(destination) == body);
}

}  // namespace
