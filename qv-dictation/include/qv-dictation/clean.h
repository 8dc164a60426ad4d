#pragma once
// The transcript clean-up that `dictation.cleanup = "lite"` turns on: hesitation words
// and accidental repeated words come out of an English transcript, the spaces around
// punctuation are tidied, and every other word stays as the speech helper wrote it.
// Pure functions of text; character classes and case mappings are Unicode's.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::dictation {

// The speech model catalogue's answer for a model id: whether the model is
// multilingual, or none for an id the catalogue does not know.
using CatalogLookup = std::function<std::optional<bool>(std::string_view model_id)>;

// Whether the clean-up applies: an English-only model (an id ending in ".en", or a
// catalogue row that is not multilingual), or the language setting "en".
bool cleanup_is_english(std::string_view model_id, std::string_view language, const CatalogLookup& lookup);

// The cleaned transcript, or none when the switch is off, the clean-up does not apply,
// nothing changed, or nothing but white space is left.
std::optional<std::string> clean_transcript(bool enabled, std::string_view model_id,
                                            std::string_view language, std::string_view transcript,
                                            const CatalogLookup& lookup);

// A whole transcript, line by line; the number of lines never changes.
std::string clean_text(std::string_view text);
std::vector<std::string> clean_each_line(const std::vector<std::string_view>& lines);
std::string clean_line(std::string_view line);

// Spaces before ! , . : ; ? dropped, other runs of spaces made one, repeated commas and
// semicolons made one, leading punctuation and surrounding white space trimmed.
std::string normalize_spacing(std::string_view text);

// Whether the word's first letter or digit is an upper-case letter.
bool starts_with_capital(std::string_view word);

}  // namespace qv::dictation
