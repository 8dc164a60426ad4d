#pragma once
// Child processes: start one with its arguments, environment, working folder and standard
// streams, poll it, wait for it, kill it, and talk to it through pipes.
//
// A program named without a folder is looked up in the folders of the child's PATH (its
// environment after the edits), only in those that are absolute, and never in the
// current folder; on Windows the program's own folder and the system folders come first,
// as the system's own search has them, and ".exe" is added to a name without an
// extension. A relative path with a folder is taken from the current folder.
//
// Handles and descriptors of this process are not inherited, except the three standard
// streams as the Command asks for them.
//
// Kill-on-close grouping: on Windows a job object that kills its processes when its last
// handle closes, assigned before the child runs; on Linux the child's own process group,
// ended as a whole with SIGKILL, or, for a child on a pseudo-console, its whole session
// (a shell with job control puts its background jobs in groups of their own; a process
// that starts a session of its own leaves it). Linux has no kernel-side equivalent of the
// job handle closing when this process dies, so there the group ends only when the Child
// or Job is closed or killed.
//
// Batch files (.bat, .cmd) are refused ("batch files are not started directly"), since
// cmd.exe reads their arguments by rules of its own, unless the Command opts in with
// allow_batch_files.

#include "qv-base/result.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::os {

class Job;
class PseudoConsole;

// Where one standard stream of the child goes.
class Stdio {
  public:
    enum class Kind { inherit, null, pipe, append, append_or_null };

    // This process's own stream.
    static Stdio inherit() { return Stdio(Kind::inherit, {}); }
    // The null device.
    static Stdio null() { return Stdio(Kind::null, {}); }
    // A new pipe; this process keeps the other end (Child::take_stdin and friends).
    static Stdio pipe() { return Stdio(Kind::pipe, {}); }
    // Output appended to the file, which is created when missing. Starting fails when it
    // cannot be opened. Not for standard input.
    static Stdio append_to(std::filesystem::path file) { return Stdio(Kind::append, std::move(file)); }
    // The same, but the null device when the file cannot be opened.
    static Stdio append_or_null(std::filesystem::path file) {
        return Stdio(Kind::append_or_null, std::move(file));
    }

    Kind kind() const { return kind_; }
    const std::filesystem::path& file() const { return file_; }

  private:
    Stdio(Kind kind, std::filesystem::path file) : kind_(kind), file_(std::move(file)) {}
    Kind kind_;
    std::filesystem::path file_;
};

// What to start. Texts are UTF-8; on Linux arguments and environment values are passed
// as the bytes they are.
struct Command {
    std::filesystem::path program;
    std::vector<std::string> args;  // after the program name
    // Applied to a copy of this process's environment: first every removal in order,
    // then every pair in order, so a name in both lists ends up set. Names compare as the
    // system does (ignoring ASCII case on Windows).
    std::vector<std::string> env_remove;
    std::vector<std::pair<std::string, std::string>> env_set;
    std::optional<std::filesystem::path> cwd;  // none: this process's current folder
    Stdio std_in = Stdio::inherit();
    Stdio std_out = Stdio::inherit();
    Stdio std_err = Stdio::inherit();
    bool no_window = true;               // Windows: CREATE_NO_WINDOW
    bool below_normal_priority = false;  // Windows: BELOW_NORMAL_PRIORITY_CLASS; Linux: nice 10
    // The child and everything it starts end together when the Child is killed or
    // closed. Should the system refuse the group, the child runs without it.
    bool kill_on_close = false;
    // A group shared by several children, which the child joins before it runs (the Job
    // must outlive this call only); as above, a refusal leaves the child outside it.
    // Independent of kill_on_close, though Wine 8 cannot put one process in two jobs.
    Job* job = nullptr;
    // Runs the program on this pseudo-console (which must outlive the call): its three
    // standard streams are the console's, no handle of this process is inherited, and
    // std_in, std_out, std_err and no_window are not used. On Linux the child leads a new
    // session whose controlling terminal is the console.
    const PseudoConsole* pseudo_console = nullptr;
    // Windows only, for programs that a user names (terminal profiles, whose agents are
    // often installed as .cmd shims): a name without an extension is also looked up with
    // the extensions of the child's PATHEXT (".COM;.EXE;.BAT;.CMD" when unset), and a
    // batch file is started through the system folder's cmd.exe with a command line that
    // windows_batch_command_line builds, refusing arguments that cmd would expand or
    // split. No other caller sets it.
    bool allow_batch_files = false;
    // Windows only, for a program that reads its command line by rules of its own
    // (explorer.exe takes /select,"<path>" and no other quoting of it): each argument is
    // written after one blank exactly as it is, and the caller answers for what it holds
    // (windows_verbatim_command_line). A batch file still gets cmd's own quoting. On Linux
    // the arguments are passed as they are either way.
    bool verbatim_args = false;
};

// What every process the app starts gets changed in its environment, made once at
// start-up: `remove` then `set`, each in list order, as Command's env_remove and env_set
// apply them.
struct ChildEnv {
    std::vector<std::pair<std::string, std::string>> set;
    std::vector<std::string> remove;
};

// How a child ended.
struct ExitStatus {
    // The exit code; on Windows the 32-bit code seen as signed, so 0xC0000005 is negative.
    // None when a signal ended the process (Linux).
    std::optional<std::int32_t> code;
    int signal = 0;  // the ending signal when code is none

    bool success() const { return code == 0; }
    // "exit code: 1", "exit code: 0xc0000005" (a code with its top bit set, in lower-case
    // hexadecimal), "signal: 9".
    std::string to_string() const;

    friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

// The end of a pipe that this process reads. Reading blocks until bytes come or the
// other end closes. Closed when it goes.
class PipeReader {
  public:
    PipeReader() = default;
    explicit PipeReader(std::intptr_t handle) : handle_(handle) {}
    PipeReader(PipeReader&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    PipeReader& operator=(PipeReader&& other) noexcept;
    ~PipeReader() { close(); }

    // Up to buffer.size() bytes; 0 at the end of the stream.
    qv::base::Result<std::size_t> read(std::span<char> buffer);
    // Everything up to the end of the stream.
    qv::base::Result<std::string> read_to_end();
    void close();
    bool is_open() const { return handle_ != -1; }

  private:
    std::intptr_t handle_ = -1;  // fd or HANDLE
};

// The end of a pipe that this process writes. A reader that went away gives an error,
// never a signal. Closing it gives the reader the end of its stream.
class PipeWriter {
  public:
    PipeWriter() = default;
    explicit PipeWriter(std::intptr_t handle) : handle_(handle) {}
    PipeWriter(PipeWriter&& other) noexcept : handle_(std::exchange(other.handle_, -1)) {}
    PipeWriter& operator=(PipeWriter&& other) noexcept;
    ~PipeWriter() { close(); }

    qv::base::Status write_all(std::string_view bytes);
    void close();
    bool is_open() const { return handle_ != -1; }

  private:
    std::intptr_t handle_ = -1;
};

// A started child. Dropping it closes this process's hold on it: a kill_on_close child
// is ended with everything it started; any other child keeps running (on Linux it is
// reaped in the background). pid, try_wait, wait and kill may be called from several
// threads at once, and kill may be called after the child ended.
class Child {
  public:
    struct State;

    Child(Child&&) noexcept;
    Child& operator=(Child&&) noexcept;
    ~Child();

    std::uint32_t pid() const;
    // Whether the child went into the Command's job (false without one, or when the
    // system refused).
    bool joined_job() const;
    // None while it runs.
    qv::base::Result<std::optional<ExitStatus>> try_wait();
    qv::base::Result<ExitStatus> wait();
    // Ends the child at once (the whole group with kill_on_close). Killing a child that
    // already ended succeeds and changes nothing.
    qv::base::Status kill();

    // The pipe ends of Stdio::pipe() streams; none when not a pipe or already taken.
    std::optional<PipeWriter> take_stdin() { return std::exchange(in_, std::nullopt); }
    std::optional<PipeReader> take_stdout() { return std::exchange(out_, std::nullopt); }
    std::optional<PipeReader> take_stderr() { return std::exchange(err_, std::nullopt); }

  private:
    friend qv::base::Result<Child> spawn(const Command& command);
    Child(std::unique_ptr<State> state, std::optional<PipeWriter> in, std::optional<PipeReader> out,
          std::optional<PipeReader> err);
    std::unique_ptr<State> state_;
    std::optional<PipeWriter> in_;
    std::optional<PipeReader> out_, err_;
};

// Starts the command. Fails with the cause alone: the system's error text ("No such file
// or directory (os error 2)"), or what was wrong with the command. Callers say what they
// could not start in their own words, mostly "cannot start {}: {}" with the program.
qv::base::Result<Child> spawn(const Command& command);

// A kill-on-close group of processes, shared by several children. Dropping it ends every
// process still in it.
class Job {
  public:
    struct State;

    // Fails with "cannot create a job: {}".
    static qv::base::Result<Job> create();

    Job(Job&&) noexcept;
    Job& operator=(Job&&) noexcept;
    ~Job();

    // Puts a running process in the job. On Linux that is the process's group, which must
    // not be this program's own (refused), and which the job ends by its number: keep the
    // process unreaped while the job may still end it. Fails with
    // "cannot put process {} in a job: {}".
    qv::base::Status assign(std::uint32_t pid);
    // Ends every process in the job now; the job stays usable.
    qv::base::Status terminate();

  private:
    friend qv::base::Result<Child> spawn(const Command& command);
    explicit Job(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

// The command line that CreateProcessW gets, built so that CommandLineToArgvW gives back
// exactly the program and the arguments: the program always in double quotes (it may
// not hold one), each argument bare when it is not empty and holds no blank, tab, line
// feed, vertical tab or double quote, otherwise quoted with its backslashes doubled
// where they come before a quote. Fails with "{} holds a double quote" or "{} holds a
// NUL character" (the program), or
// "an argument holds a NUL character". Works on UTF-8 text; used by spawn on Windows.
qv::base::Result<std::string> windows_command_line(std::string_view program,
                                                   std::span<const std::string> args);

// The command line of a Command with verbatim_args: the program as windows_command_line
// writes it (with the same refusals), then each argument after one blank as it is, not
// quoted, so that "/select,\"C:\\Users\\John Smith\\x.wav\"" reaches Explorer as
// /select,"C:\Users\John Smith\x.wav". Fails with "an argument holds a NUL character".
qv::base::Result<std::string> windows_verbatim_command_line(std::string_view program,
                                                            std::span<const std::string> args);

// The command line that runs a batch file through cmd.exe (the path `cmd`), built by
// cmd's own rules: "<cmd>" /d /e:on /v:off /s /c ""<script>" <arguments>". AutoRun and
// delayed expansion are off, so "!" is plain text. An argument that is empty or holds a
// blank, a tab or one of , ; = & | < > ^ ( ) is quoted, with the backslashes before its
// closing quote doubled for the programs that the script hands it on to; one that holds
// "%", a double quote, or another control character (a line break among them) cannot be
// passed safely, and is refused with "this argument cannot be passed safely to a batch
// file: {}", the argument written as a JSON string. A script path holding "%" or a
// double quote is refused with "this path cannot be passed safely to a batch file: {}".
// Works on UTF-8 text; used by spawn on Windows.
qv::base::Result<std::string> windows_batch_command_line(std::string_view cmd, std::string_view script,
                                                         std::span<const std::string> args);

}  // namespace qv::os
