#pragma once
// Writing JSON: compact (no white space at all) or pretty (two spaces per level, one
// member or element per line, ": " after a key, "[]" and "{}" when empty). Members are
// written in the order given, never sorted. Strings escape only what JSON requires:
// the quote and the backslash, \b \t \n \f \r, other control characters as \u00XX
// with lower-case hex; everything else, non-ASCII and U+007F included, goes out raw.
//
// Floats are written in their shortest form that reads back to the same value, with
// ".0" on a whole number and an exponent only for very large or small ones (1.0, 0.1,
// 1e300, 1e-7), so they always read back as floats. A 32-bit float is written with the
// shortest digits of its own precision (1.1f as 1.1). NaN and the infinities have no
// JSON form: writing one fails.

#include "qv-base/json_value.h"
#include "qv-base/result.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace qv::base::json {

struct WriteOptions {
    bool pretty = false;
    // A line feed after the value.
    bool final_newline = false;
    // Pretty only: the level at which the value stands inside a larger document. Its
    // first line continues the caller's line; its members are indented depth + 1 levels
    // and its closing bracket depth levels.
    std::size_t depth = 0;
};

// The room a text written from nothing starts with: a control line or a small record
// fits without the string growing on the way.
inline constexpr std::size_t writer_start_room = 128;

// Shortest round-trip text of a finite float, as the writer writes it.
std::string float_text(double value);
std::string float_text(float value);

// Appends JSON to a string, one token at a time; separators and indentation follow
// from the calls. Inside an object call key() before each value.
class Writer {
  public:
    explicit Writer(std::string& out, WriteOptions options = {});

    void null();
    void boolean(bool value);
    void u64(std::uint64_t value);
    void i64(std::int64_t value);
    void f64(double value);
    void f32(float value);
    void string(std::string_view text);
    void value(const Value& value);

    void begin_object();
    void key(std::string_view key);
    void end_object();
    void begin_array();
    void end_array();

    // After the whole value: false when a float had no JSON form; error() tells which.
    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // The result of the whole document: ok, or the error.
    Status status() const;

  private:
    // Each token is written in one step: room for the most it can take (the separator
    // before it included), then its bytes straight into the string.
    std::size_t separator_room() const;
    char* put_separator(char* at);
    void open(char bracket);
    void close(char bracket);
    void text_token(std::string_view text, std::string_view after);
    void literal(std::string_view text);
    void non_finite(double value);
    template <class I>
    void integer(I value);

    std::string& out_;
    WriteOptions options_;
    std::size_t level_ = 0;   // containers open
    bool first_ = true;       // nothing written yet in the innermost container
    bool after_key_ = false;  // the next value is a member's
    std::string error_;
};

// One value as a JSON text.
Result<std::string> write(const Value& value, WriteOptions options = {});

}  // namespace qv::base::json
