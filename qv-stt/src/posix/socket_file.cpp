/*
 * Tests the path itself without following links; a failed lstat answers false.
 */
#include "qv-stt/server.h"

#include <sys/stat.h>

namespace qv::stt {

bool is_socket_file(const std::filesystem::path& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

}  // namespace qv::stt
