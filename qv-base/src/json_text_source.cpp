// The JSON text scanner. Its messages and the positions they carry are part of what
// peers and files see ("trailing characters at line 1 column 16"), so each fault is
// reported at a fixed point: "here" counts the bytes read so far, "peek" also counts
// the byte that was looked at and found wrong.

#include "qv-base/json.h"
#include "qv-base/json_source.h"
#include "qv-base/utf.h"

#include <bit>
#include <charconv>
#include <cstring>
#include <limits>

namespace qv::base::json {

namespace {

// Scans JSON text once from left to right, with pos_ as the next unread byte. It serves two uses
// over the same scanning steps: parse_any builds or skips a whole value by recursion, while the
// begin, next and end methods let a caller pull a record piece by piece. The pull side keeps its
// state between calls in firsts_, one flag for each open container, and in colon_pending_. Methods
// return false once a fault is recorded, and the first fault stays. After the top value, finish
// must run to refuse trailing text.
constexpr std::string_view eof_value = "EOF while parsing a value";
constexpr std::string_view eof_string = "EOF while parsing a string";
constexpr std::string_view eof_list = "EOF while parsing a list";
constexpr std::string_view eof_object = "EOF while parsing an object";
constexpr std::string_view expected_value = "expected value";
constexpr std::string_view invalid_number = "invalid number";

// Takes an int so that the -1 that stands for the end of the text can be passed and is no digit.
bool is_digit(int c) {
    return c >= '0' && c <= '9';
}

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Bytes that end the plain run of a string: the quote, the backslash, control
// characters, and the start of a multi-byte sequence, which is checked on its own.
constexpr bool is_plain(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// Eight bytes at a time: the top bit of each byte that ends a plain run. A borrow only
// reaches the bytes above the one that caused it, so the lowest byte flagged is the
// first that ends the run (on a little-endian machine, the lowest in memory).
std::uint64_t plain_stops(const char* p) {
    std::uint64_t v;
    // memcpy reads from an unaligned address; the caller must have eight bytes left at p.
    std::memcpy(&v, p, 8);
    constexpr std::uint64_t ones = 0x0101010101010101ULL;
    constexpr std::uint64_t highs = 0x8080808080808080ULL;
    // Subtracting 1 from a zero byte borrows and sets its top bit; masking with ~x drops bytes
    // whose top bit was set already.
    auto has_zero = [](std::uint64_t x) { return (x - ones) & ~x & highs; };
    // For a line feed 0x0A - 0x20 wraps to 0xEA, whose top bit is set; for 'A' 0x41 - 0x20 is
    // 0x21, which is not flagged.
    std::uint64_t low = (v - ones * 0x20) & ~v & highs;  // a byte below 0x20
    // The XOR turns the bytes equal to the quote or the backslash into zero, so has_zero finds
    // them.
    std::uint64_t special = has_zero(v ^ (ones * '"')) | has_zero(v ^ (ones * '\\'));
    return (v & highs) | low | special;
}

}  // namespace

// The extra one lets enter() fail on reaching 0: with max_depth 2 the counter starts at 3, two
// nested containers bring it to 1, and the third is refused. The text is viewed, so it must
// outlive the source.
TextSource::TextSource(std::string_view text, ReadOptions options)
    : text_(text), remaining_depth_(options.max_depth + 1) {
    every_form_ = options.every_form;
}

void TextSource::set_position(std::size_t index) {
    std::string_view before = text_.substr(0, index);
    std::size_t line_start = before.rfind('\n');
    line_start = line_start == std::string_view::npos ? 0 : line_start + 1;
    std::size_t line = 1;
    for (std::size_t i = 0; i < line_start; ++i)
        line += before[i] == '\n';
    error_.line = line;
    error_.column = index - line_start;
}

// Returns false in each case, so that a caller can report and leave in one statement.
bool TextSource::error_here(std::string_view message) {
    if (!failed_) {
        fail(std::string(message));
        set_position(pos_);
    }
    return false;
}

bool TextSource::error_peek(std::string_view message) {
    if (!failed_) {
        fail(std::string(message));
        // The wrong byte is still unread and is counted by the + 1: in "[1 2]" the fault at offset
        // 3 is column 4. At the end of the text there is no such byte, hence the minimum.
        set_position(std::min(pos_ + 1, text_.size()));
    }
    return false;
}

void TextSource::fail_value(std::string message) {
    if (!failed_) {
        fail(std::move(message));
        set_position(pos_);
    }
}

// Skips white space and returns the next byte without reading it, or -1 at the end. The unsigned
// cast keeps a byte 0xFF from looking like -1.
int TextSource::peek_ws() {
    while (pos_ < text_.size()) {
        char c = text_[pos_];
        if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
        ++pos_;
    }
    return -1;
}

// The caller has read the first letter, so rest is "ull" for null. A wrong letter is read before
// it is reported, so the position includes it.
bool TextSource::ident(std::string_view rest) {
    for (char expected : rest) {
        if (pos_ >= text_.size()) return error_here(eof_value);
        if (text_[pos_++] != expected) return error_here("expected ident");
    }
    return true;
}

bool TextSource::enter() {
    // Checked before the bracket is read, so error_peek counts that bracket. The limit also bounds
    // the recursion of parse_any.
    if (--remaining_depth_ == 0) return error_peek("recursion limit exceeded");
    return true;
}

bool TextSource::finish() {
    if (failed_) return false;
    if (peek_ws() >= 0) return error_peek("trailing characters");
    return true;
}

// A number; for a negative one the minus sign has been read. Integers without fraction
// or exponent stay integers while they fit 64 bits (a negative one down to -2^63); all
// other numbers, -0 included, are floating point.
bool TextSource::parse_number(bool positive, Value& out) {
    // The text from the sign on is needed again below, when the number turns out to be floating
    // point.
    const std::size_t start = positive ? pos_ : pos_ - 1;
    if (pos_ >= text_.size()) return error_here(eof_value);
    char c = text_[pos_++];
    std::uint64_t significand = 0;
    bool overflow = false;
    bool nonzero = false;        // a digit other than 0 in integer or fraction
    std::int64_t magnitude = 0;  // decimal exponent of the leading digit, roughly
    constexpr std::uint64_t max = std::numeric_limits<std::uint64_t>::max();
    if (c == '0') {
        // A leading zero must stand alone: 01 is refused at the 1.
        if (is_digit(peek())) return error_peek(invalid_number);
    } else if (c >= '1' && c <= '9') {
        significand = static_cast<std::uint64_t>(c - '0');
        nonzero = true;
        magnitude = 1;
        while (is_digit(peek())) {
            auto d = static_cast<std::uint64_t>(text_[pos_] - '0');
            // Tests before multiplying, so the significand cannot wrap. The largest value ends in
            // 5: 18446744073709551615 fits and 18446744073709551616 does not. Further digits are
            // still read and counted in magnitude.
            if (!overflow && (significand > max / 10 || (significand == max / 10 && d > max % 10))) {
                overflow = true;
            }
            if (!overflow) significand = significand * 10 + d;
            ++magnitude;
            ++pos_;
        }
    } else {
        return error_here(invalid_number);
    }
    bool is_float = overflow;
    if (peek() == '.') {
        ++pos_;
        std::size_t digits = pos_;
        while (is_digit(peek())) {
            if (text_[pos_] != '0' && !nonzero) {
                nonzero = true;
                // Zeros before the first nonzero digit lower the magnitude: 0.5 gives 0 and 0.05
                // gives -1.
                magnitude = -static_cast<std::int64_t>(pos_ - digits);
            }
            ++pos_;
        }
        // At least one digit must follow the point, so "1." is refused.
        if (pos_ == digits) return error_peek(pos_ < text_.size() ? invalid_number : eof_value);
        is_float = true;
    }
    if (peek() == 'e' || peek() == 'E') {
        ++pos_;
        is_float = true;
        bool positive_exp = true;
        if (peek() == '+') {
            ++pos_;
        } else if (peek() == '-') {
            ++pos_;
            positive_exp = false;
        }
        if (pos_ >= text_.size()) return error_here(eof_value);
        c = text_[pos_++];
        if (!is_digit(c)) return error_here(invalid_number);
        std::int64_t exp = c - '0';
        constexpr std::int64_t exp_max = std::numeric_limits<std::int32_t>::max();
        while (is_digit(peek())) {
            std::int64_t d = text_[pos_++] - '0';
            if (exp > exp_max / 10 || (exp == exp_max / 10 && d > exp_max % 10)) {
                // An exponent beyond 32 bits: zero, or too large.
                if (nonzero && positive_exp) return error_here("number out of range");
                while (is_digit(peek()))
                    ++pos_;
                out = Value(positive ? 0.0 : -0.0);
                return true;
            }
            exp = exp * 10 + d;
        }
        magnitude += positive_exp ? exp : -exp;
    }
    if (!is_float) {
        if (positive) {
            out = Value(significand);
            return true;
        }
        constexpr std::uint64_t min_magnitude = std::uint64_t{1} << 63;
        // An integer has no negative zero, so -0 becomes a float to keep its sign.
        if (significand == 0) {
            out = Value(-0.0);
            return true;
        }
        if (significand <= min_magnitude) {
            // The unsigned subtraction wraps to the right bit pattern, also for 2^63, which
            // becomes the smallest int64. A larger magnitude falls through to floating point.
            out = Value(static_cast<std::int64_t>(0 - significand));
            return true;
        }
    }
    double value = 0;
    // Converts from the original text rather than from the significand, which has lost digits if
    // it overflowed.
    auto [end, ec] = std::from_chars(text_.data() + start, text_.data() + pos_, value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports too large and too small alike, and magnitude tells them apart: 1e400
        // has 401 and is refused, 1e-400 has -399 and becomes zero.
        if (nonzero && magnitude > 0) return error_here("number out of range");
        value = positive ? 0.0 : -0.0;
    }
    out = Value(value);
    return true;
}

bool TextSource::hex4(unsigned& out) {
    // With fewer than four bytes left the position moves to the end of the text, where the string
    // broke off.
    if (text_.size() - pos_ < 4) {
        pos_ = text_.size();
        return error_here(eof_string);
    }
    out = 0;
    bool ok = true;
    // All four bytes are read even after a bad one, so the fault is reported after the fourth.
    for (int i = 0; i < 4; ++i) {
        int h = hex_value(text_[pos_ + i]);
        ok = ok && h >= 0;
        out = out * 16 + static_cast<unsigned>(h < 0 ? 0 : h);
    }
    pos_ += 4;
    return ok || error_here("invalid escape");
}

bool TextSource::parse_unicode_escape() {
    unsigned n;
    if (!hex4(n)) return false;
    if (n >= 0xDC00 && n <= 0xDFFF) return error_here("lone leading surrogate in hex escape");
    if (n < 0xD800 || n > 0xDBFF) {
        append_utf8(scratch_, n);
        return true;
    }
    for (char expected : {'\\', 'u'}) {
        if (pos_ >= text_.size()) return error_here(eof_string);
        if (text_[pos_++] != expected) return error_here("unexpected end of hex escape");
    }
    unsigned low;
    if (!hex4(low)) return false;
    if (low < 0xDC00 || low > 0xDFFF) return error_here("lone leading surrogate in hex escape");
    append_utf8(scratch_, 0x10000 + (((n - 0xD800) << 10) | (low - 0xDC00)));
    return true;
}

// The backslash has been read. The decoded character goes to scratch_, where parse_string has
// already put the text before it.
bool TextSource::parse_escape() {
    if (pos_ >= text_.size()) return error_here(eof_string);
    char c = text_[pos_++];
    switch (c) {
        case '"':
            scratch_ += '"';
            break;
        case '\\':
            scratch_ += '\\';
            break;
        case '/':
            scratch_ += '/';
            break;
        case 'b':
            scratch_ += '\b';
            break;
        case 'f':
            scratch_ += '\f';
            break;
        case 'n':
            scratch_ += '\n';
            break;
        case 'r':
            scratch_ += '\r';
            break;
        case 't':
            scratch_ += '\t';
            break;
        case 'u':
            return parse_unicode_escape();
        default:
            return error_here("invalid escape");
    }
    return true;
}

// The rest of a string whose opening quote has been read. The result points into the
// text when the string has no escapes, else into scratch_. Ill-formed UTF-8 is
// reported once the closing quote is read, escapes and control characters at once.
bool TextSource::parse_string(std::string_view& out) {
    // run is the start of the bytes not yet copied to scratch_; without an escape it stays at the
    // start of the string.
    std::size_t run = pos_;
    bool copied = false;
    bool bad_utf8 = false;
    const char* data = text_.data();
    const std::size_t size = text_.size();
    for (;;) {
        while (size - pos_ >= 8) {
            if (const std::uint64_t stops = plain_stops(data + pos_)) {
                // On little-endian machines the lowest flag gives the byte's offset: a flag at bit
                // 23 means offset 2. Elsewhere the byte loop below finds the stop.
                if constexpr (std::endian::native == std::endian::little)
                    pos_ += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
                break;
            }
            pos_ += 8;
        }
        while (pos_ < size && is_plain(static_cast<unsigned char>(data[pos_])))
            ++pos_;
        if (pos_ >= size) return error_here(eof_string);
        auto c = static_cast<unsigned char>(data[pos_]);
        if (c == '"') {
            if (copied) {
                scratch_.append(data + run, pos_ - run);
                out = scratch_;
            } else {
                out = text_.substr(run, pos_ - run);
            }
            ++pos_;
            // pos_ is past the closing quote by now, so the fault is placed after the whole
            // string.
            if (bad_utf8) return error_here("invalid unicode code point");
            return true;
        }
        if (c == '\\') {
            // Cleared at the first escape alone; later ones append to what is there. An earlier
            // result that views scratch_ ends its life here.
            if (!copied) scratch_.clear();
            copied = true;
            scratch_.append(data + run, pos_ - run);
            ++pos_;
            if (!parse_escape()) return false;
            run = pos_;
        } else if (c < 0x20) {
            ++pos_;
            return error_here("control character (\\u0000-\\u001F) found while parsing a string");
        } else {
            char32_t cp;
            // Four bytes are enough for the longest UTF-8 sequence. After an ill-formed one the
            // scan goes on by a single byte, so the closing quote is still found.
            std::size_t n = decode_utf8(text_.substr(pos_, 4), cp);
            if (n == 0) {
                bad_utf8 = true;
                n = 1;
            }
            pos_ += n;
        }
    }
}

bool TextSource::object_colon() {
    int c = peek_ws();
    if (c == ':') {
        ++pos_;
        return true;
    }
    return error_peek(c < 0 ? eof_object : "expected `:`");
}

// next_key leaves the colon unread and sets the flag; whichever read comes next takes the colon
// here, once. Methods that start a value therefore call this first.
bool TextSource::before_value() {
    if (!colon_pending_) return true;
    colon_pending_ = false;
    return object_colon();
}

// The value that is not what the caller expected: read it, when it is a scalar, so
// that the message can name it, and report it after it (before it for a container).
bool TextSource::invalid_type_here(const Expected& expected) {
    // Callers have skipped the white space, so the plain peek sees the value's first byte. A fault
    // inside the scalar itself is reported instead of the type mismatch.
    std::string found;
    int c = peek();
    switch (c) {
        case 'n':
            ++pos_;
            if (!ident("ull")) return false;
            found = "null";
            break;
        case 't':
            ++pos_;
            if (!ident("rue")) return false;
            found = "boolean `true`";
            break;
        case 'f':
            ++pos_;
            if (!ident("alse")) return false;
            found = "boolean `false`";
            break;
        case '"': {
            ++pos_;
            std::string_view s;
            if (!parse_string(s)) return false;
            found = msg::describe_string(s);
            break;
        }
        case '[':
            found = "sequence";
            break;
        case '{':
            found = "map";
            break;
        default: {
            if (c != '-' && !is_digit(c)) return error_peek(c < 0 ? eof_value : expected_value);
            if (c == '-') ++pos_;
            Value n;
            if (!parse_number(c != '-', n)) return false;
            found = msg::describe(n);
        }
    }
    fail_value(msg::invalid_type(found, expected));
    return false;
}

// Past the comma before the next entry of an array or object; `c` is then the byte that
// starts the entry, and `more` is false when the closing bracket came instead.
bool TextSource::entry_start(bool& first, int close, std::string_view no_comma, std::string_view eof, int& c,
                             bool& more) {
    c = peek_ws();
    // The closing bracket is left unread for close_container, which also gives back the nesting
    // level.
    more = c != close;
    if (!more) return true;
    if (c == ',' && !first) {
        ++pos_;
        c = peek_ws();
    } else if (c >= 0) {
        if (!first) return error_peek(no_comma);
        // A comma as the first entry also comes this way and is left in c: for "[,1]" the value
        // reader then says "expected value".
        first = false;
    } else {
        return error_peek(eof);
    }
    // Reached after a comma, since a bracket without one has returned above.
    if (c == close) return error_peek("trailing comma");
    if (c < 0) return error_peek(eof_value);
    return true;
}

bool TextSource::seq_next(bool& first, bool& more) {
    int c;
    return entry_start(first, ']', "expected `,` or `]`", eof_list, c, more);
}

// The key may view scratch_, so a caller must copy or finish with it before reading another
// string.
bool TextSource::map_next(bool& first, std::string_view& key, bool& more) {
    int c;
    if (!entry_start(first, '}', "expected `,` or `}`", eof_object, c, more)) return false;
    if (!more) return true;
    if (c != '"') return error_peek("expected `\"`");
    ++pos_;
    return parse_string(key);
}

// The caller has seen the bracket but not read it. leave() pairs with the enter() made when the
// container was opened.
bool TextSource::close_container() {
    ++pos_;
    leave();
    return true;
}

// The members an object makes room for with its first one.
constexpr std::size_t small_object = 4;

// One walk for building and for skipping. With Build false, out is null and nothing is stored, yet
// the text is checked just as strictly, number ranges and UTF-8 included.
template <bool Build>
bool TextSource::parse_any(Value* out) {
    int c = peek_ws();
    switch (c) {
        case 'n':
            ++pos_;
            if (!ident("ull")) return false;
            if constexpr (Build) *out = Value();
            return true;
        case 't':
            ++pos_;
            if (!ident("rue")) return false;
            if constexpr (Build) *out = Value(true);
            return true;
        case 'f':
            ++pos_;
            if (!ident("alse")) return false;
            if constexpr (Build) *out = Value(false);
            return true;
        case '"': {
            ++pos_;
            std::string_view s;
            if (!parse_string(s)) return false;
            if constexpr (Build) *out = Value(std::string(s));
            return true;
        }
        case '[': {
            if (!enter()) return false;
            ++pos_;
            if constexpr (Build) *out = Value::array();
            bool first = true;
            for (bool more; seq_next(first, more);) {
                if (!more) return close_container();
                // The new element is filled in place; the array does not grow again until that
                // value is complete, so the pointer holds through the recursion.
                if (!parse_any<Build>(Build ? &out->get_array().emplace_back() : nullptr)) return false;
            }
            return false;
        }
        case '{': {
            if (!enter()) return false;
            ++pos_;
            Object* members = nullptr;
            if constexpr (Build) {
                *out = Value::object();
                members = &out->get_object();
            }
            bool first = true;
            std::string_view key;
            for (bool more; map_next(first, key, more);) {
                if (!more) return close_container();
                Value* slot = nullptr;
                if constexpr (Build) {
                    // Room for a few members at once: most objects are small records, which
                    // then grow once at most.
                    if (members->empty()) members->reserve(small_object);
                    // The key is copied before its value is parsed, because the value may reuse
                    // scratch_. Members are appended without a lookup, so duplicate keys all stay,
                    // in text order.
                    slot = &members->emplace_back(Member{std::string(key), Value()}).value;
                }
                if (!object_colon() || !parse_any<Build>(slot)) return false;
            }
            return false;
        }
        case -1:
            return error_peek(eof_value);
        default: {
            if (c != '-' && !is_digit(c)) return error_peek(expected_value);
            if (c == '-') ++pos_;
            Value n;
            if (!parse_number(c != '-', n)) return false;
            if constexpr (Build) *out = std::move(n);
            return true;
        }
    }
}

bool TextSource::read_value(Value& out) {
    return before_value() && parse_any<true>(&out);
}

bool TextSource::skip_value() {
    return before_value() && parse_any<false>(nullptr);
}

// Consumes the value just when it starts like null. Otherwise it stays unread, but its colon is
// already taken, and the read that follows does not ask for it again.
bool TextSource::take_null(bool& was_null) {
    if (!before_value()) return false;
    was_null = false;
    if (peek_ws() != 'n') return true;
    ++pos_;
    was_null = true;
    return ident("ull");
}

bool TextSource::read_bool(bool& out, const Expected& expected) {
    if (!before_value()) return false;
    int c = peek_ws();
    if (c == 't' || c == 'f') {
        ++pos_;
        // Set from the first letter, before the rest is checked, so out has a meaning only when
        // the call returns true.
        out = c == 't';
        return ident(out ? "rue" : "alse");
    }
    if (c < 0) return error_peek(eof_value);
    return invalid_type_here(expected);
}

// The result is a u64, i64 or f64 value, as the text is written; fitting it to a narrower type is
// left to the caller.
bool TextSource::read_number(Value& out, const Expected& expected) {
    if (!before_value()) return false;
    int c = peek_ws();
    if (c == '-') {
        ++pos_;
        return parse_number(false, out);
    }
    if (is_digit(c)) return parse_number(true, out);
    if (c < 0) return error_peek(eof_value);
    return invalid_type_here(expected);
}

bool TextSource::read_string(std::string& out, const Expected& expected) {
    if (!before_value()) return false;
    int c = peek_ws();
    if (c == '"') {
        ++pos_;
        std::string_view s;
        if (!parse_string(s)) return false;
        out.assign(s);
        return true;
    }
    if (c < 0) return error_peek(eof_value);
    return invalid_type_here(expected);
}

// An object, an array, or either (a record has both forms unless it refuses arrays).
bool TextSource::begin_container(bool object, bool array, Shape& shape, const Expected& expected) {
    if (!before_value()) return false;
    int c = peek_ws();
    if ((array && c == '[') || (object && c == '{')) {
        if (!enter()) return false;
        ++pos_;
        shape = c == '[' ? Shape::seq : Shape::map;
        // The flag belongs to this container until its end_map or end_seq pops it, so each
        // successful begin needs exactly one end.
        firsts_.push(true);
        return true;
    }
    if (c < 0) return error_peek(eof_value);
    return invalid_type_here(expected);
}

bool TextSource::begin_struct(Shape& shape, const Expected& expected) {
    return begin_container(true, true, shape, expected);
}

bool TextSource::begin_map(const Expected& expected) {
    Shape shape;
    return begin_container(true, false, shape, expected);
}

bool TextSource::begin_seq(const Expected& expected) {
    Shape shape;
    return begin_container(false, true, shape, expected);
}

bool TextSource::next_key(std::string_view& key, bool& more) {
    bool first = firsts_.back();
    bool ok = map_next(first, key, more);
    // map_next changes a local copy, which must be stored back, or the next call would take the
    // comma for a first entry.
    firsts_.set_back(first);
    if (!ok) return false;
    if (more) {
        // The value may need scratch_; keep an unescaped key apart from it.
        if (key.data() == scratch_.data()) {
            key_.assign(key);
            key = key_;
        }
        colon_pending_ = true;
    }
    return true;
}

bool TextSource::next_element(bool& more) {
    bool first = firsts_.back();
    bool ok = seq_next(first, more);
    firsts_.set_back(first);
    return ok;
}

// Must also be called after a failure, with ok false, to pop the flag. On success it reads the
// closing brace that next_key left.
bool TextSource::end_map(bool ok) {
    firsts_.pop();
    colon_pending_ = false;
    if (!ok || failed_) {
        // A fault of this object without a position gets the one where it stops.
        if (!error_.has_position()) {
            // A missing field in {"a":1} is thus reported after the brace, at column 7.
            if (peek_ws() == '}') ++pos_;
            set_position(pos_);
        }
        return false;
    }
    int c = peek_ws();
    if (c == '}') return close_container();
    if (c == ',') return error_peek("trailing comma");
    return error_peek(c < 0 ? eof_object : "trailing characters");
}

// A reader that takes a fixed number of elements may stop before the bracket, so the checks below
// also handle what is left.
bool TextSource::end_seq(bool ok) {
    firsts_.pop();
    if (!ok || failed_) {
        if (!error_.has_position()) {
            int c = peek_ws();
            if (c == ']') {
                ++pos_;
            } else if (c == ',') {
                ++pos_;
                peek_ws();
            }
            set_position(pos_);
        }
        return false;
    }
    int c = peek_ws();
    if (c == ']') return close_container();
    if (c == ',') {
        // More elements than the reader takes.
        ++pos_;
        // Reading two elements of [1,2,3] stops at the second comma, and the 3 is reported as
        // trailing characters at column 6.
        return error_peek(peek_ws() == ']' ? "trailing comma" : "trailing characters");
    }
    return error_peek(c < 0 ? eof_list : "trailing characters");
}

// An enum is either a bare string or an object with the variant's name as its key. For the object
// the name is read here and its colon is left to enum_unit or enum_payload.
bool TextSource::begin_enum(EnumForm& form, std::string& name, const Expected&) {
    if (!before_value()) return false;
    int c = peek_ws();
    if (c == '"') {
        ++pos_;
        std::string_view s;
        if (!parse_string(s)) return false;
        name.assign(s);
        form = EnumForm::name;
        return true;
    }
    if (c == '{') {
        if (!enter()) return false;
        ++pos_;
        form = EnumForm::map;
        return read_string(name, "variant identifier");
    }
    return error_peek(c < 0 ? eof_value : expected_value);
}

bool TextSource::enum_unit(EnumForm form) {
    if (form == EnumForm::name) return true;
    if (!object_colon()) return false;
    int c = peek_ws();
    // In the object form a variant without payload is written with null, as in {"a":null}.
    if (c == 'n') {
        ++pos_;
        return ident("ull");
    }
    if (c < 0) return error_peek(eof_value);
    return invalid_type_here("unit");
}

bool TextSource::enum_payload(EnumForm form) {
    if (form == EnumForm::name) {
        // Recorded without a position; the end_map or end_seq of an enclosing container fills it
        // in.
        fail(msg::invalid_type("unit variant", "newtype variant"));
        return false;
    }
    return object_colon();
}

// The object form holds exactly one member, so a comma here is refused too. The bare name opened
// nothing and needs no closing.
bool TextSource::end_enum(EnumForm form, bool ok) {
    if (!ok || failed_) return false;
    if (form == EnumForm::name) return true;
    int c = peek_ws();
    if (c == '}') return close_container();
    return error_here(c < 0 ? eof_object : expected_value);
}

// finish runs after the value, so "1 2" is refused as a whole rather than giving 1.
Result<Value> parse(std::string_view text, ReadOptions options) {
    TextSource source(text, options);
    Value value;
    if (!source.read_value(value) || !source.finish()) return fail(source.error().text());
    return value;
}

}  // namespace qv::base::json
