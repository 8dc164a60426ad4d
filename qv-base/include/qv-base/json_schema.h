#pragma once
// How a type declares its JSON form: the fields of a record, the names of an
// enumeration, the alternatives of a tagged union or of an externally tagged variant.
// json_record.h describes each of them and holds the codecs that read and write by
// these declarations. A header that only declares such types includes this one, so
// that the codec templates reach only the files that read or write.

#include "qv-base/json_value.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

namespace qv::base::json {

enum class Presence : std::uint8_t { required, optional, defaulted };

template <class T, class M>
struct Field {
    std::string_view key;
    M T::*member;
    Presence presence = Presence::required;
    bool omit_absent = false;

    constexpr Field omit_if_absent() const {
        Field f = *this;
        f.omit_absent = true;
        return f;
    }
};

template <class T, class M>
constexpr Field<T, M> required(std::string_view key, M T::*member) {
    return {key, member, Presence::required};
}

template <class T, class M>
constexpr Field<T, std::optional<M>> optional(std::string_view key, std::optional<M> T::*member) {
    return {key, member, Presence::optional};
}

template <class T, class M>
constexpr Field<T, M> defaulted(std::string_view key, M T::*member) {
    return {key, member, Presence::defaulted};
}

template <class T>
struct OtherMembers {
    Object T::*member;
};

template <class T>
constexpr OtherMembers<T> other_members(Object T::*member) {
    return {member};
}

template <class... F>
struct RecordDef {
    std::string_view name;
    std::tuple<F...> fields;
    bool object_only = false;

    // Read from an object alone: the array form is refused as a wrong type.
    constexpr RecordDef objects_only() const {
        RecordDef d = *this;
        d.object_only = true;
        return d;
    }
};

template <class... F>
constexpr RecordDef<F...> record(std::string_view name, F... fields) {
    return {name, std::tuple<F...>{fields...}};
}

template <std::size_t N>
struct EnumDef {
    std::array<std::string_view, N> names;
    bool string_only;
};

template <class... S>
constexpr EnumDef<sizeof...(S)> enum_names(S... names) {
    return {{std::string_view(names)...}, false};
}

template <class... S>
constexpr EnumDef<sizeof...(S)> string_enum(S... names) {
    return {{std::string_view(names)...}, true};
}

struct Alt {
    std::string_view wire;
    std::string_view variant;  // empty: the record's own name
};

constexpr Alt alt(std::string_view wire, std::string_view variant) {
    return {wire, variant};
}
constexpr Alt newtype(std::string_view wire) {
    return {wire, {}};
}

template <std::size_t N>
struct UnionDef {
    std::string_view tag;
    std::string_view name;
    std::array<Alt, N> alts;
    bool object_only = false;

    // Read from an object alone: the array form is refused as a wrong type.
    constexpr UnionDef objects_only() const {
        UnionDef d = *this;
        d.object_only = true;
        return d;
    }
};

template <class... A>
constexpr UnionDef<sizeof...(A)> tagged_union(std::string_view tag, std::string_view name, A... alts) {
    return {tag, name, {alts...}};
}

template <std::size_t N>
struct VariantsDef {
    std::array<std::string_view, N> names;
};

template <class... S>
constexpr VariantsDef<sizeof...(S)> variant_names(S... names) {
    return {{std::string_view(names)...}};
}

// The wire names of a tagged union's alternatives, in declared order.
template <std::size_t N>
constexpr std::array<std::string_view, N> wire_names(const UnionDef<N>& def) {
    std::array<std::string_view, N> names{};
    for (std::size_t i = 0; i < N; ++i)
        names[i] = def.alts[i].wire;
    return names;
}

// Specialized in json_record.h for every kind of type above and for the plain types.
template <class T>
struct Codec;

}  // namespace qv::base::json
