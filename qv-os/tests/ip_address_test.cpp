// IP address texts: both families read strictly, shown in their short form with the port,
// and which addresses are loopback.

#include "qv-os/socket.h"

#include <gtest/gtest.h>

using qv::os::parse_ip_address;
using qv::os::SocketAddress;

TEST(IpAddress, ReadsBothFamiliesStrictly) {
    struct Case {
        const char* text;
        const char* shown;  // to_string with port 0; null: not an address
        bool loopback;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1:0", true},
        {"127.255.3.4", "127.255.3.4:0", true},
        {"10.0.0.1", "10.0.0.1:0", false},
        {"0.0.0.0", "0.0.0.0:0", false},
        {"::1", "[::1]:0", true},
        {"0:0:0:0:0:0:0:1", "[::1]:0", true},
        {"0::0:1", "[::1]:0", true},
        {"::", "[::]:0", false},
        {"::ffff:127.0.0.1", "[::ffff:7f00:1]:0", false},
        {"2001:DB8::8:800:200C:417A", "[2001:db8::8:800:200c:417a]:0", false},
        {"1:0:0:2:0:0:0:3", "[1:0:0:2::3]:0", false},
        {"fe80::1:0:0:1", "[fe80::1:0:0:1]:0", false},
        // Not addresses.
        {"localhost", nullptr, false},
        {"127.0.0.01", nullptr, false},
        {"127.0.0", nullptr, false},
        {"127.0.0.1.", nullptr, false},
        {"256.0.0.1", nullptr, false},
        {"+1.2.3.4", nullptr, false},
        {"[::1]", nullptr, false},
        {":::1", nullptr, false},
        {"1::2::3", nullptr, false},
        {"1:2:3:4:5:6:7:8:9", nullptr, false},
        {"1:2:3:4:5:6:7", nullptr, false},
        {"::1%eth0", nullptr, false},
        {"12345::1", nullptr, false},
        {"", nullptr, false},
        {":", nullptr, false},
    };
    for (const auto& c : cases) {
        auto address = parse_ip_address(c.text);
        if (c.shown == nullptr) {
            EXPECT_FALSE(address) << c.text;
            // A rejected text has no address for the checks below to read.
            continue;
        }
        // Ends the test at a row that fails to parse, because the next lines dereference the
        // result.
        ASSERT_TRUE(address) << c.text;
        EXPECT_EQ(address->to_string(), c.shown) << c.text;
        EXPECT_EQ(address->is_loopback(), c.loopback) << c.text;
    }
}

TEST(IpAddress, ShownWithItsPort) {
    EXPECT_EQ(SocketAddress::ipv4(127, 0, 0, 1, 7421).to_string(), "127.0.0.1:7421");
    auto v6 = parse_ip_address("::1");
    ASSERT_TRUE(v6);
    // Parsed text carries no port, so it is set by hand. The brackets keep it apart: "::1:80"
    // would itself read as an IPv6 address.
    v6->port = 80;
    EXPECT_EQ(v6->to_string(), "[::1]:80");
}
