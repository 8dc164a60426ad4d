// A small program for the terminal panes of the window pictures' test. It opens the
// console device (CONOUT$) itself and writes a few coloured lines through it, since
// Wine's pseudo-console hands a program's standard handles nothing that reaches the
// terminal; then it stays until its console goes away, 30 s at most.
//
//   qv-shell-console-writer [NAME]   NAME heads the first line ("console writer")

#include <windows.h>

#include <string>

int wmain(int argc, wchar_t** argv) {
    HANDLE out = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 1;
    std::string name = "console writer";
    if (argc > 1) {
        name.clear();
        for (const wchar_t* c = argv[1]; *c; ++c)
            name += *c < 0x80 ? static_cast<char>(*c) : '?';
    }
    const std::string text = "\x1b[1;32m" + name +
                             "\x1b[0m is running\r\n"
                             "line two: \x1b[33myellow\x1b[0m and \x1b[36mcyan\x1b[0m\r\n"
                             "$ ";
    DWORD written = 0;
    if (!WriteFile(out, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) return 1;
    CONSOLE_SCREEN_BUFFER_INFO info;
    for (int turn = 0; turn < 120 && GetConsoleScreenBufferInfo(out, &info); ++turn)
        Sleep(250);
    CloseHandle(out);
    return 0;
}
