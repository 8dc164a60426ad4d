#pragma once
// What the HTTP mirror asks of the app's windows. The mirror's connection threads call it;
// the app only queues the work for its UI thread and answers at once.

#include "qv-base/result.h"

#include <cstdint>
#include <string_view>

namespace qv::dictation {

class MirrorWindows {
  public:
    virtual ~MirrorWindows() = default;
    // Opens "history", "settings" or "connectors" (exact names) later on the UI thread.
    virtual base::Status post_open_window(std::string_view name) = 0;
    // 0 hide, 1 show, 2 toggle; whether the orb is expected to show afterwards.
    virtual bool post_show_orb(std::uint8_t mode) = 0;
};

}  // namespace qv::dictation
