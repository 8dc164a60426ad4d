#pragma once
// What a terminal session asks of a pseudo-console: open one with a size, start a
// program on it, read the program's output, write its input, resize it, and close it by
// releasing it. The native spawner works on the system's pseudo-consoles (Windows
// pseudo-consoles, Linux pseudo-terminals, through qv-os); FakePtySpawner (fake_pty.h, in the
// module's testing/ library) plays one for tests.

#include "qv-base/result.h"
#include "qv-os/pty.h"

#include <chrono>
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

namespace qv::term {

using PtySize = qv::os::PtySize;

// A program to start. A name without a folder is looked up along the PATH of the
// prepared environment (never in the current folder; on Windows with PATHEXT's
// extensions, batch files included).
struct PtyCommand {
    std::string program;  // UTF-8
    std::vector<std::string> args;
    // Applied to a copy of this program's environment: the removals, then the pairs in
    // order (a later pair replaces an earlier one).
    std::vector<std::string> env_remove;
    std::vector<std::pair<std::string, std::string>> env_set;
    std::optional<std::filesystem::path> cwd;
};

// How a program ended: a text naming how it was ended from outside, when it was
// ("SIGKILL" on Linux, where the code is then 128 plus the signal's number; Windows gives
// none), and its exit code. The session reports the same record to its view.
struct TerminalExit {
    std::optional<std::string> reason;
    std::uint32_t code = 0;

    friend bool operator==(const TerminalExit&, const TerminalExit&) = default;
};

class PtyChild {
  public:
    virtual ~PtyChild() = default;
    // The process id, when the spawner knows one.
    virtual std::optional<std::uint32_t> pid() const = 0;
    // Waits until the program has ended. May run beside kill on another thread.
    virtual qv::base::Result<TerminalExit> wait() = 0;
    // Ends the program itself (not what it started); nothing when it has ended.
    virtual void kill() = 0;
};

// The group that holds a program and everything it starts. Releasing the last handle
// ends every process still in it.
class PtyJob {
  public:
    virtual ~PtyJob() = default;
    // Ends every process in it now (with exit code 1 on Windows).
    virtual void terminate() = 0;
};

struct PtyStarted {
    std::unique_ptr<PtyChild> child;
    std::shared_ptr<PtyJob> job;  // null when the system refused the group
};

class PtyReader {
  public:
    virtual ~PtyReader() = default;
    // Up to buffer.size() bytes of output; 0 at its end.
    virtual qv::base::Result<std::size_t> read(std::span<char> buffer) = 0;
};

class PtyWriter {
  public:
    virtual ~PtyWriter() = default;
    virtual qv::base::Status write(std::string_view bytes) = 0;
    virtual qv::base::Status flush() = 0;
};

// The control side of one pseudo-console. Releasing it closes the console.
class Pty {
  public:
    virtual ~Pty() = default;
    // Starts the program, in its job when the system allows one. Afterwards only the
    // program holds the console's client side. Fails with the cause alone.
    virtual qv::base::Result<PtyStarted> start(const PtyCommand& command) = 0;
    // A handle of its own on the output; the input.
    virtual qv::base::Result<std::unique_ptr<PtyReader>> reader() = 0;
    virtual qv::base::Result<std::unique_ptr<PtyWriter>> writer() = 0;
    virtual qv::base::Status resize(PtySize size) = 0;
};

class PtySpawner {
  public:
    virtual ~PtySpawner() = default;
    // Fails with the cause alone.
    virtual qv::base::Result<std::unique_ptr<Pty>> open(PtySize size) = 0;
};

struct NativePtyOptions {
    // Put each program and what it starts in a job (Windows job object; on Linux its
    // session). Off only in tests of a session without one.
    bool use_jobs = true;
};

// The system's pseudo-consoles. On Windows a console is closed on a short thread of its
// own, "pty-{pid}-close", since closing waits until its last output has been read.
std::shared_ptr<PtySpawner> native_pty_spawner(NativePtyOptions options = {});

}  // namespace qv::term
