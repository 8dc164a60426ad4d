#pragma once
// What the emulator tells its owner while it parses, and the responders with which the
// owner answers a program's queries later, possibly on another thread.

#include "qv-term/vt/color.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace qv::term {

// How the program ended an OSC string; a reply ends the same way.
enum class StringTerminator : std::uint8_t { bel, st };

// Which clipboard an OSC 52 request names: "c" (or nothing) the clipboard, "p", "s" and
// the cut buffers "0" to "7" the selection.
enum class ClipboardKind : std::uint8_t { clipboard, selection };

// Builds the reply to an OSC 52 clipboard read: ESC ] 52 ; <selection> ; <base64> and
// the request's terminator.
class ClipboardResponder {
  public:
    ClipboardResponder(std::string selection, StringTerminator terminator)
        : selection_(std::move(selection)), terminator_(terminator) {}
    std::string reply(std::string_view text) const;

  private:
    std::string selection_;
    StringTerminator terminator_;
};

// Builds the reply to a colour query (OSC 4, 10, 11, 12) for one entry of the 269-entry
// table: ESC ] <prefix> ; rgb:rrrr/gggg/bbbb and the request's terminator.
class ColorResponder {
  public:
    ColorResponder(std::string prefix, StringTerminator terminator)
        : prefix_(std::move(prefix)), terminator_(terminator) {}
    std::string reply(Rgb color) const;

  private:
    std::string prefix_;  // "4;<entry>", "10", "11" or "12"
    StringTerminator terminator_;
};

// Builds the reply to CSI 14 t, the text area in pixels: ESC [ 4 ; height ; width t.
class TextAreaResponder {
  public:
    std::string reply(int rows, int columns, int cell_width, int cell_height) const;
};

// Called synchronously inside Terminal::feed (and the calls that end a synchronized
// update), in the order of the program's output. Every method does nothing by default.
class TerminalListener {
  public:
    virtual ~TerminalListener() = default;

    virtual void title_changed(std::string_view /*title*/) {}
    virtual void title_reset() {}
    virtual void bell() {}
    // Only when the configuration allows the store; the text is valid UTF-8.
    virtual void clipboard_store(ClipboardKind /*kind*/, std::string /*text*/) {}
    // Only when the configuration allows the load.
    virtual void clipboard_load(ClipboardKind /*kind*/, ClipboardResponder /*responder*/) {}
    // entry: 0 to 268 as in ColorOverrides.
    virtual void color_query(int /*entry*/, ColorResponder /*responder*/) {}
    // Bytes the emulator answers the program with (reports, replies).
    virtual void write_to_program(std::string_view /*bytes*/) {}
    virtual void text_area_size_query(TextAreaResponder /*responder*/) {}
};

}  // namespace qv::term
