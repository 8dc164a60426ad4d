// How much one send without waiting hands the socket: at most the size of its send buffer
// as the system tells it, 64 KiB when the system would not tell it, and never more than was
// asked to be sent.

#include "../src/socket_detail.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>

namespace {

using qv::os::detail::send_share;
using qv::os::detail::send_share_unknown;

TEST(SendShare, AtMostTheSendBufferAnd64KiBWhenTheSystemDoesNotSay) {
    constexpr std::size_t mib = 1 << 20;
    struct Case {
        const char* name;
        std::size_t wanted;
        std::optional<int> send_buffer;
        std::size_t share;
    };
    const Case cases[] = {
        {"less than the buffer", 100, 8192, 100},
        {"the buffer exactly", 8192, 8192, 8192},
        {"one byte over the buffer", 8193, 8192, 8192},
        {"a long reply", 26 * mib, 8192, 8192},
        {"a buffer larger than 64 KiB", 26 * mib, 4 * static_cast<int>(mib), 4 * mib},
        {"nothing to send", 0, 8192, 0},
        {"the system would not say", 26 * mib, std::nullopt, send_share_unknown},
        {"a buffer of 0", 26 * mib, 0, send_share_unknown},
        {"a negative buffer", 26 * mib, -1, send_share_unknown},
        {"short, the system would not say", 100, std::nullopt, 100},
        {"past 2^31 bytes", std::size_t{0x7FFFFFFF} + 10, 0x7FFFFFFF, 0x7FFFFFFF},
    };
    for (const Case& c : cases) EXPECT_EQ(send_share(c.wanted, c.send_buffer), c.share) << c.name;
    EXPECT_EQ(send_share_unknown, 64u * 1024u);
}

// The size of a socket's buffer as the system tells it; a call that fails (a socket that
// is no socket) says none, and then a send hands 64 KiB at most.
TEST(SendShare, TheBufferSizeIsAskedOfTheSystemAndAFailedCallSaysNone) {
    auto pair = qv::os::detail::socket_pair();
    ASSERT_TRUE(pair) << pair.error().message;
    std::optional<int> size = qv::os::detail::send_buffer_size((*pair)[1]);
    ASSERT_TRUE(size);
    EXPECT_GT(*size, 0);
    EXPECT_EQ(send_share(std::size_t{1} << 30, size), static_cast<std::size_t>(*size));
    qv::os::detail::close_socket((*pair)[0]);
    qv::os::detail::close_socket((*pair)[1]);
    std::optional<int> none = qv::os::detail::send_buffer_size(-1);
    EXPECT_FALSE(none);
    EXPECT_EQ(send_share(std::size_t{1} << 30, none), send_share_unknown);
}

}  // namespace
