// Reading JSON text: syntax faults with their line and column, ill-formed UTF-8,
// the depth limit, the class of each number, repeated keys kept in order, and escapes.

#include "qv-base/json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

using namespace qv::base;
using json::Kind;
using json::Value;

namespace {

// Returns the message alone, or "(parsed)" on success, so one string comparison settles both
// outcomes and a text that is accepted against expectation shows up as a plain mismatch.
std::string parse_error(std::string_view text, std::size_t max_depth = 127) {
    auto v = json::parse(text, {max_depth});
    return v ? std::string("(parsed)") : v.error().message;
}

// nested(2, '[', ']') gives "[[]]"; inner goes between the last opening and the first closing
// bracket.
std::string nested(std::size_t levels, char open, char close, std::string_view inner = "") {
    std::string text(levels, open);
    text += inner;
    text.append(levels, close);
    return text;
}

}  // namespace

// Every syntax fault names itself and where the reader was: the line from 1, the column
// as the bytes read on that line.
TEST(JsonReader, SyntaxFaultsAndTheirPositions) {
    struct Case {
        std::string text;
        std::string error;
    };
    const Case cases[] = {
        {"", "EOF while parsing a value at line 1 column 0"},
        {"   ", "EOF while parsing a value at line 1 column 3"},
        {"{\"a\":1} x", "trailing characters at line 1 column 9"},
        {"{} {}", "trailing characters at line 1 column 4"},
        {"{}\n x", "trailing characters at line 2 column 2"},
        {"[1,]", "trailing comma at line 1 column 4"},
        {"{\"a\":1,}", "trailing comma at line 1 column 8"},
        {"[\n1,\n]", "trailing comma at line 3 column 1"},
        {"[1 2]", "expected `,` or `]` at line 1 column 4"},
        {"{\"a\" 1}", "expected `:` at line 1 column 6"},
        {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
        {"{a:1}", "expected `\"` at line 1 column 2"},
        {"{1:2}", "expected `\"` at line 1 column 2"},
        {"[", "EOF while parsing a list at line 1 column 1"},
        {"[1", "EOF while parsing a list at line 1 column 2"},
        {"{", "EOF while parsing an object at line 1 column 1"},
        {"{\"a\"", "EOF while parsing an object at line 1 column 4"},
        {"{\"a\":", "EOF while parsing a value at line 1 column 5"},
        {"[1,", "EOF while parsing a value at line 1 column 3"},
        {"\"abc", "EOF while parsing a string at line 1 column 4"},
        {"tru", "EOF while parsing a value at line 1 column 3"},
        {"trux", "expected ident at line 1 column 4"},
        {"nul", "EOF while parsing a value at line 1 column 3"},
        {"x", "expected value at line 1 column 1"},
        {"[,1]", "expected value at line 1 column 2"},
        {"\xff", "expected value at line 1 column 1"},
        {"\"\\x\"", "invalid escape at line 1 column 3"},
        {"\"\\", "EOF while parsing a string at line 1 column 2"},
        {"01", "invalid number at line 1 column 2"},
        {"-", "EOF while parsing a value at line 1 column 1"},
        {"-a", "invalid number at line 1 column 2"},
        {"[-]", "invalid number at line 1 column 3"},
        {"1.", "EOF while parsing a value at line 1 column 2"},
        {"1.a", "invalid number at line 1 column 3"},
        {"1e", "EOF while parsing a value at line 1 column 2"},
        {"1e+x", "invalid number at line 1 column 4"},
        {"1e400", "number out of range at line 1 column 5"},
        {"[-1e400]", "number out of range at line 1 column 7"},
        {"1e2147483648", "number out of range at line 1 column 12"},
        {"\"\\ud800\"", "unexpected end of hex escape at line 1 column 8"},
        {"\"\\ud800\\n\"", "unexpected end of hex escape at line 1 column 9"},
        {"\"\\ud800\\u0041\"", "lone leading surrogate in hex escape at line 1 column 13"},
        {"\"\\udc00\"", "lone leading surrogate in hex escape at line 1 column 7"},
        {"\"\\u12G4\"", "invalid escape at line 1 column 7"},
        {"\"\\u12", "EOF while parsing a string at line 1 column 5"},
        {"\"a\x01\"", "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 3"},
        {"\"a\nb\"", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_error(c.text), c.error) << c.text;
}

// Ill-formed UTF-8 in a string is refused once the string has been read; outside
// strings it is no JSON at all.
TEST(JsonReader, RefusesIllFormedUtf8) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The fault waits for the closing quote: \xff in quotes is three bytes and is reported at
    // column 3. What stops the reader earlier wins, so a missing quote gives EOF, and the bad
    // escape after \xff is reported at its own byte, column 4.
    const Case cases[] = {
        {"\"\xff\"", "invalid unicode code point at line 1 column 3"},
        {"[\"ok\",\"a\xc0\xaf\"]", "invalid unicode code point at line 1 column 11"},  // overlong
        {"\"\xed\xa0\x80\"", "invalid unicode code point at line 1 column 5"},         // a surrogate
        {"{\"k\xe2\x82\":1}", "invalid unicode code point at line 1 column 6"},        // cut short
        {"\"\xe2\x82", "EOF while parsing a string at line 1 column 3"},
        {"\"\xff\\q\"", "invalid escape at line 1 column 4"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(parse_error(c.text), c.error) << c.text;
    // Sequences of two, three and four bytes come back unchanged, and so does 0x7f, which lies
    // outside the refused control range of 0x00 to 0x1f.
    auto v = json::parse("\"a\xc3\x9f\xe2\x80\x94\xf0\x9f\x98\x80\x7f\"");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->get_string(), "a\xc3\x9f\xe2\x80\x94\xf0\x9f\x98\x80\x7f");
}

// The limit is inclusive: 127 open containers read, and the 128th is refused at its opening
// bracket, which in a plain row of brackets is also its column.
TEST(JsonReader, DepthLimitCountsArraysAndObjects) {
    EXPECT_EQ(parse_error(nested(127, '[', ']')), "(parsed)");
    EXPECT_EQ(parse_error(nested(128, '[', ']')), "recursion limit exceeded at line 1 column 128");
    std::string objects;
    for (int i = 0; i < 126; ++i)
        objects += "{\"a\":";
    // 126 objects and this array make 127 containers, exactly the limit when both kinds are
    // counted together.
    objects += "[]";
    objects.append(126, '}');
    EXPECT_EQ(parse_error(objects), "(parsed)");
    EXPECT_EQ(parse_error(nested(2, '[', ']'), 1), "recursion limit exceeded at line 1 column 2");
    EXPECT_EQ(parse_error(nested(2, '[', ']'), 2), "(parsed)");
}

TEST(JsonReader, NumbersKeepTheirClass) {
    struct Case {
        std::string text;
        Kind kind;
        double value;  // for floats
    };
    // An integer keeps an integer class while it fits: 18446744073709551615 is the largest u64,
    // and one more turns it into f64, as does one below the smallest i64. "-0" becomes f64 because
    // an integer has no negative zero. A number too small for a double becomes zero with its sign,
    // and a zero before a huge exponent stays zero instead of being out of range.
    const Case cases[] = {
        {"0", Kind::u64, 0},
        {"7", Kind::u64, 0},
        {"18446744073709551615", Kind::u64, 0},
        {"-1", Kind::i64, 0},
        {"-9223372036854775808", Kind::i64, 0},
        {"18446744073709551616", Kind::f64, 18446744073709551616.0},
        {"-9223372036854775809", Kind::f64, -9223372036854775809.0},
        {"-0", Kind::f64, -0.0},
        {"-0.0", Kind::f64, -0.0},
        {"1.0", Kind::f64, 1.0},
        {"1e3", Kind::f64, 1000.0},
        {"1E+3", Kind::f64, 1000.0},
        {"25e-1", Kind::f64, 2.5},
        {"0.1", Kind::f64, 0.1},
        {"5e-324", Kind::f64, 5e-324},
        {"1e-400", Kind::f64, 0.0},
        {"-1e-400", Kind::f64, -0.0},
        {"0e99999999999", Kind::f64, 0.0},
        {"1e-99999999999", Kind::f64, 0.0},
        {"1.7976931348623157e308", Kind::f64, 1.7976931348623157e308},
    };
    for (const auto& c : cases) {
        auto v = json::parse(c.text);
        ASSERT_TRUE(v) << c.text << ": " << v.error().message;
        EXPECT_EQ(v->kind(), c.kind) << c.text;
        if (c.kind == Kind::f64) {
            EXPECT_EQ(v->get_f64(), c.value) << c.text;
            // 0.0 and -0.0 compare equal, so the line above cannot tell them apart; the sign bit
            // can.
            EXPECT_EQ(std::signbit(v->get_f64()), std::signbit(c.value)) << c.text;
        }
    }
    // The loop checks just the class of integers, so the extreme values themselves are compared
    // here.
    EXPECT_EQ(json::parse("18446744073709551615")->get_u64(), 18446744073709551615ULL);
    EXPECT_EQ(json::parse("-9223372036854775808")->get_i64(), INT64_MIN);
    // -1 is held as i64 and has no u64 form, so the conversion gives nothing rather than a wrapped
    // value.
    EXPECT_EQ(json::parse("-1")->as_u64(), std::nullopt);
}

TEST(JsonReader, ObjectsKeepEveryMemberInOrder) {
    auto v = json::parse(" {\"b\":1,\"a\":[true,null],\"b\":\"again\"}\r\n\t");
    ASSERT_TRUE(v);
    const json::Object& members = v->get_object();
    ASSERT_EQ(members.size(), 3u);
    EXPECT_EQ(members[0].key, "b");
    EXPECT_EQ(members[1].key, "a");
    EXPECT_EQ(members[2].key, "b");
    EXPECT_EQ(members[2].value, Value("again"));
    EXPECT_EQ((*v)["b"], Value(1));  // the first one
    EXPECT_EQ((*v)["a"][1], Value());
    // A missing key yields a null value and no failure, so this lookup alone cannot tell it from a
    // member that is null; the member list can.
    EXPECT_TRUE((*v)["missing"].is_null());
}

TEST(JsonReader, UnescapesStrings) {
    auto v = json::parse(R"(["\"\\\/\b\f\n\r\t", "\u00e9\u20AC\ud83d\ude00", "\u0000"])");
    ASSERT_TRUE(v);
    EXPECT_EQ((*v)[0].get_string(), "\"\\/\b\f\n\r\t");
    EXPECT_EQ((*v)[1].get_string(), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
    // Built by count, because a "\0" literal would convert to an empty string.
    EXPECT_EQ((*v)[2].get_string(), std::string(1, '\0'));
    // An escaped key followed by an escaped value: both survive.
    auto o = json::parse(R"({"k\n":"v\t"})");
    ASSERT_TRUE(o);
    EXPECT_EQ(o->get_object()[0].key, "k\n");
    EXPECT_EQ(o->get_object()[0].value, Value("v\t"));
}

// A string's plain run is read a word at a time and ends where the first byte that is
// not plain lies: that byte, at every place of the word and with every number of bytes
// after it, is read as it would be one byte at a time, both as a value read whole and as
// a record's member. Ill-formed UTF-8 is reported where the string ends, control
// characters and bad escapes where they are, a text cut short at its end.
TEST(JsonReader, EachByteThatEndsAPlainRunIsReadWhereItLies) {
    struct Stop {
        std::string bytes;
        std::string value;  // what the stop reads as; empty when it is refused
        // Selects the column expected below: the closing quote, the last byte of the stop itself,
        // or the end of a text that gets no closing quote.
        enum { at_end, here, eof } error_at = at_end;
        std::string error;
    };
    const Stop stops[] = {
        {"\xc3\xa9", "\xc3\xa9", Stop::at_end, ""},
        {"\xe2\x82\xac", "\xe2\x82\xac", Stop::at_end, ""},
        {"\x7f", "\x7f", Stop::at_end, ""},
        {"\\n", "\n", Stop::at_end, ""},
        {"\\\"", "\"", Stop::at_end, ""},
        {"\\u00e9", "\xc3\xa9", Stop::at_end, ""},
        {"\xff", "", Stop::at_end, "invalid unicode code point"},
        {"\xc3", "", Stop::at_end, "invalid unicode code point"},
        {"\xed\xa0\x80", "", Stop::at_end, "invalid unicode code point"},
        {"\x01", "", Stop::here, "control character (\\u0000-\\u001F) found while parsing a string"},
        {"\x1f", "", Stop::here, "control character (\\u0000-\\u001F) found while parsing a string"},
        {"\\q", "", Stop::here, "invalid escape"},
        {"", "", Stop::eof, "EOF while parsing a string"},
    };
    for (const Stop& stop : stops) {
        // With eight-byte words, 0 to 17 plain bytes before the stop move it through two whole
        // words and into a third. The 0 to 10 bytes after it cover stops close to the end of the
        // text as well as stops with a full word behind them.
        for (std::size_t before = 0; before <= 17; ++before) {
            for (std::size_t after = 0; after <= 10; ++after) {
                const std::string plain_before(before, 'a');
                const std::string plain_after(after, 'z');
                std::string text = "\"" + plain_before + stop.bytes;
                if (stop.error_at != Stop::eof) text += plain_after + "\"";
                SCOPED_TRACE(testing::PrintToString(text));
                auto v = json::parse(text);
                if (stop.error.empty()) {
                    ASSERT_TRUE(v) << v.error().message;
                    EXPECT_EQ(v->get_string(), plain_before + stop.value + plain_after);
                    // As the key and the value of a member, with another member after it.
                    auto o = json::parse("{" + text + ":" + text + ",\"n\":1}");
                    ASSERT_TRUE(o);
                    // The same string was read as key and as value. A size of 2 shows that the
                    // reader left both at the right byte and found the member after them.
                    ASSERT_EQ(o->get_object().size(), 2u);
                    EXPECT_EQ(o->get_object()[0].key, plain_before + stop.value + plain_after);
                    EXPECT_EQ(o->get_object()[0].value, (*v));
                    continue;
                }
                ASSERT_FALSE(v);
                // With three plain bytes before \q the fault is at 1 + 3 + 2 = 6, the q itself,
                // where the 1 is the opening quote. In the other cases the whole text has been
                // read, so its size is the column.
                const std::size_t column = stop.error_at == Stop::here ? 1 + before + stop.bytes.size() : text.size();
                EXPECT_EQ(v.error().message, stop.error + " at line 1 column " + std::to_string(column));
            }
        }
    }
}
