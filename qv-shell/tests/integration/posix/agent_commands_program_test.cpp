// --kelda and --skills through the real program, with folders of the test's own and a
// KELDA on 127.0.0.1.

#include "program_run.h"
#include "qv-os/process.h"
#include "qv-testing/scripted_server.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

namespace fs = std::filesystem;
using qv::shell::testing::Ran;
using qv::shell::testing::run_program;
using qv::testing::read_file;
using qv::testing::ScriptedServer;
using qv::testing::TempDir;
using qv::testing::write_file;

namespace {

// With no Content-Length, the body runs until the connection closes. The reason phrase is a
// filler.
std::string http_reply(int status, std::string_view body) {
    return "HTTP/1.1 " + std::to_string(status) + " X\r\n\r\n" + std::string(body);
}

// Each test gets a fresh folder, and every run() within a test shares it, so what one run of the
// program writes is there for the next. That is how a grant or a link carries over between
// separate processes.
class ProgramTest : public ::testing::Test {
  protected:
    // The program with this test's folders and nothing of the caller's QV_ and XDG_ variables.
    Ran run(std::vector<std::string> args, std::map<std::string, std::string> extra = {}) {
        return run_program(qv::testing::program_dir() / "tolvane", std::move(args), tmp.path(), extra);
    }

    TempDir tmp;
};

}  // namespace

TEST_F(ProgramTest, KeldaStatusAndConnect) {
    // The space that ends each prefix closes the path, so a request for a longer path, or one with
    // a doubled slash, falls through to the 404.
    ScriptedServer kelda([](const std::string& request) -> std::optional<std::string> {
        if (request.starts_with("GET /api/health ")) return http_reply(200, R"({"version":"1.2"})");
        if (request.starts_with("POST /api/agent-grants ")) {
            return http_reply(201, R"({"token":"kgr1_tok","grant":{"id":"g-42","expiresAt":1800000000}})");
        }
        return http_reply(404, "{}");
    });
    const std::string base = kelda.base() + "/api";
    fs::create_directories(tmp / "config" / "tolvane");
    // The address is stored with a slash at its end, while the status line below is expected
    // without one.
    write_file(tmp / "config" / "tolvane" / "settings.toml",
               "version = 1\n[agents.kelda]\napi = \"" + base + "/\"\n");
    fs::create_directories(tmp / "config" / "kelda-platform");
    // The token has a distinctive value so that the kept grant can be searched for it after the
    // connect.
    write_file(tmp / "config" / "kelda-platform" / "secrets.json", R"({"MACHINE_TOKEN":"m-secret"})");

    Ran status = run({"--kelda", "status"});
    EXPECT_EQ(status.exit, 0) << status;
    EXPECT_TRUE(status.out.starts_with("KELDA at " + base + ": answering (version 1.2)\n")) << status;
    EXPECT_NE(status.out.find("\ngrant: none (tolvane --kelda connect asks KELDA for one)\n"),
              std::string::npos);
    // No .claude.json in this HOME.
    EXPECT_NE(status.out.find("\ncannot tell whether kelda-platform is registered ("), std::string::npos)
        << status;

    Ran connect = run({"--kelda", "connect"});
    const fs::path grant = tmp / "data" / "tolvane" / "private" / "kelda-grant.json";
    EXPECT_EQ(connect.exit, 0) << connect;
    // The id comes from the scripted reply, but the 13 does not: the reply names no tool sets, so
    // the count is the program's own.
    EXPECT_EQ(connect.out, "connected: grant g-42 for 13 tool sets; kept (mode 0600) in " + grant.string() +
                               "\nKELDA's machine token was read once to ask for it and was not kept.\n");
    struct stat st;
    ASSERT_EQ(::stat(grant.c_str(), &st), 0);
    // The mask takes in the setuid, setgid and sticky bits too, so exactly 0600 passes.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(read_file(grant).find("m-secret"), std::string::npos);

    // A new process has to find the grant on disk. The expiry is printed as the plain number that
    // the reply gave.
    status = run({"--kelda", "status"});
    EXPECT_NE(status.out.find("\ngrant: g-42 (13 tool sets, until 1800000000)\n"), std::string::npos)
        << status;

    // Only the first 30 characters are compared, which leaves the rest of the sentence free to
    // change. The second call shows that forgetting twice is answered plainly.
    EXPECT_EQ(run({"--kelda", "forget"}).out.substr(0, 30), "the grant is forgotten here; r");
    EXPECT_EQ(run({"--kelda", "forget"}).out, "there was no grant\n");
}

TEST_F(ProgramTest, KeldaConnectWhenKeldaIsDown) {
    std::uint16_t port = 0;
    {
        // Port 0 lets the system pick a free port. The listener goes at the end of this scope, so
        // nothing should be listening there when the program connects.
        auto gone = qv::os::TcpListener::bind_loopback(0);
        ASSERT_TRUE(gone);
        port = gone->port().value_or(0);
    }
    fs::create_directories(tmp / "config" / "tolvane");
    const std::string base = "http://127.0.0.1:" + std::to_string(port) + "/api";
    write_file(tmp / "config" / "tolvane" / "settings.toml",
               "version = 1\n[agents.kelda]\napi = \"" + base + "\"\n");
    // No secrets.json is written here, yet the error expected is the unreachable address and not a
    // missing token.
    Ran connect = run({"--kelda", "connect"});
    EXPECT_EQ(connect.exit, 1) << connect;
    EXPECT_TRUE(connect.err.starts_with("tolvane: KELDA is not answering at " + base +
                                        " (cannot reach 127.0.0.1:" + std::to_string(port) + ": "))
        << connect;
}

TEST_F(ProgramTest, SkillsLinkStatusUnlink) {
    for (const char* name : {"alpha", "beta"}) {
        fs::create_directories(tmp / "shipped" / name);
        write_file(tmp / "shipped" / name / "SKILL.md", name);
    }
    std::map<std::string, std::string> env = {{"QV_SKILLS_DIR", (tmp / "shipped").string()},
                                              {"CLAUDE_CONFIG_DIR", (tmp / "claude").string()}};
    const fs::path target = tmp / "claude" / "skills";
    // The program reports the source folder with its symlinks resolved, so the expected text needs
    // the canonical path. The target is compared as it was given.
    const fs::path shipped = fs::canonical(tmp / "shipped");

    Ran linked = run({"--skills", "link"}, env);
    EXPECT_EQ(linked.exit, 0) << linked;
    EXPECT_EQ(linked.out, "2 linked, 0 updated, 0 already linked\n");
    EXPECT_EQ(read_file(target / "alpha" / ".tolvane-skill"), (shipped / "alpha").string());
    Ran unlinked = run({"--skills", "unlink"}, env);
    EXPECT_EQ(unlinked.exit, 0) << unlinked;
    EXPECT_EQ(unlinked.out, "2 link(s) removed from " + target.string() + "\n");
    // is_empty throws on a missing path, so this also requires that unlink leaves the skills
    // folder itself in place.
    EXPECT_TRUE(fs::is_empty(target));
    ASSERT_EQ(run({"--skills", "link"}, env).out, "2 linked, 0 updated, 0 already linked\n");

    // Three more states join the linked alpha: beta becomes a bare symlink to its source and still
    // counts as linked, gamma's name is taken by a link to somewhere else, and delta is shipped
    // but was never linked.
    fs::remove_all(target / "beta");
    fs::create_directory_symlink(shipped / "beta", target / "beta");
    fs::create_directory_symlink("/elsewhere", target / "gamma");
    fs::create_directories(tmp / "shipped" / "gamma");
    write_file(tmp / "shipped" / "gamma" / "SKILL.md", "gamma");
    fs::create_directories(tmp / "shipped" / "delta");
    write_file(tmp / "shipped" / "delta" / "SKILL.md", "delta");
    Ran status = run({"--skills", "status"}, env);
    EXPECT_EQ(status.exit, 0) << status;
    EXPECT_EQ(status.out, "skills in " + shipped.string() + " -> " + target.string() +
                              "\n"
                              "  alpha              linked\n"
                              "  beta               linked\n"
                              "  delta              not linked\n"
                              "  gamma              a link to /elsewhere\n");

    // fs::remove takes away the symlink and not what it points to, so the shipped beta is still
    // there to link. With both names free, beta, gamma and delta are the 3 linked and alpha is the
    // 1 already there, which makes 4 for the unlink.
    fs::remove(target / "beta");
    fs::remove(target / "gamma");
    ASSERT_EQ(run({"--skills", "link"}, env).out, "3 linked, 0 updated, 1 already linked\n");
    EXPECT_EQ(run({"--skills", "unlink"}, env).out, "4 link(s) removed from " + target.string() + "\n");
}
