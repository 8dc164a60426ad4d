#pragma once
// The escape-sequence parser: a state machine after the DEC VT500 model, fed any bytes
// in any pieces. It decodes UTF-8 (ill-formed parts become U+FFFD), collects CSI
// parameters with ':' sub-parameters, collects OSC strings up to a bound, and skips
// DCS, SOS, PM and APC strings. What it recognises goes to a handler:
//
//   print_ascii(const char*, size_t)   a run of printable ASCII
//   print(char32_t)                     any other character
//   execute(unsigned char)              a C0 control other than ESC, CAN and SUB
//   esc_dispatch(std::string_view intermediates, char final)
//   csi_dispatch(const Csi&)
//   osc_dispatch(std::string_view payload, StringTerminator)
//   bool paused() const                 asked after each CSI: stop and return early

#include "qv-term/vt/listener.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace qv::term::detail {

// Where the run of printable ASCII (0x20 to 0x7E) that starts at `from` ends: the index of
// the first other byte, or `n`. Eight bytes are looked at in one word: a byte below 0x20
// gets its top bit set when 0x20 is taken from it, 0x7F when 1 is added to it, and bytes
// from 0x80 have it set already. A borrow or carry only reaches the bytes after the one
// that caused it, so the lowest byte flagged is the first that ends the run. With SSE2,
// a run whose first eight bytes were printable goes on sixteen at a time: read as
// signed, the printable bytes are those above 0x1F and below 0x7F. (The short runs
// between the sequences of a full-screen program are found sooner in a word.)
inline std::size_t printable_run_end(const char* p, std::size_t from, std::size_t n) {
    std::size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t ones = 0x0101010101010101u;
        constexpr std::uint64_t tops = 0x8080808080808080u;
        while (n - i >= 8) {
            std::uint64_t x;
            std::memcpy(&x, p + i, sizeof x);
            const std::uint64_t stop = ((x - 0x20 * ones) | (x + ones) | x) & tops;
            if (stop != 0) return i + static_cast<std::size_t>(std::countr_zero(stop)) / 8;
            i += 8;
#if defined(__SSE2__)
            for (; n - i >= 16; i += 16) {
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
                const __m128i printable =
                    _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(0x1F)), _mm_cmplt_epi8(v, _mm_set1_epi8(0x7F)));
                const auto wide_stop = static_cast<unsigned>(~_mm_movemask_epi8(printable)) & 0xFFFFu;
                if (wide_stop != 0) return i + static_cast<std::size_t>(std::countr_zero(wide_stop));
            }
#endif
        }
    }
    while (i < n && static_cast<unsigned char>(p[i] - 0x20) < 0x5F)
        ++i;
    return i;
}

inline constexpr std::size_t max_params = 32;
inline constexpr std::size_t max_intermediates = 2;
// OSC strings longer than this are dropped whole; a clipboard store (OSC 52) may be
// longer, so that the clipboard's own limit decides.
inline constexpr std::size_t osc_limit = 64 * 1024;
inline constexpr std::size_t osc52_limit = 2 * 1024 * 1024;

struct Csi {
    std::array<std::int32_t, max_params> values{};  // -1: left out
    std::uint32_t sub_follows = 0;                  // bit i: parameter i+1 is a ':' sub-parameter of i
    std::size_t count = 0;
    char prefix = 0;  // '<', '=', '>', '?' or 0
    std::array<char, max_intermediates> intermediates{};
    std::size_t intermediate_count = 0;
    char final = 0;

    int param(std::size_t i, int fallback) const {
        return i < count && values[i] >= 0 ? values[i] : fallback;
    }
    // A parameter of 0 counts as left out, as for cursor movements.
    int param_nonzero(std::size_t i, int fallback) const {
        int v = param(i, fallback);
        return v == 0 ? fallback : v;
    }
    bool has_sub(std::size_t i) const { return i + 1 < count && (sub_follows >> i & 1) != 0; }
    std::string_view intermediate() const { return {intermediates.data(), intermediate_count}; }
};

class Parser {
  public:
    // Returns how many bytes were consumed: all of them unless the handler paused.
    template <class H>
    std::size_t advance(H& h, std::string_view bytes);

  private:
    enum class State : std::uint8_t {
        ground,
        escape,
        escape_intermediate,
        csi_entry,
        csi_param,
        csi_intermediate,
        csi_ignore,
        osc_string,
        osc_escape,
        string_ignore,
        string_escape,
    };

    template <class H>
    void ground_byte(H& h, unsigned char b);
    template <class H>
    bool state_byte(H& h, unsigned char b);  // false: reprocess the byte
    template <class H>
    void utf8_byte(H& h, unsigned char b);
    template <class H>
    void execute_or_cancel(H& h, unsigned char b);
    enum class Shared : std::uint8_t { no, done, again };
    template <class H>
    Shared sequence_byte(H& h, unsigned char b);
    template <class H>
    void csi_final(H& h, unsigned char b);
    void osc_append(std::string_view bytes);
    void enter_escape() {
        state_ = State::escape;
        intermediate_count_ = 0;
        overflow_ = false;
    }
    void enter_csi() {
        // The values are written as parameters begin, so they need no clearing.
        state_ = State::csi_entry;
        csi_.sub_follows = 0;
        csi_.count = 0;
        csi_.prefix = 0;
        csi_.intermediate_count = 0;
        overflow_ = false;
    }
    void param_digit(unsigned char b) {
        if (csi_.count == 0) {
            csi_.count = 1;
            csi_.values[0] = -1;
        }
        std::int32_t& v = csi_.values[csi_.count - 1];
        v = v < 0 ? b - '0' : std::min<std::int32_t>(v * 10 + (b - '0'), 65535);
    }
    void param_separator(bool sub) {
        if (csi_.count == 0) {
            csi_.count = 1;
            csi_.values[0] = -1;
        }
        if (csi_.count == max_params) {
            overflow_ = true;
            return;
        }
        if (sub) csi_.sub_follows |= 1u << (csi_.count - 1);
        csi_.values[csi_.count++] = -1;
    }
    void collect(unsigned char b) {
        if (state_ == State::escape || state_ == State::escape_intermediate) {
            if (intermediate_count_ == max_intermediates) {
                overflow_ = true;
            } else {
                intermediates_[intermediate_count_++] = static_cast<char>(b);
            }
        } else if (csi_.intermediate_count == max_intermediates) {
            overflow_ = true;
        } else {
            csi_.intermediates[csi_.intermediate_count++] = static_cast<char>(b);
        }
    }
    template <class H>
    void osc_end(H& h, StringTerminator t);

    State state_ = State::ground;
    // UTF-8 decoding: code point so far, continuation bytes still needed, and the range
    // the next continuation byte must lie in (narrower after some lead bytes, which
    // keeps out overlong forms, surrogates and values above U+10FFFF).
    char32_t utf8_cp_ = 0;
    int utf8_need_ = 0;
    unsigned char utf8_lo_ = 0x80;
    unsigned char utf8_hi_ = 0xBF;
    Csi csi_;
    std::array<char, max_intermediates> intermediates_{};
    std::size_t intermediate_count_ = 0;
    bool overflow_ = false;  // too many parameters or intermediates, or an OSC too long
    std::string osc_;
};

template <class H>
std::size_t Parser::advance(H& h, std::string_view bytes) {
    const char* p = bytes.data();
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        if (state_ == State::ground) {
            if (utf8_need_ == 0) {
                const std::size_t j = printable_run_end(p, i, n);
                if (j > i) {
                    h.print_ascii(p + i, j - i);
                    i = j;
                    continue;
                }
                // The escapes a full-screen program sends most, read in one step: the
                // start of a CSI, and the choice of a character set (ESC ( B).
                if (p[i] == 0x1B && n - i >= 3) {
                    const char next = p[i + 1];
                    if (next == '[') {
                        enter_csi();
                        i += 2;
                        continue;
                    }
                    const auto final = static_cast<unsigned char>(p[i + 2]);
                    if (next >= '(' && next <= '+' && final >= 0x30 && final < 0x7F) {
                        h.esc_dispatch(std::string_view(p + i + 1, 1), static_cast<char>(final));
                        i += 3;
                        continue;
                    }
                }
            }
            ground_byte(h, static_cast<unsigned char>(p[i]));
            ++i;
            continue;
        }
        if (state_ == State::escape && p[i] == '[') {
            enter_csi();
            ++i;
            continue;
        }
        if (state_ == State::csi_entry || state_ == State::csi_param) {
            // Parameters, their separators and the final byte, read in one go; anything
            // else is left to the state machine below.
            bool ended = false;
            while (i < n) {
                const auto b = static_cast<unsigned char>(p[i]);
                if (static_cast<unsigned char>(b - '0') < 10) {
                    if (csi_.count == 0) {
                        csi_.count = 1;
                        csi_.values[0] = -1;
                    }
                    std::int32_t& v = csi_.values[csi_.count - 1];
                    std::int32_t value = v < 0 ? 0 : v;
                    while (i < n && static_cast<unsigned char>(p[i] - '0') < 10) {
                        value = std::min<std::int32_t>(value * 10 + (p[i] - '0'), 65535);
                        ++i;
                    }
                    v = value;
                    state_ = State::csi_param;
                } else if (b == ';') {
                    param_separator(false);
                    state_ = State::csi_param;
                    ++i;
                } else if (b >= 0x40 && b < 0x7F) {
                    ++i;
                    csi_final(h, b);
                    ended = true;
                    break;
                } else {
                    break;
                }
            }
            if (ended) {
                if (h.paused()) return i;
                continue;
            }
            if (i == n) break;
        }
        if (state_ == State::osc_string) {
            // Bulk of the string: everything from 0x20 up.
            std::size_t j = i;
            while (j < n && static_cast<unsigned char>(p[j]) >= 0x20)
                ++j;
            if (j > i) {
                osc_append(std::string_view(p + i, j - i));
                i = j;
                continue;
            }
        }
        const bool was_csi =
            state_ == State::csi_entry || state_ == State::csi_param || state_ == State::csi_intermediate;
        if (state_byte(h, static_cast<unsigned char>(p[i]))) ++i;
        if (was_csi && state_ == State::ground && h.paused()) return i;
    }
    return n;
}

template <class H>
void Parser::utf8_byte(H& h, unsigned char b) {
    if (utf8_need_ > 0) {
        if (b >= utf8_lo_ && b <= utf8_hi_) {
            utf8_cp_ = utf8_cp_ << 6 | (b & 0x3F);
            utf8_lo_ = 0x80;
            utf8_hi_ = 0xBF;
            if (--utf8_need_ == 0) h.print(utf8_cp_);
            return;
        }
        // The sequence ends early: one replacement for it, then the byte on its own.
        utf8_need_ = 0;
        h.print(U'\uFFFD');
    }
    utf8_lo_ = 0x80;
    utf8_hi_ = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        utf8_need_ = 1;
        utf8_cp_ = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        utf8_need_ = 2;
        utf8_cp_ = b & 0x0F;
        if (b == 0xE0) utf8_lo_ = 0xA0;
        if (b == 0xED) utf8_hi_ = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        utf8_need_ = 3;
        utf8_cp_ = b & 0x07;
        if (b == 0xF0) utf8_lo_ = 0x90;
        if (b == 0xF4) utf8_hi_ = 0x8F;
    } else {
        h.print(U'\uFFFD');
    }
}

template <class H>
void Parser::ground_byte(H& h, unsigned char b) {
    if (b >= 0x80) return utf8_byte(h, b);
    if (utf8_need_ > 0) {
        utf8_need_ = 0;
        h.print(U'\uFFFD');
    }
    if (b >= 0x20 && b < 0x7F) {
        const char c = static_cast<char>(b);
        h.print_ascii(&c, 1);
    } else if (b == 0x1B) {
        enter_escape();
    } else if (b < 0x20) {
        execute_or_cancel(h, b);
    }
    // DEL is ignored.
}

template <class H>
void Parser::execute_or_cancel(H& h, unsigned char b) {
    if (b == 0x18 || b == 0x1A) {
        state_ = State::ground;
    } else {
        h.execute(b);
    }
}

// Bytes that every escape and CSI state treats alike: anything from 0x80 up ends the
// sequence and is read again in the ground state, ESC begins a new sequence, C0 controls
// are executed (CAN and SUB cancel), and DEL is ignored.
template <class H>
Parser::Shared Parser::sequence_byte(H& h, unsigned char b) {
    if (b >= 0x80) {
        state_ = State::ground;
        return Shared::again;
    }
    if (b == 0x1B) {
        enter_escape();
    } else if (b < 0x20) {
        execute_or_cancel(h, b);
    } else if (b != 0x7F) {
        return Shared::no;
    }
    return Shared::done;
}

template <class H>
void Parser::csi_final(H& h, unsigned char b) {
    state_ = State::ground;
    if (overflow_) return;
    csi_.final = static_cast<char>(b);
    h.csi_dispatch(csi_);
}

template <class H>
void Parser::osc_end(H& h, StringTerminator t) {
    state_ = State::ground;
    if (!overflow_) h.osc_dispatch(osc_, t);
    osc_.clear();
    // A long clipboard store leaves no big buffer behind.
    if (osc_.capacity() > osc_limit) std::string().swap(osc_);
}

// Whether the string begins "52;", a clipboard store, judged from its first bytes.
inline bool starts_clipboard_store(std::string_view have, std::string_view more) {
    char head[3];
    std::size_t k = 0;
    for (std::size_t i = 0; i < have.size() && k < 3; ++i)
        head[k++] = have[i];
    for (std::size_t i = 0; i < more.size() && k < 3; ++i)
        head[k++] = more[i];
    return k == 3 && std::string_view(head, 3) == "52;";
}

inline void Parser::osc_append(std::string_view bytes) {
    if (overflow_) return;
    const std::size_t limit = starts_clipboard_store(osc_, bytes) ? osc52_limit : osc_limit;
    if (osc_.size() + bytes.size() > limit) {
        // Too long: dropped whole at its end, and its bytes are not kept meanwhile.
        overflow_ = true;
        std::string().swap(osc_);
        return;
    }
    osc_.append(bytes);
}

template <class H>
bool Parser::state_byte(H& h, unsigned char b) {
    switch (state_) {
        case State::ground:
            ground_byte(h, b);
            return true;

        case State::escape:
        case State::escape_intermediate:
            if (Shared r = sequence_byte(h, b); r != Shared::no) return r == Shared::done;
            if (b < 0x30) {
                collect(b);
                state_ = State::escape_intermediate;
            } else if (state_ == State::escape && b == '[') {
                enter_csi();
            } else if (state_ == State::escape && b == ']') {
                state_ = State::osc_string;
                osc_.clear();
                overflow_ = false;
            } else if (state_ == State::escape && (b == 'P' || b == 'X' || b == '^' || b == '_')) {
                state_ = State::string_ignore;
            } else {
                state_ = State::ground;
                if (!overflow_)
                    h.esc_dispatch(std::string_view(intermediates_.data(), intermediate_count_), char(b));
            }
            return true;

        case State::csi_entry:
        case State::csi_param:
        case State::csi_intermediate:
            if (Shared r = sequence_byte(h, b); r != Shared::no) return r == Shared::done;
            if (b >= 0x40 && b < 0x7F) {
                csi_final(h, b);
            } else if (b < 0x30) {
                collect(b);
                state_ = State::csi_intermediate;
            } else if (state_ == State::csi_intermediate) {
                state_ = State::csi_ignore;  // a parameter after an intermediate
            } else if (b <= '9') {
                param_digit(b);
                state_ = State::csi_param;
            } else if (b == ';' || b == ':') {
                param_separator(b == ':');
                state_ = State::csi_param;
            } else if (state_ == State::csi_entry) {
                csi_.prefix = static_cast<char>(b);  // '<', '=', '>' or '?'
                state_ = State::csi_param;
            } else {
                state_ = State::csi_ignore;  // a prefix after the parameters began
            }
            return true;

        case State::csi_ignore:
            if (Shared r = sequence_byte(h, b); r != Shared::no) return r == Shared::done;
            if (b >= 0x40 && b < 0x7F) {
                state_ = State::ground;
            }
            return true;

        case State::osc_string:
            if (b == 0x07) {
                osc_end(h, StringTerminator::bel);
            } else if (b == 0x1B) {
                state_ = State::osc_escape;
            } else if (b == 0x18 || b == 0x1A) {
                state_ = State::ground;
                osc_.clear();
            } else if (b >= 0x20) {
                const char c = static_cast<char>(b);
                osc_append(std::string_view(&c, 1));
            }
            // Other controls inside the string are ignored.
            return true;

        case State::osc_escape:
            if (b == '\\') {
                osc_end(h, StringTerminator::st);
                return true;
            }
            // Not a string terminator: the string is dropped, and the escape sequence that
            // began is read as one.
            osc_.clear();
            enter_escape();
            return false;

        case State::string_ignore:
            if (b == 0x1B) {
                state_ = State::string_escape;
            } else if (b == 0x18 || b == 0x1A) {
                state_ = State::ground;
            }
            return true;

        case State::string_escape:
            if (b == '\\') {
                state_ = State::ground;
                return true;
            }
            if (b == 0x1B) return true;
            enter_escape();
            return false;
    }
    return true;
}

}  // namespace qv::term::detail
