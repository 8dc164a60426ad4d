#pragma once
// The terminals' font, chosen once per run when the Hub is made: the configured family when
// it is installed, else the first installed one of a list of monospace families, else the
// UI theme's monospace family.

#include "vela/app.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv::shell {

// Families are compared with the installed names byte for byte, case included; an empty
// configured family is skipped.
std::string choose_terminal_font(std::string_view configured, const std::vector<std::string>& installed,
                                 std::string_view theme_monospace);

// The choice against the text system's installed families and the kit theme's monospace
// family, logged as "terminal font: {}".
std::string pick_terminal_font(vela::App& cx, std::string_view configured);

}  // namespace qv::shell
