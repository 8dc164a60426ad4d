#pragma once
// Where the record readers of json_record.h take their values from: a JSON text read
// front to back (TextSource), or a value tree already in memory (TreeSource).
//
// The two differ in one visible way, on purpose: an error found while scanning text
// carries " at line L column C", an error found in a tree carries no position. A record
// that must be collected whole before it can be read (a tagged union whose tag may come
// last) is buffered into a tree and read from there, so faults inside it carry no
// position, while faults of the scan itself (syntax, the tag, duplicates of the tag)
// do. When such a positionless fault travels out through a record that is being read
// from text, that record gives it the position where its reading stopped.
//
// Positions: the line counts from 1; the column is the number of bytes read on that
// line when the fault was found, so an empty text gives column 0. A syntax fault counts
// the byte found wrong; a value of the wrong type or out of range is placed right after
// it (before it when it is an array or object); a key given twice right after that key
// and any white space; a missing field or a short array after its closing bracket.
//
// Most code never calls these classes directly: json::parse and json::decode do. They
// are public for the codecs of json_record.h and for a custom Codec<T>.

#include "qv-base/json_value.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qv::base::json {

struct ReadOptions {
    // Arrays and objects open at once, the outermost counted; one more is refused with
    // "recursion limit exceeded".
    std::size_t max_depth = 127;
    // For a peer that may send every form: records marked objects_only take their array
    // form too, and string-only enumerations their object form ({"gpu":null}).
    bool every_form = false;
};

struct ReadError {
    std::string message;
    std::size_t line = 0;  // 0: no position
    std::size_t column = 0;

    bool has_position() const { return line != 0; }
    // The message, followed by " at line L column C" when it has a position.
    std::string text() const;
};

// What a reader expected, as a message names it ("a string", "struct Point"). Held as
// up to four pieces, so that nothing is composed unless a message is made.
struct Expected {
    std::string_view a, b, c, d;

    constexpr Expected(std::string_view text) : a(text) {}
    constexpr Expected(const char* text) : a(text) {}
    constexpr Expected(std::string_view a_, std::string_view b_, std::string_view c_ = {},
                       std::string_view d_ = {})
        : a(a_), b(b_), c(c_), d(d_) {}
    std::string text() const;
};

// The texts of the reader's messages, shared by the codecs.
namespace msg {
// "invalid type: {found}, expected {expected}"
std::string invalid_type(std::string_view found, const Expected& expected);
// "invalid value: {found}, expected {expected}"
std::string invalid_value(std::string_view found, const Expected& expected);
// "invalid length {n}, expected {expected}"
std::string invalid_length(std::size_t n, std::string_view expected);
std::string missing_field(std::string_view key);    // "missing field `key`"
std::string duplicate_field(std::string_view key);  // "duplicate field `key`"
// "unknown variant `name`, expected " and the names: "`a`", "`a` or `b`", or
// "one of `a`, `b`, `c`". Control characters of the name are shown as escapes ("\n",
// "\u{1}"), as in describe_string, so that the message is one line.
std::string unknown_variant(std::string_view name, std::span<const std::string_view> names);
// "{n} elements in sequence", "1 element in sequence"
std::string elements_in_sequence(std::size_t n);
// "{what} with {n} elements", "{what} with 1 element"
std::string with_elements(const Expected& what, std::size_t n);
// What a value is, as "invalid type" and "invalid value" name it: "null",
// "boolean `true`", "integer `-1`", "floating point `1.0`", "string \"x\"",
// "sequence", "map".
std::string describe(const Value& value);
std::string describe_string(std::string_view text);
std::string describe_float(double value);
}  // namespace msg

enum class Shape : std::uint8_t { map, seq };
// An enumeration value as its name ("hide") or as an object with the name as its one
// key ({"hide":null}).
enum class EnumForm : std::uint8_t { name, map };

class Source {
  public:
    virtual ~Source() = default;

    // Scalars. `expected` names what the caller wants, for "invalid type: …, expected …".
    virtual bool read_bool(bool& out, const Expected& expected) = 0;
    // A number of any class: out becomes U64, I64 or F64.
    virtual bool read_number(Value& out, const Expected& expected) = 0;
    virtual bool read_string(std::string& out, const Expected& expected) = 0;
    // Any value, kept whole.
    virtual bool read_value(Value& out) = 0;
    // Any value, checked and dropped.
    virtual bool skip_value() = 0;
    // Takes a null when one comes next; was_null says whether it did.
    virtual bool take_null(bool& was_null) = 0;

    // Containers. A record is an object or an array (its positional form), or with
    // begin_map an object alone; a list is an array. After begin_*, call next_key (then
    // read or skip the value) or next_element (then read the element) until `more` is
    // false or a read fails, then end_* with whether all went well; end_* returns false
    // when anything failed.
    virtual bool begin_struct(Shape& shape, const Expected& expected) = 0;
    virtual bool begin_map(const Expected& expected) = 0;
    virtual bool begin_seq(const Expected& expected) = 0;
    // The key is valid until the next call.
    virtual bool next_key(std::string_view& key, bool& more) = 0;
    virtual bool next_element(bool& more) = 0;
    virtual bool end_map(bool ok) = 0;
    virtual bool end_seq(bool ok) = 0;

    // Enumerations: begin_enum reads the name; then enum_unit for a variant without
    // payload, or enum_payload before reading a variant's payload; then end_enum.
    virtual bool begin_enum(EnumForm& form, std::string& name, const Expected& expected) = 0;
    virtual bool enum_unit(EnumForm form) = 0;
    virtual bool enum_payload(EnumForm form) = 0;
    virtual bool end_enum(EnumForm form, bool ok) = 0;

    // Errors. The first one counts; reading stops there.
    // A fault of the container being read (a duplicate or missing field, a wrong
    // length): in text it gets the position where that container's reading stops.
    void fail(std::string message);
    void fail(ReadError error);
    // A fault of the value just read (a number out of range, an unknown name): in text
    // it gets the position right after that value.
    virtual void fail_value(std::string message) = 0;
    bool failed() const { return failed_; }
    const ReadError& error() const { return error_; }

    // ReadOptions::every_form, carried into the trees read on the way.
    bool every_form() const { return every_form_; }
    void set_every_form(bool on) { every_form_ = on; }

  protected:
    bool every_form_ = false;
    bool failed_ = false;
    ReadError error_;
};

// Reads one JSON text front to back.
class TextSource final : public Source {
  public:
    explicit TextSource(std::string_view text, ReadOptions options = {});

    // Only white space may follow the value; otherwise "trailing characters".
    bool finish();

    bool read_bool(bool& out, const Expected& expected) override;
    bool read_number(Value& out, const Expected& expected) override;
    bool read_string(std::string& out, const Expected& expected) override;
    bool read_value(Value& out) override;
    bool skip_value() override;
    bool take_null(bool& was_null) override;
    bool begin_struct(Shape& shape, const Expected& expected) override;
    bool begin_map(const Expected& expected) override;
    bool begin_seq(const Expected& expected) override;
    bool next_key(std::string_view& key, bool& more) override;
    bool next_element(bool& more) override;
    bool end_map(bool ok) override;
    bool end_seq(bool ok) override;
    bool begin_enum(EnumForm& form, std::string& name, const Expected& expected) override;
    bool enum_unit(EnumForm form) override;
    bool enum_payload(EnumForm form) override;
    bool end_enum(EnumForm form, bool ok) override;
    void fail_value(std::string message) override;

  private:
    int peek_ws();
    int peek() const { return pos_ < text_.size() ? static_cast<unsigned char>(text_[pos_]) : -1; }
    bool error_here(std::string_view message);  // position: the bytes read so far
    bool error_peek(std::string_view message);  // position: also the byte looked at
    void set_position(std::size_t index);
    bool ident(std::string_view rest);
    bool enter();
    void leave() { ++remaining_depth_; }
    bool close_container();
    bool before_value();
    bool object_colon();
    bool parse_number(bool positive, Value& out);
    bool parse_string(std::string_view& out);
    bool parse_escape();
    bool parse_unicode_escape();
    bool hex4(unsigned& out);
    bool entry_start(bool& first, int close, std::string_view no_comma, std::string_view eof, int& c,
                     bool& more);
    bool seq_next(bool& first, bool& more);
    bool map_next(bool& first, std::string_view& key, bool& more);
    bool invalid_type_here(const Expected& expected);
    bool begin_container(bool object, bool array, Shape& shape, const Expected& expected);
    template <bool Build>
    bool parse_any(Value* out);

    std::string_view text_;
    std::size_t pos_ = 0;
    std::size_t remaining_depth_;
    bool colon_pending_ = false;  // a key was read, its colon not yet
    std::string scratch_;         // unescaped strings
    std::string key_;             // an unescaped key, kept while its value is read
    // Per open container: nothing read from it yet. The first 64 levels are bits of a
    // word, so that reading a small text allocates nothing for them.
    class OpenFlags {
      public:
        void push(bool v) {
            if (depth_ < 64) {
                set(depth_, v);
            } else {
                deeper_.push_back(v);
            }
            ++depth_;
        }
        void pop() {
            --depth_;
            if (depth_ >= 64) deeper_.pop_back();
        }
        bool back() const { return depth_ <= 64 ? (bits_ >> (depth_ - 1) & 1) != 0 : deeper_.back(); }
        void set_back(bool v) {
            if (depth_ <= 64) {
                set(depth_ - 1, v);
            } else {
                deeper_.back() = v;
            }
        }

      private:
        void set(std::size_t level, bool v) {
            bits_ = (bits_ & ~(std::uint64_t{1} << level)) | std::uint64_t{v} << level;
        }
        std::uint64_t bits_ = 0;
        std::size_t depth_ = 0;
        std::vector<bool> deeper_;
    };
    OpenFlags firsts_;
};

// Reads from a value tree. With may_move, strings and values are moved out of the tree
// instead of copied (the tree is left in a valid but unspecified state).
class TreeSource final : public Source {
  public:
    TreeSource(const Value& root);
    TreeSource(Value& root, bool may_move);

    bool read_bool(bool& out, const Expected& expected) override;
    bool read_number(Value& out, const Expected& expected) override;
    bool read_string(std::string& out, const Expected& expected) override;
    bool read_value(Value& out) override;
    bool skip_value() override;
    bool take_null(bool& was_null) override;
    bool begin_struct(Shape& shape, const Expected& expected) override;
    bool begin_map(const Expected& expected) override;
    bool begin_seq(const Expected& expected) override;
    bool next_key(std::string_view& key, bool& more) override;
    bool next_element(bool& more) override;
    bool end_map(bool ok) override;
    bool end_seq(bool ok) override;
    bool begin_enum(EnumForm& form, std::string& name, const Expected& expected) override;
    bool enum_unit(EnumForm form) override;
    bool enum_payload(EnumForm form) override;
    bool end_enum(EnumForm form, bool ok) override;
    void fail_value(std::string message) override;

  private:
    struct Frame {
        Value* container;
        std::size_t next;
    };
    bool wrong_type(const Expected& expected);
    Value* take();

    Value* current_;
    bool may_move_;
    std::vector<Frame> frames_;
};

}  // namespace qv::base::json
