#pragma once
// How long the terminals wait at close.

#include <chrono>

namespace qv::shell {

// How long a program is given to end at close before its job is ended, and how long the
// close waits for all of them; tests whose programs never end by themselves shorten both.
struct TerminalWaits {
    std::chrono::milliseconds reaper_grace;
    std::chrono::milliseconds close_wait;
};

}  // namespace qv::shell
