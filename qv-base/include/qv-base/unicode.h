#pragma once
// Unicode character properties, white-space trimming and case mapping, from tables
// generated out of the Unicode Character Database when the program is built (never
// from the C library's locale). Text is UTF-8; bytes that are not well-formed UTF-8 are
// no character of any class and pass through case mapping unchanged.

#include <cstddef>
#include <string>
#include <string_view>

namespace qv::base {

bool is_white_space(char32_t c);   // White_Space: tab, line feed, U+0085, U+00A0, U+3000, ...
bool is_alphabetic(char32_t c);    // Alphabetic: letters, and marks and numbers that act as letters
bool is_numeric(char32_t c);       // general category Nd, Nl or No
bool is_alphanumeric(char32_t c);  // alphabetic or numeric
bool is_lowercase(char32_t c);     // Lowercase
bool is_uppercase(char32_t c);     // Uppercase

// Cells the character takes in a monospaced grid such as a terminal's: 0 for marks (Mn,
// Me) and invisible format characters (ZWJ, variation selectors, ...), which attach to
// the character before them; 2 for East Asian wide and full-width characters and for
// emoji shown as emoji by default; 1 for everything else. Control characters are the
// caller's business (they get 1 here).
int cell_width(char32_t c);

// Text without the White_Space characters at its start, its end, or both.
std::string_view trim_white_space_start(std::string_view text);
std::string_view trim_white_space_end(std::string_view text);
std::string_view trim_white_space(std::string_view text);

// The number of words: runs of characters that are not White_Space. An ill-formed byte
// counts as a character that is not white space.
std::size_t count_words(std::string_view text);

// Full case mappings, which may change the length ("ß" -> "SS", "İ" -> "i̇"). The
// lower-case mapping writes a capital sigma that ends a word as the final form "ς"
// (the Final_Sigma rule of the standard's default case conversion); no language-
// specific rule applies.
std::string to_lowercase(std::string_view text);
std::string to_uppercase(std::string_view text);

// ASCII letters lower-cased and every other byte kept, for names that the system
// compares ignoring ASCII case only (file names, environment variables, key names).
std::string ascii_lowercase(std::string_view text);
bool equal_ignoring_ascii_case(std::string_view a, std::string_view b);

// The mapping of one character, without context ("Σ" -> "σ"), appended as UTF-8.
void append_lowercase(std::string& out, char32_t c);
void append_uppercase(std::string& out, char32_t c);

}  // namespace qv::base
