// The owner of a loopback connection from the kernel's TCP tables: only the row with both
// addresses and ports gives its user, a closed end belongs to nobody, IPv4 over IPv6 in its
// mapped form, and text that does not parse gives none.

#include "qv-os/socket.h"

#include <gtest/gtest.h>

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using qv::os::owner_from_diagnosis;
using qv::os::parse_ip_address;
using qv::os::PeerOwner;
using qv::os::read_socket_diagnosis;
using qv::os::SocketAddress;
using qv::os::SocketDiagnosis;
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

// A one-message answer of the kernel: the header, then the message of that type.
template <class Message>
std::vector<char> kernel_answer(std::uint16_t type, const Message& message) {
    struct {
        nlmsghdr header;
        Message message;
    } answer{};
    answer.header.nlmsg_len = NLMSG_LENGTH(sizeof(Message));
    answer.header.nlmsg_type = type;
    answer.message = message;
    std::vector<char> bytes(sizeof answer);
    std::memcpy(bytes.data(), &answer, sizeof answer);
    return bytes;
}

std::vector<char> socket_answer(std::uint32_t uid, std::uint32_t inode) {
    inet_diag_msg socket{};
    socket.idiag_uid = uid;
    socket.idiag_inode = inode;
    return kernel_answer(SOCK_DIAG_BY_FAMILY, socket);
}

std::vector<char> error_answer(int error) {
    nlmsgerr said{};
    said.error = -error;
    return kernel_answer(NLMSG_ERROR, said);
}

// Only an answer that says nothing of the socket sends the owner check to the kernel's
// whole tables: a client that has closed its end (or is gone) is no more known there, and
// reading them costs a line per connection of the machine.
TEST(SocketDiagnosis, TheKernelsAnswerSettlesTheOwnerUnlessItSaidNothing) {
    using Kind = SocketDiagnosis::Kind;
    constexpr std::uint32_t me = 1000;
    std::vector<char> cut = socket_answer(me, 7);
    cut.resize(cut.size() - 1);
    std::vector<char> longer_than_sent = socket_answer(me, 7);
    reinterpret_cast<nlmsghdr*>(longer_than_sent.data())->nlmsg_len += 8;
    struct Case {
        const char* what;
        std::vector<char> answer;
        Kind kind;
        std::uint32_t inode;
        std::optional<PeerOwner> owner;
    } cases[] = {
        {"held by a program of this user", socket_answer(me, 7), Kind::held, 7, PeerOwner::this_user},
        {"held by another user's", socket_answer(0, 8), Kind::held, 8, PeerOwner::other_user},
        {"closed by its program", socket_answer(0, 0), Kind::unheld, 0, PeerOwner::unknown},
        {"no such socket", error_answer(ENOENT), Kind::none, 0, PeerOwner::unknown},
        {"no diagnostics for the family", error_answer(EOPNOTSUPP), Kind::unanswered, 0, std::nullopt},
        {"a message cut short", cut, Kind::unanswered, 0, std::nullopt},
        {"a length past the bytes", longer_than_sent, Kind::unanswered, 0, std::nullopt},
        {"nothing", {}, Kind::unanswered, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SocketDiagnosis said = read_socket_diagnosis(c.answer);
        EXPECT_EQ(said.kind, c.kind);
        EXPECT_EQ(said.inode, c.inode);
        EXPECT_EQ(owner_from_diagnosis(said, me), c.owner);
    }
}

}  // namespace
