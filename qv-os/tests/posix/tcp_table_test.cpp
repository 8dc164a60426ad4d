// The owner of a loopback connection from the kernel's TCP tables: only the row with both
// addresses and ports gives its user, a closed end belongs to nobody, IPv4 over IPv6 in its
// mapped form, and text that does not parse gives none.

#include "qv-os/socket.h"

#include <gtest/gtest.h>

#include <bit>
#include <optional>
#include <string>

namespace {

using qv::os::parse_ip_address;
using qv::os::SocketAddress;
using qv::os::tcp_table_uid;

SocketAddress at(const char* ip, std::uint16_t port) {
    SocketAddress address = *parse_ip_address(ip);
    address.port = port;
    return address;
}

// As the kernel writes them on a little-endian machine: 127.0.0.1 is 0100007F.
constexpr const char* tcp_table =
    "  sl  local_address rem_address   st tx_queue rx_queue tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0100007F:1CFF 00000000:0000 0A 00000000:00000000 00:00000000 00000000     0        0 1 1 0\n"
    "   1: 0100007F:D431 0100007F:1CFF 01 00000000:00000000 00:00000000 00000000 65534        0 2 1 0\n"
    "   2: 0100007F:1CFF 0100007F:D431 01 00000000:00000000 00:00000000 00000000  1000        0 3 1 0\n"
    "   3: 0200007F:D431 0100007F:1CFF 01 00000000:00000000 00:00000000 00000000    42        0 4 1 0\n"
    // A client that sent and closed: the kernel keeps its end without a socket, uid 0.
    "   4: 0100007F:D434 0100007F:1CFF 05 00000000:00000000 00:00000000 00000000     0        0 0 1 0\n";

constexpr const char* tcp6_table =
    "  sl  local_address                         remote_address                        st tx_queue rx_queue "
    "tr tm->when retrnsmt   uid  timeout inode\n"
    "   0: 0000000000000000FFFF00000100007F:D432 0000000000000000FFFF00000100007F:1CFF 01 "
    "00000000:00000000 00:00000000 00000000  1001        0 5 1 0\n"
    "   1: 00000000000000000000000001000000:D433 00000000000000000000000001000000:1CFF 01 "
    "00000000:00000000 00:00000000 00000000  1002        0 6 1 0\n";

TEST(TcpTable, TheRowWithBothAddressesGivesItsUser) {
    if (std::endian::native != std::endian::little)
        GTEST_SKIP() << "the table text is written for little-endian";
    struct Case {
        const char* table;
        SocketAddress local, remote;
        std::optional<std::uint32_t> uid;
    } cases[] = {
        // The client's row, not the server's row of the same connection.
        {tcp_table, at("127.0.0.1", 0xD431), at("127.0.0.1", 0x1CFF), 65534},
        {tcp_table, at("127.0.0.1", 0x1CFF), at("127.0.0.1", 0xD431), 1000},
        // Another loopback address is another endpoint.
        {tcp_table, at("127.0.0.2", 0xD431), at("127.0.0.1", 0x1CFF), 42},
        {tcp_table, at("127.0.0.3", 0xD431), at("127.0.0.1", 0x1CFF), std::nullopt},
        // Ports must match too; the listener's row has no remote end.
        {tcp_table, at("127.0.0.1", 0xD430), at("127.0.0.1", 0x1CFF), std::nullopt},
        {tcp_table, at("127.0.0.1", 0x1CFF), at("0.0.0.0", 0), 0},
        // An end its program has closed belongs to nobody, not to root.
        {tcp_table, at("127.0.0.1", 0xD434), at("127.0.0.1", 0x1CFF), std::nullopt},
        // An IPv6 client connected to an IPv4 address shows it in its mapped form.
        {tcp6_table, at("127.0.0.1", 0xD432), at("127.0.0.1", 0x1CFF), 1001},
        {tcp6_table, at("::1", 0xD433), at("::1", 0x1CFF), 1002},
        {tcp6_table, at("127.0.0.1", 0xD433), at("127.0.0.1", 0x1CFF), std::nullopt},
        {"", at("127.0.0.1", 0xD431), at("127.0.0.1", 0x1CFF), std::nullopt},
        {"garbage\n 0: zz:1 yy:2 01 a b c notanumber\n", at("127.0.0.1", 1), at("127.0.0.1", 2),
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(tcp_table_uid(c.table, c.local, c.remote), c.uid)
            << c.local.to_string() << " -> " << c.remote.to_string();
    }
}

}  // namespace
