#pragma once
// What a paste writes to the program.

#include <string>
#include <string_view>

namespace qv::term {

// The bytes of pasted UTF-8 text: NUL, ETX (what Ctrl+C sends) and ESC removed, so the
// text can neither interrupt the program nor end a bracketed paste; then framed by
// ESC[200~ and ESC[201~ when the program turned bracketed paste on, or else with every
// CR LF and every LF turned into a CR, as the keyboard sends line ends.
std::string encode_paste(std::string_view text, bool bracketed);

}  // namespace qv::term
