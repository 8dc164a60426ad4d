#pragma once
// How a program makes the Windows platform: the options it is made with and the maker,
// without the system's headers (the platform's own face, with its window handles, is
// windows_platform.h).

#include "vela/backend/platform.h"
#include "vela/error.h"
#include "vela/windows/recovery_retry.h"

#include <memory>

namespace vela {

class SessionFacts;

struct WindowsPlatformOptions {
    // Tests: the session and window station; none means the system's.
    const SessionFacts* session_facts = nullptr;
    // Tests: the recovery's pauses; none means the thread sleeps.
    RecoverySleep recovery_sleep{};
};

// The Windows platform (Windows only), made on the thread that will run the message
// loop; one made headless never shows windows.
Result<std::unique_ptr<Platform>> make_windows_platform(bool headless, WindowsPlatformOptions options = {});

// Whether the platform is the Windows one that make_windows_platform makes.
bool is_windows_platform(const Platform& platform);

}  // namespace vela
