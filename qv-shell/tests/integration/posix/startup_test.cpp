// The program as scripts meet it: real processes, the real instance lock and control
// socket in a private run-time folder. `tolvane` is the program itself;
// `qv-shell-fake-app` is the same entry with a stand-in shell that
// answers on the control socket.

#include "qv-os/files.h"
#include "qv-os/socket.h"
#include "qv-testing/outside_text.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Runs the program and its fake-shell twin as child processes and checks exit codes, output,
// socket replies and log files. StartupTest builds an environment inside its own temporary folder,
// Proc spawns a child with it and collects both streams, and Proc::wait turns the ended child into
// a Finished. Tests of a running app first wait until it answers, through ask_when_up on the
// socket or wait_for_line on its output, and then make it end. Most log checks come after wait,
// because the log is complete only once the process is gone.
extern char** environ;

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using qv::testing::read_file;
using qv::testing::TempDir;
using qv::testing::write_file;

namespace {

using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;

// The status is the raw word from waitpid, not an exit code, so it has to be read through the two
// helpers. On Linux the initial -1 counts neither as an exit nor as a death by signal, so both
// answer false for it.
struct Finished {
    int status = -1;
    std::string out;
    std::string err;

    // WEXITSTATUS means something only for a normal exit, so WIFEXITED is asked first; a child
    // killed by a signal matches no exit code, not even 0.
    bool exited_with(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
    bool killed_by(int sig) const { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }
};

// Prints the raw wait status: on Linux an exit with code 2 shows as 512 (2 * 256), and a death by
// SIGKILL as 9.
std::ostream& operator<<(std::ostream& os, const Finished& f) {
    return os << "status " << f.status << "\n--- stdout\n" << f.out << "--- stderr\n" << f.err;
}

// A child with its standard output and error on pipes.
class Proc {
  public:
    // Spawns the child at once. Failures are reported with EXPECT, since ASSERT returns from the
    // function and cannot be used in a constructor.
    Proc(const fs::path& program, const Args& args, const Env& env) {
        int out[2], err[2];
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The write ends become the child's descriptors 1 and 2. The read ends are closed in the
        // child, as only the test reads.
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_adddup2(&actions, err[1], 2);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        posix_spawn_file_actions_addclose(&actions, err[0]);

        std::vector<std::string> arg_store{program.string()};
        arg_store.insert(arg_store.end(), args.begin(), args.end());
        // The pointers go into arg_store's strings, so that vector has to be complete first: a
        // later insert could move the strings and leave argv dangling. The same holds for
        // env_store and envp below.
        std::vector<char*> argv;
        for (auto& a : arg_store)
            argv.push_back(a.data());
        argv.push_back(nullptr);

        // The environment of the tests, without the switches this program reads, then env.
        std::vector<std::string> env_store;
        // A name that env sets is skipped here so that it does not appear twice in the child's
        // environment. The caller's HOME, for example, is dropped when env brings its own.
        for (char** e = environ; *e != nullptr; ++e) {
            std::string entry = *e;
            std::string name = entry.substr(0, entry.find('='));
            if (name.starts_with("QV_") || name.starts_with("XDG_") || env.contains(name)) continue;
            env_store.push_back(entry);
        }
        for (const auto& [name, value] : env)
            env_store.push_back(name + "=" + value);
        std::vector<char*> envp;
        for (auto& e : env_store)
            envp.push_back(e.data());
        envp.push_back(nullptr);

        // posix_spawn returns the error number itself, 0 for success, and does not search PATH, so
        // program must be a real path.
        EXPECT_EQ(posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), envp.data()), 0)
            << program;
        posix_spawn_file_actions_destroy(&actions);
        // The parent has to give up its copies of the write ends: while one stays open, read never
        // reports the end of the pipe and pump would never return false.
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    // A test that leaves early through an ASSERT still leaves no process behind: the child is
    // killed, and wait reaps it so that no zombie stays.
    ~Proc() {
        // pid_ starts at -1, and kill(-1, ...) would signal every process the caller may signal.
        // After wait has reaped the child, done_ keeps a pid that may be in use again from being
        // killed.
        if (pid_ > 0 && !done_) {
            kill(pid_, SIGKILL);
            wait(5s);
        }
        close(out_);
        close(err_);
    }

    pid_t pid() const { return pid_; }

    // Reads until the standard output holds a line that begins with prefix; false when
    // the process ends or the time runs out first.
    bool wait_for_line(std::string_view prefix, std::chrono::milliseconds limit = 10s) {
        // Each round scans all the text collected so far, because a line may arrive in pieces. A
        // last line without its line break counts too, so true means the prefix is there, not that
        // the whole line is; callers that compare the full line read it through wait.
        auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::istringstream lines(out_text_);
            for (std::string line; std::getline(lines, line);) {
                if (line.starts_with(prefix)) return true;
            }
            // No text is missed here: a pump that read some output leaves that pipe marked open
            // and returns true, so the new text is scanned before giving up.
            if (!pump(50ms)) return false;
        }
        return false;
    }

    // Waits for the end, reading both pipes.
    Finished wait(std::chrono::milliseconds limit = 15s) {
        // One deadline covers both the reading and the reaping. Reading comes first, since a child
        // that fills a pipe nobody empties would block and never end. Call this once per child:
        // after the reaping, waitpid no longer returns pid_.
        auto end = std::chrono::steady_clock::now() + limit;
        while (pump(50ms) && std::chrono::steady_clock::now() < end) {
        }
        int status = -1;
        for (;;) {
            // Closed pipes do not prove that the process has ended, so its end is polled without
            // blocking. That keeps the deadline in force, and past it the child is killed and
            // reaped with a blocking call.
            pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) break;
            if (std::chrono::steady_clock::now() >= end) {
                ADD_FAILURE() << "the process did not end in time";
                kill(pid_, SIGKILL);
                waitpid(pid_, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        // Picks up text still in the pipes when the first loop stopped at the deadline.
        while (pump(0ms)) {
        }
        done_ = true;
        return {status, out_text_, err_text_};
    }

  private:
    // Reads what is there; false once both pipes are at their end.
    bool pump(std::chrono::milliseconds wait) {
        // poll ignores a negative descriptor, so a pipe already at its end is passed as -1.
        // Otherwise its hang-up would make each poll return at once.
        pollfd fds[2] = {{out_open_ ? out_ : -1, POLLIN, 0}, {err_open_ ? err_ : -1, POLLIN, 0}};
        if (!out_open_ && !err_open_) return false;
        // A timeout is not an end: the answer stays true and the caller's own deadline decides how
        // long to go on.
        if (poll(fds, 2, static_cast<int>(wait.count())) <= 0) return true;
        char buf[4096];
        for (int i = 0; i < 2; ++i) {
            // Any event leads to a read, a hang-up included. Bytes still buffered come out first,
            // at most 4096 per pipe and call, and only then does read give 0, which marks the pipe
            // as ended.
            if (fds[i].revents == 0) continue;
            ssize_t n = read(i == 0 ? out_ : err_, buf, sizeof buf);
            if (n > 0) {
                (i == 0 ? out_text_ : err_text_).append(buf, static_cast<std::size_t>(n));
            } else {
                (i == 0 ? out_open_ : err_open_) = false;
            }
        }
        return out_open_ || err_open_;
    }

    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    // out_open_ and err_open_ turn false at the end of the stream, while the descriptors
    // themselves stay open until the destructor.
    bool out_open_ = true, err_open_ = true, done_ = false;
    std::string out_text_, err_text_;
};

fs::path tolvane() {
    return qv::testing::program_dir() / "tolvane";
}

fs::path fake_app() {
    return qv::testing::program_dir() / "qv-shell-fake-app";
}

// A home of its own for every test: folders, settings and run-time folder.
class StartupTest : public ::testing::Test {
  protected:
    // Every folder variable points below the test's temporary folder, so the user's own settings,
    // lock and socket are not touched. Proc has already dropped the caller's QV_ and XDG_
    // variables.
    Env env() const {
        return {{"HOME", (home / "home").string()},
                {"XDG_CONFIG_HOME", (home / "config").string()},
                {"XDG_DATA_HOME", (home / "data").string()},
                {"XDG_STATE_HOME", (home / "state").string()},
                {"QV_RUNTIME_DIR", runtime().string()}};
    }
    // An entry in extra replaces the fixture's value of the same name; the forged folder test
    // moves XDG_CONFIG_HOME this way.
    Env env_with(Env extra) const {
        Env all = env();
        for (auto& [k, v] : extra)
            all[k] = v;
        return all;
    }
    fs::path runtime() const { return home / "run"; }
    fs::path log_file() const { return home / "state" / "tolvane" / "tolvane.log"; }

    // For runs that end by themselves. One that keeps running is killed after wait's 15 s and
    // recorded as a failure.
    Finished run(const fs::path& program, const Args& args, const Env& extra = {}) {
        Proc p(program, args, env_with(extra));
        return p.wait();
    }

    // GoogleTest builds a new fixture object for each test, so tests share nothing. Runs within
    // one test do share this folder, which is why some remove the log between cases.
    TempDir home;
};

// Levels are padded to five characters, so an INFO record has two spaces before its target: " INFO
// qv_shell: ready". Used with regex_match, the pattern has to cover the whole line.
const std::regex log_line(
    R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z \+\d+\.\d{3}s (ERROR|WARN |INFO |DEBUG|TRACE) [^ ]+: .*)");

}  // namespace

TEST_F(StartupTest, CommandLineAnswersWithoutAnApp) {
    // Without an app, queries such as --status and --tab list end with 3, while --quit and --stop
    // print the same "not running" but end with 0. Usage errors end with 2 and leave stdout empty.
    struct Case {
        Args args;
        int exit;
        std::string out;
        std::string err;
    } cases[] = {
        {{"-V"}, 0, "tolvane 0.1.0\n", ""},
        {{"--status"}, 3, "not running\n", ""},
        {{"--tab", "list"}, 3, "not running\n", ""},
        {{"--agent", "status", "--json"}, 3, "not running\n", ""},
        {{"--quit"}, 0, "not running\n", ""},
        {{"--stop"}, 0, "not running\n", ""},
        {{"--overlay", "hide"}, 0, "", ""},
        {{"--toggle", "--stop"}, 2, "", "tolvane: only one action option at a time\n"},
        {{"--bogus"}, 2, "", "tolvane: unknown option \"--bogus\"\n\nTry `tolvane --help`.\n"},
        {{"--migrate", "plan"},
         2,
         "",
         "tolvane: --migrate is not available on Windows (shortcuts are registered by the app itself; "
         "Vantrel's "
         "import comes later)\n"},
        {{"--systemd-unit", "print"},
         2,
         "",
         "tolvane: --systemd-unit is not available on Windows (shortcuts are registered by the app itself; "
         "Vantrel's import comes later)\n"},
        {{"--shortcuts", "status", "--dry-run"},
         2,
         "",
         "tolvane: --shortcuts is not available on Windows (shortcuts are registered by the app itself; "
         "Vantrel's "
         "import comes later)\n"},
        {{"--skills", "status"},
         1,
         "",
         "tolvane: no shipped skills found here (set QV_SKILLS_DIR, or install the package that has "
         "/usr/share/tolvane/skills)\n"},
        {{"--autostart", "status"}, 1, "", "tolvane: autostart: start at sign-in is not available on Linux\n"},
        {{"--autostart", "on"}, 1, "", "tolvane: autostart: start at sign-in is not available on Linux\n"},
        {{"--autostart", "off"}, 1, "", "tolvane: autostart: start at sign-in is not available on Linux\n"},
    };
    for (const auto& c : cases) {
        Finished f = run(tolvane(), c.args);
        EXPECT_TRUE(f.exited_with(c.exit)) << c.args[0] << "\n" << f;
        EXPECT_EQ(f.out, c.out) << c.args[0];
        EXPECT_EQ(f.err, c.err) << c.args[0];
    }
    // The cases share one home, so this single check after the loop covers them all.
    EXPECT_FALSE(fs::exists(log_file())) << "command-line runs never log";

    Finished help = run(tolvane(), {"--help"});
    EXPECT_TRUE(help.exited_with(0));
    // Compared byte for byte: a change to the help text needs the expected file changed with it.
    EXPECT_EQ(help.out, read_file(qv::testing::source_dir() / "resources" / "expected" / "tolvane-help.txt"));
}

// A message that quotes an argument shows it as every message shows outside text: one
// line, no control character, no byte that is not UTF-8, no reordering.
TEST_F(StartupTest, AMessageQuotingAnArgumentEscapesIt) {
    // The raw text goes in as part of the option's name, and the message must hold its shown form
    // in the same place.
    const qv::testing::OutsideArgument outside = qv::testing::outside_argument();
    Finished f = run(tolvane(), {"--bogus" + outside.text});
    EXPECT_TRUE(f.exited_with(2)) << f;
    EXPECT_EQ(f.err, "tolvane: unknown option \"--bogus" + outside.shown + "\"\n\nTry `tolvane --help`.\n");
}

// Sends one request line on the control socket and answers the reply line; empty when
// nobody answers.
std::string ask(const fs::path& socket, std::string_view line) {
    // The line must bring its own line break, as the callers' literals do. A failed connect or
    // write gives an empty string, which ask_when_up takes as "not yet".
    auto stream = qv::os::LocalStream::connect(socket);
    if (!stream) return {};
    (void)stream->set_read_timeout(5s);
    if (!stream->write_all(line)) return {};
    std::string reply;
    char buffer[4096];
    for (;;) {
        // Reads until the other side closes the connection, not until a line break. If it stays
        // open, the 5 s read timeout ends the loop with what has arrived.
        auto got = stream->read(std::span<char>(buffer, sizeof buffer));
        if (!got || *got == 0) break;
        reply.append(buffer, *got);
    }
    return reply;
}

// The same once the app listens: asked again every 20 ms for up to 10 s.
std::string ask_when_up(const fs::path& socket, std::string_view line) {
    std::string reply;
    for (auto end = std::chrono::steady_clock::now() + 10s;
         reply.empty() && std::chrono::steady_clock::now() < end;) {
        // Each try opens a new connection, since the socket may not exist yet. The first reply
        // that is not empty ends the loop.
        reply = ask(socket, line);
        if (reply.empty()) std::this_thread::sleep_for(20ms);
    }
    return reply;
}

TEST_F(StartupTest, TheAppRunsUntilItIsToldToQuit) {
    // A settings file that does not load: the app starts on defaults and says so after the banner.
    fs::create_directories(home / "config" / "tolvane");
    write_file(home / "config" / "tolvane" / "settings.toml", "this is = = not toml\n");
    Env switches{
        {"QV_LOG", "debug"}, {"QV_NO_TRAY", "1"}, {"QV_SKIP_SHORTCUTS", "1"}, {"QV_SKIP_KELDA_HEALTH", "1"}};
    Proc app(tolvane(), {"--background"}, env_with(switches));
    fs::path socket = runtime() / "tolvane.sock";
    std::string pong = ask_when_up(socket, "{\"cmd\":\"ping\"}\n");
    // The pid must be that of the spawned child, so the process that was started is the one that
    // serves the socket.
    EXPECT_EQ(pong, "{\"ok\":true,\"data\":{\"protocol\":1,\"pid\":" + std::to_string(app.pid()) +
                        ",\"version\":\"0.1.0\"}}\n");

    Finished status = run(tolvane(), {"--status", "--json"}, switches);
    EXPECT_TRUE(status.exited_with(0)) << status;
    // The adjacent raw strings join into one pattern that fixes the order of the keys. Values that
    // depend on the run or the machine, such as pid, uptime and gpu, are left open.
    std::regex keys(
        R"(^\{"pid":\d+,"version":"0\.1\.0","uptime_secs":\d+,"window_backend":"headless",)"
        R"("overlay_open":false,"tabs":0,"panes":0,"dictation":"idle","shortcut_backend":"skipped",)"
        R"("shortcuts":\[.*\],"tray":"off","memory":.*,"windowed":false,"gpu":".*","dictation_detail":.*,)"
        R"("orb_open":false,"agent":.*,"kelda":".*","overlay_open_ms":null,"overlay_first_paint_ms":null\}\n$)");
    EXPECT_TRUE(std::regex_match(status.out, keys)) << status.out;

    Finished quit = run(tolvane(), {"--quit"}, switches);
    EXPECT_TRUE(quit.exited_with(0)) << quit;
    Finished f = app.wait();
    EXPECT_TRUE(f.exited_with(0)) << f;
    // An orderly quit removes the socket file; after SIGKILL it stays, as
    // AKilledInstanceLeavesItsSocketAndTheNextStartBinds shows.
    EXPECT_FALSE(fs::exists(socket));

    std::string log = read_file(log_file());
    auto lines = qv::testing::split_lines(log);
    // An ASSERT, because the first three lines are indexed below. Their positions are fixed, while
    // the tray and ready records may stand anywhere in the log.
    ASSERT_GE(lines.size(), 3u) << log;
    for (const auto& line : lines)
        EXPECT_TRUE(std::regex_match(line, log_line)) << line;
    EXPECT_TRUE(std::regex_search(
        lines[0], std::regex(R"( INFO  qv_shell: tolvane 0\.1\.0 starting \(log level DEBUG, pid \d+\)$)")))
        << lines[0];
    EXPECT_TRUE(lines[1].ends_with(
        " INFO  qv_shell: gpu: Linux: the headless platform, with no display; nothing is drawn on screen"))
        << lines[1];
    EXPECT_NE(lines[2].find(" WARN  qv_shell: settings not loaded, using defaults: "), std::string::npos)
        << lines[2];
    EXPECT_NE(log.find(" INFO  qv_shell::tray: tray off: QV_NO_TRAY=1\n"), std::string::npos) << log;
    EXPECT_NE(log.find(" INFO  qv_shell: ready: headless, no window ("), std::string::npos) << log;
    EXPECT_TRUE(log.ends_with(" INFO  qv_shell: quitting\n")) << log;

    // The instance lock is free again: a new start binds.
    Proc second(tolvane(), {"--background"}, env_with(switches));
    // Quit is the very first request here. Its reply has to arrive before the process goes away.
    std::string again = ask_when_up(socket, "{\"cmd\":\"quit\"}\n");
    EXPECT_EQ(again, "{\"ok\":true}\n");
    EXPECT_TRUE(second.wait().exited_with(0));
}

// Each signal quits in order, and the log names the one that came.
TEST_F(StartupTest, SignalsQuitInOrder) {
    // The skills are linked on a detached thread that may still log after the last line.
    Env switches{{"QV_NO_TRAY", "1"},
                 {"QV_SKIP_SHORTCUTS", "1"},
                 {"QV_SKIP_KELDA_HEALTH", "1"},
                 {"QV_SKIP_SKILLS", "1"}};
    struct Case {
        int signal;
        std::string line;
    };
    const Case cases[] = {
        {SIGINT, "signal 0: quitting: SIGINT"},
        {SIGHUP, "signal 2: quitting: SIGHUP"},
        {SIGTERM, "signal 6: quitting: SIGTERM"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // The cases share one log path. Starting without a file means that the records checked
        // below come from this case's run; removing a missing file is no error.
        fs::remove(log_file());
        Proc app(tolvane(), {"--background"}, env_with(switches));
        fs::path socket = runtime() / "tolvane.sock";
        std::string pong = ask_when_up(socket, "{\"cmd\":\"ping\"}\n");
        // The signal is sent only to an app that has answered. The default action of these signals
        // is to end the process, which would show as a death by signal and not as exit code 0.
        ASSERT_FALSE(pong.empty());
        kill(app.pid(), c.signal);
        Finished f = app.wait();
        EXPECT_TRUE(f.exited_with(0)) << f;
        std::string log = read_file(log_file());
        EXPECT_NE(log.find(" INFO  qv_shell::app: " + c.line + "\n"), std::string::npos) << log;
        // The first and last match are the same, so the text occurs once. That both could be npos
        // is ruled out by the check above.
        EXPECT_EQ(log.find("quitting: SIG"), log.rfind("quitting: SIG")) << log;
        EXPECT_TRUE(log.ends_with(" INFO  qv_shell: quitting\n")) << log;
        EXPECT_FALSE(fs::exists(socket));
    }
}

// A settings folder whose name holds a line break and what looks like a record: the
// start's warning that names it stays one record, the break written as an escape.
TEST_F(StartupTest, AFolderNameCannotForgeALogRecord) {
    // This text fits log_line by itself, so matching the pattern alone could not tell it from a
    // real record.
    const std::string forged = "2026-12-17T00:00:00.000Z +0.000s ERROR qv_shell: forged";
    const fs::path config = home / ("conf\n" + forged);
    fs::create_directories(config / "tolvane");
    write_file(config / "tolvane" / "settings.toml", "[broken\n");
    Env switches{{"XDG_CONFIG_HOME", config.string()}, {"QV_NO_TRAY", "1"}, {"QV_SKIP_SHORTCUTS", "1"}};
    Proc app(tolvane(), {"--background"}, env_with(switches));
    EXPECT_EQ(ask_when_up(runtime() / "tolvane.sock", "{\"cmd\":\"quit\"}\n"), "{\"ok\":true}\n");
    Finished f = app.wait();
    EXPECT_TRUE(f.exited_with(0)) << f;
    const std::string log = read_file(log_file());
    // Hence the second condition: if a message ending in the folder's name wrote its line break
    // raw, a line ending in " forged" would result.
    for (const auto& line : qv::testing::split_lines(log))
        EXPECT_TRUE(std::regex_match(line, log_line) && !line.ends_with(" forged")) << line;
    // The "\\n" is a backslash and the letter n, two characters. With a real line break in the
    // folder's name this search finds nothing.
    EXPECT_NE(log.find(" WARN  qv_shell: settings not loaded, using defaults: " + (home / "conf").string() +
                       "\\n" + forged + "/tolvane/settings.toml is not valid TOML: "),
              std::string::npos)
        << log;
}

TEST_F(StartupTest, LogLevelOffLeavesAnEmptyLogAndRotationHappensAtStart) {
    fs::create_directories(log_file().parent_path());
    // One byte more than 2 MiB (2 * 1024 * 1024 = 2,097,152). The start has to move the whole file
    // to ".1", even with logging off.
    write_file(log_file(), std::string(2'097'153, 'x'));
    Proc app(tolvane(), {"--background"},
             env_with({{"QV_LOG", "off"}, {"QV_NO_TRAY", "1"}, {"QV_SKIP_SHORTCUTS", "1"}}));
    std::string done = ask_when_up(runtime() / "tolvane.sock", "{\"cmd\":\"quit\"}\n");
    EXPECT_EQ(done, "{\"ok\":true}\n");
    Finished f = app.wait();
    EXPECT_TRUE(f.exited_with(0)) << f;
    // file_size throws for a missing file, so existence is asserted first: with logging off, the
    // file is still made but stays empty.
    ASSERT_TRUE(fs::exists(log_file()));
    EXPECT_EQ(fs::file_size(log_file()), 0u);
    EXPECT_EQ(fs::file_size(log_file().string() + ".1"), 2'097'153u);
}

TEST_F(StartupTest, TheFakeShellGetsWhatStartUpHandsOver) {
    // The second and third case show that the switches are read exactly: "1" and "headless" turn
    // them on, "true" and "Headless" do not.
    struct Case {
        Args args;
        Env env;
        std::string line;
    } cases[] = {
        {{}, {}, "shell: first=summon headless=false debug=false console_handler=true warnings=0"},
        {{"--background"},
         {{"QV_DEBUG", "1"}, {"QV_WINDOWING", "headless"}},
         "shell: first=none headless=true debug=true console_handler=true warnings=0"},
        {{"--background"},
         {{"QV_DEBUG", "true"}, {"QV_WINDOWING", "Headless"}},
         "shell: first=none headless=false debug=false console_handler=true warnings=0"},
        // A socket command that finds no app starts it with its request first.
        {{"--toggle"},
         {},
         "shell: first=dictation-toggle headless=false debug=false console_handler=true warnings=0"},
        {{"--overlay", "show"},
         {},
         "shell: first=overlay headless=false debug=false console_handler=true warnings=0"},
    };
    for (const auto& c : cases) {
        Proc app(fake_app(), c.args, env_with(c.env));
        // The streamed wait() runs only when the assertion fails, to show what the child printed.
        // On success the child is still unreaped and wait is called further down.
        ASSERT_TRUE(app.wait_for_line("shell: ")) << app.wait();
        Finished quit = run(fake_app(), {"--quit"});
        EXPECT_TRUE(quit.exited_with(0)) << quit;
        Finished f = app.wait();
        EXPECT_TRUE(f.exited_with(0)) << f;
        // The full output is compared, so the shell line must be the only thing printed.
        EXPECT_EQ(f.out, c.line + " socket=" + (runtime() / "tolvane.sock").string() + "\n");
    }
    // Read after the loop, so it holds the records of all the cases. From the foreign target the
    // warning is kept, and its info line must be missing.
    auto log = read_file(log_file());
    EXPECT_NE(log.find(" INFO  qv_shell::app: fake shell up\n"), std::string::npos);
    EXPECT_NE(log.find(" WARN  vela_windows::window: a foreign warning\n"), std::string::npos);
    EXPECT_EQ(log.find("a foreign info line"), std::string::npos);
}

TEST_F(StartupTest, TwoStartsRaceForTheLockAndTheLoserForwards) {
    // Which process gets the lock is up to the scheduler, so several rounds give both orders a
    // chance.
    for (int round = 0; round < 3; ++round) {
        Proc a(fake_app(), {}, env());
        Proc b(fake_app(), {}, env());
        // The winner says what it got; the loser prints the winner's reply to its summon.
        auto a_won = a.wait_for_line("shell: ", 5s);
        // If a lost, its wait ends as soon as its pipes close, usually well before 5 s. b is asked
        // only then, so exactly one of the two is taken as the winner.
        auto b_won = !a_won && b.wait_for_line("shell: ", 5s);
        ASSERT_TRUE(a_won || b_won);
        Proc& winner = a_won ? a : b;
        Proc& loser = a_won ? b : a;
        Finished lost = loser.wait();
        EXPECT_TRUE(lost.exited_with(0)) << lost;
        // The pid in the reply shows that the loser's summon reached the other process and was not
        // served by itself.
        EXPECT_EQ(lost.out, "{\"served_by\":" + std::to_string(winner.pid()) + ",\"cmd\":\"summon\"}\n");

        // Another start while it runs: --background says nothing and ends at once.
        Finished background = run(fake_app(), {"--background"});
        EXPECT_TRUE(background.exited_with(0)) << background;
        EXPECT_EQ(background.out + background.err, "");

        Finished quit = run(fake_app(), {"--quit"});
        EXPECT_EQ(quit.out, "{\"served_by\":" + std::to_string(winner.pid()) + ",\"cmd\":\"quit\"}\n");
        Finished won = winner.wait();
        EXPECT_TRUE(won.exited_with(0)) << won;
        EXPECT_TRUE(won.out.starts_with("shell: first=summon ")) << won;
    }
}

TEST_F(StartupTest, AKilledInstanceLeavesItsSocketAndTheNextStartBinds) {
    Proc first(fake_app(), {}, env());
    ASSERT_TRUE(first.wait_for_line("shell: ")) << first.wait();
    kill(first.pid(), SIGKILL);
    // SIGKILL cannot be caught, so the process has no chance to remove its socket file.
    EXPECT_TRUE(first.wait().killed_by(SIGKILL));
    ASSERT_TRUE(fs::exists(runtime() / "tolvane.sock")) << "the stale socket stays after kill -9";

    // The file exists but nobody listens behind it. That has to count as no app, with the same
    // code 3 as when there is no socket.
    Finished status = run(tolvane(), {"--status"});
    EXPECT_TRUE(status.exited_with(3)) << status;
    EXPECT_EQ(status.out, "not running\n");

    Proc second(fake_app(), {}, env());
    ASSERT_TRUE(second.wait_for_line("shell: ")) << second.wait();
    Finished quit = run(fake_app(), {"--quit"});
    EXPECT_EQ(quit.out, "{\"served_by\":" + std::to_string(second.pid()) + ",\"cmd\":\"quit\"}\n");
    EXPECT_TRUE(second.wait().exited_with(0));
}

TEST_F(StartupTest, AHeldLockWithNobodyListeningEndsTheForwardAsNotRunning) {
    fs::create_directories(runtime());
    // create_directories leaves the mode to the umask: with 0002 the folder would get 0775,
    // writable by its group. Setting 0700 keeps the program from refusing the folder, as it does
    // in ARunTimeFolderOthersMayWriteIsRefused.
    chmod(runtime().c_str(), 0700);
    // The test itself plays the running instance: it holds the lock until held goes out of scope,
    // but opens no socket.
    auto held = qv::os::LockFile::try_lock(runtime() / "tolvane.lock");
    // Two separate checks: the call worked, and it did get the lock.
    ASSERT_TRUE(held && *held);
    Finished f = run(fake_app(), {}, {{"QV_FAKE_RETRY_MS", "300"}});
    EXPECT_TRUE(f.exited_with(1)) << f;
    EXPECT_EQ(f.out, "");
    EXPECT_EQ(f.err, "tolvane: tolvane is not running\n");
    EXPECT_FALSE(fs::exists(log_file())) << "a forwarding process never logs";

    Finished background = run(fake_app(), {"--background"});
    EXPECT_TRUE(background.exited_with(0)) << background;
    EXPECT_EQ(background.out + background.err, "");
}

TEST_F(StartupTest, ASocketCommandThatFindsTheLockTakenForwardsItsRequestWithoutJson) {
    fs::create_directories(runtime());
    chmod(runtime().c_str(), 0700);
    auto held = qv::os::LockFile::try_lock(runtime() / "tolvane.lock");
    ASSERT_TRUE(held && *held);
    // The settings file is a pipe: start-up waits on it after the command found no app and
    // before it tries the lock, so the instance below comes up exactly in between.
    fs::path settings = home / "config" / "tolvane" / "settings.toml";
    fs::create_directories(settings.parent_path());
    ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);

    Proc command(tolvane(), {"--hub", "on", "--json"}, env());
    int pipe_end = -1;
    for (auto end = std::chrono::steady_clock::now() + 10s;
         pipe_end < 0 && std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(10ms)) {
        // Opening a pipe for writing with O_NONBLOCK fails while nobody has it open for reading.
        // The first success therefore shows that the command has reached its settings, past its
        // search for an app.
        pipe_end = open(settings.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ASSERT_GE(pipe_end, 0) << "start-up never read its settings\n" << command.wait();
    // The socket has to be bound before anything is written: the command still waits for its
    // settings, so it cannot get to the lock yet.
    auto listener = qv::os::LocalListener::bind(runtime() / "tolvane.sock");
    ASSERT_TRUE(listener) << listener.error().message;
    std::string current = "version = 1\n";
    EXPECT_EQ(write(pipe_end, current.data(), current.size()), static_cast<ssize_t>(current.size()));
    // Closing the only write end gives the reader its end of file; without it the command would go
    // on waiting for more settings.
    close(pipe_end);

    auto conn = listener->accept_within(10s);
    ASSERT_TRUE(conn && *conn) << command.wait();
    std::string line;
    char buf[4096];
    // A stream may deliver the request in pieces, so reading goes on until its line break or the
    // end of the connection.
    while (line.find('\n') == std::string::npos) {
        auto n = (*conn)->read(buf);
        if (!n || *n == 0) break;
        line.append(buf, *n);
    }
    EXPECT_EQ(line, "{\"cmd\":\"hub-enable\",\"on\":true}\n");
    ASSERT_TRUE((*conn)->write_all("{\"ok\":true,\"data\":{\"on\":true}}\n"));

    Finished f = command.wait();
    EXPECT_TRUE(f.exited_with(0)) << f;
    EXPECT_EQ(f.out, "the connector hub is on\n") << "forwarded replies are laid out, never JSON";
    EXPECT_EQ(f.err, "");
    EXPECT_FALSE(fs::exists(log_file())) << "a forwarding process never logs";
}

TEST_F(StartupTest, ARunTimeFolderOthersMayWriteIsRefused) {
    fs::create_directories(runtime());
    // chmod is not cut by the umask, so the folder really is writable by everyone.
    chmod(runtime().c_str(), 0777);
    Finished f = run(tolvane(), {});
    EXPECT_TRUE(f.exited_with(1)) << f;
    EXPECT_EQ(f.err, "tolvane: cannot take the instance lock in " + runtime().string() +
                         ": the folder is writable by other users\n");
    EXPECT_FALSE(fs::exists(runtime() / "tolvane.sock"));

    // remove deletes only an empty folder and throws otherwise, so this also relies on the refused
    // run having left nothing in it.
    fs::remove(runtime());
    // A link may be made before its target exists. The next line creates the target, so the
    // program meets a link to a real folder.
    fs::create_directory_symlink(home / "elsewhere", runtime());
    fs::create_directories(home / "elsewhere");
    f = run(tolvane(), {});
    EXPECT_TRUE(f.exited_with(1)) << f;
    // Only the start of the message is fixed for a link; the reason after the colon is left open.
    EXPECT_TRUE(f.err.starts_with("tolvane: cannot take the instance lock in " + runtime().string() + ": "))
        << f;
}

TEST_F(StartupTest, RunTimeFolderIsMadeOwnerOnly) {
    Proc app(fake_app(), {"--background"}, env());
    ASSERT_TRUE(app.wait_for_line("shell: ")) << app.wait();
    // The fixture only names this folder and does not create it, so the mode seen here is the one
    // the program gave it.
    struct stat st {};
    ASSERT_EQ(stat(runtime().c_str(), &st), 0);
    // The mask leaves out the file type bits that st_mode also carries.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    run(fake_app(), {"--quit"});
    EXPECT_TRUE(app.wait().exited_with(0));
}

TEST_F(StartupTest, PanicsAreLoggedBeforeTheProcessEnds) {
    Finished panic = run(fake_app(), {"--background"}, {{"QV_FAKE_SHELL", "panic"}});
    // An uncaught exception ends in std::terminate, which aborts by default, hence SIGABRT and not
    // an exit code.
    EXPECT_TRUE(panic.killed_by(SIGABRT)) << panic;
    EXPECT_NE(panic.err.find("fake shell panicked"), std::string::npos) << "the default hook still prints";
    std::string log = read_file(log_file());
    // The search runs on into the next line, where the first stack frame "#0" must follow. Such
    // lines have no time stamp, so log_line is not applied to this log.
    auto at =
        log.find(" ERROR qv_shell::panic: uncaught exception std::runtime_error: fake shell panicked\n  #0 ");
    EXPECT_NE(at, std::string::npos) << log;

    fs::remove(log_file());
    Finished segv = run(fake_app(), {"--background"}, {{"QV_FAKE_SHELL", "segv"}});
    // After logging, the process must still die of the signal itself, so that its parent sees the
    // real cause.
    EXPECT_TRUE(segv.killed_by(SIGSEGV)) << segv;
    auto lines = qv::testing::split_lines(read_file(log_file()));
    ASSERT_FALSE(lines.empty());
    EXPECT_TRUE(std::regex_match(lines.back(), log_line)) << lines.back();
    EXPECT_TRUE(lines.back().ends_with(" ERROR qv_shell::panic: fatal signal SIGSEGV")) << lines.back();

    fs::remove(log_file());
    Finished quiet = run(fake_app(), {"--background"}, {{"QV_FAKE_SHELL", "segv"}, {"QV_LOG", "off"}});
    EXPECT_TRUE(quiet.killed_by(SIGSEGV)) << quiet;
    // With logging off, not even the fatal signal is written. The file must exist all the same,
    // since file_size would throw without it.
    EXPECT_EQ(fs::file_size(log_file()), 0u);
}
