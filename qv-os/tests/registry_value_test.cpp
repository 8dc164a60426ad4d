// Registry text values as stored: UTF-16LE bytes with the terminating NUL.

#include "qv-os/registry_access.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

using qv::os::RegistryValue;

namespace {

// Checks the two directions of registry text separately and then against each other: UTF-8 turned
// into stored bytes, and stored bytes turned back into optional text. The expected bytes are
// spelled out low byte first, so they do not depend on the machine's own byte order or wchar_t
// size.
std::string bytes(std::initializer_list<int> values) {
    std::string out;
    for (int v : values)
        out.push_back(char(v));
    return out;
}

}  // namespace

TEST(RegistryValue, TextIsWrittenAsUtf16WithItsNul) {
    // "A", U+00E9 and U+1F600 (a surrogate pair), then the NUL.
    EXPECT_EQ(qv::os::registry_text_value("A\xC3\xA9\xF0\x9F\x98\x80"),
              (RegistryValue{qv::os::reg_sz, bytes({'A', 0, 0xE9, 0, 0x3D, 0xD8, 0x00, 0xDE, 0, 0})}));
    // Empty text still stores its terminator, two zero bytes.
    EXPECT_EQ(qv::os::registry_text_value(""), (RegistryValue{qv::os::reg_sz, bytes({0, 0})}));
    // Ill-formed UTF-8 becomes U+FFFD.
    EXPECT_EQ(qv::os::registry_text_value("\xFF"),
              (RegistryValue{qv::os::reg_sz, bytes({0xFD, 0xFF, 0, 0})}));
}

TEST(RegistryValue, TextIsReadFromTheTextTypesOnly) {
    struct Case {
        const char* name;
        RegistryValue value;
        std::optional<std::string> text;
    };
    // NULs are dropped only at the end, so the one between a and b survives and the expected
    // string needs its explicit length of 3. Three bytes are no whole number of 16-bit units and
    // give none. A lone surrogate also gives none, whereas writing replaces ill-formed input.
    const Case cases[] = {
        {"with its NUL", {qv::os::reg_sz, bytes({'o', 0, 'k', 0, 0, 0})}, "ok"},
        {"without a NUL", {qv::os::reg_sz, bytes({'o', 0, 'k', 0})}, "ok"},
        {"several NULs at the end", {qv::os::reg_sz, bytes({'o', 0, 0, 0, 0, 0})}, "o"},
        {"a NUL inside stays", {qv::os::reg_sz, bytes({'a', 0, 0, 0, 'b', 0})}, std::string("a\0b", 3)},
        {"expandable", {qv::os::reg_expand_sz, bytes({'%', 0, 'x', 0, 0, 0})}, "%x"},
        {"empty", {qv::os::reg_sz, ""}, ""},
        {"a number", {qv::os::reg_dword, bytes({1, 0, 0, 0})}, std::nullopt},
        {"an odd number of bytes", {qv::os::reg_sz, bytes({'o', 0, 'k'})}, std::nullopt},
        {"a lone surrogate", {qv::os::reg_sz, bytes({0x00, 0xD8, 0, 0})}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qv::os::registry_value_text(c.value), c.text);
    }
    EXPECT_EQ(qv::os::registry_value_text(qv::os::registry_text_value("C:\\Apps\\t\xC3\xB6l.exe")),
              "C:\\Apps\\t\xC3\xB6l.exe");
}
