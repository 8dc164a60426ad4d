// tolvane --doctor through the real program, with folders of the test's own.

#include "program_run.h"
#include "qv-os/socket.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using qv::shell::testing::Ran;
using qv::shell::testing::run_program;
using qv::testing::TempDir;

namespace {

// The mark keeps its blanks, so a test compares it with "ok  " or four spaces, while the label has
// its padding removed and is compared as "log".
struct Row {
    std::string mark;
    std::string label;
    std::string detail;
};

// The printed rows: the mark, then the label as far as its padding (the one label longer
// than 20 is known), then the detail.
std::vector<Row> rows_of(const std::string& out) {
    std::vector<Row> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        // The mark is the first four characters and the fifth is a separator. A line too short for
        // its columns makes substr throw std::out_of_range, which fails the test, so a blank line
        // in the report does not pass unnoticed.
        Row row{line.substr(0, 4), {}, {}};
        std::string rest = line.substr(5);
        const std::string long_label = "computer use, agents, connectors";
        // Cut at 20, the long label would become "computer use, agents" and the detail would begin
        // with " connectors". Its own length of 32 is therefore used when the row starts with it.
        const std::size_t label_end = rest.starts_with(long_label) ? long_label.size() : 20;
        row.label = rest.substr(0, label_end);
        // For a label of blanks alone, find_last_not_of gives npos, and npos + 1 wraps to 0, so
        // the whole label is erased.
        row.label.erase(row.label.find_last_not_of(' ') + 1);
        row.detail = rest.substr(label_end + 1);
        rows.push_back(row);
    }
    return rows;
}

class DoctorProgram : public ::testing::Test {
  protected:
    TempDir tmp;
    // Built from tmp, so it must stay declared after it: members are initialised in the order of
    // declaration.
    fs::path copy = tmp / "lone" / "tolvane";

    void SetUp() override {
        // A copy of the program in a folder without a speech helper beside it.
        fs::create_directories(copy.parent_path());
        fs::copy_file(qv::testing::program_dir() / "tolvane", copy);
        fs::create_directories(tmp / "empty-bin");
    }

    // Runs the copied program once and waits for its output. The folder without programs becomes
    // PATH, so that what is installed on the machine does not change the rows; emplace leaves a
    // PATH given in extra as it is.
    Ran doctor(std::map<std::string, std::string> extra) {
        extra.emplace("PATH", (tmp / "empty-bin").string());
        return run_program(copy, {"--doctor"}, tmp.path(), extra);
    }
};

}  // namespace

TEST_F(DoctorProgram, RowsInOrderWithTheLinuxTexts) {
    Ran ran = doctor({});
    // The exit code is 0 although the speech helper row below is a FAIL: problems are told in the
    // rows, not by the exit code.
    ASSERT_EQ(ran.exit, 0) << ran;
    EXPECT_EQ(ran.err, "");
    auto rows = rows_of(ran.out);
    std::vector<std::string> labels;
    for (const Row& r : rows)
        labels.push_back(r.label);
    EXPECT_EQ(labels,
              (std::vector<std::string>{"version", "settings", "system", "log", "shortcuts", "autostart",
                                        "dictation model", "recommended model", "models folders",
                                        "speech helper", "speech device", "microphones", "paste", "vantrel",
                                        "http mirror", "computer use, agents, connectors", "control socket"}))
        << ran;
    // An ASSERT, because the lines below index the rows and a shorter vector would be read past
    // its end.
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_EQ(rows[0].detail, "0.1.0 (" + copy.string() + ")");
    EXPECT_TRUE(rows[2].detail.starts_with("Linux, ")) << rows[2].detail;
    EXPECT_TRUE(
        rows[4].detail.starts_with("global shortcuts are not available on Linux (configured: dictate = "))
        << rows[4].detail;
    // Four blanks, neither "ok  " nor "FAIL": a feature that Linux does not have is not counted as
    // a fault.
    EXPECT_EQ(rows[5].mark, "    ");
    EXPECT_EQ(rows[5].detail, "start at sign-in is not available on Linux");
    EXPECT_EQ(rows[12].mark, "    ");
    EXPECT_EQ(rows[12].detail, "method Auto; pasting into other programs is not available on Linux");
    EXPECT_EQ(rows[13].detail, "not found, or the import was declined");
    EXPECT_EQ(rows[9].mark, "FAIL");
    EXPECT_EQ(rows[9].detail, "qv-stt (missing: dictation cannot start)");

    const std::string helper = (qv::testing::program_dir() / "qv-stt").string();
    // The same copy, now told by the variable where a helper is, so only the lookup differs from
    // the first run.
    ran = doctor({{"QV_STT_BIN", helper}});
    rows = rows_of(ran.out);
    ASSERT_EQ(rows.size(), 17u) << ran;
    EXPECT_EQ(rows[9].mark, "ok  ");
    EXPECT_EQ(rows[9].detail, helper + " (found)");
    EXPECT_FALSE(fs::exists(tmp / "state" / "tolvane" / "tolvane.log")) << "the doctor never logs";

    // The paste row names the configured method.
    fs::create_directories(tmp / "config" / "tolvane");
    // Without this file the row said Auto, so the Clipboard expected below can only come from the
    // settings.
    qv::testing::write_file(tmp / "config" / "tolvane" / "settings.toml",
                            "[dictation]\npaste_method = \"clipboard\"\n");
    rows = rows_of(doctor({}).out);
    ASSERT_EQ(rows.size(), 17u);
    EXPECT_EQ(rows[12].detail, "method Clipboard; pasting into other programs is not available on Linux");
}

// Settings values and folder names with a line break, a carriage return, an escape
// sequence or a line separator: the report keeps its 17 rows, each row that quotes such a
// text shows those characters as escapes, and none of them reaches the output raw.
TEST_F(DoctorProgram, ControlCharactersInSettingsAndFolderNamesStayInTheirRows) {
    // Laid out exactly like a printed row. If the line break before it came out raw, rows_of would
    // read one more row, with the mark FAIL and the label "settings".
    const std::string forged_row = "FAIL settings             forged";
    const fs::path config = tmp / ("conf\n" + forged_row);
    fs::create_directories(config / "tolvane");
    // Two layers of escapes: "\\n" in C++ puts a backslash and an n into the file, and the TOML
    // reader turns those into a real line break. The program thus holds the raw characters
    // although the file has none.
    qv::testing::write_file(config / "tolvane" / "settings.toml",
                            "[dictation]\nmodel = \"mine\\n" + forged_row +
                                "\\r\\u001b[2J\\u2028end\"\n[stt]\ndevice = \"gpu\\nok   speech helper        forged\"\n"
                                "[models]\nextra_dirs = [\"/m\\u2028x\\r\"]\n");
    Ran ran = doctor({{"XDG_CONFIG_HOME", config.string()}});
    ASSERT_EQ(ran.exit, 0) << ran;
    // The forged rows are searched with their leading line break, since their words may rightly
    // appear inside a row after an escape. The three bytes E2 80 A8 are U+2028 in UTF-8.
    for (std::string_view raw : {"\r", "\x1b", "\xE2\x80\xA8", "\nFAIL settings             forged",
                                 "\nok   speech helper        forged"})
        EXPECT_EQ(ran.out.find(raw), std::string::npos) << ran.out;
    const auto rows = rows_of(ran.out);
    ASSERT_EQ(rows.size(), 17u) << ran.out;
    const std::string shown_config = (tmp / "conf").string() + "\\n" + forged_row;
    EXPECT_EQ(rows[1].detail, shown_config + "/tolvane/settings.toml (present, migrated from v0)");
    const std::string id = "mine\\n" + forged_row + "\\r\\u{1b}[2J\\u{2028}end";
    EXPECT_EQ(rows[6].label, "dictation model");
    // The id is quoted twice, alone and within the file name, and both places must be escaped.
    EXPECT_TRUE(rows[6].detail.starts_with(id + " is not on this machine: no usable ggml-" + id + ".bin in "))
        << rows[6].detail;
    EXPECT_TRUE(rows[8].detail.ends_with("; read-only: /m\\u{2028}x\\r")) << rows[8].detail;
    EXPECT_TRUE(rows[10].detail.starts_with("stt.device = gpu\\nok   speech helper        forged; "))
        << rows[10].detail;
}

TEST_F(DoctorProgram, ExitsWithZeroWhenNothingCanBePrinted) {
    // Unreadable settings too: a FAIL row.
    fs::create_directories(tmp / "config" / "tolvane");
    qv::testing::write_file(tmp / "config" / "tolvane" / "settings.toml", "[broken");
    qv::os::Command command;
    command.program = "/bin/sh";
    // Each write to /dev/full fails with "no space left". The shell takes the argument after the
    // command text as $0, and it returns the exit code of the program it ran.
    command.args = {"-c", "\"$0\" --doctor > /dev/full", copy.string()};
    // The folders of this test's own, as for the runs below.
    command.env_set = {{"HOME", (tmp / "home").string()},
                       {"XDG_CONFIG_HOME", (tmp / "config").string()},
                       {"XDG_DATA_HOME", (tmp / "data").string()},
                       {"XDG_STATE_HOME", (tmp / "state").string()},
                       {"QV_RUNTIME_DIR", (tmp / "run").string()},
                       {"PATH", (tmp / "empty-bin").string() + ":/bin:/usr/bin"}};
    // A helper set in the tester's own environment would otherwise be inherited by the child.
    command.env_remove = {"QV_STT_BIN"};
    auto child = qv::os::spawn(command);
    ASSERT_TRUE(child) << child.error().message;
    auto status = child->wait();
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0) << status->to_string();

    Ran ran = doctor({});
    EXPECT_EQ(ran.exit, 0);
    // With the output readable again, this shows that the settings really were refused. The
    // leading line break fits because the version row comes first.
    EXPECT_TRUE(ran.out.find("\nFAIL settings ") != std::string::npos) << ran;
}

// The doctor connects to the control socket to learn whether an app runs: a running app
// is seen with its mirror listening; after a crash its socket file is still there, yet
// neither row says that an app runs.
TEST_F(DoctorProgram, TheAppAndItsMirrorAsAConnectFindsThem) {
    auto free_port = qv::os::TcpListener::bind_loopback(0);
    ASSERT_TRUE(free_port) << free_port.error().message;
    const std::uint16_t port = free_port->port().value_or(0);
    // Assigning the failure destroys the listener and so releases the port, which the app must be
    // able to bind later.
    free_port = qv::base::fail("released");
    fs::create_directories(tmp / "config" / "tolvane");
    qv::testing::write_file(tmp / "config" / "tolvane" / "settings.toml",
                            "[dictation]\nhttp_mirror = true\nhttp_port = " + std::to_string(port) + "\n");
    const std::map<std::string, std::string> env = {{"QV_NO_TRAY", "1"},
                                                    {"QV_SKIP_SHORTCUTS", "1"},
                                                    {"QV_SKIP_KELDA_HEALTH", "1"},
                                                    {"QV_SKIP_SPEECH_CHECK", "1"},
                                                    {"QV_SKIP_SKILLS", "1"}};
    const fs::path socket = tmp / "run" / "tolvane.sock";
    // Finds a row by its label; a missing row gives "(no row)", which then shows in the failed
    // comparison.
    auto row = [&](const std::vector<Row>& rows, std::string_view label) {
        for (const Row& r : rows)
            if (r.label == label) return r.detail;
        return std::string("(no row)");
    };

    qv::shell::testing::BackgroundApp app(copy, tmp.path());
    ASSERT_TRUE(app.start(env)) << "the app did not answer";
    auto rows = rows_of(doctor({}).out);
    EXPECT_EQ(row(rows, "http mirror"), "on, 127.0.0.1:" + std::to_string(port) + " (listening)");
    EXPECT_EQ(row(rows, "control socket"), socket.string() + " (an app is running)");

    app.crash();
    // Without the file left behind, the last check would not tell a stale socket from one that was
    // never there.
    ASSERT_TRUE(fs::exists(socket)) << "a crash leaves the socket file";
    rows = rows_of(doctor({}).out);
    EXPECT_EQ(row(rows, "http mirror"),
              "on, 127.0.0.1:" + std::to_string(port) + " (not bound: no app running)");
    EXPECT_EQ(row(rows, "control socket"), socket.string() + " (no app running)");
}
