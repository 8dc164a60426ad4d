// The graphics set-up of this build and what it changes for the processes the app starts.

#include "shell/run_config.h"

namespace qv::shell {

RenderSetup render_backend_text() {
#ifdef _WIN32
    return {{}, "Windows: Direct3D 11 on the display adapter Windows chooses; no lean mode"};
#else
    return {{}, "Linux: the headless platform, with no display; nothing is drawn on screen"};
#endif
}

ChildEnv render_child_env(const RenderSetup& render) {
    ChildEnv env;
    env.remove = render.child_vars;
    return env;
}

}  // namespace qv::shell
