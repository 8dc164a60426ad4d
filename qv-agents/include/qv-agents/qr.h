#pragma once
// QR codes for pairing links: the module matrix that the connectors window draws, and a
// drawing in block characters that the command line prints.

#include "qv-base/result.h"

#include <string>
#include <string_view>
#include <vector>

namespace qv::agents {

// w rows of w modules (w = 17 + 4 x version), top row first, true for dark; no quiet
// zone. Level M, the smallest version that holds the text's UTF-8 bytes.
using QrModules = std::vector<std::vector<bool>>;

// Fails only when no code can be made: "cannot make a QR code: {}" ("data too long" when
// the text does not fit version 40).
qv::base::Result<QrModules> qr_modules(std::string_view text);

// The code with a quiet zone of 2 light modules, two module rows per line, light inked
// (U+2588, U+2580, U+2584) and dark left blank, so that a terminal with light text on a
// dark background shows it dark on light. w + 4 characters per line, (w + 5) / 2 lines,
// each ending in "\n".
qv::base::Result<std::string> render_qr_text(std::string_view text);

}  // namespace qv::agents
