#pragma once
// System errors as framework errors: the system's message with the code in hex.

#include "vela/error.h"

#include <windows.h>

namespace vela {

Error hresult_error(HRESULT hr);
// GetLastError's error.
Error last_error();

}  // namespace vela
