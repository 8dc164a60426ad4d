/*
 * Turns socket addresses into the structures the system calls take and back again. A path becomes
 * a local address and a port an IPv4 loopback address, while a SocketAddress passes through
 * sockaddr_storage in either direction or is gathered from a resolver's list. Ports are in host
 * order in SocketAddress and in network order in the system structures, so each crossing converts
 * them; address bytes are already in network order and are copied as they stand.
 */
#pragma once
// The two addresses the sockets use, built the same way on both systems.

#include "qv-base/result.h"
#include "qv-os/socket.h"
#include "socket_detail.h"

#include <cstring>
#include <filesystem>
#include <optional>
#include <vector>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>

#include <afunix.h>
#else
#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#endif

namespace qv::os::detail {

inline qv::base::Result<sockaddr_un> local_address(const std::filesystem::path& path) {
    // This call has refused a path that would not fit sun_path with its closing NUL, so the copy
    // below needs no length check. The copy leaves the NUL out; the zeroed structure supplies it.
    qv::base::Result<std::string> bytes = local_address_bytes(path);
    if (!bytes) return qv::base::fail(bytes.error());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, bytes->data(), bytes->size());
    return address;
}

inline sockaddr_in loopback_address(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

inline sockaddr_storage system_address(const SocketAddress& address) {
    // Zeroed first, so the IPv6 flow label and scope id, which SocketAddress does not carry over,
    // are 0 and not stray memory.
    sockaddr_storage storage{};
    if (address.family == SocketAddress::Family::ipv4) {
        auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
        v4->sin_family = AF_INET;
        v4->sin_port = htons(address.port);
        std::memcpy(&v4->sin_addr, address.bytes.data(), 4);
    } else {
        auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
        v6->sin6_family = AF_INET6;
        v6->sin6_port = htons(address.port);
        std::memcpy(&v6->sin6_addr, address.bytes.data(), 16);
    }
    return storage;
}

// The address of an IPv4 or IPv6 socket address; none for another family.
inline std::optional<SocketAddress> from_system_address(const sockaddr_storage& storage) {
    SocketAddress address;
    if (storage.ss_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(&storage);
        address.family = SocketAddress::Family::ipv4;
        address.port = ntohs(v4->sin_port);
        std::memcpy(address.bytes.data(), &v4->sin_addr, 4);
        return address;
    }
    if (storage.ss_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&storage);
        address.family = SocketAddress::Family::ipv6;
        address.port = ntohs(v6->sin6_port);
        std::memcpy(address.bytes.data(), &v6->sin6_addr, 16);
        return address;
    }
    return std::nullopt;
}

// The length to pass along with system_address: that of the structure filled in, not of the larger
// sockaddr_storage around it.
inline int system_address_size(const SocketAddress& address) {
    return address.family == SocketAddress::Family::ipv4 ? static_cast<int>(sizeof(sockaddr_in))
                                                         : static_cast<int>(sizeof(sockaddr_in6));
}

// The IPv4 and IPv6 addresses of a resolver's answer (addrinfo, or ADDRINFOW on
// Windows), in its order, each with port.
template <class AddrInfo>
std::vector<SocketAddress> collect_addresses(const AddrInfo* found, std::uint16_t port) {
    std::vector<SocketAddress> out;
    for (const AddrInfo* a = found; a != nullptr; a = a->ai_next) {
        SocketAddress address;
        address.port = port;
        // The length is checked before the cast, so a short entry is never read past its end. It
        // is skipped like one of another family, and the walk goes on.
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            address.family = SocketAddress::Family::ipv4;
            std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr, 4);
        } else if (a->ai_family == AF_INET6 && a->ai_addrlen >= sizeof(sockaddr_in6)) {
            address.family = SocketAddress::Family::ipv6;
            std::memcpy(address.bytes.data(), &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr,
                        16);
        } else {
            continue;
        }
        out.push_back(address);
    }
    return out;
}

}  // namespace qv::os::detail
