// The standard streams on Windows: a console written in UTF-16 in pieces that never split a
// surrogate pair, pipes and files given the UTF-8 bytes; the parent's console attached for
// output handles that are missing; and the command line's arguments as UTF-8.

#include "qv-os/console.h"

#include "qv-base/utf.h"

#include <windows.h>

namespace qv::os {

namespace {

// Failures are dropped: a missing handle, or a write that fails, ends the call with the rest of
// the text unwritten.
void write_handle(DWORD which, std::string_view text) {
    HANDLE h = GetStdHandle(which);
    if (h == nullptr || h == INVALID_HANDLE_VALUE || text.empty()) return;
    DWORD mode = 0;
    // GetConsoleMode succeeds only on a console, so it doubles as the test between UTF-16 for a
    // console and raw bytes for a pipe or file.
    if (GetConsoleMode(h, &mode)) {
        std::u16string wide = qv::base::utf8_to_utf16_lossy(text);
        const wchar_t* p = reinterpret_cast<const wchar_t*>(wide.data());
        std::size_t left = wide.size();
        while (left > 0) {
            DWORD done = 0;
            // 40000 units go out as 16384, 16384 and 7232. If unit 16383 is a high surrogate, the
            // first piece is 16383 long and the pair opens the next one. The last piece is never
            // shortened, so a lone surrogate at the end cannot make the chunk 0.
            DWORD chunk = static_cast<DWORD>(left > 16384 ? 16384 : left);
            // Both halves of a surrogate pair go in one write, or the console shows two
            // broken characters.
            if (chunk < left && p[chunk - 1] >= 0xD800 && p[chunk - 1] <= 0xDBFF) --chunk;
            // A write may take less than the chunk, so the loop moves on by done; stopping at 0
            // keeps it from spinning forever.
            if (!WriteConsoleW(h, p, chunk, &done, nullptr) || done == 0) return;
            p += done;
            left -= done;
        }
        return;
    }
    while (!text.empty()) {
        DWORD done = 0;
        // Capped at 1 MiB before the cast, so a 64-bit size is not cut off in a DWORD.
        DWORD chunk = static_cast<DWORD>(text.size() > (1u << 20) ? (1u << 20) : text.size());
        if (!WriteFile(h, text.data(), chunk, &done, nullptr) || done == 0) return;
        text.remove_prefix(done);
    }
}

}  // namespace

void write_stdout(std::string_view text) {
    write_handle(STD_OUTPUT_HANDLE, text);
}
void write_stderr(std::string_view text) {
    write_handle(STD_ERROR_HANDLE, text);
}

bool stderr_is_terminal() {
    HANDLE h = GetStdHandle(STD_ERROR_HANDLE);
    DWORD mode = 0;
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode);
}

// Both handles are asked about before attaching, as attaching may itself change them. Only a
// missing one is replaced: with stderr sent to a file and no stdout, stdout alone gets the
// console. If attaching or opening fails, neither is touched.
void attach_parent_console(ConsoleAttachOps& ops) {
    bool out_missing = ops.handle_missing(false);
    bool err_missing = ops.handle_missing(true);
    if (!out_missing && !err_missing) return;
    if (!ops.attach_parent() || !ops.open_console_output()) return;
    if (out_missing) ops.use_console_output(false);
    if (err_missing) ops.use_console_output(true);
}

void attach_parent_console() {
    struct Real : ConsoleAttachOps {
        HANDLE console = INVALID_HANDLE_VALUE;
        bool handle_missing(bool error_output) override {
            HANDLE h = GetStdHandle(error_output ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
            return h == nullptr || h == INVALID_HANDLE_VALUE;
        }
        bool attach_parent() override { return AttachConsole(ATTACH_PARENT_PROCESS) != 0; }
        bool open_console_output() override {
            // Read access is needed as well as write, since GetConsoleMode, by which write_handle
            // knows a console, asks for it.
            console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
            return console != INVALID_HANDLE_VALUE;
        }
        void use_console_output(bool error_output) override {
            // The handle stays open after this object goes, because the process's standard
            // streams, perhaps both, now refer to it.
            SetStdHandle(error_output ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE, console);
        }
    } real;
    attach_parent_console(real);
}

std::vector<std::string> utf8_arguments(int argc, wchar_t** argv) {
    std::vector<std::string> out;
    for (int i = 0; i < argc; ++i) {
        std::u16string_view w(reinterpret_cast<const char16_t*>(argv[i]));
        out.push_back(qv::base::utf16_to_utf8_lossy(w));
    }
    return out;
}

}  // namespace qv::os
