// Entry of the speech helper program.

#include "qv-os/console.h"
#include "qv-stt/helper_main.h"

#include <string>
#include <vector>

#ifdef _WIN32
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args = qv::os::utf8_arguments(argc, argv);
#else
int main(int argc, char** argv) {
    std::vector<std::string> args(argv, argv + argc);
#endif
    if (!args.empty()) args.erase(args.begin());
    return qv::stt::helper_main(args);
}
