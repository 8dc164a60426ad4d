// Plain-language requests, read word by word: English and its Spanish, French, German,
// Italian and Portuguese counterparts.

#include "qv-agents/sensitive.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "rule_tables.h"
#include "rule_text.h"

namespace qv::agents {

using namespace rules;
namespace t = tables;

namespace {

// The maximal runs of letters and numbers; everything else separates words.
std::vector<std::string_view> words_of(std::string_view text) {
    std::vector<std::string_view> words;
    // npos means that no word is open; otherwise this is the byte offset where the open word
    // began.
    std::size_t start = std::string_view::npos;
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t c = 0;
        std::size_t n = base::decode_utf8(text.substr(i), c);
        const bool letter = n != 0 && base::is_alphanumeric(c);
        // A byte that does not decode counts as a separator and is stepped over alone, so the loop
        // still moves forward and ends.
        if (n == 0) n = 1;
        if (letter && start == std::string_view::npos) start = i;
        if (!letter && start != std::string_view::npos) {
            words.push_back(text.substr(start, i - start));
            start = std::string_view::npos;
        }
        i += n;
    }
    // A word that runs to the end of the text has no separator after it to close it.
    if (start != std::string_view::npos) words.push_back(text.substr(start));
    return words;
}

class Request {
  public:
    explicit Request(std::string_view text)
        : lowered_(base::to_lowercase(text)), words_(words_of(lowered_)) {}

    // Whole words only: "payment" does not match "pay", so each inflected form needs its own entry
    // in the tables.
    bool has_word(std::span<const std::string_view> list) const {
        return std::any_of(words_.begin(), words_.end(), [&](std::string_view w) { return in(list, w); });
    }
    bool has_word(std::string_view word) const {
        return std::find(words_.begin(), words_.end(), word) != words_.end();
    }
    // A phrase may hold spaces, which no entry of words_ can, so it is looked for in the whole
    // lowered text.
    bool has_phrase(std::span<const std::string_view> list) const { return contains_any(lowered_, list); }

  private:
    // Must stay declared before words_, whose views point into this string: members are
    // initialised in declaration order, and a copied or moved Request could keep views into the
    // other object's text.
    std::string lowered_;
    std::vector<std::string_view> words_;
};

}  // namespace

// The first group that matches decides, so the order is a priority: "buy it and send the receipt"
// gives money, not mail. Text that matches nothing, empty text included, gives nullopt.
Reason classify_request_words(std::string_view text) {
    const Request r(text);
    if (r.has_word(t::request_delete_words) || r.has_phrase(t::request_delete_phrases) ||
        r.has_word(t::request_delete_words_2) || r.has_word(t::request_delete_foreign_words) ||
        r.has_phrase(t::request_delete_foreign_phrases)) {
        return reasons::delete_data;
    }
    if (r.has_word(t::request_money_words) || r.has_phrase(t::request_money_phrases) ||
        r.has_word(t::request_money_words_2) || r.has_phrase(t::request_money_phrases_2) ||
        r.has_word(t::request_money_foreign_words) || r.has_phrase(t::request_money_foreign_phrases)) {
        return reasons::money;
    }
    if (r.has_word(t::request_mail_words) || r.has_phrase(t::request_mail_phrases) ||
        r.has_word(t::request_mail_foreign_words) || r.has_phrase(t::request_mail_foreign_phrases)) {
        return reasons::mail;
    }
    // Unlike the other lists, every word here must be present, in any order: "enter your password"
    // counts, "enter" alone does not.
    const bool asks_for_password =
        std::all_of(std::begin(t::request_password_words), std::end(t::request_password_words),
                    [&](std::string_view w) { return r.has_word(w); });
    if (r.has_word(t::request_admin_words) || r.has_phrase(t::request_admin_phrases) || asks_for_password) {
        return reasons::admin;
    }
    return std::nullopt;
}

}  // namespace qv::agents
