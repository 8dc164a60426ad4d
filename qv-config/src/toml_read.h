#pragma once
// Typed reading of parsed TOML values into settings records. Every reader takes the
// value, the place to store it and the key path under which it stood; the first error
// ends the whole read and names that path.
//
// A record is described once by its Schema (settings_schema.h); the same description
// drives the writer, so the two cannot drift apart.

#include "qv-base/result.h"
#include "qv-config/enums.h"
#include "toml_text.h"

#include <toml++/toml.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace qv::config::detail {

// The key path of a value, built on the stack as the reader descends.
struct KeyPath {
    const KeyPath* parent = nullptr;
    std::string_view key;   // a table key, or empty for an array element
    std::size_t index = 0;  // the element number when key is empty
    bool is_element = false;

    KeyPath child(std::string_view k) const { return KeyPath{this, k, 0, false}; }
    KeyPath element(std::size_t i) const { return KeyPath{this, {}, i, true}; }
    std::string to_string() const;
};

// "<detail> for key `a.b` at line L, column C" (the place when the parser knew it).
base::Error read_error(std::string_view detail, const toml::node& at, const KeyPath& path);
// "invalid type: <found>, expected <expected>".
base::Error type_error(const toml::node& found, std::string_view expected, const KeyPath& path);

// One field of a record: its key and where it lives.
template <class R, class T>
struct Field {
    std::string_view key;
    T R::*member;
};

template <class R, class T>
constexpr Field<R, T> field(std::string_view key, T R::*member) {
    return {key, member};
}

// Schema<R>::name ("General") and Schema<R>::fields (a tuple of Field in write order).
template <class R>
struct Schema;

template <class R>
concept Record = requires {
    Schema<R>::fields;
};

base::Status read_value(const toml::node& n, bool& out, const KeyPath& at);
base::Status read_value(const toml::node& n, std::string& out, const KeyPath& at);
base::Status read_value(const toml::node& n, std::uint16_t& out, const KeyPath& at);
base::Status read_value(const toml::node& n, std::uint32_t& out, const KeyPath& at);
base::Status read_value(const toml::node& n, std::uint64_t& out, const KeyPath& at);
base::Status read_value(const toml::node& n, std::int32_t& out, const KeyPath& at);
base::Status read_value(const toml::node& n, float& out, const KeyPath& at);
base::Status read_value(const toml::node& n, double& out, const KeyPath& at);
base::Status read_value(const toml::node& n, std::map<std::string, std::string>& out, const KeyPath& at);

// The index of the enumeration text that the value names (string or one-key table form).
base::Result<std::size_t> read_enum_index(const toml::node& n, std::span<const std::string_view> texts,
                                          const KeyPath& at);

template <TextEnum E>
base::Status read_value(const toml::node& n, E& out, const KeyPath& at) {
    auto index = read_enum_index(n, enum_texts<E>(), at);
    if (!index) return std::unexpected(std::move(index.error()));
    out = static_cast<E>(*index);
    return {};
}

template <class T>
base::Status read_value(const toml::node& n, std::optional<T>& out, const KeyPath& at) {
    T value{};
    if (auto s = read_value(n, value, at); !s) return s;
    out = std::move(value);
    return {};
}

template <class T>
base::Status read_value(const toml::node& n, std::vector<T>& out, const KeyPath& at) {
    const toml::array* array = n.as_array();
    if (array == nullptr) return std::unexpected(type_error(n, "a sequence", at));
    std::vector<T> values;
    values.reserve(array->size());
    for (std::size_t i = 0; i < array->size(); ++i) {
        T value{};
        if (auto s = read_value((*array)[i], value, at.element(i)); !s) return s;
        values.push_back(std::move(value));
    }
    out = std::move(values);
    return {};
}

// Reads the field at position i of the schema's tuple.
template <class R, std::size_t I = 0>
base::Status read_field_at(std::size_t i, const toml::node& n, R& rec, const KeyPath& parent) {
    constexpr auto& fields = Schema<R>::fields;
    if constexpr (I < std::tuple_size_v<std::remove_cvref_t<decltype(fields)>>) {
        const auto& f = std::get<I>(fields);
        if (i == I) return read_value(n, rec.*(f.member), parent.child(f.key));
        return read_field_at<R, I + 1>(i, n, rec, parent);
    } else {
        return {};
    }
}

// The position of key in the schema, or none for a key the record does not know.
template <Record R>
std::optional<std::size_t> field_index(std::string_view key) {
    std::optional<std::size_t> found;
    std::size_t i = 0;
    std::apply([&](const auto&... f) { ((f.key == key && !found ? (found = i, 0) : 0, ++i), ...); },
               Schema<R>::fields);
    return found;
}

base::Error too_many_values(const toml::array& array, const KeyPath& at);

// A record from a table (keys in byte order, unknown keys passed over) or from an array
// of its values in field order; absent fields keep the record's defaults.
template <Record R>
base::Status read_value(const toml::node& n, R& out, const KeyPath& at) {
    R rec{};
    if (const toml::table* table = n.as_table()) {
        for (auto&& [key, value] : *table) {
            auto i = field_index<R>(key.str());
            if (!i) continue;
            if (auto s = read_field_at(*i, value, rec, at); !s) return s;
        }
    } else if (const toml::array* array = n.as_array()) {
        constexpr std::size_t count = std::tuple_size_v<std::remove_cvref_t<decltype(Schema<R>::fields)>>;
        for (std::size_t i = 0; i < array->size() && i < count; ++i) {
            if (auto s = read_field_at(i, (*array)[i], rec, at); !s) return s;
        }
        if (array->size() > count) return std::unexpected(too_many_values(*array, at));
    } else {
        return std::unexpected(type_error(n, std::string("struct ") + std::string(Schema<R>::name), at));
    }
    out = std::move(rec);
    return {};
}

}  // namespace qv::config::detail
