// Naming a thread on Linux: cut to the 15 bytes the kernel keeps, at a UTF-8 character bound.

#include "thread_name.h"

#include "qv-base/utf.h"

#include <pthread.h>

#include <string>

namespace qv::os::detail {

void name_current_thread(std::string_view name) {
    // The kernel keeps 15 bytes and a NUL; a longer name is refused outright.
    std::string cut(qv::base::cut_utf8_bytes(name, 15));
    pthread_setname_np(pthread_self(), cut.c_str());
}

}  // namespace qv::os::detail
