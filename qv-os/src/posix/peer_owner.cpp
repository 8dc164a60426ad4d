// Who owns the other end of a loopback connection, from the kernel's socket tables, and
// which of this user's processes holds it.
#include "qv-os/error.h"
#include "qv-os/files.h"
#include "qv-os/peer_check.h"
#include "qv-os/peer_search.h"
#include "qv-os/socket.h"
#include "socket_address.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <string>
#include <vector>

using qv::base::fail;
using qv::base::Result;

namespace qv::os {

namespace {

// Both address families as the 16 bytes of IPv6, IPv4 in its mapped form.
std::array<std::uint8_t, 16> as_ipv6(const SocketAddress& address) {
    if (address.family == SocketAddress::Family::ipv6) return address.bytes;
    std::array<std::uint8_t, 16> out{};
    out[10] = 0xFF;
    out[11] = 0xFF;
    std::memcpy(out.data() + 12, address.bytes.data(), 4);
    return out;
}

bool parse_hex(std::string_view text, std::uint32_t& out) {
    if (text.empty() || text.size() > 8) return false;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out, 16);
    return ec == std::errc() && end == text.data() + text.size();
}

// "0100007F:1CFF": the kernel writes each 32-bit word of the address as the number that
// the word's bytes make in this machine's order, and the port as a plain number.
std::optional<SocketAddress> parse_table_address(std::string_view text) {
    std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view hex = text.substr(0, colon);
    std::uint32_t port = 0;
    if (!parse_hex(text.substr(colon + 1), port) || port > 0xFFFF) return std::nullopt;
    SocketAddress address;
    address.port = static_cast<std::uint16_t>(port);
    if (hex.size() != 8 && hex.size() != 32) return std::nullopt;
    address.family = hex.size() == 8 ? SocketAddress::Family::ipv4 : SocketAddress::Family::ipv6;
    for (std::size_t word = 0; word * 8 < hex.size(); ++word) {
        std::uint32_t value = 0;
        if (!parse_hex(hex.substr(word * 8, 8), value)) return std::nullopt;
        std::memcpy(address.bytes.data() + word * 4, &value, 4);
    }
    return address;
}

bool same_endpoint(const SocketAddress& a, const SocketAddress& b) {
    return a.port == b.port && as_ipv6(a) == as_ipv6(b);
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t')
            ++i;
        if (i > start) out.push_back(line.substr(start, i - start));
    }
    return out;
}

Result<SocketAddress> address_of(int fd, bool peer) {
    sockaddr_storage storage{};
    socklen_t size = sizeof storage;
    int rc = peer ? ::getpeername(fd, reinterpret_cast<sockaddr*>(&storage), &size)
                  : ::getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &size);
    if (rc != 0) return fail(last_os_error());
    std::optional<SocketAddress> address = detail::from_system_address(storage);
    if (!address) return fail("the socket is not an IP socket");
    return *address;
}

// The socket diagnostics' netlink socket of this thread, kept for its next question (the
// mirror's workers ask once per request); -1 when none can be made.
struct DiagnosticsSocket {
    int fd = -1;
    DiagnosticsSocket() = default;
    DiagnosticsSocket(const DiagnosticsSocket&) = delete;
    DiagnosticsSocket& operator=(const DiagnosticsSocket&) = delete;
    ~DiagnosticsSocket() {
        if (fd >= 0) ::close(fd);
    }
};
thread_local DiagnosticsSocket diagnostics;

int diagnostics_socket() {
    if (diagnostics.fd < 0) {
        diagnostics.fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
        timeval wait{1, 0};
        if (diagnostics.fd >= 0)
            (void)::setsockopt(diagnostics.fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    return diagnostics.fd;
}

void drop_diagnostics_socket() {
    if (diagnostics.fd >= 0) ::close(diagnostics.fd);
    diagnostics.fd = -1;
}

// What the kernel says of the TCP socket with these two ends, asked of its socket
// diagnostics for that one socket: IPv4 first, then an IPv6 socket holding the IPv4
// addresses in their mapped form. No such socket only when every family asked says so.
SocketDiagnosis diagnose(const SocketAddress& local, const SocketAddress& remote) {
    const bool v4 =
        local.family == SocketAddress::Family::ipv4 && remote.family == SocketAddress::Family::ipv4;
    bool unanswered = false;
    for (int family : {AF_INET, AF_INET6}) {
        if (family == AF_INET && !v4) continue;
        int fd = diagnostics_socket();
        if (fd < 0) return {};
        struct {
            nlmsghdr header;
            inet_diag_req_v2 request;
        } ask{};
        ask.header.nlmsg_len = sizeof ask;
        ask.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
        ask.header.nlmsg_flags = NLM_F_REQUEST;
        ask.header.nlmsg_seq = 1;
        ask.request.sdiag_family = static_cast<std::uint8_t>(family);
        ask.request.sdiag_protocol = IPPROTO_TCP;
        ask.request.idiag_states = ~0u;
        ask.request.id.idiag_sport = htons(local.port);
        ask.request.id.idiag_dport = htons(remote.port);
        if (family == AF_INET) {
            std::memcpy(ask.request.id.idiag_src, local.bytes.data(), 4);
            std::memcpy(ask.request.id.idiag_dst, remote.bytes.data(), 4);
        } else {
            std::memcpy(ask.request.id.idiag_src, as_ipv6(local).data(), 16);
            std::memcpy(ask.request.id.idiag_dst, as_ipv6(remote).data(), 16);
        }
        ask.request.id.idiag_cookie[0] = INET_DIAG_NOCOOKIE;
        ask.request.id.idiag_cookie[1] = INET_DIAG_NOCOOKIE;
        sockaddr_nl kernel{};
        kernel.nl_family = AF_NETLINK;
        SocketDiagnosis said;
        bool answered = false;
        if (::sendto(fd, &ask, sizeof ask, 0, reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel) ==
            static_cast<ssize_t>(sizeof ask)) {
            alignas(nlmsghdr) char answer[8192];
            ssize_t n = ::recv(fd, answer, sizeof answer, 0);
            answered = n > 0;
            if (answered)
                said = read_socket_diagnosis(std::span<const char>(answer, static_cast<std::size_t>(n)));
        }
        // A question without its answer may leave the answer for the next one to read.
        if (!answered) drop_diagnostics_socket();
        if (said.kind == SocketDiagnosis::Kind::held || said.kind == SocketDiagnosis::Kind::unheld)
            return said;
        if (said.kind == SocketDiagnosis::Kind::unanswered) unanswered = true;
    }
    SocketDiagnosis said;
    said.kind = unanswered ? SocketDiagnosis::Kind::unanswered : SocketDiagnosis::Kind::none;
    return said;
}

// This user's processes and their descriptors, from /proc.
class ProcTable final : public ProcessTable {
  public:
    std::vector<std::uint32_t> processes(std::size_t limit) override {
        return numbered_entries("/proc", limit);
    }

    Descriptors descriptors(std::uint32_t pid) override {
        // A process of another user, or one that made itself undumpable, keeps its
        // descriptors to itself (and root). Since Linux 6.2 the folder's size is their count.
        struct stat folder;
        if (::stat(fds_of(pid).c_str(), &folder) != 0 || folder.st_uid != me_) return {};
        Descriptors out;
        out.ours = true;
        if (folder.st_size > 0) {
            out.count = static_cast<std::size_t>(folder.st_size);
        } else if (Result<std::string> status = read_file("/proc/" + std::to_string(pid) + "/status")) {
            // Before, the size of its table: "FDSize:\t256".
            constexpr std::string_view key = "\nFDSize:";
            if (std::size_t at = status->find(key); at != std::string::npos) {
                std::string_view rest = std::string_view(*status).substr(at + key.size());
                while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
                    rest.remove_prefix(1);
                std::size_t room = 0;
                auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), room);
                if (ec == std::errc() && end != rest.data()) out.room = room;
            }
        }
        return out;
    }

    std::vector<std::uint32_t> list_descriptors(std::uint32_t pid, std::size_t limit) override {
        return numbered_entries(fds_of(pid), limit);
    }

    std::optional<std::uint64_t> socket_of(std::uint32_t pid, std::uint32_t fd) override {
        char target[64];
        const std::string link = fds_of(pid) + "/" + std::to_string(fd);
        ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        if (n <= 0) return std::nullopt;
        // "socket:[12345]"
        std::string_view text(target, static_cast<std::size_t>(n));
        constexpr std::string_view prefix = "socket:[";
        if (!text.starts_with(prefix) || !text.ends_with(']')) return std::nullopt;
        text = text.substr(prefix.size(), text.size() - prefix.size() - 1);
        std::uint64_t inode = 0;
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), inode);
        if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
        return inode;
    }

  private:
    static std::string fds_of(std::uint32_t pid) { return "/proc/" + std::to_string(pid) + "/fd"; }
    // The names of a folder's entries that are numbers (processes, descriptors), at most
    // `limit` of them.
    static std::vector<std::uint32_t> numbered_entries(const std::string& folder, std::size_t limit) {
        std::vector<std::uint32_t> out;
        DIR* entries = ::opendir(folder.c_str());
        if (entries == nullptr) return out;
        while (out.size() < limit) {
            dirent* entry = ::readdir(entries);
            if (entry == nullptr) break;
            std::uint32_t number = 0;
            std::string_view name(entry->d_name);
            auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), number);
            if (ec == std::errc() && end == name.data() + name.size()) out.push_back(number);
        }
        ::closedir(entries);
        return out;
    }
    uid_t me_ = ::geteuid();
};

// The search of this process's loopback clients, which remembers their holders.
PeerSearch& client_search() {
    static PeerSearch search;
    return search;
}

// The process among this user's whose descriptors hold the socket with the inode; none
// when it is not found within the search's budget.
std::optional<std::uint32_t> process_holding(std::uint32_t inode) {
    ProcTable table;
    return client_search().find(table, inode);
}

}  // namespace

std::optional<TcpTableRow> tcp_table_row(std::string_view table, const SocketAddress& local,
                                         const SocketAddress& remote) {
    // sl local_address rem_address st tx_queue:rx_queue tr:tm->when retrnsmt uid ...
    while (!table.empty()) {
        std::size_t end = table.find('\n');
        std::string_view line = table.substr(0, end);
        table = end == std::string_view::npos ? std::string_view() : table.substr(end + 1);
        std::vector<std::string_view> fields = fields_of(line);
        if (fields.size() < 10) continue;
        std::optional<SocketAddress> row_local = parse_table_address(fields[1]);
        std::optional<SocketAddress> row_remote = parse_table_address(fields[2]);
        if (!row_local || !row_remote) continue;
        if (!same_endpoint(*row_local, local) || !same_endpoint(*row_remote, remote)) continue;
        TcpTableRow row;
        auto [p, ec] = std::from_chars(fields[7].data(), fields[7].data() + fields[7].size(), row.uid);
        if (ec != std::errc() || p != fields[7].data() + fields[7].size()) continue;
        auto [q, qc] = std::from_chars(fields[9].data(), fields[9].data() + fields[9].size(), row.inode);
        if (qc != std::errc() || q != fields[9].data() + fields[9].size()) continue;
        // A client that closed its end leaves it to the kernel without a socket (inode 0),
        // and the uid then written is 0: its owner is not known.
        if (row.inode == 0) return std::nullopt;
        return row;
    }
    return std::nullopt;
}

std::optional<std::uint32_t> tcp_table_uid(std::string_view table, const SocketAddress& local,
                                           const SocketAddress& remote) {
    std::optional<TcpTableRow> row = tcp_table_row(table, local, remote);
    if (!row) return std::nullopt;
    return row->uid;
}

SocketDiagnosis read_socket_diagnosis(std::span<const char> answer) {
    SocketDiagnosis said;
    // The messages are copied out, so that an answer is read at any alignment.
    nlmsghdr h;
    if (answer.size() < sizeof h) return said;
    std::memcpy(&h, answer.data(), sizeof h);
    if (h.nlmsg_len > answer.size()) return said;
    const char* body = answer.data() + NLMSG_HDRLEN;
    if (h.nlmsg_type == SOCK_DIAG_BY_FAMILY && h.nlmsg_len >= NLMSG_LENGTH(sizeof(inet_diag_msg))) {
        // An end its program has closed has no socket (inode 0) and shows uid 0.
        inet_diag_msg found;
        std::memcpy(&found, body, sizeof found);
        said.kind = found.idiag_inode != 0 ? SocketDiagnosis::Kind::held : SocketDiagnosis::Kind::unheld;
        if (said.kind == SocketDiagnosis::Kind::held) {
            said.uid = found.idiag_uid;
            said.inode = found.idiag_inode;
        }
    } else if (h.nlmsg_type == NLMSG_ERROR && h.nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
        // Other errors (no diagnostics for the family, say) tell nothing of the socket.
        nlmsgerr error;
        std::memcpy(&error, body, sizeof error);
        if (error.error == -ENOENT) said.kind = SocketDiagnosis::Kind::none;
    }
    return said;
}

std::optional<PeerOwner> owner_from_diagnosis(const SocketDiagnosis& said, std::uint32_t me) {
    switch (said.kind) {
        case SocketDiagnosis::Kind::held:
            return said.uid == me ? PeerOwner::this_user : PeerOwner::other_user;
        case SocketDiagnosis::Kind::unheld:
        case SocketDiagnosis::Kind::none:
            // The tables hold no more than the kernel said: the owner is not known.
            return PeerOwner::unknown;
        case SocketDiagnosis::Kind::unanswered:
            break;
    }
    return std::nullopt;
}

Result<SocketAddress> TcpStream::local_address() const {
    if (local_ && is_open()) return *local_;
    return address_of(static_cast<int>(socket_), false);
}

Result<SocketAddress> TcpStream::peer_address() const {
    return address_of(static_cast<int>(socket_), true);
}

namespace {

// The owner of the other end of the connection between `ours` and `theirs`, and its socket
// when it is held. The other end's socket has our two addresses the other way round. The
// kernel is asked for that one socket; reading the whole table, which holds every
// connection of the machine, is the way only when it does not answer.
struct OtherEnd {
    PeerOwner owner = PeerOwner::unknown;
    std::uint32_t inode = 0;
};

OtherEnd other_end(const SocketAddress& ours, const SocketAddress& theirs) {
    const uid_t me = ::geteuid();
    SocketDiagnosis said = diagnose(theirs, ours);
    if (std::optional<PeerOwner> owner = owner_from_diagnosis(said, me)) {
        return {*owner, said.kind == SocketDiagnosis::Kind::held ? said.inode : 0};
    }
    for (const char* table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        Result<std::string> text = read_file(table);
        if (!text) continue;
        if (std::optional<TcpTableRow> row = tcp_table_row(*text, theirs, ours))
            return {row->uid == me ? PeerOwner::this_user : PeerOwner::other_user, row->inode};
    }
    return {};
}

}  // namespace

PeerOwner TcpStream::peer_owner(std::chrono::nanoseconds) const {
    Result<SocketAddress> ours = local_address();
    Result<SocketAddress> theirs = peer_address();
    if (!ours || !theirs) return PeerOwner::unknown;
    return other_end(*ours, *theirs).owner;
}

std::optional<std::uint32_t> TcpStream::peer_process() const {
    Result<SocketAddress> ours = local_address();
    Result<SocketAddress> theirs = peer_address();
    if (!ours || !theirs) return std::nullopt;
    // Another user's socket is never held by this user's processes: no walk over them.
    OtherEnd end = other_end(*ours, *theirs);
    return peer_process_of(end.owner, [&] { return process_holding(end.inode); });
}

std::uint64_t peer_search_entries() {
    return client_search().entries_read();
}

}  // namespace qv::os
