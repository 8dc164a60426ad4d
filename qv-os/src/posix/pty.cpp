// Pseudo-consoles on Linux: a pseudo-terminal pair, both ends close-on-exec, with its window
// size and UTF-8 line editing set; the reader and writer are copies of the master end, and the
// slave end is kept until release_client_side gives it up.

#include "qv-os/pty.h"
#include "pty_state.h"
#include "qv-os/error.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <cstdlib>

namespace qv::os {

using detail::Fd;
using qv::base::fail;
using qv::base::Result;
using qv::base::Status;

namespace {

winsize to_winsize(PtySize size) {
    winsize ws{};
    ws.ws_row = size.rows;
    ws.ws_col = size.columns;
    ws.ws_xpixel = size.pixel_width;
    ws.ws_ypixel = size.pixel_height;
    return ws;
}

// A copy can be closed without closing the master, and the terminal hangs up only once the last
// copy has gone. The 3 asks for the lowest free number from 3 up, so a copy never takes the place
// of standard input, output or error.
Result<int> duplicate(const Fd& fd) {
    if (fd.get() < 0) return fail("the pseudo-console is closed");
    int copy = ::fcntl(fd.get(), F_DUPFD_CLOEXEC, 3);
    if (copy < 0) return fail(last_os_error());
    return copy;
}

}  // namespace

PseudoConsole::PseudoConsole(std::unique_ptr<State> state) : state_(std::move(state)) {}
PseudoConsole::PseudoConsole(PseudoConsole&&) noexcept = default;
PseudoConsole& PseudoConsole::operator=(PseudoConsole&&) noexcept = default;
PseudoConsole::~PseudoConsole() = default;

Result<PseudoConsole> PseudoConsole::open(PtySize size) {
    auto state = std::make_unique<State>();
    // O_NOCTTY, here and on the slave, keeps the terminal from becoming this program's own
    // controlling terminal. The order is fixed: the slave can be opened only after grantpt and
    // unlockpt on the master.
    state->master.reset(::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (state->master.get() < 0) return fail(last_os_error());
    if (::grantpt(state->master.get()) != 0 || ::unlockpt(state->master.get()) != 0)
        return fail(last_os_error());
    char name[128];
    // ptsname_r returns its error number, so the message is made from err and not from errno.
    if (int err = ::ptsname_r(state->master.get(), name, sizeof name); err != 0) return fail(os_error(err));
    state->slave.reset(::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC));
    if (state->slave.get() < 0) return fail(last_os_error());
    winsize ws = to_winsize(size);
    if (::ioctl(state->master.get(), TIOCSWINSZ, &ws) != 0) return fail(last_os_error());
    // Line editing that knows UTF-8: a backspace takes back a whole character.
    termios tio{};
    // The settings are read first so that only IUTF8 changes. A failure here is passed over: the
    // console still opens, just without the flag.
    if (::tcgetattr(state->slave.get(), &tio) == 0) {
        tio.c_iflag |= IUTF8;
        ::tcsetattr(state->slave.get(), TCSANOW, &tio);
    }
    return PseudoConsole(std::move(state));
}

Result<PipeReader> PseudoConsole::reader() const {
    auto fd = duplicate(state_->master);
    if (!fd) return fail(fd.error());
    return PipeReader(*fd);
}

Result<PipeWriter> PseudoConsole::writer() const {
    auto fd = duplicate(state_->master);
    if (!fd) return fail(fd.error());
    return PipeWriter(*fd);
}

Status PseudoConsole::resize(PtySize size) {
    if (state_->master.get() < 0) return fail("the pseudo-console is closed");
    winsize ws = to_winsize(size);
    // When the size really changes, the kernel sends SIGWINCH to the terminal's foreground process
    // group.
    if (::ioctl(state_->master.get(), TIOCSWINSZ, &ws) != 0) return fail(last_os_error());
    return {};
}

void PseudoConsole::release_client_side() {
    // While this descriptor is open, a read on the master does not see that the programs have
    // ended, since the terminal still has a user on the slave side.
    state_->slave.reset();
}

void PseudoConsole::close() {
    // A console that was moved from has no state. Readers and writers handed out earlier own their
    // copies and stay open after this.
    if (!state_) return;
    state_->slave.reset();
    state_->master.reset();
}

}  // namespace qv::os
