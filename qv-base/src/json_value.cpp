// The JSON value tree's members: construction from each kind of value, the typed
// accessors (an unsigned integer reads as signed only when it fits), member lookup by
// key, and equality.

#include "qv-base/json_value.h"

#include <limits>

namespace qv::base::json {

// Holds one JSON value as a variant and gives checked access to it. The as_ accessors answer a
// wrong kind with nullopt or a null pointer, while get_array and get_object throw
// std::bad_variant_access. Lookups that miss yield a shared null, so they can be chained, and the
// adding methods turn a null into the container they need.
Value::Value() noexcept = default;
Value::Value(std::nullptr_t) noexcept {}
Value::Value(bool b) noexcept : data_(b) {}
// Only negative numbers are stored as signed here; zero and above go in as unsigned, so equal
// integers built this way share one alternative and compare equal.
Value::Value(Integer n) noexcept {
    if (n.negative)
        data_.emplace<std::int64_t>(static_cast<std::int64_t>(n.bits));
    else
        data_.emplace<std::uint64_t>(n.bits);
}
Value::Value(double f) noexcept : data_(f) {}
Value::Value(float f) noexcept : data_(static_cast<double>(f)) {}
Value::Value(std::string s) noexcept : data_(std::move(s)) {}
Value::Value(std::string_view s) : data_(std::string(s)) {}
// Without this overload a string literal would become a bool, as pointer to bool is a standard
// conversion and beats building a string.
Value::Value(const char* s) : data_(std::string(s)) {}
Value::Value(Array a) noexcept : data_(std::move(a)) {}
Value::Value(Object o) noexcept : data_(std::move(o)) {}
Value::Value(const Value&) = default;
Value::Value(Value&&) noexcept = default;
Value& Value::operator=(const Value&) = default;
Value& Value::operator=(Value&&) noexcept = default;
Value::~Value() = default;

Value Value::array() { return Value(Array{}); }
Value Value::object() { return Value(Object{}); }

std::optional<bool> Value::as_bool() const noexcept {
    if (auto* b = std::get_if<bool>(&data_)) return *b;
    return std::nullopt;
}

// A signed value gives nullopt even when it is positive, as no conversion is tried.
std::optional<std::uint64_t> Value::as_u64() const noexcept {
    if (auto* u = std::get_if<std::uint64_t>(&data_)) return *u;
    return std::nullopt;
}

std::optional<std::int64_t> Value::as_i64() const noexcept {
    if (auto* i = std::get_if<std::int64_t>(&data_)) return *i;
    if (auto* u = std::get_if<std::uint64_t>(&data_)) {
        // 9223372036854775807 passes, while 9223372036854775808 gives nullopt instead of wrapping
        // to a negative number.
        if (*u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return static_cast<std::int64_t>(*u);
        }
    }
    return std::nullopt;
}

std::optional<double> Value::as_f64() const noexcept {
    switch (kind()) {
        case Kind::u64:
            // Integers beyond 2^53 may be rounded: 9007199254740993 reads as 9007199254740992.
            return static_cast<double>(get_u64());
        case Kind::i64:
            return static_cast<double>(get_i64());
        case Kind::f64:
            return get_f64();
        default:
            return std::nullopt;
    }
}

const Array* Value::as_array() const noexcept {
    return std::get_if<Array>(&data_);
}
Array* Value::as_array() noexcept {
    return std::get_if<Array>(&data_);
}
const Object* Value::as_object() const noexcept {
    return std::get_if<Object>(&data_);
}
Object* Value::as_object() noexcept {
    return std::get_if<Object>(&data_);
}
const Array& Value::get_array() const {
    return std::get<Array>(data_);
}
Array& Value::get_array() {
    return std::get<Array>(data_);
}
const Object& Value::get_object() const {
    return std::get<Object>(data_);
}
Object& Value::get_object() {
    return std::get<Object>(data_);
}

const Value* Value::find(std::string_view key) const noexcept {
    if (auto* o = as_object()) {
        for (const auto& m : *o) {
            // The first match wins when a key occurs twice, which push allows.
            if (m.key == key) return &m.value;
        }
    }
    return nullptr;
}

Value* Value::find(std::string_view key) noexcept {
    // The cast to const picks the other overload; without it this would call itself forever.
    return const_cast<Value*>(static_cast<const Value*>(this)->find(key));
}

namespace {
const Value null_value;
}

const Value& Value::operator[](std::string_view key) const noexcept {
    const Value* v = find(key);
    return v ? *v : null_value;
}

const Value& Value::operator[](std::size_t index) const noexcept {
    const Array* a = as_array();
    return a && index < a->size() ? (*a)[index] : null_value;
}

Value& Value::push(std::string key, Value value) {
    // Only null is converted; on any other kind that is not an object, get_object throws.
    if (is_null()) data_.emplace<Object>();
    auto& o = get_object();
    o.push_back(Member{std::move(key), std::move(value)});
    return o.back().value;
}

Value& Value::set(std::string_view key, Value value) {
    // Replaces the value in place, so the member keeps its position; on a null value find misses
    // and push creates the object.
    if (Value* v = find(key)) {
        *v = std::move(value);
        return *v;
    }
    return push(std::string(key), std::move(value));
}

Value& Value::push_back(Value value) {
    if (is_null()) data_.emplace<Array>();
    auto& a = get_array();
    a.push_back(std::move(value));
    return a.back();
}

std::size_t Value::size() const noexcept {
    if (auto* a = as_array()) return a->size();
    if (auto* o = as_object()) return o->size();
    // Strings also land here, so this is not a text length.
    return 0;
}

bool operator==(const Value& a, const Value& b) {
    // Variants holding different alternatives are unequal, so unsigned 5 differs from the double
    // 5.0.
    return a.data_ == b.data_;
}

}  // namespace qv::base::json
