#pragma once
// The system's own words for a failure, as the cause after the colon of our messages
// ("cannot start {}: {}"): one line, first letter in lower case, no final full stop.

#include <string>

namespace qv::os {

// errno values (both systems; on Windows the C runtime's numbers).
std::string errno_text(int code);

// The calling thread's last failure: errno on Linux, GetLastError() on Windows.
std::string last_error_text();

#ifdef _WIN32
// A Win32 error code (GetLastError, Winsock, registry results).
std::string windows_error_text(unsigned long code);
#endif

}  // namespace qv::os
