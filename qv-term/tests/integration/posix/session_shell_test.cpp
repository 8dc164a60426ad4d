// Sessions of real shells and programs on Linux pseudo-terminals: the environment and
// size they see, how they end, the whole tree ended, output in bulk, idleness, and the
// first input typed.

#include "qv-term/initial_input.h"
#include "qv-term/session.h"

#include "../../session_support.h"
#include "qv-os/process_list.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>

namespace {

using namespace qv::term;
using namespace qv::term::testing;

// Every process below `root` in the process list.
std::vector<std::uint32_t> descendants(std::uint32_t root) {
    // A failed listing gives an empty result, the same as no descendants, so callers poll for an
    // expected count.
    auto list = qv::os::list_processes();
    if (!list) return {};
    std::set<std::uint32_t> found = {root};
    // The list need not name parents before their children, so it is passed over until nothing new
    // turns up. With root 10 and the entries 30 (parent 20) and 20 (parent 10), the first pass
    // adds 20, the second adds 30 and the third ends the loop. Only a pid not yet in the set
    // counts as growth, so the loop must end.
    for (bool grew = true; grew;) {
        grew = false;
        for (const auto& p : *list) {
            if (found.count(p.parent_pid) && found.insert(p.pid).second) grew = true;
        }
    }
    found.erase(root);
    return {found.begin(), found.end()};
}

// A zombie counts as dead: it has ended and only waits to be collected. A missing stat file means
// that the process is gone altogether.
bool alive(std::uint32_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return false;
    // The state letter follows the command name, which stands in parentheses and may itself hold
    // spaces or parentheses. So the last ')' is sought: in "12 (a) b) S 1" the letter two places
    // after it is S.
    return text.substr(text.rfind(')') + 2, 1) != "Z";
}

std::string recent(const NativeSession& s) {
    return s->read_recent_lines(10000);
}

TEST(ShellSession, TheEnvironmentNamesTheTerminal) {
    {
        NativeSession s({"env"});
        ASSERT_EQ(s.exits().size(), 1u);
        // The end can be reported while the reader still drains the output.
        const char* const lines[] = {"TERM=xterm-256color\n", "COLORTERM=truecolor\n",
                                     "TERM_PROGRAM=Tolvane\n", "TERM_PROGRAM_VERSION=0.1.0\n"};
        auto shows_all = [&] {
            const std::string text = recent(s);
            for (const char* line : lines)
                if (text.find(line) == std::string::npos) return false;
            return true;
        };
        // The result is dropped on purpose: if a line is missing, the loop below names it and
        // prints the whole text.
        eventually(shows_all, 10s);
        const std::string text = recent(s);
        for (const char* line : lines)
            EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
    }
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> env;
        std::vector<std::string> remove;
        const char* shown;
    };
    // In the last case TERM is removed and then set again by the session, so it still shows its
    // usual value; QV_EXTRA was never given and leaves the blank before the bracket.
    const Case cases[] = {
        {"a profile's pair wins", {{"TERM", "vt220"}, {"QV_EXTRA", "1"}}, {}, "[vt220 1]"},
        {"a later pair wins", {{"QV_EXTRA", "1"}, {"QV_EXTRA", "2"}}, {}, "[xterm-256color 2]"},
        {"removal comes first", {}, {"TERM", "COLORTERM"}, "[xterm-256color ]"},
    };
    for (const Case& c : cases) {
        SpawnOptions spawn;
        spawn.env = c.env;
        spawn.env_remove = c.remove;
        NativeSession s({"/bin/sh", "-c", "echo \"[$TERM $QV_EXTRA]\""}, spawn);
        EXPECT_TRUE(s.screen_shows(c.shown)) << c.what << ":\n" << s->read_screen_text();
    }
}

TEST(ShellSession, TheProgramSeesEveryResize) {
    SpawnOptions spawn;
    spawn.size = GridSize{80, 24, 9, 18};
    // stty prints rows before columns, so 80 columns by 24 rows reads "24 80". Each read holds the
    // script until a line is typed, so the second stty runs only after the resize.
    NativeSession s({"/bin/sh", "-c", "stty size; read x; stty size; read y"}, spawn);
    EXPECT_TRUE(s.screen_shows("24 80"));
    s->resize(GridSize{100, 30, 9, 18});
    EXPECT_EQ(s->pty_size(), (GridSize{100, 30, 9, 18}));
    // The terminal turns the carriage return into a line feed, which completes the script's read.
    s->write_input("\r");
    EXPECT_TRUE(s.screen_shows("30 100")) << s->read_screen_text();
    s->write_input("\r");
    EXPECT_EQ(s.exits().size(), 1u);
}

TEST(ShellSession, HowProgramsEnd) {
    struct Case {
        std::vector<std::string> argv;
        TerminalExit exit;
    };
    // A plain exit has no signal name. An end by signal carries the name and 128 plus its number:
    // 128 + 15 = 143 for SIGTERM and 128 + 9 = 137 for SIGKILL.
    const Case cases[] = {
        {{"/bin/sh", "-c", "exit 3"}, {std::nullopt, 3}},
        {{"/bin/sh", "-c", "kill -TERM $$"}, {"SIGTERM", 143}},
        {{"/bin/sh", "-c", "kill -KILL $$"}, {"SIGKILL", 137}},
    };
    for (const Case& c : cases) {
        NativeSession s(c.argv);
        auto exits = s.exits();
        ASSERT_EQ(exits.size(), 1u) << c.argv[2];
        EXPECT_EQ(exits[0], c.exit) << c.argv[2];
    }
}

TEST(ShellSession, AMissingDefaultShellIsNamedSo) {
    qv::testing::ScopedEnv shell("SHELL", "/nonexistent/shell");
    auto s = spawn_shell(SpawnOptions{}, TerminalOptions{}, [] {});
    ASSERT_FALSE(s);
    EXPECT_EQ(s.error().message(), "cannot start the default shell: No such file or directory (os error 2)");
    // Unset, it is /bin/sh.
    shell.set("SHELL", std::nullopt);
    SpawnOptions spawn;
    spawn.env = {{"QV_MARK", "sh here"}};
    auto t = spawn_shell(spawn, TerminalOptions{}, [] {});
    ASSERT_TRUE(t) << t.error().message();
    // The terminal's echo of this line shows the unexpanded $QV_MARK, so "[sh here]" can only come
    // from the shell running it.
    t->write_input("echo \"[$QV_MARK]\"; exit 4\r");
    ASSERT_TRUE(t->wait_for_exit(10s));
    // The end is reported by the wait, beside the reader that may still be draining.
    EXPECT_TRUE(eventually([&] { return t->read_recent_lines(100).find("[sh here]") != std::string::npos; }))
        << t->read_recent_lines(100);
}

// terminate_child, then the reaper after its grace, end everything the program started:
// a background job of a shell that ignores hang-ups, and a job in a group of its own.
TEST(ShellSession, TheReaperEndsTheWholeTree) {
    struct Case {
        std::vector<std::string> argv;
        const char* typed;
        std::size_t processes;
    };
    // The first script has one sleep in the background and one in the foreground, and both inherit
    // the ignored hang-up. Interactive bash has job control and puts its background job in a
    // process group of its own, so a signal to the shell's group would miss it.
    const Case cases[] = {
        {{"/bin/sh", "-c", "trap '' HUP; sleep 60 & sleep 60"}, "", 2},
        {{"/bin/bash", "--norc", "--noprofile", "-i"}, "sleep 60 &\r", 1},
    };
    for (const Case& c : cases) {
        SessionSetup setup;
        // Shortened so that the test does not wait long between terminate_child and the forced
        // end.
        setup.reaper_grace = 300ms;
        NativeSession s(c.argv, SpawnOptions{}, TerminalOptions{}, setup);
        s->write_input(c.typed);
        std::vector<std::uint32_t> tree;
        // The pids must be collected while the program lives: once it ends, its orphans get
        // another parent and can no longer be found from its pid.
        ASSERT_TRUE(eventually([&] {
            tree = descendants(*s->child_pid());
            return tree.size() == c.processes;
        })) << c.argv[0];
        s->terminate_child();
        auto exits = s.exits();
        ASSERT_EQ(exits.size(), 1u);
        EXPECT_EQ(exits[0], (TerminalExit{"SIGKILL", 137})) << c.argv[0];
        // The program's end is reported for the program alone, so each of the others is polled
        // until it is gone or a zombie.
        for (std::uint32_t pid : tree)
            EXPECT_TRUE(eventually([&] { return !alive(pid); })) << c.argv[0] << ": " << pid;
    }
}

TEST(ShellSession, ReleasingTheSessionEndsTheWholeTree) {
    std::vector<std::uint32_t> tree;
    {
        NativeSession s({"/bin/bash", "--norc", "--noprofile", "-i"});
        // With the hang-up ignored by the shell, and by the sleep that inherits this, losing the
        // terminal alone ends neither.
        s->write_input("trap '' HUP; sleep 60 &\r");
        ASSERT_TRUE(eventually([&] {
            tree = descendants(*s->child_pid());
            return tree.size() == 1;
        }));
        // descendants() leaves out the root, so the shell's own pid is added here. The closing
        // brace then releases the session, after which it could no longer be asked.
        tree.push_back(*s->child_pid());
    }
    for (std::uint32_t pid : tree)
        EXPECT_TRUE(eventually([&] { return !alive(pid); })) << pid;
}

// Without a job the reaper ends the program itself (what it started is then on its own).
TEST(ShellSession, WithoutAJobTheProgramIsStillEnded) {
    SessionSetup setup;
    setup.spawner = native_pty_spawner(NativePtyOptions{false});
    setup.reaper_grace = 200ms;
    // The command after the sleep keeps the shell from replacing itself with it, so there is a
    // separate child to find. Had the sleep ended first, the script would end with code 0, not by
    // SIGKILL.
    NativeSession s({"/bin/sh", "-c", "trap '' HUP TERM; sleep 60; exit 0"}, SpawnOptions{},
                    TerminalOptions{}, setup);
    std::vector<std::uint32_t> tree;
    ASSERT_TRUE(eventually([&] {
        tree = descendants(*s->child_pid());
        return tree.size() == 1;
    }));
    s->terminate_child();
    auto exits = s.exits();
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0], (TerminalExit{"SIGKILL", 137}));
    // These sleeps were not ended with the program, so the test kills them rather than leave them
    // running for up to a minute.
    for (std::uint32_t pid : tree)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

// Counts what each read of the output returned.
class RecordingSpawner final : public PtySpawner {
  public:
    std::vector<std::size_t> reads() const {
        std::lock_guard lock(mutex_);
        return reads_;
    }
    // Each layer wraps the next: the spawner wraps the terminal, which wraps its reader, and only
    // the reader records. Both wrappers keep a plain reference to this spawner, so it must outlive
    // them; the test holds it in a shared pointer declared before the session.
    qv::base::Result<std::unique_ptr<Pty>> open(PtySize size) override {
        auto pty = inner_->open(size);
        if (!pty) return pty;
        return std::make_unique<RecordingPty>(std::move(*pty), *this);
    }

  private:
    class RecordingReader final : public PtyReader {
      public:
        RecordingReader(std::unique_ptr<PtyReader> inner, RecordingSpawner& owner)
            : inner_(std::move(inner)), owner_(owner) {}
        // The lock is taken only after the inner read has returned, so a read that blocks for
        // output does not hold up reads(). Failed reads and reads of zero bytes are passed on but
        // not recorded.
        qv::base::Result<std::size_t> read(std::span<char> buffer) override {
            auto n = inner_->read(buffer);
            if (n && *n > 0) {
                std::lock_guard lock(owner_.mutex_);
                owner_.reads_.push_back(*n);
            }
            return n;
        }

      private:
        std::unique_ptr<PtyReader> inner_;
        RecordingSpawner& owner_;
    };
    class RecordingPty final : public Pty {
      public:
        RecordingPty(std::unique_ptr<Pty> inner, RecordingSpawner& owner)
            : inner_(std::move(inner)), owner_(owner) {}
        qv::base::Result<PtyStarted> start(const PtyCommand& command) override {
            return inner_->start(command);
        }
        qv::base::Result<std::unique_ptr<PtyReader>> reader() override {
            auto r = inner_->reader();
            if (!r) return r;
            return std::make_unique<RecordingReader>(std::move(*r), owner_);
        }
        qv::base::Result<std::unique_ptr<PtyWriter>> writer() override { return inner_->writer(); }
        qv::base::Status resize(PtySize size) override { return inner_->resize(size); }

      private:
        std::unique_ptr<Pty> inner_;
        RecordingSpawner& owner_;
    };

    std::shared_ptr<PtySpawner> inner_ = native_pty_spawner();
    // Guards reads_, which the reader fills while the test copies it; mutable so that the const
    // reads() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::size_t> reads_;
};

// Output without line feeds, so the terminal adds no carriage returns: every byte is
// counted, no read passes 64 KiB, and the view is woken once while it does not drain.
TEST(ShellSession, BulkOutputIsCountedAndWakesOnce) {
    auto spawner = std::make_shared<RecordingSpawner>();
    SessionSetup setup;
    setup.spawner = spawner;
    // 204800 bytes are 50 of the helper's pieces of 4096.
    NativeSession s({test_child(), "flood", "204800"}, SpawnOptions{}, TerminalOptions{}, setup);
    ASSERT_EQ(s.exits().size(), 1u);
    // The exit can be reported before the last output is read, so the count is waited for. The
    // pause after it would let surplus bytes show.
    ASSERT_TRUE(eventually([&] { return s->output_generation() == 204800; })) << s->output_generation();
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(s->output_generation(), 204800u);
    auto reads = spawner->reads();
    std::size_t total = 0;
    for (std::size_t n : reads) {
        EXPECT_LE(n, 65536u);
        total += n;
    }
    EXPECT_EQ(total, 204800u);
    // The test never drains the session, so further output must not wake the view again.
    EXPECT_EQ(s.wakes.value(), 1);
}

// While a program writes 50 MB, what is typed still reaches it, and the screen can be
// read and resized.
TEST(ShellSession, InputAndReadsGoOnWhileAProgramFloods) {
    qv::testing::TempDir dir;
    const auto file = dir / "input";
    NativeSession s({test_child(), "flood-listen", "50000000", file.string()});
    // A million bytes read prove that the flood is under way before anything is typed.
    ASSERT_TRUE(eventually([&] { return s->output_generation() > 1000000; }));
    s->write_input("ping\r");
    std::string first;
    ASSERT_TRUE(eventually([&] {
        // The helper creates the file only when its first line arrives, so until then the file may
        // not exist.
        first = std::filesystem::exists(file) ? qv::testing::read_file(file) : std::string();
        return first.find("ping\n") != std::string::npos;
    }));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(s->read_screen_text().empty());
    s->resize(GridSize{120, 40, 0, 0});
    EXPECT_EQ(s->snapshot_terminal().columns, 120);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
    // Still below the full 50 million, so the typing, the reading and the resize above all took
    // place during the flood.
    EXPECT_LT(s->output_generation(), 50000000u) << "the flood should still be going on";
    // At the start of a line this character makes the terminal report the end of input. The helper
    // then still finishes its flood before it exits, hence the long limit of 60 s.
    s->write_input("\x04");  // the end of its input
    auto exits = s.exits(60s);
    ASSERT_EQ(exits.size(), 1u);
    EXPECT_EQ(exits[0].code, 0u);
}

TEST(ShellSession, AShellIsIdleOnlyWhileNothingRunsBelowIt) {
    NativeSession s({"/bin/bash", "--norc", "--noprofile", "-i"});
    ASSERT_TRUE(s.screen_shows("bash-"));
    EXPECT_TRUE(eventually([&] { return s->shell_is_idle(); }));
    s->write_input("sleep 30\r");
    EXPECT_TRUE(eventually([&] { return !s->shell_is_idle(); }));
    // Ctrl+C: the terminal turns it into an interrupt, which ends the sleep and brings the shell
    // back to its prompt.
    s->write_input("\x03");
    EXPECT_TRUE(eventually([&] { return s->shell_is_idle(); }));
    // A copy of the shell below it still counts as idle.
    s->write_input("bash --norc --noprofile -i\r");
    EXPECT_TRUE(eventually([&] { return descendants(*s->child_pid()).size() == 1; }));
    EXPECT_TRUE(s->shell_is_idle());
    // Leaves the inner copy first; the next line is typed ahead and read by the outer shell.
    s->write_input("exit\r");
    s->write_input("less /etc/passwd\r");
    // The alternate screen shows that less has started, so the idle check after it does not run
    // too early.
    EXPECT_TRUE(eventually([&] { return (s->term_mode() & mode::alt_screen) != 0; }));
    EXPECT_FALSE(s->shell_is_idle());
    s->write_input("q");
    EXPECT_TRUE(eventually([&] { return s->shell_is_idle(); }));
}

TEST(ShellSession, RecentLinesJoinWhatTheScreenWraps) {
    // The format pads 0 to 200 digits, which a screen of 80 columns wraps into rows of 80, 80 and
    // 40. The final read keeps the program running while the screen is checked.
    NativeSession s({"/bin/sh", "-c", "printf '%0200d\\n' 0; printf 'end\\n'; read x"});
    ASSERT_TRUE(s.screen_shows("end"));
    const std::string zeros(200, '0');
    const std::string rows =
        zeros.substr(0, 80) + "\n" + zeros.substr(80, 80) + "\n" + zeros.substr(160) + "\nend\n";
    EXPECT_EQ(s->read_screen_text().substr(0, rows.size()), rows);
    EXPECT_TRUE(s->read_recent_lines(10).starts_with(zeros + "\nend\n"));
    s->write_input("\r");
}

// The first-input watch with real programs. The notifier may still be called after the
// outcome is stored, so what it records outlives the test's view of it.
struct Notes {
    // Both are shared with the notifier, which runs on behalf of the watch, so the list is touched
    // only under the mutex.
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> titles = std::make_shared<std::vector<std::string>>();
    Notifier notifier() const {
        return [m = mutex, t = titles](const std::string& title, const std::string&, int) {
            std::lock_guard lock(*m);
            t->push_back(title);
        };
    }
    std::vector<std::string> get() const {
        std::lock_guard lock(*mutex);
        return *titles;
    }
};

InitialInputPlan plan(std::vector<std::string> texts, std::chrono::milliseconds quiet,
                      std::chrono::milliseconds timeout) {
    InitialInputPlan p;
    p.text = "hello";
    p.when_screen_shows = std::move(texts);
    p.quiet = quiet;
    p.timeout = timeout;
    // The scripts wait in read, which returns only once a whole line has come in.
    p.enter = true;
    return p;
}

TEST(ShellSession, TheFirstInputIsTypedWhenTheProgramIsReady) {
    struct Case {
        const char* script;
        std::vector<std::string> texts;
    };
    // The first script is ready by quiet alone. In the second, the pauses of 0.4 s are longer than
    // the quiet time of 200 ms, so the watch must wait for "ready>". The last sleep keeps the
    // program alive until the watch has sent its Enter.
    const Case cases[] = {
        {"printf 'prompt> '; read line; echo \"got:$line\"; sleep 5", {}},
        {"sleep 0.4; printf 'loading\\n'; sleep 0.4; printf 'ready> '; read line; echo \"got:$line\"; sleep "
         "5",
         {"ready>"}},
    };
    for (const Case& c : cases) {
        Notes notes;
        NativeSession s({"/bin/sh", "-c", c.script});
        auto watch = start_initial_input_watch(*s, plan(c.texts, 200ms, 10s), "hello", notes.notifier());
        // The terminal's echo shows only "hello"; the "got:" in front proves that the program
        // received the line.
        EXPECT_TRUE(s.screen_shows("got:hello")) << c.script << "\n" << s->read_screen_text();
        EXPECT_TRUE(eventually([&] { return watch.outcome() == InitialInputOutcome::typed; }));
        EXPECT_TRUE(notes.get().empty());
    }
}

TEST(ShellSession, TheFirstInputIsNotTypedIntoAProgramThatNeverGetsReady) {
    Notes notes;
    // A dot every 0.05 s keeps the output from being quiet for 300 ms, so the 1000 ms run out.
    NativeSession s({"/bin/sh", "-c", "while :; do printf .; sleep 0.05; done"});
    // A text it never shows, so a spinner that stalls on a loaded machine still never counts
    // as ready.
    auto watch = start_initial_input_watch(*s, plan({"ready>"}, 300ms, 1000ms), "hello", notes.notifier());
    ASSERT_TRUE(eventually([&] { return watch.outcome() != InitialInputOutcome::pending; }));
    EXPECT_EQ(watch.outcome(), InitialInputOutcome::not_ready);
    EXPECT_TRUE(eventually([&] { return !notes.get().empty(); }));
    EXPECT_EQ(notes.get(), std::vector<std::string>{"A tab's first input was not typed"});
}

TEST(ShellSession, TheFirstInputWatchEndsWithTheProgram) {
    Notes notes;
    NativeSession s({"/bin/sh", "-c", "exit 0"});
    // The program may have ended before the watch starts; the outcome must be program_ended either
    // way.
    auto watch = start_initial_input_watch(*s, plan({"never"}, 100ms, 10s), "hello", notes.notifier());
    ASSERT_TRUE(eventually([&] { return watch.outcome() != InitialInputOutcome::pending; }));
    EXPECT_EQ(watch.outcome(), InitialInputOutcome::program_ended);
    // Time for a late notice to arrive, since an ended program must not lead to one.
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(notes.get().empty());
}

}  // namespace
