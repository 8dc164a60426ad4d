#pragma once
// A window's touchpad gestures (Windows only): a viewport that the system manipulates when
// a touchpad contact starts over the window, whose content transform becomes scroll-wheel
// and pinch events. The events wait in a list that the window drains when it draws.

#include "vela/error.h"
#include "vela/input.h"

#include <windows.h>

#include <memory>
#include <vector>

struct IDirectManipulationManager;
struct IDirectManipulationUpdateManager;
struct IDirectManipulationViewport;

namespace vela {

inline constexpr UINT pointer_hit_test_message = 0x0250;  // DM_POINTERHITTEST

// What the handler and its event handler share.
struct GestureQueue {
    float scale_factor = 1;
    std::vector<PlatformInput> events;
};

class DirectManipulationHandler {
  public:
    // The set-up; the first failing step is the error.
    static Result<std::shared_ptr<DirectManipulationHandler>> set_up(HWND window, float scale_factor);
    ~DirectManipulationHandler();
    DirectManipulationHandler(const DirectManipulationHandler&) = delete;
    DirectManipulationHandler& operator=(const DirectManipulationHandler&) = delete;

    // A pointer's hit test: touchpad contacts go to the viewport.
    void pointer_hit_test(WPARAM wparam);
    // Advances the manipulation and its inertia; called once per frame.
    void update();
    // Takes out the queued events, oldest first.
    std::vector<PlatformInput> take_events();
    void set_scale_factor(float scale_factor);

  private:
    DirectManipulationHandler() = default;

    IDirectManipulationManager* manager_ = nullptr;
    IDirectManipulationUpdateManager* update_manager_ = nullptr;
    IDirectManipulationViewport* viewport_ = nullptr;
    std::shared_ptr<GestureQueue> queue_ = std::make_shared<GestureQueue>();
    HWND window_ = nullptr;
    DWORD cookie_ = 0;
    // The manager was activated for the window: tearing down stops and deactivates.
    bool activated_ = false;
};

}  // namespace vela
