// Starts a model download and ends the process while curl still runs, as the app does
// when the user quits during a download. Arguments: the destination file, the file the
// stand-in curl writes its process id to.
#include "qv-dictation/model_download.h"

#include <windows.h>

#include <filesystem>
#include <thread>

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) return 2;
    const std::filesystem::path destination = argv[1];
    const std::filesystem::path pid_file = argv[2];
    std::thread([destination] {
        (void)qv::dictation::run_curl_download("https://127.0.0.1:9/m.bin", destination, 1000,
                                               std::string(64, '0'));
    }).detach();
    for (int i = 0; i < 200 && !std::filesystem::exists(pid_file); ++i)
        Sleep(50);
    ExitProcess(std::filesystem::exists(pid_file) ? 0 : 1);
}
