#pragma once
// The terminals' font, chosen once per run when the Hub is made: the configured family when
// it is installed, else the first installed one of a list of monospace families, else the
// UI theme's monospace family. The installed families and the chosen faces can be looked
// up on a worker at start.

#include "vela/app.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

// Families are compared with the installed names byte for byte, case included; an empty
// configured family is skipped.
std::string choose_terminal_font(std::string_view configured, const std::vector<std::string>& installed,
                                 std::string_view theme_monospace);

// The installed families, read on a worker at start together with the faces of the
// terminal font they make the choice fall to, so that the first opening of the overlay
// waits for neither the text system's list nor its opening of those faces. Empty until
// the worker is done.
class TerminalFontWarmup {
  public:
    std::optional<std::vector<std::string>> installed() const;
    void set_installed(std::vector<std::string> families);

  private:
    mutable std::mutex lock_;
    std::optional<std::vector<std::string>> installed_;
};

// Starts the worker: the text system's families, then its faces of the chosen family in
// the grid's four styles (regular, bold, italic, bold italic), each with a character laid
// out and rasterised at the font size.
std::shared_ptr<TerminalFontWarmup> warm_terminal_font(vela::App& cx, std::string configured, float font_size);

// The choice against the text system's installed families (those the warm-up read, when
// it is done) and the kit theme's monospace family, logged as "terminal font: {}".
std::string pick_terminal_font(vela::App& cx, std::string_view configured,
                               const TerminalFontWarmup* warmed = nullptr);

}  // namespace qv::shell
