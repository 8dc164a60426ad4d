// The typed readers of parsed TOML values: integers checked against their field's width,
// floats that accept integers, dates and times read into strings, enumerations as a text or
// a one-key table. Errors name what was found, what was expected, the key path and the place.

#include "toml_read.h"

#include "qv-base/format.h"
#include "qv-base/json_source.h"
#include "qv-config/trigger.h"
#include "toml_text.h"

#include <cmath>
#include <limits>

namespace qv::config::detail {

// Recurses to the root first, so the text grows from the outermost key inwards: key `hooks`, its
// element 1 and that element's key `a.b` give `hooks[1]."a.b"`. Keys pass through toml_key, so a
// dot inside a key is quoted and does not look like another level.
std::string KeyPath::to_string() const {
    if (parent == nullptr) return {};  // the top-level table
    std::string parent_text = parent->to_string();
    if (is_element) return parent_text + "[" + std::to_string(index) + "]";
    // The parent is the top-level table, whose text is empty, so its keys get no leading dot.
    if (parent_text.empty()) return toml_key(key);
    return parent_text + "." + toml_key(key);
}

// The key part is left out for an error at the top-level table, and the place part when the node's
// line is 0, which marks a node without a known position.
base::Error read_error(std::string_view detail, const toml::node& at, const KeyPath& path) {
    std::string message(detail);
    std::string where = path.to_string();
    if (!where.empty()) message += base::format(" for key `{}`", where);
    const toml::source_position& pos = at.source().begin;
    if (pos.line != 0) message += base::format(" at line {}, column {}", pos.line, pos.column);
    return base::Error(std::move(message));
}

namespace {

// How a type error names the value it found.
std::string found_text(const toml::node& n) {
    switch (n.type()) {
        case toml::node_type::integer:
            return base::format("integer `{}`", n.as_integer()->get());
        case toml::node_type::floating_point:
            // toml_float keeps the point in a whole number, so 1.0 shows as `1.0` and is not
            // mistaken for an integer in the message.
            return base::format("floating point `{}`", toml_float(n.as_floating_point()->get()));
        case toml::node_type::boolean:
            return base::format("boolean `{}`", n.as_boolean()->get());
        case toml::node_type::string:
            return "string " + quote_text(n.as_string()->get());
        case toml::node_type::array:
            return "sequence";
        case toml::node_type::table:
            return "map";
        default:
            return base::format("datetime `{}`", toml_datetime_text(n));
    }
}

base::Error invalid_value(const toml::node& n, std::string_view expected, const KeyPath& at) {
    return read_error(base::format("invalid value: {}, expected {}", found_text(n), expected), n, at);
}

// Shared by the u16, u32, u64 and i32 readers, which pass the type name for the messages. A node
// that is no integer is a type error, one out of range a value error; out is written only after
// both checks.
template <class I>
base::Status read_integer(const toml::node& n, I& out, std::string_view name, const KeyPath& at) {
    const toml::value<std::int64_t>* v = n.as_integer();
    if (v == nullptr) return std::unexpected(type_error(n, name, at));
    std::int64_t x = v->get();
    // The lower bound is compared signed and the upper one unsigned, because the u64 maximum does
    // not fit in int64. The x > 0 test keeps a negative i32 out of the unsigned comparison, where
    // -5 would turn into a huge number and be refused. For u16, -1 fails the first test and 70000
    // the second (above 65535).
    if (x < static_cast<std::int64_t>(std::numeric_limits<I>::min()) ||
        (x > 0 &&
         static_cast<std::uint64_t>(x) > static_cast<std::uint64_t>(std::numeric_limits<I>::max()))) {
        return std::unexpected(invalid_value(n, name, at));
    }
    out = static_cast<I>(x);
    return {};
}

// None means the node is neither kind of number, and the caller turns that into a type error with
// its own type name. Integers beyond 2^53 in magnitude can be rounded by the conversion to double.
std::optional<double> number(const toml::node& n) {
    if (const auto* f = n.as_floating_point()) return f->get();
    if (const auto* i = n.as_integer()) return static_cast<double>(i->get());
    return std::nullopt;
}

// The match is exact, case included. The enum reader in toml_read.h casts the returned index
// straight to the enumerator, so the order of texts must be that of the enumerators' values.
base::Result<std::size_t> match_text(std::string_view text, std::span<const std::string_view> texts,
                                     const toml::node& n, const KeyPath& at) {
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (texts[i] == text) return i;
    }
    // Said as the JSON readers say it, control characters as escapes: a value or key with a
    // line break stays on the message's one line.
    return std::unexpected(read_error(base::json::msg::unknown_variant(text, texts), n, at));
}

}  // namespace

base::Error type_error(const toml::node& found, std::string_view expected, const KeyPath& path) {
    return read_error(base::format("invalid type: {}, expected {}", found_text(found), expected), found,
                      path);
}

// The record reader calls this after reading the elements that have a field, so a bad value among
// those is reported before the excess length.
base::Error too_many_values(const toml::array& array, const KeyPath& at) {
    return read_error(base::format("invalid length {}, expected fewer elements in array", array.size()),
                      array, at);
}

base::Status read_value(const toml::node& n, bool& out, const KeyPath& at) {
    const auto* v = n.as_boolean();
    if (v == nullptr) return std::unexpected(type_error(n, "a boolean", at));
    out = v->get();
    return {};
}

base::Status read_value(const toml::node& n, std::string& out, const KeyPath& at) {
    if (const auto* v = n.as_string()) {
        out = v->get();
        return {};
    }
    // An unquoted date is a type of its own in TOML, so `1979-05-27` without quotes would
    // otherwise be refused for a text field. It is stored as text, and the writer puts it back as
    // a quoted string.
    if (n.is_date() || n.is_time() || n.is_date_time()) {
        out = toml_datetime_text(n);
        return {};
    }
    return std::unexpected(type_error(n, "a string", at));
}

base::Status read_value(const toml::node& n, std::uint16_t& out, const KeyPath& at) {
    return read_integer(n, out, "u16", at);
}

base::Status read_value(const toml::node& n, std::uint32_t& out, const KeyPath& at) {
    return read_integer(n, out, "u32", at);
}

base::Status read_value(const toml::node& n, std::uint64_t& out, const KeyPath& at) {
    return read_integer(n, out, "u64", at);
}

base::Status read_value(const toml::node& n, std::int32_t& out, const KeyPath& at) {
    return read_integer(n, out, "i32", at);
}

base::Status read_value(const toml::node& n, float& out, const KeyPath& at) {
    auto x = number(n);
    if (!x) return std::unexpected(type_error(n, "f32", at));
    // The narrowing rounds: 0.8 becomes the nearest float, which is not the same number as the
    // double 0.8.
    out = static_cast<float>(*x);
    return {};
}

base::Status read_value(const toml::node& n, double& out, const KeyPath& at) {
    auto x = number(n);
    if (!x) return std::unexpected(type_error(n, "f64", at));
    out = *x;
    return {};
}

// Values are gathered in a local map and moved to out at the end, so a bad entry leaves out
// untouched. On success the table replaces the old content of out; it is not merged into it.
base::Status read_value(const toml::node& n, std::map<std::string, std::string>& out, const KeyPath& at) {
    const toml::table* table = n.as_table();
    if (table == nullptr) return std::unexpected(type_error(n, "a map", at));
    std::map<std::string, std::string> values;
    for (auto&& [key, value] : *table) {
        std::string text;
        // Each value goes through the string reader, so dates are accepted and numbers refused.
        // The child path points at `at` and views the key without copying it, so it must not be
        // kept beyond this call.
        if (auto s = read_value(value, text, at.child(key.str())); !s) return s;
        values.emplace(std::string(key.str()), std::move(text));
    }
    out = std::move(values);
    return {};
}

// Returns the position in texts for either form. In the table form the count of keys is checked
// first, then the key, then its value, so an unknown key is reported before a wrong value.
base::Result<std::size_t> read_enum_index(const toml::node& n, std::span<const std::string_view> texts,
                                          const KeyPath& at) {
    if (const auto* s = n.as_string()) return match_text(s->get(), texts, n, at);
    const toml::table* table = n.as_table();
    if (table == nullptr) {
        return std::unexpected(read_error("invalid type: unit variant, expected string only", n, at));
    }
    // The one-key table form: { lean = {} } names the value by its key.
    if (table->empty())
        return std::unexpected(read_error("wanted exactly 1 element, found 0 elements", n, at));
    if (table->size() > 1) {
        return std::unexpected(read_error("wanted exactly 1 element, more than 1 element", n, at));
    }
    // Exactly one entry is left here; begin() of an empty table could not be dereferenced.
    auto [key, value] = *table->begin();  // a pair of references
    // The table itself is passed as the node, so an unknown key is reported at the table's
    // position.
    auto index = match_text(key.str(), texts, n, at);
    if (!index) return index;
    // The value carries no data and must be empty: `{ lean = {} }` and `{ lean = [] }` are
    // accepted, while `{ lean = 1 }` ends in "expected table, found integer".
    if (const auto* t = value.as_table()) {
        if (!t->empty()) return std::unexpected(read_error("expected empty table", value, at));
    } else if (const auto* a = value.as_array()) {
        if (!a->empty()) return std::unexpected(read_error("expected empty array", value, at));
    } else {
        return std::unexpected(
            read_error(base::format("expected table, found {}", toml_kind(value)), value, at));
    }
    return index;
}

}  // namespace qv::config::detail
