#pragma once
// The standard streams as the program prints to them. Text is UTF-8; a Windows console
// is written in UTF-16 so that "·", "—" and "…" arrive intact, pipes and files get the
// UTF-8 bytes unchanged.

#include <string>
#include <string_view>
#include <vector>

namespace qv::os {

// Both write everything or give up silently: a closed pipe is not the program's fault.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

// Whether the error output is a terminal (a console on Windows) at this moment.
bool stderr_is_terminal();

#ifdef _WIN32
// The arguments of wmain/wWinMain as UTF-8; an unpaired surrogate becomes U+FFFD.
std::vector<std::string> utf8_arguments(int argc, wchar_t** argv);

// A windowed program gets no console. When the standard output or error handle is
// missing, attach to the parent's console and let its "CONOUT$" stand in for the missing
// handle(s), so that a command started from a console prints into it. Handles that are
// set (redirected) stay. Any failure is silent: the program runs on without a console.
void attach_parent_console();

// The steps of attach_parent_console, replaceable for tests.
struct ConsoleAttachOps {
    virtual ~ConsoleAttachOps() = default;
    virtual bool handle_missing(bool error_output) = 0;
    virtual bool attach_parent() = 0;
    // Opens "CONOUT$"; false when it cannot be opened.
    virtual bool open_console_output() = 0;
    // Makes the opened console output the standard output or error handle.
    virtual void use_console_output(bool error_output) = 0;
};
void attach_parent_console(ConsoleAttachOps& ops);
#endif

}  // namespace qv::os
