#pragma once
// A dictated answer to a waiting agent question: only a short, whole phrase from two
// fixed lists counts ("yes", "go ahead", "no thanks", ...); anything else is no answer,
// and the dictation goes on to its ordinary delivery.

#include <optional>
#include <string_view>

namespace qv::agents {

// true for yes, false for no, none for neither. Case, punctuation and the spacing
// between words do not matter; the ASCII apostrophe is kept ("don't"), the typographic
// one separates words.
std::optional<bool> parse_spoken_answer(std::string_view transcript);

}  // namespace qv::agents
