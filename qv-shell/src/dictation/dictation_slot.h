#pragma once
// The dictation service as the control connections reach it, and the set-once cell that
// holds it from the moment the launch step has made it.

#include "qv-base/channel.h"
#include "qv-base/json_value.h"
#include "qv-base/result.h"

#include <memory>
#include <mutex>

namespace qv::shell {

// What a control connection asks of the dictation service itself.
class DictationControl {
  public:
    virtual ~DictationControl() = default;
    // Stops whatever records; the receiver then gives the dictation's outcome, written as
    // JSON. Fails with the service's own text (nothing records, for one).
    virtual base::Result<base::ReplyReceiver<base::json::Value>> stop_any_recording() = 0;
};

// Empty until filled once; a second fill keeps the first value. Shared between the UI
// thread, which fills it, and the control connections, which read it.
class DictationSlot {
  public:
    void fill(std::shared_ptr<DictationControl> service) {
        std::lock_guard lock(mutex_);
        if (!service_) service_ = std::move(service);
    }
    std::shared_ptr<DictationControl> get() const {
        std::lock_guard lock(mutex_);
        return service_;
    }

  private:
    mutable std::mutex mutex_;
    std::shared_ptr<DictationControl> service_;
};

}  // namespace qv::shell
