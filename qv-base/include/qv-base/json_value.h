#pragma once
// A JSON value tree that keeps what the text held: object members in their order, a key
// given twice kept twice, and the class of every number. The class decides what a
// number may fill: 5 is an unsigned integer, -5 a negative one, and 5.0, 5e0, -0 and
// integers beyond 64 bits are floating point, so a record can accept 5 and refuse 5.0.
//
// Values built in code follow the same classes: a non-negative integer of any C++
// type is U64, a negative one I64, a double F64.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::base::json {

enum class Kind : std::uint8_t { null, boolean, u64, i64, f64, string, array, object };

class Value;
struct Member;
using Array = std::vector<Value>;
// An object is its members in order; nothing makes keys unique.
using Object = std::vector<Member>;

class Value {
  public:
    // The constructors are defined in json_value.cpp: building the variant needs the
    // destructor of every alternative, and so a complete Member, which this header cannot
    // give before the class is closed (clang instantiates it right there).
    Value() noexcept;
    Value(std::nullptr_t) noexcept;
    Value(bool b) noexcept;
    template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, char>) Value(T n)
    noexcept : Value(Integer{static_cast<std::uint64_t>(n), below_zero(n)}) {}
    Value(double f) noexcept;
    Value(float f) noexcept;
    Value(std::string s) noexcept;
    Value(std::string_view s);
    Value(const char* s);
    Value(Array a) noexcept;
    Value(Object o) noexcept;

    Value(const Value&);
    Value(Value&&) noexcept;
    Value& operator=(const Value&);
    Value& operator=(Value&&) noexcept;
    ~Value();

    static Value array();
    static Value object();

    Kind kind() const noexcept { return static_cast<Kind>(data_.index()); }
    bool is_null() const noexcept { return kind() == Kind::null; }
    bool is_bool() const noexcept { return kind() == Kind::boolean; }
    bool is_u64() const noexcept { return kind() == Kind::u64; }
    bool is_i64() const noexcept { return kind() == Kind::i64; }
    bool is_f64() const noexcept { return kind() == Kind::f64; }
    // An integer of either class: written without fraction or exponent, within 64 bits.
    bool is_integer() const noexcept { return is_u64() || is_i64(); }
    bool is_number() const noexcept { return is_integer() || is_f64(); }
    bool is_string() const noexcept { return kind() == Kind::string; }
    bool is_array() const noexcept { return kind() == Kind::array; }
    bool is_object() const noexcept { return kind() == Kind::object; }

    // Checked reads: none when the value is of another kind or out of range.
    std::optional<bool> as_bool() const noexcept;
    std::optional<std::uint64_t> as_u64() const noexcept;
    std::optional<std::int64_t> as_i64() const noexcept;
    std::optional<double> as_f64() const noexcept;  // any number, converted
    const std::string* as_string() const noexcept { return std::get_if<std::string>(&data_); }
    std::string* as_string() noexcept { return std::get_if<std::string>(&data_); }
    const Array* as_array() const noexcept;
    Array* as_array() noexcept;
    const Object* as_object() const noexcept;
    Object* as_object() noexcept;

    // Unchecked reads: the value must be of that kind.
    bool get_bool() const { return std::get<bool>(data_); }
    std::uint64_t get_u64() const { return std::get<std::uint64_t>(data_); }
    std::int64_t get_i64() const { return std::get<std::int64_t>(data_); }
    double get_f64() const { return std::get<double>(data_); }
    const std::string& get_string() const { return std::get<std::string>(data_); }
    std::string& get_string() { return std::get<std::string>(data_); }
    const Array& get_array() const;
    Array& get_array();
    const Object& get_object() const;
    Object& get_object();

    // Objects: the first member with this key, or null.
    const Value* find(std::string_view key) const noexcept;
    Value* find(std::string_view key) noexcept;
    // The first member with this key; JSON null when there is none or this is no object.
    const Value& operator[](std::string_view key) const noexcept;
    // The element at index; JSON null when there is none or this is no array.
    const Value& operator[](std::size_t index) const noexcept;

    // Building. A null value turns into an empty object or array first.
    // Appends a member, even when the key is already there.
    Value& push(std::string key, Value value);
    // Replaces the value of the first member with this key, or appends one.
    Value& set(std::string_view key, Value value);
    Value& push_back(Value value);

    // Number of members or elements; 0 for other kinds.
    std::size_t size() const noexcept;

    // Equal kinds and equal contents, members compared in order: 1 and 1.0 differ.
    friend bool operator==(const Value& a, const Value& b);

  private:
    // An integer of any C++ type: its two's complement bits and its sign.
    struct Integer {
        std::uint64_t bits;
        bool negative;
    };
    explicit Value(Integer n) noexcept;
    template <class T>
    static constexpr bool below_zero(T n) noexcept {
        if constexpr (std::is_signed_v<T>)
            return n < 0;
        else
            return false;
    }

    // The order of the alternatives is the order of Kind.
    std::variant<std::monostate, bool, std::uint64_t, std::int64_t, double, std::string, Array, Object> data_;
};

struct Member {
    std::string key;
    Value value;

    friend bool operator==(const Member&, const Member&) = default;
};

}  // namespace qv::base::json
