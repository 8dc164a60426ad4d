#pragma once
// The terminals' waits at close for tests whose panes' programs (an interactive sh, a sleep)
// never end by themselves: a short grace before their job is ended, and a close that waits
// only a little longer. The grace itself is the sessions' tests' to try.

#include "tabs/terminal_waits.h"

#include <chrono>

namespace qv::shell::testing {

inline constexpr TerminalWaits short_terminal_waits{std::chrono::milliseconds(50),
                                                    std::chrono::milliseconds(250)};

}  // namespace qv::shell::testing
