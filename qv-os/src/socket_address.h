#pragma once
// The two addresses the sockets use, built the same way on both systems.

#include "qv-base/result.h"
#include "socket_detail.h"

#include <cstring>
#include <filesystem>

#ifdef _WIN32
#include <winsock2.h>

#include <afunix.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#endif

namespace qv::os::detail {

inline qv::base::Result<sockaddr_un> local_address(const std::filesystem::path& path) {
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

}  // namespace qv::os::detail
