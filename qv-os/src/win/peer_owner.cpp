// Who owns the other end of a loopback connection: the process the system's TCP table
// names for that endpoint, and the user of its token.
#include "qv-os/error.h"
#include "qv-os/owner_table.h"
#include "qv-os/peer_check.h"
#include "qv-os/peer_search.h"
#include "qv-os/socket.h"
#include "socket_address.h"

#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

#include <iphlpapi.h>

#include "handle.h"

using qv::base::fail;
using qv::base::Result;
using qv::os::detail::Handle;

namespace qv::os {

namespace {

Result<SocketAddress> address_of(std::intptr_t socket, bool peer) {
    sockaddr_storage storage{};
    int size = sizeof storage;
    SOCKET s = static_cast<SOCKET>(socket);
    int rc = peer ? ::getpeername(s, reinterpret_cast<sockaddr*>(&storage), &size)
                  : ::getsockname(s, reinterpret_cast<sockaddr*>(&storage), &size);
    if (rc != 0) return fail(os_error(WSAGetLastError()));
    std::optional<SocketAddress> address = detail::from_system_address(storage);
    if (!address) return fail("the socket is not an IP socket");
    return *address;
}

// The size of the last read of the TCP table, where the next read starts.
std::atomic<std::uint32_t> table_size{0};

// The owning process of the IPv4 connection whose local end is `local` and remote end
// `remote`, in one read of the table; none when the table has no such row, names process
// 0, or cannot be read.
std::optional<std::uint32_t> owner_pid(const SocketAddress& local, const SocketAddress& remote) {
    if (local.family != SocketAddress::Family::ipv4 || remote.family != SocketAddress::Family::ipv4)
        return std::nullopt;
    std::optional<std::vector<unsigned char>> buffer = read_growing_table(
        [](std::span<unsigned char> into, std::uint32_t& size) {
            DWORD asked = size;
            DWORD rc = GetExtendedTcpTable(into.data(), &asked, FALSE, AF_INET, TCP_TABLE_OWNER_PID_ALL, 0);
            if (rc == ERROR_INSUFFICIENT_BUFFER) {
                size = asked;
                return TableRead::too_small;
            }
            if (rc != NO_ERROR) return TableRead::failed;
            const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(into.data());
            size = static_cast<std::uint32_t>(offsetof(MIB_TCPTABLE_OWNER_PID, table) +
                                              table->dwNumEntries * sizeof(MIB_TCPROW_OWNER_PID));
            return TableRead::read;
        },
        table_size);
    if (!buffer || buffer->size() < offsetof(MIB_TCPTABLE_OWNER_PID, table)) return std::nullopt;
    const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(buffer->data());
    DWORD local_addr = 0;
    DWORD remote_addr = 0;
    std::memcpy(&local_addr, local.bytes.data(), 4);
    std::memcpy(&remote_addr, remote.bytes.data(), 4);
    for (DWORD i = 0; i < table->dwNumEntries; ++i) {
        const MIB_TCPROW_OWNER_PID& row = table->table[i];
        // Ports are in network order in the low 16 bits.
        if (row.dwLocalAddr == local_addr && row.dwRemoteAddr == remote_addr &&
            ntohs(static_cast<u_short>(row.dwLocalPort)) == local.port &&
            ntohs(static_cast<u_short>(row.dwRemotePort)) == remote.port) {
            if (row.dwOwningPid == 0) return std::nullopt;
            return static_cast<std::uint32_t>(row.dwOwningPid);
        }
    }
    return std::nullopt;
}

// The user of a process's token, as a copy of its SID.
std::optional<std::vector<unsigned char>> token_user(HANDLE process) {
    HANDLE raw = nullptr;
    if (!OpenProcessToken(process, TOKEN_QUERY, &raw)) return std::nullopt;
    Handle token(raw);
    DWORD size = 0;
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    if (size == 0) return std::nullopt;
    std::vector<unsigned char> info(size);
    if (!GetTokenInformation(token.get(), TokenUser, info.data(), size, &size)) return std::nullopt;
    PSID sid = reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid;
    if (!IsValidSid(sid)) return std::nullopt;
    DWORD length = GetLengthSid(sid);
    std::vector<unsigned char> out(length);
    if (!CopySid(length, out.data(), sid)) return std::nullopt;
    return out;
}

// Whose the process is: this process's user's, another user's, or unknown when the process
// or its token cannot be opened.
PeerOwner owner_of_process(std::uint32_t pid) {
    std::optional<std::vector<unsigned char>> mine = token_user(GetCurrentProcess());
    if (!mine) return PeerOwner::unknown;
    if (pid == GetCurrentProcessId()) return PeerOwner::this_user;
    Handle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(pid)));
    if (!process) return PeerOwner::unknown;
    std::optional<std::vector<unsigned char>> theirs = token_user(process.get());
    if (!theirs) return PeerOwner::unknown;
    return EqualSid(mine->data(), theirs->data()) ? PeerOwner::this_user : PeerOwner::other_user;
}

}  // namespace

Result<SocketAddress> TcpStream::local_address() const {
    if (local_ && is_open()) return *local_;
    return address_of(socket_, false);
}

Result<SocketAddress> TcpStream::peer_address() const {
    return address_of(socket_, true);
}

PeerOwner TcpStream::peer_owner(std::chrono::nanoseconds second_look) const {
    Result<SocketAddress> ours = local_address();
    Result<SocketAddress> theirs = peer_address();
    if (!ours || !theirs) return PeerOwner::unknown;
    // The other end's row has our two addresses the other way round.
    std::optional<std::uint32_t> pid =
        owner_with_second_look([&] { return owner_pid(*theirs, *ours); }, second_look);
    if (!pid) return PeerOwner::unknown;
    return owner_of_process(*pid);
}

std::optional<std::uint32_t> TcpStream::peer_process() const {
    Result<SocketAddress> ours = local_address();
    Result<SocketAddress> theirs = peer_address();
    if (!ours || !theirs) return std::nullopt;
    std::optional<std::uint32_t> pid = owner_pid(*theirs, *ours);
    if (!pid) return std::nullopt;
    // The table names the process; its token tells whose it is: another user's is none.
    return peer_process_of(owner_of_process(*pid), [&] { return pid; });
}

// The table names the process at once: nothing is searched.
std::uint64_t peer_search_entries() {
    return 0;
}

}  // namespace qv::os
