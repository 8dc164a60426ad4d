#pragma once
// A display the headless platform reports: the test harness sets them (the platform
// has none of its own).

#include "vela/backend/display.h"

namespace vela {

class HeadlessDisplay final : public PlatformDisplay {
  public:
    HeadlessDisplay(DisplayId id, Bounds<float> bounds) : id_(id), bounds_(bounds) {}

    std::string debug_text() const override;
    DisplayId id() const override { return id_; }
    // Made from the id, so it stays the same for the same display.
    Result<Uuid> uuid() const override;
    Bounds<float> bounds() const override { return bounds_; }
    // 60 frames a second.
    std::optional<std::chrono::nanoseconds> refresh_interval() const override;
    Bounds<float> visible_bounds() const override { return bounds_; }
    // 1024 x 768 in the middle of the display, or the whole of a smaller one.
    Bounds<float> default_window_bounds() const override;

  private:
    DisplayId id_;
    Bounds<float> bounds_;
};

}  // namespace vela
