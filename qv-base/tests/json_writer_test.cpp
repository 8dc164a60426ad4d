// Writing JSON: compact and pretty layout, escapes, floats that read back bit for bit,
// values without a JSON form, and integers of every C++ type.

#include "qv-base/json.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

using namespace qv::base;
using json::Value;

namespace {

Value sample() {
    Value v;
    v.push("a", Value::array());
    v.push("b", Value::object());
    Value c;
    c.push_back(1);
    Value inner;
    inner.push("d", nullptr);
    inner.push("e", -2);
    c.push_back(std::move(inner));
    v.push("c", std::move(c));
    v.push("f", "x");
    v.push("c", true);  // a repeated key is written as it stands
    return v;
}

}  // namespace

TEST(JsonWriter, CompactHasNoWhiteSpace) {
    EXPECT_EQ(json::write(sample()).value(), R"({"a":[],"b":{},"c":[1,{"d":null,"e":-2}],"f":"x","c":true})");
    EXPECT_EQ(json::write(Value(), {.final_newline = true}).value(), "null\n");
}

TEST(JsonWriter, PrettyIndentsTwoSpacesPerLevel) {
    const char* expected =
        "{\n"
        "  \"a\": [],\n"
        "  \"b\": {},\n"
        "  \"c\": [\n"
        "    1,\n"
        "    {\n"
        "      \"d\": null,\n"
        "      \"e\": -2\n"
        "    }\n"
        "  ],\n"
        "  \"f\": \"x\",\n"
        "  \"c\": true\n"
        "}";
    EXPECT_EQ(json::write(sample(), {.pretty = true}).value(), expected);
    EXPECT_EQ(json::write(sample(), {.pretty = true, .final_newline = true}).value(),
              std::string(expected) + "\n");

    // A value that stands one level deep in a larger document.
    Value small;
    small.push("k", Value(Value::array()));
    small.get_object()[0].value.push_back(1);
    EXPECT_EQ(json::write(small, {.pretty = true, .depth = 1}).value(),
              "{\n    \"k\": [\n      1\n    ]\n  }");
}

TEST(JsonWriter, EscapesOnlyWhatJsonRequires) {
    const std::string text = "\"\\\b\f\n\r\t\x01\x1f\x7f/\xc3\xa9\xf0\x9f\x98\x80";
    EXPECT_EQ(json::write(Value(text)).value(),
              "\"\\\"\\\\\\b\\f\\n\\r\\t\\u0001\\u001f\x7f/\xc3\xa9\xf0\x9f\x98\x80\"");
    EXPECT_EQ(json::write(Value(std::string(1, '\0'))).value(), "\"\\u0000\"");
    EXPECT_EQ(json::parse(json::write(Value(text)).value())->get_string(), text);
}

TEST(JsonWriter, FloatsReadBackAsFloats) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {1.0, "1.0"},
        {-0.0, "-0.0"},
        {0.0, "0.0"},
        {0.1, "0.1"},
        {-2.5, "-2.5"},
        {1000.0, "1000.0"},
        {1e15, "1000000000000000.0"},
        {1e16, "1e16"},
        {1.5e16, "1.5e16"},
        {123456.789, "123456.789"},
        {1e-5, "0.00001"},
        {1.5e-5, "0.000015"},
        {1e-7, "1e-7"},
        {1e300, "1e300"},
        {5e-324, "5e-324"},
        {18446744073709551616.0, "1.8446744073709552e19"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(json::write(Value(c.value)).value(), c.text);
        auto back = json::parse(c.text);
        ASSERT_TRUE(back) << c.text;
        EXPECT_TRUE(back->is_f64()) << c.text;
    }
    EXPECT_EQ(json::float_text(1.1f), "1.1");
    EXPECT_EQ(json::float_text(16777216.0f), "16777216.0");
}

TEST(JsonWriter, RefusesFloatsWithoutJsonForm) {
    EXPECT_EQ(json::write(Value(std::numeric_limits<double>::quiet_NaN())).error().message,
              "NaN has no JSON form");
    Value v;
    v.push("x", -std::numeric_limits<double>::infinity());
    EXPECT_EQ(json::write(v).error().message, "-inf has no JSON form");
    std::string out;
    json::Writer w(out);
    w.f32(std::numeric_limits<float>::infinity());
    EXPECT_FALSE(w.ok());
    EXPECT_EQ(w.status().error().message, "inf has no JSON form");
}

// Any finite double survives writing and reading bit for bit; a 32-bit float written
// with its own shortest digits reads back, narrowed, as the same float.
TEST(JsonWriter, RandomFiniteFloatsRoundTrip) {
    std::mt19937_64 rng(20240611);
    for (int i = 0; i < 20000; ++i) {
        double d = std::bit_cast<double>(rng());
        if (!std::isfinite(d)) continue;
        std::string text = json::write(Value(d)).value();
        auto back = json::parse(text);
        ASSERT_TRUE(back) << text;
        ASSERT_TRUE(back->is_f64()) << text;
        ASSERT_EQ(std::bit_cast<std::uint64_t>(back->get_f64()), std::bit_cast<std::uint64_t>(d)) << text;
    }
    for (int i = 0; i < 20000; ++i) {
        float f = std::bit_cast<float>(static_cast<std::uint32_t>(rng()));
        if (!std::isfinite(f)) continue;
        std::string out;
        json::Writer w(out);
        w.f32(f);
        auto back = json::parse(out);
        ASSERT_TRUE(back) << out;
        ASSERT_TRUE(back->is_f64()) << out;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(static_cast<float>(back->get_f64())),
                  std::bit_cast<std::uint32_t>(f))
            << out;
    }
    // Values of every magnitude, not only those random bits favour.
    for (int e = -324; e <= 308; ++e) {
        double d = 1.2345678901234567 * std::pow(10.0, e);
        if (!std::isfinite(d) || d == 0) continue;
        std::string text = json::write(Value(d)).value();
        ASSERT_EQ(json::parse(text)->get_f64(), d) << text;
    }
}

TEST(JsonWriter, TextsRoundTrip) {
    const char* texts[] = {
        R"({"cmd":"tab-send","tab":2,"text":"ls","enter":true,"session":null})",
        R"([1,-1,1.5,-0.0,"\u0001",{},[],{"a":{"b":[null,false]}},18446744073709551615,-9223372036854775808])",
        R"({"k":"\"","k":"é"})",
    };
    for (const char* text : texts) {
        auto v = json::parse(text);
        ASSERT_TRUE(v) << text;
        EXPECT_EQ(json::write(*v).value(), text);
        auto pretty = json::write(*v, {.pretty = true});
        EXPECT_EQ(json::parse(pretty.value()).value(), *v);
    }
}

// An integer built in code takes its class from its sign, whatever its C++ type: the
// writer, and every record reading it back, see the same number.
TEST(JsonWriter, IntegersOfEveryTypeKeepTheirSignAndValue) {
    struct Case {
        Value value;
        json::Kind kind;
        const char* text;
    };
    const Case cases[] = {
        {Value(std::int8_t{-128}), json::Kind::i64, "-128"},
        {Value(std::uint8_t{255}), json::Kind::u64, "255"},
        {Value(short{-1}), json::Kind::i64, "-1"},
        {Value(0), json::Kind::u64, "0"},
        {Value(7u), json::Kind::u64, "7"},
        {Value(std::numeric_limits<long long>::min()), json::Kind::i64, "-9223372036854775808"},
        {Value(std::numeric_limits<std::int64_t>::max()), json::Kind::u64, "9223372036854775807"},
        {Value(std::numeric_limits<std::uint64_t>::max()), json::Kind::u64, "18446744073709551615"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.value.kind(), c.kind) << c.text;
        EXPECT_EQ(json::write(c.value).value(), c.text);
    }
}

namespace {

// The writer's rules spelt out byte by byte, as a second opinion on its output.
void reference_string(std::string& out, std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    out += '"';
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += hex[c >> 4];
                    out += hex[c & 0xF];
                } else {
                    out += ch;
                }
        }
    }
    out += '"';
}

void reference_write(std::string& out, const Value& v, bool pretty, std::size_t level) {
    auto line = [&](std::size_t at) {
        if (!pretty) return;
        out += '\n';
        out.append(2 * at, ' ');
    };
    switch (v.kind()) {
        case json::Kind::null:
            out += "null";
            return;
        case json::Kind::boolean:
            out += v.get_bool() ? "true" : "false";
            return;
        case json::Kind::u64:
            out += std::to_string(v.get_u64());
            return;
        case json::Kind::i64:
            out += std::to_string(v.get_i64());
            return;
        case json::Kind::f64:
            out += json::float_text(v.get_f64());
            return;
        case json::Kind::string:
            reference_string(out, v.get_string());
            return;
        case json::Kind::array: {
            out += '[';
            bool first = true;
            for (const Value& item : v.get_array()) {
                if (!first) out += ',';
                first = false;
                line(level + 1);
                reference_write(out, item, pretty, level + 1);
            }
            if (!first) line(level);
            out += ']';
            return;
        }
        case json::Kind::object: {
            out += '{';
            bool first = true;
            for (const json::Member& m : v.get_object()) {
                if (!first) out += ',';
                first = false;
                line(level + 1);
                reference_string(out, m.key);
                out += pretty ? ": " : ":";
                reference_write(out, m.value, pretty, level + 1);
            }
            if (!first) line(level);
            out += '}';
            return;
        }
    }
}

// A text of up to `most` bytes drawn from bytes that need escapes, their neighbours
// (0x1F, 0x20, 0x21, '#', '[', ']', DEL), letters and UTF-8 sequences, so that
// escapes fall at every place within and across the eight-byte words.
std::string random_text(std::mt19937& rng, std::size_t most) {
    static const std::vector<std::string> pieces = {
        "\"", "\\", "\b", "\t", "\n", "\f", "\r", std::string(1, '\0'), "\x01", "\x1f", " ", "!",
        "#", "[", "]", "\x7f", "a", "Z", "0", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
    std::string text;
    const std::size_t length = rng() % (most + 1);
    while (text.size() < length) {
        // Mostly plain letters, so that long plain runs come too.
        text += rng() % 3 == 0 ? pieces[rng() % pieces.size()] : std::string(1, static_cast<char>('a' + rng() % 26));
    }
    return text;
}

Value random_value(std::mt19937& rng, int depth) {
    switch (rng() % (depth > 3 ? 5 : 7)) {
        case 0:
            return Value();
        case 1:
            return Value(rng() % 2 == 0);
        case 2:
            return Value(static_cast<std::int64_t>(rng()) - (1LL << 31));
        case 3:
            return Value(static_cast<double>(rng() % 1000) / 8);
        case 4:
            return Value(random_text(rng, 40));
        case 5: {
            Value a = Value::array();
            for (std::size_t i = rng() % 4; i > 0; --i)
                a.push_back(random_value(rng, depth + 1));
            return a;
        }
        default: {
            Value o = Value::object();
            for (std::size_t i = rng() % 4; i > 0; --i)
                o.push(random_text(rng, 12), random_value(rng, depth + 1));
            return o;
        }
    }
}

}  // namespace

// Every string, with an escape at each place of the eight-byte words the writer reads,
// as a key and as a value, compact and pretty: the writer's bytes are those of the rules
// written out one byte at a time, and they read back as the same value.
TEST(JsonWriter, OutputMatchesTheRulesByteForByte) {
    const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\0'), "\x1f", "\x7f", "\xc3\xa9"};
    std::vector<std::string> texts;
    for (std::size_t length = 0; length <= 24; ++length) {
        texts.push_back(std::string(length, 'x'));
        for (const std::string& special : specials) {
            for (std::size_t at = 0; at < length; ++at) {
                std::string text(length, 'x');
                text.replace(at, 1, special);
                texts.push_back(text);
                // A second escape after the first, at every distance.
                for (std::size_t second = at + special.size(); second < text.size(); ++second) {
                    std::string two = text;
                    two[second] = '"';
                    texts.push_back(two);
                }
            }
        }
    }
    // A quote before a byte that a borrow from it could make look like one more escape.
    for (const char* text : {"\" ", "\"#", "\\]", "\x1f!", "ab\"#cdefgh", "abcdefg\" ", "abcdefghij\x01 "})
        texts.emplace_back(text);
    std::mt19937 rng(77);
    for (int i = 0; i < 2000; ++i)
        texts.push_back(random_text(rng, 70));

    for (const std::string& text : texts) {
        Value v = Value::object();
        v.push(text, Value(text));
        for (bool pretty : {false, true}) {
            std::string expected;
            reference_write(expected, v, pretty, 0);
            const std::string written = json::write(v, {.pretty = pretty}).value();
            ASSERT_EQ(written, expected) << testing::PrintToString(text);
            auto back = json::parse(written);
            ASSERT_TRUE(back) << written;
            ASSERT_EQ(*back, v) << written;
        }
    }
}

// Random trees, written compact, pretty and pretty one or three levels deep, into an
// empty string and after text already there: the same bytes as the rules give.
TEST(JsonWriter, RandomTreesMatchTheRulesByteForByte) {
    std::mt19937 rng(20261217);
    for (int i = 0; i < 500; ++i) {
        const Value v = random_value(rng, 0);
        for (bool pretty : {false, true}) {
            for (std::size_t depth : {std::size_t{0}, std::size_t{1}, std::size_t{3}}) {
                if (!pretty && depth > 0) continue;
                std::string expected;
                reference_write(expected, v, pretty, depth);
                EXPECT_EQ(json::write(v, {.pretty = pretty, .depth = depth}).value(), expected);
                std::string appended = "prefix ";
                json::Writer w(appended, {.pretty = pretty, .depth = depth});
                w.value(v);
                ASSERT_TRUE(w.ok());
                EXPECT_EQ(appended, "prefix " + expected);
                if (depth == 0) {
                    EXPECT_EQ(json::parse(expected).value(), v) << expected;
                }
            }
        }
    }
}

// A string or key read from the text being written, as a writer of a document that
// quotes itself does: written as its bytes stood, also when the text has to grow for it.
TEST(JsonWriter, TextTakenFromTheOutputItselfIsWrittenAsItStood) {
    for (const char* start : {"", "ab", "a\"b\\c\nd", "0123456789abcdef0123456789abcdef0123456789"}) {
        std::string out = start;
        out.shrink_to_fit();
        std::string expected = start;
        json::Writer w(out, {.pretty = true});
        w.begin_array();
        expected += "[";
        for (int i = 0; i < 6; ++i) {
            const std::string before = out;
            w.string(out);
            expected += std::string(i == 0 ? "" : ",") + "\n  ";
            reference_string(expected, before);
            ASSERT_EQ(out, expected) << i;
        }
        w.begin_object();
        const std::string before = out;
        w.key(std::string_view(out).substr(out.size() / 2));
        w.null();
        w.end_object();
        w.end_array();
        expected += ",\n  {\n    ";
        reference_string(expected, std::string_view(before).substr(before.size() / 2));
        expected += ": null\n  }\n]";
        EXPECT_EQ(out, expected);
    }
}
