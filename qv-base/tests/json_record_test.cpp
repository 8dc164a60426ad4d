// The record layer on small example records: a plain record, number widths, enums, a
// tagged union with its array form, a union nested in records read from text, an
// externally tagged variant, and a record that keeps the members it does not know.

#include "qv-base/json_record.h"
#include "qv-base/json.h"

#include <gtest/gtest.h>

using namespace qv::base;
using json::Value;

namespace demo {

namespace json = qv::base::json;

enum class Axis { horizontal, vertical };
// The parameter has no name because its type alone picks the overload. Names go with enumerators
// by position: "vertical" is second and reads as Axis::vertical, so the two lists have to keep the
// same order.
constexpr auto json_enum(Axis) {
    return json::enum_names("horizontal", "vertical");
}

enum class Mood { calm, busy, idle };
constexpr auto json_enum(Mood) {
    return json::enum_names("calm", "busy", "idle");
}

enum class Tone { low, high };
// string_enum takes a plain string alone: {"high":null}, a form that enum_names accepts, is
// refused with "expected a string".
constexpr auto json_enum(Tone) {
    return json::string_enum("low", "high");
}

// Shows three field rules side by side. x has to be there; label may be absent or null, and both
// give nullopt; visible keeps its initial value when absent but refuses null, as a bool has no
// empty state.
struct Point {
    std::uint64_t x = 0;
    std::optional<std::string> label;
    bool visible = false;
    // The order of this list has meaning: it is the order in which encode writes, and it gives the
    // positions of the array form, where [4,"b"] fills x and label and leaves visible at false.
    static constexpr auto json_record =
        json::record("Point", json::required("x", &Point::x), json::optional("label", &Point::label),
                     json::defaulted("visible", &Point::visible));
    friend bool operator==(const Point&, const Point&) = default;
};

struct Widths {
    std::uint8_t u8 = 0;
    std::uint32_t u32 = 0;
    std::int32_t i32 = 0;
    std::int64_t i64 = 0;
    double f64 = 0;
    float f32 = 0;
    static constexpr auto json_record =
        json::record("Widths", json::defaulted("u8", &Widths::u8), json::defaulted("u32", &Widths::u32),
                     json::defaulted("i32", &Widths::i32), json::defaulted("i64", &Widths::i64),
                     json::defaulted("f64", &Widths::f64), json::defaulted("f32", &Widths::f32));
    friend bool operator==(const Widths&, const Widths&) = default;
};

struct Moods {
    Axis axis = Axis::horizontal;
    Mood mood = Mood::calm;
    Tone tone = Tone::low;
    std::vector<Axis> more;
    static constexpr auto json_record =
        json::record("Moods", json::defaulted("axis", &Moods::axis), json::defaulted("mood", &Moods::mood),
                     json::defaulted("tone", &Moods::tone), json::defaulted("more", &Moods::more));
    friend bool operator==(const Moods&, const Moods&) = default;
};

// A tagged union: a unit alternative, a struct variant, and a record of its own.
struct Ping {
    // With no fields to fill, an object's other members are passed over and ["ping"] is the
    // complete array form; a further element is a length fault.
    static constexpr auto json_record = json::record("Ping");
    friend bool operator==(const Ping&, const Ping&) = default;
};

struct Send {
    std::uint64_t tab = 0;
    std::string text;
    bool enter = false;
    std::optional<std::string> session;
    // session is defaulted and of optional type, so absent and null both read as nullopt. Nullopt
    // is written as null here, unlike Gate::sensitive, which is left out.
    static constexpr auto json_record =
        json::record("Send", json::required("tab", &Send::tab), json::required("text", &Send::text),
                     json::defaulted("enter", &Send::enter), json::defaulted("session", &Send::session));
    friend bool operator==(const Send&, const Send&) = default;
};

struct Gate {
    std::string session;
    std::string tool;
    std::optional<std::string> sensitive;
    bool read_only = false;
    // omit_if_absent changes the writing: a nullopt sensitive leaves no member, whereas null is
    // still accepted on reading. An empty string counts as present and is written.
    static constexpr auto json_record =
        json::record("Gate", json::required("session", &Gate::session), json::required("tool", &Gate::tool),
                     json::defaulted("sensitive", &Gate::sensitive).omit_if_absent(),
                     json::defaulted("read_only", &Gate::read_only));
    friend bool operator==(const Gate&, const Gate&) = default;
};

// Names are matched to the variant's types by position, so "send" goes to Send as the second of
// both lists. The alt entries carry another name for messages ("struct variant Command::Send"),
// while the newtype entry is reported by its record's own name ("struct Gate").
struct Command : std::variant<Ping, Send, Gate> {
    using variant::variant;
    static constexpr auto json_union = json::tagged_union("cmd", "Command", json::alt("ping", "Ping"),
                                                          json::alt("send", "Send"), json::newtype("gate"));
};

// A union nested in records, the way a saved layout holds its pane tree.
struct Node;
struct Pane {
    std::string profile;
    static constexpr auto json_record = json::record("Pane", json::required("profile", &Pane::profile));
    friend bool operator==(const Pane&, const Pane&) = default;
};
struct Split {
    Axis axis = Axis::horizontal;
    // Node is still incomplete here. std::vector permits that for a member as long as the type is
    // complete before the vector's own members are used.
    std::vector<Node> children;
    static constexpr auto json_record = json::record("Split", json::required("axis", &Split::axis),
                                                     json::required("children", &Split::children));
    // Defined after Node, because comparing children compares Nodes and needs the whole type.
    friend bool operator==(const Split&, const Split&);
};
// A struct derived from the variant and not an alias, since a type that contains itself through
// Split has to be forward declared, which an alias cannot be. The inherited constructors let a
// Pane or a Split convert to a Node.
struct Node : std::variant<Pane, Split> {
    using variant::variant;
    static constexpr auto json_union =
        json::tagged_union("kind", "Node", json::alt("pane", "Pane"), json::alt("split", "Split"));
};
// The vector comparison goes through each child's variant and comes back here for a nested Split,
// so whole trees are compared.
bool operator==(const Split& a, const Split& b) {
    return a.axis == b.axis && a.children == b.children;
}
struct Tab {
    Node root;
    static constexpr auto json_record = json::record("Tab", json::required("root", &Tab::root));
};
struct Layout {
    std::uint32_t version = 0;
    std::uint64_t active = 0;
    std::vector<Tab> tabs;
    static constexpr auto json_record =
        json::record("Layout", json::required("version", &Layout::version),
                     json::required("active", &Layout::active), json::required("tabs", &Layout::tabs));
};

// Records and a union whose text is always an object.
struct Reply {
    bool ok = false;
    std::optional<std::string> error;
    // objects_only turns off the array form that Point accepts, so [true,null] is a type fault
    // even though its elements would fit the fields.
    static constexpr auto json_record =
        json::record("Reply", json::required("ok", &Reply::ok), json::optional("error", &Reply::error))
            .objects_only();
};
struct Shape : std::variant<Pane, Split> {
    using variant::variant;
    static constexpr auto json_union =
        json::tagged_union("kind", "Shape", json::alt("pane", "Pane"), json::alt("split", "Split"))
            .objects_only();
};
struct Shapes {
    std::vector<Shape> shapes;
    static constexpr auto json_record = json::record("Shapes", json::required("shapes", &Shapes::shapes));
};

// Externally tagged: a name alone, or a name carrying a payload.
struct Auto {};
struct Cpu {};
// json_payload names the member that takes the payload, so the value beside the variant's name
// goes straight into id: the text is {"device":"gpu-1"}, without an object that has an "id" key.
struct Device {
    std::string id;
    static constexpr auto json_payload = &Device::id;
};
struct Preference : std::variant<Auto, Cpu, Device> {
    using variant::variant;
    static constexpr auto json_variants = json::variant_names("auto", "cpu", "device");
};
struct Load {
    std::string model;
    Preference device;
    static constexpr auto json_record =
        json::record("Load", json::required("model", &Load::model), json::required("device", &Load::device));
};

// Keeps what it does not know, repeats included, and writes it back after its fields.
struct Status {
    std::uint32_t pid = 0;
    json::Value data;
    json::Object other;
    // A null data is left out on writing, so omit_if_absent covers an empty json::Value as well as
    // an empty optional. other takes the members whose keys are neither pid nor data.
    static constexpr auto json_record = json::record("Status", json::required("pid", &Status::pid),
                                                     json::defaulted("data", &Status::data).omit_if_absent(),
                                                     json::other_members(&Status::other));
};

// A record that holds records of its own kind, nested as deep as a text may go.
struct Chain {
    // Each level adds two containers to the text, the object and its list, which is what the depth
    // arithmetic in the nesting test counts on.
    std::vector<Chain> next;
    static constexpr auto json_record = json::record("Chain", json::required("next", &Chain::next));
    friend bool operator==(const Chain&, const Chain&) = default;
};

}  // namespace demo

namespace {

// Decodes straight from text, the path whose messages can carry a position. "(read)" marks
// success, so accepted and refused inputs fit one table.
template <class T>
std::string error_of(std::string_view text) {
    auto r = json::decode<T>(text);
    return r ? std::string("(read)") : r.error().message;
}

// Parses first and reads the record from the tree, where positions are gone. The "(no JSON)"
// prefix keeps a syntax fault in a test's input from passing as a fault of the record.
template <class T>
std::string tree_error_of(std::string_view text) {
    auto v = json::parse(text);
    if (!v) return "(no JSON) " + v.error().message;
    auto r = json::from_value<T>(*v);
    return r ? std::string("(read)") : r.error().message;
}

struct Case {
    std::string text;
    std::string error;  // "(read)" when it reads
};

}  // namespace

// The columns tell how far the reader got. A missing field is known at the closing brace:
// {"label":"a"} is 13 bytes, hence column 13. A duplicate is found before its colon and value are
// read, at column 10 for {"x":1,"x":2}. A wrong scalar is reported after it has been read, a wrong
// array or object before it is entered, as column 5 for {"x":[1]} shows. The first fault wins, so
// a label of 5 hides the repeated x behind it.
TEST(JsonRecord, ReadsFieldsByTheirRules) {
    using demo::Point;
    EXPECT_EQ(json::decode<Point>(R"({"x":1})").value(), (Point{1, std::nullopt, false}));
    EXPECT_EQ(json::decode<Point>(R"({"visible":true,"label":"a","x":2})").value(), (Point{2, "a", true}));
    EXPECT_EQ(json::decode<Point>(R"({"x":3,"label":null})").value(), (Point{3, std::nullopt, false}));
    EXPECT_EQ(json::decode<Point>(R"([4,"b"])").value(), (Point{4, "b", false}));
    // An unknown member is skipped whole, nested values included, and repeating an unknown key is
    // no duplicate fault.
    EXPECT_EQ(json::decode<Point>(R"({"x":5,"z":{"a":[1,{"b":null}]},"z":0})").value(),
              (Point{5, std::nullopt, false}));

    // Read from text, every message says where the reader stopped.
    const Case cases[] = {
        {R"({"label":"a"})", "missing field `x` at line 1 column 13"},
        {R"({"x":1,"x":2})", "duplicate field `x` at line 1 column 10"},
        {R"({"x":1, "x" :2})", "duplicate field `x` at line 1 column 12"},
        {R"({"x":1,"x":"not even read"})", "duplicate field `x` at line 1 column 10"},
        {R"({"x":"1"})", "invalid type: string \"1\", expected u64 at line 1 column 8"},
        {R"({"x":[1]})", "invalid type: sequence, expected u64 at line 1 column 5"},
        {R"({"x":{}})", "invalid type: map, expected u64 at line 1 column 5"},
        {R"({"x":-1})", "invalid value: integer `-1`, expected u64 at line 1 column 7"},
        {R"({"x":1e3})", "invalid type: floating point `1000.0`, expected u64 at line 1 column 8"},
        {R"({"x":18446744073709551616})",
         "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 25"},
        {R"({"x":1,"visible":null})", "invalid type: null, expected a boolean at line 1 column 21"},
        {R"({"x":1,"label":true})", "invalid type: boolean `true`, expected a string at line 1 column 19"},
        {R"({"x":1,"label":"a\"b\\"})", "(read)"},
        {R"({"x":1,"label":5,"x":2})", "invalid type: integer `5`, expected a string at line 1 column 16"},
        {R"({"x":1} x)", "trailing characters at line 1 column 9"},
        {R"([1])", "invalid length 1, expected struct Point with 3 elements at line 1 column 3"},
        {R"([1,null,true,4])", "trailing characters at line 1 column 14"},
        {R"([])", "invalid length 0, expected struct Point with 3 elements at line 1 column 2"},
        {R"("x")", "invalid type: string \"x\", expected struct Point at line 1 column 3"},
        {R"(null)", "invalid type: null, expected struct Point at line 1 column 4"},
        {"{\"x\":1,\n\"x\":2}", "duplicate field `x` at line 2 column 3"},
        {R"({"x":1,)", "EOF while parsing a value at line 1 column 7"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of<Point>(c.text), c.error) << c.text;

    // Read from a tree, the same faults carry no position, and a surplus element is a
    // length fault.
    const Case tree_cases[] = {
        {R"({"label":"a"})", "missing field `x`"},
        {R"({"x":1,"x":2})", "duplicate field `x`"},
        {R"({"x":-1})", "invalid value: integer `-1`, expected u64"},
        {R"([1])", "invalid length 1, expected struct Point with 3 elements"},
        {R"([1,null,true,4])", "invalid length 4, expected 3 elements in sequence"},
        {R"("x")", "invalid type: string \"x\", expected struct Point"},
    };
    for (const auto& c : tree_cases)
        EXPECT_EQ(tree_error_of<Point>(c.text), c.error) << c.text;
}

TEST(JsonRecord, IntegersFillOnlyTheirWidth) {
    using demo::Widths;
    // Each integer field gets a limit of its width, and f64 and f32 take integers written without
    // a decimal point.
    auto w = json::decode<Widths>(
        R"({"u8":255,"u32":4294967295,"i32":-2147483648,"i64":-9223372036854775808,"f64":1,"f32":-2})");
    ASSERT_TRUE(w) << w.error().message;
    EXPECT_EQ(w->u32, 4294967295u);
    EXPECT_EQ(w->i32, INT32_MIN);
    EXPECT_EQ(w->i64, INT64_MIN);
    EXPECT_EQ(w->f64, 1.0);
    EXPECT_EQ(w->f32, -2.0f);
    // The integers that do not fit miss their range by one, which would expose a silent wrap or a
    // bound that is off by one. -0 is refused for i32 because the parser classes it as a float.
    const Case cases[] = {
        {R"({"u8":256})", "invalid value: integer `256`, expected u8"},
        {R"({"u32":4294967296})", "invalid value: integer `4294967296`, expected u32"},
        {R"({"u32":-1})", "invalid value: integer `-1`, expected u32"},
        {R"({"i32":2147483648})", "invalid value: integer `2147483648`, expected i32"},
        {R"({"i32":-2147483649})", "invalid value: integer `-2147483649`, expected i32"},
        {R"({"i32":1.5})", "invalid type: floating point `1.5`, expected i32"},
        {R"({"i32":-0})", "invalid type: floating point `-0.0`, expected i32"},
        {R"({"i64":9223372036854775808})", "invalid value: integer `9223372036854775808`, expected i64"},
        {R"({"f64":"1"})", "invalid type: string \"1\", expected f64"},
        {R"({"f32":true})", "invalid type: boolean `true`, expected f32"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tree_error_of<Widths>(c.text), c.error) << c.text;
    // From text the same fault adds the position of the last digit: {"u32": is 7 bytes and the
    // number 10, so column 17.
    EXPECT_EQ(error_of<Widths>(R"({"u32":4294967296})"),
              "invalid value: integer `4294967296`, expected u32 at line 1 column 17");
}

TEST(JsonRecord, EnumerationsReadAsNameOrOneKeyObject) {
    using demo::Axis;
    using demo::Moods;
    EXPECT_EQ(json::decode<Moods>(R"({"axis":"vertical"})")->axis, Axis::vertical);
    EXPECT_EQ(json::decode<Moods>(R"({"axis":{"vertical":null}})")->axis, Axis::vertical);
    // An empty object in place of null is accepted from a tree; the text reader refuses the same
    // input below with "expected unit".
    EXPECT_EQ(json::from_value<Moods>(*json::parse(R"({"axis":{"vertical":{}}})"))->axis, Axis::vertical);
    EXPECT_EQ(json::decode<Moods>(R"({"more":["vertical",{"horizontal":null}]})")->more,
              (std::vector<Axis>{Axis::vertical, Axis::horizontal}));

    // The text reader stops at the first byte that does not fit, so some faults are a bare
    // "expected value": after {"vertical":null it needs the closing brace, and the comma that
    // follows column 24 is not one. An unknown name is reported once its closing quote is read,
    // column 19 for "diagonal". Two choices are joined by "or", three are listed after "one of".
    const Case text_cases[] = {
        {R"({"axis":"Vertical"})",
         "unknown variant `Vertical`, expected `horizontal` or `vertical` at line 1 column 18"},
        {R"({"mood":"sad"})",
         "unknown variant `sad`, expected one of `calm`, `busy`, `idle` at line 1 column 13"},
        {R"({"axis":{"diagonal":null}})",
         "unknown variant `diagonal`, expected `horizontal` or `vertical` at line 1 column 19"},
        {R"({"axis":{"vertical":{}}})", "invalid type: map, expected unit at line 1 column 20"},
        {R"({"axis":{"vertical":null,"horizontal":null}})", "expected value at line 1 column 24"},
        {R"({"axis":{}})", "expected value at line 1 column 10"},
        {R"({"axis":5})", "expected value at line 1 column 9"},
        {R"({"axis":null})", "expected value at line 1 column 9"},
        {R"({"tone":"high"})", "(read)"},
        {R"({"tone":{"high":null}})", "invalid type: map, expected a string at line 1 column 8"},
        {R"({"tone":"HIGH"})", "unknown variant `HIGH`, expected `low` or `high` at line 1 column 14"},
        // A name with control characters still makes a message of one line.
        {R"({"mood":"a\nb\r\t\u0000\u0001\u001f\u007f\\"})",
         "unknown variant `a\\nb\\r\\t\\0\\u{1}\\u{1f}\\u{7f}\\`, expected one of `calm`, `busy`, `idle` at "
         "line 1 column 44"},
        // So do the next-line character and the line and paragraph separators.
        {R"({"mood":"a\u0085b\u2028c\u2029"})",
         "unknown variant `a\\u{85}b\\u{2028}c\\u{2029}`, expected one of `calm`, `busy`, `idle` at line 1 "
         "column 31"},
    };
    for (const auto& c : text_cases)
        EXPECT_EQ(error_of<Moods>(c.text), c.error) << c.text;

    // In a tree the whole value is known before the enumeration looks at it, so a second key and
    // an empty object get the same message about a single key.
    const Case tree_cases[] = {
        {R"({"axis":{"vertical":null,"horizontal":null}})",
         "invalid value: map, expected map with a single key"},
        {R"({"axis":{}})", "invalid value: map, expected map with a single key"},
        {R"({"axis":5})", "invalid type: integer `5`, expected string or map"},
        {R"({"axis":null})", "invalid type: null, expected string or map"},
        {R"({"axis":{"vertical":1}})", "invalid type: integer `1`, expected unit"},
        {R"({"axis":{"Vertical":null}})", "unknown variant `Vertical`, expected `horizontal` or `vertical`"},
    };
    for (const auto& c : tree_cases)
        EXPECT_EQ(tree_error_of<Moods>(c.text), c.error) << c.text;

    // These lookups work without any JSON text. Case matters in a name, and an unknown one gives
    // nullopt.
    EXPECT_EQ(json::enum_name(demo::Mood::idle), "idle");
    EXPECT_EQ(json::enum_from_name<demo::Mood>("busy"), demo::Mood::busy);
    EXPECT_EQ(json::enum_from_name<demo::Mood>("Busy"), std::nullopt);
}

// Records nested past the levels the reader keeps in one word: each level knows whether
// its first entry was read, at every depth, so a missing comma deep down is refused and
// a well-formed chain reads whole.
TEST(JsonRecord, RecordsNestedDeepKeepEachLevelsPlace) {
    using demo::Chain;
    constexpr int levels = 62;  // two containers a level: 124, under the limit of 127
    // Opens all levels, closes the innermost list empty, then gives each outer list a second,
    // empty entry on the way out. Three levels would give
    // {"next":[{"next":[{"next":[]},{"next":[]}]},{"next":[]}]}. The chosen level loses the comma
    // between its two entries; -1 matches no level, and the innermost has no second entry to
    // separate.
    auto text = [](int missing_comma_at) {
        std::string t;
        for (int i = 0; i < levels; ++i)
            t += R"({"next":[)";
        for (int i = levels - 1; i >= 0; --i) {
            t += i == levels - 1 ? "]}" : (i == missing_comma_at ? R"({"next":[]}]})" : R"(,{"next":[]}]})");
        }
        return t;
    };
    Chain expected;
    // Walks down the first entries. The pointer stays valid because a list is not resized again
    // once the walk has entered it. 61 passes give two entries to all levels but the innermost, as
    // in the text.
    Chain* at = &expected;
    for (int i = 1; i < levels; ++i) {
        at->next.resize(2);
        at = &at->next[0];
    }
    auto whole = json::decode<Chain>(text(-1));
    ASSERT_TRUE(whole) << whole.error().message;
    EXPECT_EQ(*whole, expected);
    // Counting from 0, level i opens containers 2i+1 and 2i+2, so level 31 ends with container 64
    // and level 32 begins with 65. The chosen levels lie on both sides of the point where a 64-bit
    // word with one bit a container would be full.
    for (int level : {1, 31, 32, 33, 40, 60}) {
        auto broken = json::decode<Chain>(text(level));
        ASSERT_FALSE(broken) << level;
        EXPECT_TRUE(broken.error().message.starts_with("expected `,` or `]`")) << broken.error().message;
    }
}

TEST(JsonRecord, TaggedUnionFindsItsTagAnywhere) {
    using demo::Command;
    // Ping has no fields, so both x members are unknown and skipped, one before the tag is known
    // and one after.
    auto ping = json::decode<Command>(R"({"x":1,"cmd":"ping","x":[1,{"y":2}]})");
    ASSERT_TRUE(ping) << ping.error().message;
    EXPECT_TRUE(std::holds_alternative<demo::Ping>(*ping));
    // text arrives ahead of the tag, so it has to be collected until "cmd" says which alternative
    // reads it.
    auto send = json::decode<Command>(R"({"text":"ls","cmd":"send","tab":2})");
    ASSERT_TRUE(send);
    EXPECT_EQ(std::get<demo::Send>(*send), (demo::Send{2, "ls", false, std::nullopt}));
    // In the array form the tag is the first element and the rest are the fields in declared
    // order. session is missing at the end and takes its default.
    auto arr = json::decode<Command>(R"(["send",2,"ls",true])");
    ASSERT_TRUE(arr);
    EXPECT_EQ(std::get<demo::Send>(*arr), (demo::Send{2, "ls", true, std::nullopt}));
    auto gate = json::decode<Command>(R"({"cmd":"gate","session":"s","tool":"t","sensitive":null})");
    ASSERT_TRUE(gate);
    EXPECT_EQ(std::get<demo::Gate>(*gate), (demo::Gate{"s", "t", std::nullopt, false}));

    // The enclosing object is one container, so 126 arrays reach the limit of 127 and 127 arrays
    // pass it. The prefix is 18 bytes, which puts the refused bracket at 18 + 127 = 145. Members
    // that Ping does not know still count towards the depth.
    std::string deep = R"({"cmd":"ping","x":)" + std::string(126, '[') + std::string(126, ']') + "}";
    std::string deeper = R"({"cmd":"ping","x":)" + std::string(127, '[') + std::string(127, ']') + "}";

    // The tag is not counted in an array's length: ["send",2] has length 1 where 4 are expected. A
    // member the alternative would skip still has to be valid JSON, as 1e400 beside "ping" shows,
    // and a second tag is refused even when it has the same value.
    const Case cases[] = {
        // Faults of the scan and of the tag carry a position.
        {R"({"cmd":"Ping"})",
         "unknown variant `Ping`, expected one of `ping`, `send`, `gate` at line 1 column 13"},
        {R"({"cmd":5})", "invalid type: integer `5`, expected variant identifier at line 1 column 8"},
        {R"({"cmd":null})", "invalid type: null, expected variant identifier at line 1 column 11"},
        {R"({"cmd":"ping","cmd":"ping"})", "duplicate field `cmd` at line 1 column 19"},
        {R"({"cmd":"ping", "cmd" :"ping"})", "duplicate field `cmd` at line 1 column 21"},
        {R"({})", "missing field `cmd` at line 1 column 2"},
        {R"({"text":"a"})", "missing field `cmd` at line 1 column 12"},
        {R"([])", "missing field `cmd` at line 1 column 2"},
        {R"(["nope"])", "unknown variant `nope`, expected one of `ping`, `send`, `gate` at line 1 column 7"},
        {R"(["\n"])", "unknown variant `\\n`, expected one of `ping`, `send`, `gate` at line 1 column 5"},
        {R"({"cmd":"\r\n"})", "unknown variant `\\r\\n`, expected one of `ping`, `send`, `gate` at line 1 column 13"},
        {R"(5)", "invalid type: integer `5`, expected internally tagged enum Command at line 1 column 1"},
        {R"("ping")",
         "invalid type: string \"ping\", expected internally tagged enum Command at line 1 column 6"},
        {R"(null)", "invalid type: null, expected internally tagged enum Command at line 1 column 4"},
        {R"({"cmd":"send","tab":1,"text":"a"} x)", "trailing characters at line 1 column 35"},
        {R"({"cmd":"send","tab":1,"text":"a",})", "trailing comma at line 1 column 34"},
        {R"({"cmd":"ping","x":1e400})", "number out of range at line 1 column 23"},
        {deep, "(read)"},
        {deeper, "recursion limit exceeded at line 1 column 145"},
        // Faults inside the alternative, read from what was collected, carry none.
        {R"({"cmd":"send","tab":1})", "missing field `text`"},
        {R"({"tab":1,"cmd":"send","text":"a","text":"b"})", "duplicate field `text`"},
        {R"({"cmd":"send","tab":-1,"text":"a"})", "invalid value: integer `-1`, expected u64"},
        {R"({"cmd":"send","tab":1.0,"text":"a"})", "invalid type: floating point `1.0`, expected u64"},
        {R"({"cmd":"send","tab":1,"text":"a","enter":null})", "invalid type: null, expected a boolean"},
        {R"({"cmd":"send","tab":1,"text":7})", "invalid type: integer `7`, expected a string"},
        {R"({"cmd":"send","tab":1,"text":"a","session":null})", "(read)"},
        {R"(["send",2])", "invalid length 1, expected struct variant Command::Send with 4 elements"},
        {R"(["send",2,"ls",true,null,5])", "invalid length 5, expected 4 elements in sequence"},
        {R"(["ping"])", "(read)"},
        {R"(["ping",1])", "invalid length 1, expected 0 elements in sequence"},
        {R"(["gate","s"])", "invalid length 1, expected struct Gate with 4 elements"},
        {R"(["gate","s","t",null,false,1,2])", "invalid length 6, expected 4 elements in sequence"},
        {R"({"cmd":"gate","session":"s","session":"s","tool":"t"})", "duplicate field `session`"},
        {R"({"cmd":"gate"})", "missing field `session`"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of<Command>(c.text), c.error) << c.text;
}

TEST(JsonRecord, UnionInsideRecordsReportsWhereItsRecordStopped) {
    using demo::Layout;
    // The tag stands behind the fields in the root and in the first child and ahead of them in the
    // second. "note" is unknown to Layout and skipped.
    auto layout = json::decode<Layout>(
        R"({"version":1,"active":0,"tabs":[{"root":{"axis":"vertical","children":[{"profile":"a","kind":"pane"},)"
        R"({"kind":"split","axis":"horizontal","children":[]}],"kind":"split"}}],"note":{"x":1}})");
    ASSERT_TRUE(layout) << layout.error().message;
    const auto& root = std::get<demo::Split>(layout->tabs.at(0).root);
    EXPECT_EQ(root.axis, demo::Axis::vertical);
    ASSERT_EQ(root.children.size(), 2u);
    EXPECT_EQ(std::get<demo::Pane>(root.children[0]).profile, "a");

    // In the first row the node ends at column 55, and column 56 is the brace of the tab around
    // it. The node's members are collected and then read without positions, so the enclosing
    // record supplies its own. A missing tag is noticed by the scan itself and therefore stays at
    // column 55.
    const Case cases[] = {
        // The node's own fault is placed after the tab that holds it.
        {R"({"version":1,"active":0,"tabs":[{"root":{"kind":"pane"}}]})",
         "missing field `profile` at line 1 column 56"},
        {R"({"version":1,"active":0,"tabs":[{"root":{"kind":"pane","profile":null}}]})",
         "invalid type: null, expected a string at line 1 column 71"},
        {R"({"version":1,"active":0,"tabs":[{"root":{"kind":"split","axis":"up","children":[]}}]})",
         "unknown variant `up`, expected `horizontal` or `vertical` at line 1 column 83"},
        {R"({"version":1,"active":0,"tabs":[{"root":{"kind":"split","axis":"up","children":[]}} , {}]})",
         "unknown variant `up`, expected `horizontal` or `vertical` at line 1 column 83"},
        {R"({"version":1,"active":0,"tabs":[{"root":{"kind":"split","axis":"vertical","children":[{"kind":"pane","profile":7}]}}]})",
         "invalid type: integer `7`, expected a string at line 1 column 116"},
        // The tag is read while scanning, so its faults are placed where they are.
        {R"({"version":1,"active":0,"tabs":[{"root":{"kind":"Pane","profile":"a"}}]})",
         "unknown variant `Pane`, expected `pane` or `split` at line 1 column 54"},
        {R"({"version":1,"active":0,"tabs":[{"root":{"profile":"a"}}]})",
         "missing field `kind` at line 1 column 55"},
        {R"({"version":4294967296,"active":0,"tabs":[]})",
         "invalid value: integer `4294967296`, expected u32 at line 1 column 21"},
        {R"({"version":1,"active":0})", "missing field `tabs` at line 1 column 24"},
        {R"({"version":1,"active":0,"tabs":[]} {})", "trailing characters at line 1 column 36"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of<Layout>(c.text), c.error) << c.text;
}

TEST(JsonRecord, ObjectsOnlyRefusesTheArrayForm) {
    EXPECT_EQ(error_of<demo::Reply>(R"({"error":null,"ok":true})"), "(read)");
    // The refusal comes before the bracket is consumed, hence column 0; the leading space in the
    // next input makes it 1.
    EXPECT_EQ(error_of<demo::Reply>(R"([true,null])"),
              "invalid type: sequence, expected struct Reply at line 1 column 0");
    EXPECT_EQ(error_of<demo::Reply>(R"( [])"),
              "invalid type: sequence, expected struct Reply at line 1 column 1");
    EXPECT_EQ(tree_error_of<demo::Reply>(R"([true,null])"), "invalid type: sequence, expected struct Reply");

    EXPECT_EQ(error_of<demo::Shapes>(R"({"shapes":[{"profile":"a","kind":"pane"}]})"), "(read)");
    // Column 11 is the bracket of the shapes list, the last byte read before the refused array.
    // The number 5 is read first, which gives 12.
    const Case cases[] = {
        {R"({"shapes":[["pane","a"]]})",
         "invalid type: sequence, expected internally tagged enum Shape at line 1 column 11"},
        {R"({"shapes":[5]})",
         "invalid type: integer `5`, expected internally tagged enum Shape at line 1 column 12"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of<demo::Shapes>(c.text), c.error) << c.text;
}

TEST(JsonRecord, ExternallyTaggedVariants) {
    using demo::Load;
    auto a = json::decode<Load>(R"({"model":"m","device":"auto"})");
    ASSERT_TRUE(a);
    EXPECT_TRUE(std::holds_alternative<demo::Auto>(a->device));
    // The outer "device" is Load's field and the inner one the variant's name; the string beside
    // the inner one is the payload.
    auto d = json::decode<Load>(R"({"model":"m","device":{"device":"gpu-1"}})");
    ASSERT_TRUE(d);
    EXPECT_EQ(std::get<demo::Device>(d->device).id, "gpu-1");
    EXPECT_EQ(json::encode(*d).value(), R"({"model":"m","device":{"device":"gpu-1"}})");
    EXPECT_EQ(json::encode(demo::Load{"m", demo::Cpu{}}).value(), R"({"model":"m","device":"cpu"})");

    // The bare name "device" is refused because that variant needs its payload. The reverse is
    // allowed: cpu carries nothing, and null beside its name reads.
    const Case cases[] = {
        {R"({"model":"m","device":"device"})",
         "invalid type: unit variant, expected newtype variant at line 1 column 31"},
        {R"({"model":"m","device":{"device":5}})",
         "invalid type: integer `5`, expected a string at line 1 column 33"},
        {R"({"model":"m","device":{"gpu":null}})",
         "unknown variant `gpu`, expected one of `auto`, `cpu`, `device` at line 1 column 28"},
        {R"({"model":"m","device":{"cpu":null}})", "(read)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(error_of<Load>(c.text), c.error) << c.text;
    EXPECT_EQ(tree_error_of<Load>(R"({"model":"m","device":{"cpu":{}}})"), "(read)");
}

TEST(JsonRecord, OtherMembersKeepOrderAndRepeats) {
    auto s = json::decode<demo::Status>(R"({"b":2,"pid":1,"b":3,"list":[1,{"x":null}]})");
    ASSERT_TRUE(s) << s.error().message;
    EXPECT_EQ(s->pid, 1u);
    ASSERT_EQ(s->other.size(), 3u);
    EXPECT_EQ(s->other[1].key, "b");
    EXPECT_EQ(s->other[1].value, Value(3));
    // Reading and writing back moves pid to the front, since the declared field goes first, but
    // leaves the other members in their order with both values of b.
    EXPECT_EQ(json::encode(*s).value(), R"({"pid":1,"b":2,"b":3,"list":[1,{"x":null}]})");
    EXPECT_EQ(error_of<demo::Status>(R"({"pid":1,"pid":1})"), "duplicate field `pid` at line 1 column 14");
}

TEST(JsonRecord, WritesFieldsInDeclaredOrder) {
    // An absent label is written as null and a false visible is written too: a field that may be
    // missing on reading is not dropped on writing unless omit_if_absent asks for it.
    EXPECT_EQ(json::encode(demo::Point{1, std::nullopt, false}).value(),
              R"({"x":1,"label":null,"visible":false})");
    demo::Command send = demo::Send{2, "ls", true, std::nullopt};
    // The tag is written ahead of the alternative's fields, and the requested newline comes after
    // the closing brace.
    EXPECT_EQ(json::encode(send, {.final_newline = true}).value(),
              "{\"cmd\":\"send\",\"tab\":2,\"text\":\"ls\",\"enter\":true,\"session\":null}\n");
    EXPECT_EQ(json::encode(demo::Command{demo::Ping{}}).value(), R"({"cmd":"ping"})");
    // An absent value left out rather than written as null.
    EXPECT_EQ(json::encode(demo::Command{demo::Gate{"s", "t", std::nullopt, false}}).value(),
              R"({"cmd":"gate","session":"s","tool":"t","read_only":false})");
    EXPECT_EQ(json::encode(demo::Command{demo::Gate{"s", "t", "rm", true}}).value(),
              R"({"cmd":"gate","session":"s","tool":"t","sensitive":"rm","read_only":true})");

    demo::Layout layout{1, 0, {}};
    layout.tabs.push_back(demo::Tab{demo::Split{demo::Axis::vertical, {demo::Pane{"shell"}}}});
    layout.tabs.push_back(demo::Tab{demo::Split{demo::Axis::horizontal, {}}});
    // Two spaces a level, a space after each colon, an empty list kept on one line as [], and no
    // newline at the end, as final_newline is not asked for.
    const char* pretty =
        "{\n"
        "  \"version\": 1,\n"
        "  \"active\": 0,\n"
        "  \"tabs\": [\n"
        "    {\n"
        "      \"root\": {\n"
        "        \"kind\": \"split\",\n"
        "        \"axis\": \"vertical\",\n"
        "        \"children\": [\n"
        "          {\n"
        "            \"kind\": \"pane\",\n"
        "            \"profile\": \"shell\"\n"
        "          }\n"
        "        ]\n"
        "      }\n"
        "    },\n"
        "    {\n"
        "      \"root\": {\n"
        "        \"kind\": \"split\",\n"
        "        \"axis\": \"horizontal\",\n"
        "        \"children\": []\n"
        "      }\n"
        "    }\n"
        "  ]\n"
        "}";
    EXPECT_EQ(json::encode(layout, {.pretty = true}).value(), pretty);

    // A record as a value tree, for callers that add members of their own.
    Value v = json::to_value(demo::Status{7, Value(), {}});
    // push appends after the record's own members. data does not show in the result because its
    // null was left out when the tree was made.
    v.push("extra", true);
    EXPECT_EQ(json::write(v).value(), R"({"pid":7,"extra":true})");

    demo::Widths w;
    w.f64 = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(json::encode(w).error().message, "NaN has no JSON form");
}

TEST(JsonRecord, RecordsRoundTrip) {
    // 0.1 and 1.1f have no exact binary form and the defaulted == compares exactly, so the text
    // must carry enough digits to give back the same double and the same float.
    demo::Widths w{255, 4294967295u, -5, INT64_MIN, 0.1, 1.1f};
    EXPECT_EQ(json::decode<demo::Widths>(json::encode(w).value()).value(), w);
    EXPECT_EQ(json::decode<demo::Widths>(json::encode(w, {.pretty = true}).value()).value(), w);

    demo::Moods m{demo::Axis::vertical, demo::Mood::idle, demo::Tone::high, {demo::Axis::horizontal}};
    EXPECT_EQ(json::decode<demo::Moods>(json::encode(m).value()).value(), m);
    EXPECT_EQ(json::from_value<demo::Moods>(json::to_value(m)).value(), m);

    // The values cover what is easily lost: a newline and quotes that need escapes, and an absent
    // sensitive against an empty one, which must come back as "" and not as nullopt.
    for (const demo::Command& c :
         {demo::Command{demo::Ping{}}, demo::Command{demo::Send{9, "a\n\"b\"", false, "s1"}},
          demo::Command{demo::Gate{"s", "t", std::nullopt, true}},
          demo::Command{demo::Gate{"", "", "", false}}}) {
        std::string line = json::encode(c).value();
        auto back = json::decode<demo::Command>(line);
        ASSERT_TRUE(back) << line << ": " << back.error().message;
        using Base = std::variant<demo::Ping, demo::Send, demo::Gate>;
        // Comparing as plain variants checks which alternative is held as well as its value.
        EXPECT_EQ(static_cast<const Base&>(*back), static_cast<const Base&>(c)) << line;
    }
}
