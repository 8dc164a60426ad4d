// The speech helper socket's name: the owner is read only from names as the main program
// writes them.

#include "qv-proto/speech_socket.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

TEST(HelperSocketName, OnlyTheNamesTheMainProgramWritesNameAnOwner) {
    struct Case {
        const char* name;
        std::optional<std::uint32_t> owner;
    };
    // Both numbers must be plain decimal without sign or leading zeros, the pid must be nonzero
    // and fit u32, and the whole name must match, case included. Overflow has to be refused, not
    // wrapped: 4294967296 would become 0 in 32 bits, and 2^64 + 4120 would become 4120 in 64 bits,
    // naming a process that did not write the socket.
    const Case cases[] = {
        {"qv-stt-4120-0.sock", 4120u},
        {"qv-stt-4120-12.sock", 4120u},
        {"qv-stt-4120-10.sock", 4120u},
        {"qv-stt-4294967295-0.sock", 4294967295u},
        {"qv-stt-4294967296-0.sock", std::nullopt},
        {"qv-stt-99999999999999999999999-0.sock", std::nullopt},
        {"qv-stt-18446744073709555736-0.sock", std::nullopt},  // 2^64 + 4120
        {"qv-stt-0-0.sock", std::nullopt},
        {"qv-stt-04120-0.sock", std::nullopt},
        {"qv-stt-4120-00.sock", std::nullopt},
        {"qv-stt-4120.sock", std::nullopt},
        {"qv-stt--0.sock", std::nullopt},
        {"qv-stt-4120-.sock", std::nullopt},
        {"qv-stt-4120-0-1.sock", std::nullopt},
        {"qv-stt-41a0-0.sock", std::nullopt},
        {"qv-stt-+4120-0.sock", std::nullopt},
        {"qv-stt-4120-0.sock.old", std::nullopt},
        {"xqv-stt-4120-0.sock", std::nullopt},
        {"QV-STT-4120-0.sock", std::nullopt},
        {"qv-stt-4120-0.SOCK", std::nullopt},
        {"tolvane-4120-0.sock", std::nullopt},
        {"stt.sock", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qv::proto::stt::helper_socket_owner(c.name), c.owner) << c.name;
}

TEST(HelperSocketName, ANameWrittenReadsBackItsOwner) {
    // Covers both ends of the accepted pid range. 0 is left out since the reader refuses it.
    const std::uint32_t pids[] = {1, 4120, 4294967295u};
    // 9 and 10 cross from one digit to two, and the last is the u64 maximum: the counter may be
    // wider than the pid.
    const std::uint64_t numbers[] = {0, 9, 10, 18446744073709551615ull};
    for (std::uint32_t pid : pids) {
        for (std::uint64_t number : numbers) {
            const std::string name = qv::proto::stt::helper_socket_name(pid, number);
            // An empty owner compares unequal to any pid, so a refused name fails here as well.
            EXPECT_EQ(qv::proto::stt::helper_socket_owner(name), pid) << name;
        }
    }
    EXPECT_EQ(qv::proto::stt::helper_socket_name(4120, 3), "qv-stt-4120-3.sock");
}

}  // namespace
