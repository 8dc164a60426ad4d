// Pseudo-consoles on Windows: CreatePseudoConsole and its kin looked up at run time, two pipes
// for the console's input and output, reader and writer as copies of our ends; closing drops
// our ends before the console, so the close cannot wait for ever on output nobody reads.

#include "qv-os/pty.h"
#include "pty_state.h"
#include "qv-os/error.h"

#include <windows.h>

namespace qv::os {

using detail::Handle;
using qv::base::fail;
using qv::base::Result;
using qv::base::Status;

namespace {

// Loaded at run time: the system has them from Windows 10 1809 on.
using CreateFn = HRESULT(WINAPI*)(COORD, HANDLE, HANDLE, DWORD, void**);
using ResizeFn = HRESULT(WINAPI*)(void*, COORD);
using CloseFn = void(WINAPI*)(void*);

struct Functions {
    CreateFn create = nullptr;
    ResizeFn resize = nullptr;
    CloseFn close = nullptr;
};

const Functions& functions() {
    static const Functions f = [] {
        Functions out;
        HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
        if (kernel == nullptr) return out;
        out.create = reinterpret_cast<CreateFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "CreatePseudoConsole")));
        out.resize = reinterpret_cast<ResizeFn>(
            reinterpret_cast<void*>(GetProcAddress(kernel, "ResizePseudoConsole")));
        out.close =
            reinterpret_cast<CloseFn>(reinterpret_cast<void*>(GetProcAddress(kernel, "ClosePseudoConsole")));
        return out;
    }();
    return f;
}

COORD to_coord(PtySize size) {
    return COORD{static_cast<SHORT>(size.columns > 0x7fff ? 0x7fff : size.columns),
                 static_cast<SHORT>(size.rows > 0x7fff ? 0x7fff : size.rows)};
}

// The text of a failed HRESULT: a Win32 code where it carries one.
qv::base::Error hresult_error(HRESULT hr) {
    if (HRESULT_FACILITY(hr) == FACILITY_WIN32) return os_error(HRESULT_CODE(hr));
    return os_error(static_cast<int>(hr));
}

Result<HANDLE> duplicate(const Handle& h) {
    if (!h) return fail("the pseudo-console is closed");
    HANDLE copy = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), h.get(), GetCurrentProcess(), &copy, 0, FALSE,
                         DUPLICATE_SAME_ACCESS)) {
        return fail(last_os_error());
    }
    return copy;
}

}  // namespace

PseudoConsole::PseudoConsole(std::unique_ptr<State> state) : state_(std::move(state)) {}
PseudoConsole::PseudoConsole(PseudoConsole&&) noexcept = default;

PseudoConsole& PseudoConsole::operator=(PseudoConsole&& other) noexcept {
    if (this != &other) {
        close();
        state_ = std::move(other.state_);
    }
    return *this;
}

PseudoConsole::~PseudoConsole() {
    close();
}

Result<PseudoConsole> PseudoConsole::open(PtySize size) {
    const Functions& f = functions();
    if (f.create == nullptr || f.resize == nullptr || f.close == nullptr) {
        return fail("this version of Windows has no pseudo-consoles (Windows 10 1809 or later has them)");
    }
    auto state = std::make_unique<State>();
    HANDLE input_read = nullptr, input_write = nullptr, output_read = nullptr, output_write = nullptr;
    if (!CreatePipe(&input_read, &input_write, nullptr, 0)) return fail(last_os_error());
    state->console_input.reset(input_read);
    state->input_write.reset(input_write);
    if (!CreatePipe(&output_read, &output_write, nullptr, 0)) return fail(last_os_error());
    state->output_read.reset(output_read);
    state->console_output.reset(output_write);
    void* console = nullptr;
    HRESULT hr = f.create(to_coord(size), input_read, output_write, 0, &console);
    if (FAILED(hr)) return fail(hresult_error(hr));
    state->console = console;
    return PseudoConsole(std::move(state));
}

Result<PipeReader> PseudoConsole::reader() const {
    auto h = duplicate(state_->output_read);
    if (!h) return fail(h.error());
    return PipeReader(reinterpret_cast<std::intptr_t>(*h));
}

Result<PipeWriter> PseudoConsole::writer() const {
    auto h = duplicate(state_->input_write);
    if (!h) return fail(h.error());
    return PipeWriter(reinterpret_cast<std::intptr_t>(*h));
}

Status PseudoConsole::resize(PtySize size) {
    if (state_->console == nullptr) return fail("the pseudo-console is closed");
    HRESULT hr = functions().resize(state_->console, to_coord(size));
    if (FAILED(hr)) return fail(hresult_error(hr));
    return {};
}

void PseudoConsole::release_client_side() {
    state_->console_input.reset();
    state_->console_output.reset();
}

void PseudoConsole::close() {
    if (!state_) return;
    // Our own ends go first: the console's last output then either reaches a reader that
    // still drains a handle of its own, or fails on a pipe nobody reads, so the close
    // below cannot wait for ever.
    state_->console_input.reset();
    state_->console_output.reset();
    state_->input_write.reset();
    state_->output_read.reset();
    if (state_->console != nullptr) {
        functions().close(state_->console);
        state_->console = nullptr;
    }
}

}  // namespace qv::os
