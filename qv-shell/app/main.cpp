// Entry of the main program: a GUI-subsystem program on Windows, so wWinMain.

#include "app/entry.h"
#include "qv-os/console.h"
#include "qv-os/machine.h"

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
    // Windows gives a windowed program no console: reach the one it was started from.
    qv::os::attach_parent_console();
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    std::vector<std::string> args;
    if (argv != nullptr) {
        args = qv::os::utf8_arguments(argc, argv);
        LocalFree(argv);
    }
#else
int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
#endif
    // The replies of the control socket and the mirror, written by many threads, are large.
    qv::os::share_allocator_arenas();
    if (!args.empty()) args.erase(args.begin());
    return qv::shell::tolvane_main(args, qv::shell::AppHooks{qv::shell::run_shell, {}});
}
