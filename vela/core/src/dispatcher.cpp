// When delayed work comes due: the instant after a delay, capped at the clock's end.

#include "vela/backend/dispatcher.h"

namespace vela {

Instant due_after(Instant now, Delay delay) {
    auto wait = delay.saturated_nanoseconds();
    auto room = std::chrono::duration_cast<std::chrono::nanoseconds>(Instant::max() - now);
    if (wait >= room) return Instant::max();
    return now + std::chrono::duration_cast<Instant::duration>(wait);
}

}  // namespace vela
