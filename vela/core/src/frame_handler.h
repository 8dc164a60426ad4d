#pragma once
// How the app answers a window's requests for a frame and hands on its input: the
// window's views are rendered, laid out and painted into a scene for the platform to
// draw, and input is dispatched to them. The app keeps one handler for all windows.
// Until views render element trees, the app's own handler draws an empty scene when a
// window needs a frame and lets all input through.

#include "vela/backend/window.h"
#include "vela/input.h"

namespace vela {

class App;
class Window;

class FrameHandler {
  public:
    virtual ~FrameHandler() = default;
    // The platform asks for a frame: draw one when the window needs it, or always when
    // the request is forced.
    virtual void request_frame(Window& window, App& cx, RequestFrameOptions options) = 0;
    // One input event of the window; the answer tells the platform whether to go on
    // with its own handling.
    virtual DispatchEventResult dispatch_input(Window& window, App& cx, PlatformInput input) = 0;
};

}  // namespace vela
