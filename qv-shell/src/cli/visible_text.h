#pragma once
// Text from outside (command-line arguments in messages, strings from the app's replies,
// the doctor's rows) shown so that it cannot drive the terminal it is printed on nor break
// its line nor show in another order: C0 and C1 control characters, DEL, the line
// separators U+2028 and U+2029 and the bidirectional controls are written as escapes
// ("\n", "\t", "\u{1b}", "\u{202e}"), which also makes an escape sequence inert; so is a
// byte that is not well-formed UTF-8 ("\x9b"). These are qv-base's escapes, which the log
// and every other message use too.

#include <string>
#include <string_view>

namespace qv::shell {

// keep_lines keeps line feeds and tabs as they are, for multi-line text such as what a
// terminal shows.
std::string visible_text(std::string_view text, bool keep_lines = false);

// JSON text as the writer made it (C0 controls already escaped) with DEL, the C1 controls,
// the line separators and the bidirectional controls escaped the JSON way ("\u009b"), so
// that it stays JSON of the same value.
std::string visible_json(std::string_view json_text);

}  // namespace qv::shell
