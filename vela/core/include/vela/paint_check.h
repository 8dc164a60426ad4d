#pragma once
// A switch for tests: painting's short cut turned off, so that a test can paint a frame
// both ways and compare the scenes.

namespace vela {

class Window;

// Whether painting leaves out whole lines of text whose glyphs cannot reach the content
// mask or the window before it looks at each glyph (on by default).
void set_paint_skips_hidden_text(Window& window, bool skip);

}  // namespace vela
