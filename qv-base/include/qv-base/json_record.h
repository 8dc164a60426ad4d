#pragma once
// Records as tables: a type declares its JSON fields once and gets both a reader and a
// writer, with the messages peers and files expect.
//
//   struct Point {
//       std::uint64_t x = 0;
//       std::optional<std::string> label;
//       bool visible = false;
//       static constexpr auto json_record = json::record("Point",
//           json::required("x", &Point::x),
//           json::optional("label", &Point::label),
//           json::defaulted("visible", &Point::visible));
//   };
//   Result<Point> p = json::decode<Point>(R"({"x":1})");
//   Result<std::string> line = json::encode(*p);   // {"x":1,"label":null,"visible":false}
//
// Fields (declared order = writing order = order of the array form):
//   required(key, &T::m)   the key must be there: "missing field `key`".
//   optional(key, &T::m)   m is a std::optional: a missing key or null gives none. In the
//                          array form the element must still be there.
//   defaulted(key, &T::m)  a missing key, or a missing element at the end of the array
//                          form, keeps the value m has in a default-constructed T (the
//                          record's member initializer). null is refused unless m is a
//                          std::optional or a json::Value.
//   .omit_if_absent()      writing leaves the key out when the optional is empty or the
//                          json::Value is null (otherwise none is written as null).
//   other_members(&T::m)   m is a json::Object that receives, in order and repeats kept,
//                          every member the record does not know; they are written after
//                          the fields. Without it unknown members are skipped.
//   json::record(...).objects_only()   for records whose text is always an object: the
//                          array form is refused ("invalid type: sequence, expected
//                          struct Point"). Tagged unions take it too. A reader made
//                          with ReadOptions::every_form takes both forms all the same.
//
// Reading rules, for every record:
//   - keys match exactly; an unknown key is skipped with its value, and may repeat;
//   - a known key given twice: "duplicate field `key`", found as soon as the second
//     key is read, before its value;
//   - after the object, the first field not given in declared order that needs one:
//     "missing field `key`";
//   - the array form [v1, v2, ...] gives the fields in declared order; a missing element:
//     "invalid length {i}, expected struct Point with 3 elements" (i the index of the
//     field); surplus elements: "trailing characters" in text, "invalid length {n},
//     expected 3 elements in sequence" in a tree;
//   - a value of the wrong type: "invalid type: {found}, expected {what}", found as
//     "null", "boolean `true`", "integer `-1`", "floating point `1.0`", "string \"x\"",
//     "sequence" or "map"; what as "a boolean", "a string", "u32", "u64", "i32", "f64",
//     "a sequence", "struct Point", "string or map" (enumerations);
//   - an integer out of the field's range: "invalid value: integer `-1`, expected u64".
//     Only integers fill integer fields (1.0 and 1e3 do not); any number fills a float.
//   Read from text, every message ends with " at line L column C" (json_source.h says
//   where); read from a tree (from_value, or inside a tagged union), none does.
//
// Field types with a built-in codec: bool, the integer types, float, double,
// std::string, std::optional<T>, std::vector<T>, json::Value (any value, kept whole),
// records (json_record), enumerations (json_enum), tagged unions (json_union) and
// externally tagged variants (json_variants). Any other type T gets a codec by
// specializing json::Codec<T> with
//   static bool read(Source& src, T& out);                 // out is default-constructed
//   template <class W> static void write(W& w, const T& v);   // W: Writer or ValueBuilder
//
// Enumerations: a C++ enum whose values are 0, 1, ... in the order of its names, named
// by a json_enum function found by argument-dependent lookup:
//   enum class Axis { Horizontal, Vertical };
//   constexpr auto json_enum(Axis) { return json::enum_names("horizontal", "vertical"); }
// It is written as its name and read from the name or from an object whose one key is
// the name and whose value is null (in a tree also {}): {"vertical":null}. Messages:
// "unknown variant `x`, expected `horizontal` or `vertical`" (or "expected one of `a`,
// `b`, `c`"), "invalid type: …, expected string or map", "invalid value: map, expected
// map with a single key", "invalid type: …, expected unit". With json::string_enum(...)
// instead of enum_names only the name is accepted ("invalid type: …, expected a string").
//
// Tagged unions: a type derived from std::variant of records, whose "tag" member names
// the alternative and may stand anywhere in the object; the other members are the
// alternative's fields. An array form gives the tag first, then the fields in order.
//   struct Shape : std::variant<Circle, Square> {
//       using variant::variant;
//       static constexpr auto json_union = json::tagged_union("kind", "Shape",
//           json::alt("circle", "Circle"), json::alt("square", "Square"));
//   };
// Written as {"kind":"circle", …fields}. Reading collects the whole object first (the tag
// may come last) and then reads the alternative from what was collected, so: faults of
// the scan and of the tag carry a position ("unknown variant `x`, expected `circle` or
// `square`", "missing field `kind`", "duplicate field `kind`", "invalid type: …,
// expected internally tagged enum Shape", "invalid type: …, expected variant
// identifier"), faults inside the alternative do not, unless the union is itself a
// field of a record read from text, which then reports them where its own reading
// stopped. An alternative named with alt(wire, "Circle") reads as "struct variant
// Shape::Circle"; one named with newtype(wire) reads under its own record name. A
// record without fields is a unit alternative: any members are skipped, but its array
// form must end after the tag.
//
// Externally tagged variants: a type derived from std::variant whose alternatives are
// empty types (written as their name) or types carrying one payload member (written as
// {"name": payload}):
//   struct Cpu {};
//   struct Device { std::string id; static constexpr auto json_payload = &Device::id; };
//   struct Preference : std::variant<Cpu, Device> {
//       using variant::variant;
//       static constexpr auto json_variants = json::variant_names("cpu", "device");
//   };
// Read like an enumeration; a payload alternative given as a bare name fails with
// "invalid type: unit variant, expected newtype variant".
//
// In text, an enumeration or variant that is neither a string nor an object, or an
// object with more than its one key, is a syntax fault ("expected value at line L
// column C"); the "string or map" and "map with a single key" messages are those of a
// tree.
//
// Entry points (T: any type with a codec):
//   decode<T>(text, {max_depth})   one whole text: the value, then only white space.
//   from_value<T>(value)           from a tree (pass an rvalue to move strings out).
//   encode(v, {pretty, final_newline, depth})   the text; fails only for NaN/infinity.
//   to_value(v)                    the tree, members in declared order, to add to.
//   Codec<T>::read(src, out) / Codec<T>::write(writer, v)   inside a reader or writer
//                                  of one's own (json_source.h, json_writer.h).
// Record results are all or nothing: a failed read returns only the message.
//
// The declarations (record, required, enum_names, tagged_union, …) live in
// json_schema.h, which a header that only declares types includes instead of this one.

#include "qv-base/json_schema.h"
#include "qv-base/json_source.h"
#include "qv-base/json_value.h"
#include "qv-base/json_writer.h"
#include "qv-base/result.h"

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace qv::base::json {

// Builds a json::Value through the same calls as Writer, for to_value.
class ValueBuilder {
  public:
    void null() { put(Value()); }
    void boolean(bool v) { put(Value(v)); }
    void u64(std::uint64_t v) { put(Value(v)); }
    void i64(std::int64_t v) { put(Value(v)); }
    void f64(double v) { put(Value(v)); }
    void f32(float v) { put(Value(v)); }
    void string(std::string_view v) { put(Value(v)); }
    void value(const Value& v) { put(v); }
    void begin_object() { open(Value::object()); }
    void key(std::string_view k) { key_.assign(k); }
    void end_object() { stack_.pop_back(); }
    void begin_array() { open(Value::array()); }
    void end_array() { stack_.pop_back(); }
    Value take() { return std::move(root_); }

  private:
    Value* put(Value v);
    void open(Value v) { stack_.push_back(put(std::move(v))); }

    Value root_;
    std::vector<Value*> stack_;
    std::string key_;
};

// ---------------------------------------------------------------------------
// Codecs of the plain types

template <>
struct Codec<bool> {
    static bool read(Source& src, bool& out) { return src.read_bool(out, "a boolean"); }
    template <class W>
    static void write(W& w, bool v) {
        w.boolean(v);
    }
};

namespace detail {

template <class I>
constexpr std::string_view int_name() {
    constexpr bool s = std::is_signed_v<I>;
    switch (sizeof(I)) {
        case 1:
            return s ? "i8" : "u8";
        case 2:
            return s ? "i16" : "u16";
        case 4:
            return s ? "i32" : "u32";
        default:
            return s ? "i64" : "u64";
    }
}

template <class T>
concept Integer = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char>;

}  // namespace detail

template <detail::Integer I>
struct Codec<I> {
    static bool read(Source& src, I& out) {
        constexpr std::string_view name = detail::int_name<I>();
        Value n;
        if (!src.read_number(n, name)) return false;
        switch (n.kind()) {
            case Kind::u64:
                if (n.get_u64() > static_cast<std::uint64_t>(std::numeric_limits<I>::max())) break;
                out = static_cast<I>(n.get_u64());
                return true;
            case Kind::i64:
                if (!std::is_signed_v<I> ||
                    n.get_i64() < static_cast<std::int64_t>(std::numeric_limits<I>::min())) {
                    break;
                }
                out = static_cast<I>(n.get_i64());
                return true;
            default:
                src.fail_value(msg::invalid_type(msg::describe(n), name));
                return false;
        }
        src.fail_value(msg::invalid_value(msg::describe(n), name));
        return false;
    }
    template <class W>
    static void write(W& w, I v) {
        if constexpr (std::is_signed_v<I>) {
            if (v < 0) return w.i64(v);
        }
        w.u64(static_cast<std::uint64_t>(v));
    }
};

template <std::floating_point F>
struct Codec<F> {
    static bool read(Source& src, F& out) {
        Value n;
        if (!src.read_number(n, sizeof(F) == 4 ? "f32" : "f64")) return false;
        out = static_cast<F>(*n.as_f64());
        return true;
    }
    template <class W>
    static void write(W& w, F v) {
        if constexpr (sizeof(F) == 4) {
            w.f32(v);
        } else {
            w.f64(static_cast<double>(v));
        }
    }
};

template <>
struct Codec<std::string> {
    static bool read(Source& src, std::string& out) { return src.read_string(out, "a string"); }
    template <class W>
    static void write(W& w, const std::string& v) {
        w.string(v);
    }
};

template <>
struct Codec<Value> {
    static bool read(Source& src, Value& out) { return src.read_value(out); }
    template <class W>
    static void write(W& w, const Value& v) {
        w.value(v);
    }
};

template <class T>
struct Codec<std::optional<T>> {
    static bool read(Source& src, std::optional<T>& out) {
        bool was_null;
        if (!src.take_null(was_null)) return false;
        if (was_null) {
            out.reset();
            return true;
        }
        return Codec<T>::read(src, out.emplace());
    }
    template <class W>
    static void write(W& w, const std::optional<T>& v) {
        if (v) {
            Codec<T>::write(w, *v);
        } else {
            w.null();
        }
    }
};

template <class T>
struct Codec<std::vector<T>> {
    static bool read(Source& src, std::vector<T>& out) {
        if (!src.begin_seq("a sequence")) return false;
        bool ok = true;
        for (;;) {
            bool more;
            if (!src.next_element(more)) {
                ok = false;
                break;
            }
            if (!more) break;
            if (!Codec<T>::read(src, out.emplace_back())) {
                ok = false;
                break;
            }
        }
        return src.end_seq(ok);
    }
    template <class W>
    static void write(W& w, const std::vector<T>& v) {
        w.begin_array();
        for (const T& item : v)
            Codec<T>::write(w, item);
        w.end_array();
    }
};

// ---------------------------------------------------------------------------
// Enumerations

template <class E>
concept JsonEnum = std::is_enum_v<E> && requires {
    json_enum(E{});
};

namespace detail {

template <std::size_t N>
std::size_t find_name(const std::array<std::string_view, N>& names, std::string_view name) {
    for (std::size_t i = 0; i < N; ++i) {
        if (names[i] == name) return i;
    }
    return N;
}

// Reads the name of an enumeration value in either form; `payload` then reads what the
// name carries (nothing for a unit).
template <std::size_t N, class Payload>
bool read_named(Source& src, const std::array<std::string_view, N>& names, bool string_only,
                Payload payload) {
    std::string name;
    if (string_only && !src.every_form()) {
        if (!src.read_string(name, "a string")) return false;
        std::size_t i = find_name(names, name);
        if (i == N) {
            src.fail_value(msg::unknown_variant(name, names));
            return false;
        }
        return payload(i, EnumForm::name);
    }
    EnumForm form;
    if (!src.begin_enum(form, name, "string or map")) return false;
    std::size_t i = find_name(names, name);
    if (i == N) {
        src.fail_value(msg::unknown_variant(name, names));
        return false;
    }
    return src.end_enum(form, payload(i, form));
}

}  // namespace detail

template <JsonEnum E>
struct Codec<E> {
    static constexpr auto def = json_enum(E{});

    static bool read(Source& src, E& out) {
        return detail::read_named(src, def.names, def.string_only, [&](std::size_t i, EnumForm form) {
            out = static_cast<E>(i);
            return src.enum_unit(form);
        });
    }
    template <class W>
    static void write(W& w, E v) {
        w.string(def.names[static_cast<std::size_t>(v)]);
    }
};

// The name of an enumeration value, for code that needs the text itself.
template <JsonEnum E>
constexpr std::string_view enum_name(E v) {
    return Codec<E>::def.names[static_cast<std::size_t>(v)];
}

// The value named exactly so, or none.
template <JsonEnum E>
std::optional<E> enum_from_name(std::string_view name) {
    std::size_t i = detail::find_name(Codec<E>::def.names, name);
    if (i == Codec<E>::def.names.size()) return std::nullopt;
    return static_cast<E>(i);
}

// ---------------------------------------------------------------------------
// Records

namespace detail {

template <class F>
struct IsOther : std::false_type {};
template <class T>
struct IsOther<OtherMembers<T>> : std::true_type {};

template <class M>
bool is_absent(const M& v) {
    if constexpr (requires { v.has_value(); }) {
        return !v.has_value();
    } else if constexpr (std::is_same_v<M, Value>) {
        return v.is_null();
    } else {
        return false;
    }
}

template <class Tuple, class Fn, std::size_t... I>
constexpr void for_each_in(const Tuple& t, Fn&& fn, std::index_sequence<I...>) {
    (fn(std::get<I>(t), std::integral_constant<std::size_t, I>{}), ...);
}

template <class Tuple, class Fn>
constexpr void for_each(const Tuple& t, Fn&& fn) {
    for_each_in(t, fn, std::make_index_sequence<std::tuple_size_v<Tuple>>{});
}

}  // namespace detail

template <class T>
concept JsonRecord = requires {
    T::json_record;
};

template <JsonRecord T>
struct Codec<T> {
    static constexpr auto& def = T::json_record;
    using Fields = std::remove_cvref_t<decltype(def.fields)>;
    static constexpr std::size_t all = std::tuple_size_v<Fields>;

    static constexpr std::size_t keyed_count() {
        std::size_t n = 0;
        detail::for_each(def.fields, [&](const auto& f, auto) {
            if constexpr (!detail::IsOther<std::remove_cvref_t<decltype(f)>>::value) ++n;
        });
        return n;
    }
    static constexpr std::size_t keyed = keyed_count();

    static bool read(Source& src, T& out) { return read_as(src, out, Expected("struct ", def.name)); }

    // `what` names the record in messages: "struct Point", or a union's
    // "struct variant Shape::Circle".
    static bool read_as(Source& src, T& out, const Expected& what) {
        if (def.object_only && !src.every_form())
            return src.begin_map(what) && src.end_map(read_map(src, out));
        Shape shape;
        if (!src.begin_struct(shape, what)) return false;
        if (shape == Shape::seq) return src.end_seq(read_seq(src, out, what));
        return src.end_map(read_map(src, out));
    }

    template <class W>
    static void write(W& w, const T& v) {
        w.begin_object();
        write_fields(w, v);
        w.end_object();
    }

    // The members without the braces, for unions that put their tag first.
    template <class W>
    static void write_fields(W& w, const T& v) {
        detail::for_each(def.fields, [&](const auto& f, auto) {
            using F = std::remove_cvref_t<decltype(f)>;
            if constexpr (detail::IsOther<F>::value) {
                for (const Member& m : v.*f.member) {
                    w.key(m.key);
                    w.value(m.value);
                }
            } else {
                const auto& value = v.*f.member;
                if (f.omit_absent && detail::is_absent(value)) return;
                w.key(f.key);
                Codec<std::remove_cvref_t<decltype(value)>>::write(w, value);
            }
        });
    }

  private:
    template <class F>
    static bool read_field(Source& src, T& out, const F& f) {
        auto& m = out.*f.member;
        return Codec<std::remove_cvref_t<decltype(m)>>::read(src, m);
    }

    static bool read_map(Source& src, T& out) {
        std::array<bool, all + 1> seen{};
        for (;;) {
            std::string_view key;
            bool more;
            if (!src.next_key(key, more)) return false;
            if (!more) break;
            int result = -1;  // -1: not a field of this record
            detail::for_each(def.fields, [&](const auto& f, auto index) {
                using F = std::remove_cvref_t<decltype(f)>;
                if constexpr (!detail::IsOther<F>::value) {
                    if (result >= 0 || f.key != key) return;
                    if (seen[index]) {
                        src.fail(msg::duplicate_field(key));
                        result = 0;
                        return;
                    }
                    seen[index] = true;
                    result = read_field(src, out, f) ? 1 : 0;
                }
            });
            if (result == 0) return false;
            if (result < 0 && !read_other(src, out, key)) return false;
        }
        bool ok = true;
        detail::for_each(def.fields, [&](const auto& f, auto index) {
            using F = std::remove_cvref_t<decltype(f)>;
            if constexpr (!detail::IsOther<F>::value) {
                if (!ok || seen[index] || f.presence != Presence::required) return;
                src.fail(msg::missing_field(f.key));
                ok = false;
            }
        });
        return ok;
    }

    static bool read_other(Source& src, T& out, std::string_view key) {
        bool handled = false;
        bool ok = true;
        detail::for_each(def.fields, [&](const auto& f, auto) {
            using F = std::remove_cvref_t<decltype(f)>;
            if constexpr (detail::IsOther<F>::value) {
                Object& other = out.*f.member;
                other.push_back(Member{std::string(key), Value()});
                ok = src.read_value(other.back().value);
                handled = true;
            }
        });
        return handled ? ok : src.skip_value();
    }

    static bool read_seq(Source& src, T& out, const Expected& what) {
        bool ok = true;
        std::size_t position = 0;
        detail::for_each(def.fields, [&](const auto& f, auto) {
            using F = std::remove_cvref_t<decltype(f)>;
            if constexpr (!detail::IsOther<F>::value) {
                if (!ok) return;
                std::size_t i = position++;
                bool more;
                if (!src.next_element(more)) {
                    ok = false;
                } else if (more) {
                    ok = read_field(src, out, f);
                } else if (f.presence != Presence::defaulted) {
                    src.fail(msg::invalid_length(i, msg::with_elements(what, keyed)));
                    ok = false;
                }
            }
        });
        return ok;
    }
};

// ---------------------------------------------------------------------------
// Tagged unions

namespace detail {

template <class... A>
std::variant<A...>& variant_base(std::variant<A...>& v) {
    return v;
}
template <class... A>
const std::variant<A...>& variant_base(const std::variant<A...>& v) {
    return v;
}

template <class T>
using VariantOf = std::remove_cvref_t<decltype(variant_base(std::declval<T&>()))>;

// Calls fn with std::integral_constant<std::size_t, which>: the alternative chosen at
// run time, as a compile-time index.
template <std::size_t N, class Fn>
bool with_index(std::size_t which, Fn&& fn) {
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        bool ok = false;
        (void)((which == I ? (ok = fn(std::integral_constant<std::size_t, I>{}), true) : false) || ...);
        return ok;
    }
    (std::make_index_sequence<N>{});
}

}  // namespace detail

template <class T>
concept JsonUnion = requires {
    T::json_union;
};

template <JsonUnion T>
struct Codec<T> {
    static constexpr auto& def = T::json_union;
    using Base = detail::VariantOf<T>;
    static constexpr std::size_t count = std::variant_size_v<Base>;
    static_assert(def.alts.size() == count, "one alternative name per variant alternative");

    static constexpr std::array<std::string_view, count> names = wire_names(def);

    static bool read(Source& src, T& out) {
        const Expected what("internally tagged enum ", def.name);
        Shape shape = Shape::map;
        if (!(def.object_only && !src.every_form() ? src.begin_map(what) : src.begin_struct(shape, what)))
            return false;
        std::size_t which = count;
        Value content;
        bool ok = shape == Shape::map ? collect_map(src, which, content) : collect_seq(src, which, content);
        if (!(shape == Shape::map ? src.end_map(ok) : src.end_seq(ok))) return false;
        TreeSource tree(content, true);
        tree.set_every_form(src.every_form());
        if (!detail::with_index<count>(which,
                                       [&](auto i) { return read_one<decltype(i)::value>(tree, out); })) {
            src.fail(tree.error());
            return false;
        }
        return true;
    }

    template <class W>
    static void write(W& w, const T& v) {
        std::visit(
            [&](const auto& a) {
                w.begin_object();
                w.key(def.tag);
                w.string(def.alts[detail::variant_base(v).index()].wire);
                Codec<std::remove_cvref_t<decltype(a)>>::write_fields(w, a);
                w.end_object();
            },
            detail::variant_base(v));
    }

  private:
    static bool read_tag(Source& src, std::size_t& which) {
        std::string name;
        if (!src.read_string(name, "variant identifier")) return false;
        which = detail::find_name(names, name);
        if (which == count) {
            src.fail_value(msg::unknown_variant(name, names));
            return false;
        }
        return true;
    }

    static bool collect_map(Source& src, std::size_t& which, Value& content) {
        content = Value::object();
        Object& members = content.get_object();
        for (;;) {
            std::string_view key;
            bool more;
            if (!src.next_key(key, more)) return false;
            if (!more) break;
            if (key == def.tag) {
                if (which != count) {
                    src.fail(msg::duplicate_field(def.tag));
                    return false;
                }
                if (!read_tag(src, which)) return false;
            } else {
                if (members.empty()) members.reserve(4);  // most alternatives have a few fields
                members.push_back(Member{std::string(key), Value()});
                if (!src.read_value(members.back().value)) return false;
            }
        }
        if (which == count) {
            src.fail(msg::missing_field(def.tag));
            return false;
        }
        return true;
    }

    static bool collect_seq(Source& src, std::size_t& which, Value& content) {
        content = Value::array();
        bool more;
        if (!src.next_element(more)) return false;
        if (!more) {
            src.fail(msg::missing_field(def.tag));
            return false;
        }
        if (!read_tag(src, which)) return false;
        for (;;) {
            if (!src.next_element(more)) return false;
            if (!more) return true;
            if (!src.read_value(content.get_array().emplace_back())) return false;
        }
    }

    template <std::size_t I>
    static bool read_one(TreeSource& tree, T& out) {
        using A = std::variant_alternative_t<I, Base>;
        A& a = out.template emplace<I>();
        const Alt& alt = def.alts[I];
        if (alt.variant.empty()) return Codec<A>::read(tree, a);
        return Codec<A>::read_as(tree, a, Expected("struct variant ", def.name, "::", alt.variant));
    }
};

// ---------------------------------------------------------------------------
// Externally tagged variants

template <class T>
concept JsonVariants = requires {
    T::json_variants;
};

template <JsonVariants T>
struct Codec<T> {
    static constexpr auto& def = T::json_variants;
    using Base = detail::VariantOf<T>;
    static constexpr std::size_t count = std::variant_size_v<Base>;
    static_assert(def.names.size() == count, "one name per variant alternative");

    static bool read(Source& src, T& out) {
        return detail::read_named(src, def.names, false, [&](std::size_t i, EnumForm form) {
            return detail::with_index<count>(
                i, [&](auto k) { return read_one<decltype(k)::value>(src, out, form); });
        });
    }

    template <class W>
    static void write(W& w, const T& v) {
        std::visit(
            [&](const auto& a) {
                using A = std::remove_cvref_t<decltype(a)>;
                std::string_view name = def.names[detail::variant_base(v).index()];
                if constexpr (std::is_empty_v<A>) {
                    w.string(name);
                } else {
                    const auto& payload = a.*A::json_payload;
                    w.begin_object();
                    w.key(name);
                    Codec<std::remove_cvref_t<decltype(payload)>>::write(w, payload);
                    w.end_object();
                }
            },
            detail::variant_base(v));
    }

  private:
    template <std::size_t I>
    static bool read_one(Source& src, T& out, EnumForm form) {
        using A = std::variant_alternative_t<I, Base>;
        A& a = out.template emplace<I>();
        if constexpr (std::is_empty_v<A>) {
            return src.enum_unit(form);
        } else {
            auto& payload = a.*A::json_payload;
            return src.enum_payload(form) &&
                   Codec<std::remove_cvref_t<decltype(payload)>>::read(src, payload);
        }
    }
};

// ---------------------------------------------------------------------------
// Entry points

template <class T>
concept Coded = requires(Source& s, T& v) {
    { Codec<T>::read(s, v) } -> std::same_as<bool>;
};

// Reads one whole text: the value, then only white space.
template <Coded T>
Result<T> decode(std::string_view text, ReadOptions options = {}) {
    TextSource src(text, options);
    T out{};
    if (!Codec<T>::read(src, out) || !src.finish()) return fail(src.error().text());
    return out;
}

// Reads from a value tree; messages carry no position.
template <Coded T>
Result<T> from_value(const Value& value) {
    TreeSource src(value);
    T out{};
    if (!Codec<T>::read(src, out)) return fail(src.error().text());
    return out;
}

// The same, moving strings out of the tree.
template <Coded T>
Result<T> from_value(Value&& value) {
    TreeSource src(value, true);
    T out{};
    if (!Codec<T>::read(src, out)) return fail(src.error().text());
    return out;
}

// Writes one value as JSON text. Fails only for a float without JSON form (NaN, an
// infinity), so a record without floats always writes.
template <Coded T>
Result<std::string> encode(const T& value, WriteOptions options = {}) {
    std::string out;
    out.reserve(writer_start_room);
    Writer w(out, options);
    Codec<T>::write(w, value);
    if (!w.ok()) return fail(w.error());
    if (options.final_newline) out += '\n';
    return out;
}

// The value tree of a record, keys in declared order, for callers that add members.
template <Coded T>
Value to_value(const T& value) {
    ValueBuilder b;
    Codec<T>::write(b, value);
    return b.take();
}

}  // namespace qv::base::json
