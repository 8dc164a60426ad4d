#pragma once
// Pseudo-consoles: a console (Windows, CreatePseudoConsole) or terminal (Linux, a
// pseudo-terminal pair) whose screen side this program plays. A program started on one
// with spawn (Command::pseudo_console) reads its keyboard from the writer and writes
// its screen output to the reader.

#include "qv-base/result.h"
#include "qv-os/process.h"

#include <cstdint>
#include <memory>

namespace qv::os {

// Cells, and pixels for the programs that ask (Linux only; Windows has no such field).
struct PtySize {
    std::uint16_t rows = 24;
    std::uint16_t columns = 80;
    std::uint16_t pixel_width = 0;
    std::uint16_t pixel_height = 0;

    friend bool operator==(const PtySize&, const PtySize&) = default;
};

class PseudoConsole {
  public:
    struct State;

    // Fails with the cause alone (the system's error text). Windows: needs Windows 10
    // 1809 or later, where the system has pseudo-consoles.
    static qv::base::Result<PseudoConsole> open(PtySize size);

    PseudoConsole(PseudoConsole&&) noexcept;
    PseudoConsole& operator=(PseudoConsole&&) noexcept;
    // Closes, as close() does.
    ~PseudoConsole();

    // A handle of its own on the program's output, and one on its input. Either may be
    // taken more than once; each is closed with its object.
    qv::base::Result<PipeReader> reader() const;
    qv::base::Result<PipeWriter> writer() const;

    // Fails with the cause alone.
    qv::base::Status resize(PtySize size);

    // Gives up this program's hold on the programs' side (the terminal's slave side; the
    // console's ends of its pipes) once a program started on it holds that side: from
    // then on the reader sees the end of the output when the last program lets go.
    void release_client_side();

    // Closes the console; its programs lose their terminal. On Windows this waits until
    // the console's last output has been read from the reader (or the reader closed), so
    // call it where that cannot stall anyone: see close_may_block.
    void close();
#ifdef _WIN32
    static constexpr bool close_may_block = true;
#else
    static constexpr bool close_may_block = false;
#endif

  private:
    friend qv::base::Result<Child> spawn(const Command& command);
    explicit PseudoConsole(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace qv::os
