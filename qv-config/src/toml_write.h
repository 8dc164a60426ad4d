/*
 * Walks a record's Schema twice to turn it into text: the first pass renders the fields that fit
 * on a key line, the second descends into nested records, maps and lists of records. The is_table
 * constants choose the pass for each field at compile time. write_record and write_nested call
 * each other and share path_, the keys down to the current table, and out_, the text so far. The
 * first error stops the walk and leaves partial text in out_, so callers check the status before
 * they call take().
 */
#pragma once
// Writes settings records as TOML text in the one fixed layout: plain keys first in field
// order, then nested records as tables of their own under their dotted path, a blank line
// before every header, arrays of two or more values one per line.

#include "qv-base/result.h"
#include "qv-base/utf.h"
#include "qv-config/enums.h"
#include "settings_schema.h"
#include "toml_text.h"

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace qv::config::detail {

// A value that is written on one key line, or none (an absent optional is left out).
using Rendered = base::Result<std::optional<std::string>>;

base::Error out_of_range(std::uint64_t value, const std::vector<std::string>& path, std::string_view key);
base::Error not_utf8(const std::vector<std::string>& path, std::string_view key);
// The elements are already rendered TOML text, quotes included.
std::string array_text(const std::vector<std::string>& elements);
std::string header_text(const std::vector<std::string>& path, bool array_element);

// A field type for which both constants are false needs a render overload, or write_record does
// not compile for its record.
template <class T>
constexpr bool is_table = Record<T>;
template <>
inline constexpr bool is_table<std::map<std::string, std::string>> = true;
// An optional plain value stays false here and is rendered on a key line.
template <class T>
constexpr bool is_table<std::optional<T>> = Record<T>;
template <class T>
constexpr bool is_table_array = false;
// A list of strings stays false and is rendered as an array value.
template <class T>
constexpr bool is_table_array<std::vector<T>> = Record<T>;

class Writer {
  public:
    template <Record R>
    base::Status write_record(const R& rec, bool array_element = false) {
        // The key lines are held back because the header before them depends on what the whole
        // first pass finds.
        std::string lines;
        std::size_t line_count = 0;
        bool has_tables = false;
        base::Status status;
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        using T = std::remove_cvref_t<decltype(rec.*(f.member))>;
                        // A fold over the fields cannot break, so after an error the remaining
                        // fields return at once.
                        if (!status) return;
                        if constexpr (is_table<T> || is_table_array<T>) {
                            has_tables = has_tables || present(rec.*(f.member));
                        } else {
                            Rendered r = render(rec.*(f.member), f.key);
                            // Three outcomes: an error, success without text (an absent optional,
                            // which writes no line), and success with text.
                            if (!r) {
                                status = std::unexpected(std::move(r.error()));
                            } else if (*r) {
                                lines += toml_key(f.key) + " = " + **r + "\n";
                                ++line_count;
                            }
                        }
                    }(),
                    ...);
            },
            Schema<R>::fields);
        if (!status) return status;
        // The top-level table has no header. A table holding only nested tables is skipped, since
        // a header [a.b] already implies a. A record with neither lines nor tables still gets one,
        // or it would vanish from the file; so does each list element, as its header is what
        // creates it.
        if (!path_.empty() && (array_element || line_count > 0 || !has_tables)) header(array_element);
        out_ += lines;
        // Nested tables must come after the key lines: in TOML, a key below the header [a.b]
        // belongs to a.b, no longer to a.
        std::apply(
            [&](const auto&... f) {
                (
                    [&] {
                        using T = std::remove_cvref_t<decltype(rec.*(f.member))>;
                        if constexpr (is_table<T> || is_table_array<T>) {
                            if (status) status = write_nested(rec.*(f.member), f.key);
                        }
                    }(),
                    ...);
            },
            Schema<R>::fields);
        return status;
    }

    // Moves the text out, so call it once, when writing is finished.
    std::string take() { return std::move(out_); }

  private:
    // Plain nested records and maps count as present even when empty; the overloads below look
    // inside optionals and lists.
    template <class T>
    static bool present(const T&) {
        return true;
    }
    template <class T>
    static bool present(const std::optional<T>& v) {
        return v.has_value();
    }
    template <class T>
    static bool present(const std::vector<T>& v) {
        return !v.empty();
    }

    void header(bool array_element) { out_ += "\n" + header_text(path_, array_element) + "\n"; }

    template <Record R>
    base::Status write_nested(const R& rec, std::string_view key) {
        path_.emplace_back(key);
        base::Status s = write_record(rec);
        // Popped on failure too, so path_ is balanced; render has already used the full path for
        // its error by then.
        path_.pop_back();
        return s;
    }

    template <Record R>
    base::Status write_nested(const std::optional<R>& rec, std::string_view key) {
        return rec ? write_nested(*rec, key) : base::Status();
    }

    // All elements share one path and each repeats its header. An empty list writes nothing.
    template <Record R>
    base::Status write_nested(const std::vector<R>& list, std::string_view key) {
        path_.emplace_back(key);
        base::Status s;
        for (const R& rec : list) {
            if (s = write_record(rec, true); !s) break;
        }
        path_.pop_back();
        return s;
    }

    base::Status write_nested(const std::map<std::string, std::string>& map, std::string_view key);

    Rendered render(bool v, std::string_view) { return v ? "true" : "false"; }
    // A result equal to the size means the text is valid throughout. TOML files must be UTF-8, so
    // other bytes fail the save.
    Rendered render(const std::string& v, std::string_view key) {
        if (base::first_invalid_utf8(v) != v.size()) return std::unexpected(not_utf8(path_, key));
        return toml_string(v);
    }
    Rendered render(std::int32_t v, std::string_view) { return std::to_string(v); }
    Rendered render(std::uint16_t v, std::string_view) { return std::to_string(v); }
    Rendered render(std::uint32_t v, std::string_view) { return std::to_string(v); }
    Rendered render(std::uint64_t v, std::string_view key) {
        // TOML integers are signed 64-bit.
        if (v > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return std::unexpected(out_of_range(v, path_, key));
        }
        return std::to_string(v);
    }
    // A 32-bit float is widened first, so the file carries the digits of its exact value.
    Rendered render(float v, std::string_view) { return toml_float(static_cast<double>(v)); }
    Rendered render(double v, std::string_view) { return toml_float(v); }
    // One bad element fails the whole list, and the error names the list's key without the
    // element's index.
    Rendered render(const std::vector<std::string>& list, std::string_view key) {
        std::vector<std::string> elements;
        for (const auto& v : list) {
            Rendered r = render(v, key);
            if (!r) return r;
            elements.push_back(std::move(**r));
        }
        return array_text(elements);
    }
    // Written as a plain string, so a value read from the one-key table form changes form at the
    // next save.
    template <TextEnum E>
    Rendered render(E v, std::string_view) {
        return toml_string(to_text(v));
    }
    template <class T>
    Rendered render(const std::optional<T>& v, std::string_view key) {
        // The empty optional is spelled out to return success without text.
        if (!v) return std::optional<std::string>();
        return render(*v, key);
    }

    std::vector<std::string> path_;
    std::string out_;
};

}  // namespace qv::config::detail
