#pragma once
// A view for the paint's tests: a canvas over its whole bounds that paints a fake session
// as the terminal view does.

#include "qv-term/paint_terminal.h"

#include "vela/app.h"
#include "vela/canvas.h"

#include "../../tests/session_support.h"

namespace qv::term::testing {

struct PaintedSession {
    const FakeSession* fake = nullptr;
    TerminalViewOptions options;
    PaintCache* cache = nullptr;
    ViewPaintState* state = nullptr;
    vela::AnyElement render(vela::Window&, vela::Context<PaintedSession>&) {
        return vela::canvas([this](vela::Bounds<float> bounds, vela::Window& w, vela::App&) {
                   paint_terminal(bounds, **fake, options, *cache, *state, w);
               })
            .size_full();
    }
};

}  // namespace qv::term::testing
