#pragma once
// The system's own words for a failure, as the cause after the colon of our messages
// ("cannot start {}: {}").

#include "qv-base/path_text.h"
#include "qv-base/result.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace qv::os {

// Operating-system errors, in the form the program's messages show them: the system's
// message as it gives it, then " (os error N)",
// e.g. "No such file or directory (os error 2)". The code is errno on Linux and a Win32
// or Winsock code on Windows.
std::string os_error_text(int code);
qv::base::Error os_error(int code);

// An error that the standard library reported (std::filesystem and the like), in the
// same form: its message and its code; a code of the system's own kind is os_error(int).
qv::base::Error os_error(const std::error_code& code);

// The error of the call that just failed (errno / GetLastError()).
int last_os_error_code();
qv::base::Error last_os_error();

// The error of a socket read or write whose time-out passed, in the system's words
// (EAGAIN; on Windows WSAETIMEDOUT).
qv::base::Error timed_out_error();

// Whether the code says that a file or folder does not exist (ENOENT; on Windows
// ERROR_FILE_NOT_FOUND, ERROR_PATH_NOT_FOUND, ERROR_INVALID_DRIVE, ERROR_BAD_NETPATH,
// ERROR_BAD_NET_NAME).
bool is_not_found(int code);
// The usual one of them (ENOENT, ERROR_FILE_NOT_FOUND).
int not_found_code();

// Whether opening a file failed because nothing stands at its path (ENOENT; on Windows
// ERROR_FILE_NOT_FOUND and ERROR_PATH_NOT_FOUND): a fresh start for a file that is read
// and written back. Not so for a file that is there but held by another program
// (ERROR_SHARING_VIOLATION, ERROR_LOCK_VIOLATION), nor for a drive or network share that
// cannot be reached just now (ERROR_INVALID_DRIVE, ERROR_BAD_NETPATH, ERROR_BAD_NET_NAME):
// that file may well hold something, so it failed to be read.
bool is_missing_file(int code);

// A path as UTF-8 text for messages; on Windows an unpaired surrogate becomes U+FFFD.
using qv::base::path_text;

}  // namespace qv::os
