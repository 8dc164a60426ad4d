#pragma once
// A switch for tests: painting's short cuts turned off, so that a test can paint a frame
// both ways and compare the scenes.

namespace vela {

class Window;

// Whether painting leaves out what cannot reach the content mask or the window before it
// looks at each piece: whole lines of text before their glyphs, and boxes of nothing but
// looks and text before their children (on by default).
void set_paint_skips_hidden(Window& window, bool skip);

}  // namespace vela
