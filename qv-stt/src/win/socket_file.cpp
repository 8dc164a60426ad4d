#include "qv-stt/server.h"

#include <windows.h>

namespace qv::stt {

// A local socket's file is a reparse point with the AF_UNIX tag.
bool is_socket_file(const std::filesystem::path& path) {
    constexpr DWORD kAfUnixTag = 0x80000023;  // IO_REPARSE_TAG_AF_UNIX
    WIN32_FIND_DATAW data{};
    HANDLE find = FindFirstFileW(path.wstring().c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return false;
    FindClose(find);
    return (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && data.dwReserved0 == kAfUnixTag;
}

}  // namespace qv::stt
