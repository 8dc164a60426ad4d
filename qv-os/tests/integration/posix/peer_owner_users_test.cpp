// The owner and the process of a loopback peer that runs as another user.

#include "qv-os/socket.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <span>

using namespace std::chrono_literals;
using qv::os::TcpListener;

namespace {

// The user and group "nobody" has on Debian.
constexpr uid_t nobody = 65534;

// A client of user nobody, in a child process: it connects to the port, sends a byte and
// waits for the end of the stream. Exits with 3 when it could not become nobody.
pid_t client_as_nobody(std::uint16_t port) {
    pid_t child = ::fork();
    if (child != 0) return child;
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody) != 0 || ::setuid(nobody) != 0) ::_exit(3);
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ::_exit(4);
    char byte = 'x';
    if (::send(fd, &byte, 1, MSG_NOSIGNAL) != 1) ::_exit(5);
    while (::recv(fd, &byte, 1, 0) > 0) {
    }
    ::_exit(0);
}

// Another user's connection is theirs, and its process is not looked for among this
// user's programs: none.
TEST(LoopbackOwner, AnotherUsersPeerIsTheirsAndHasNoProcessOfOurs) {
    if (::geteuid() != 0) GTEST_SKIP() << "running a client as another user (nobody) needs root";
    auto listener = TcpListener::bind_loopback(0);
    ASSERT_TRUE(listener) << listener.error().message;
    pid_t child = client_as_nobody(listener->port().value_or(0));
    ASSERT_GT(child, 0);
    auto accepted = listener->accept_within(5s);
    ASSERT_TRUE(accepted) << accepted.error().message;
    if (!accepted->has_value()) {
        int status = 0;
        ::waitpid(child, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 3) GTEST_SKIP() << "this machine cannot run as nobody";
        FAIL() << "the client of user nobody did not connect (status " << status << ")";
    }
    char byte = 0;
    ASSERT_TRUE((*accepted)->read(std::span<char>(&byte, 1)));
    EXPECT_EQ((*accepted)->peer_owner(), qv::os::PeerOwner::other_user);
    EXPECT_EQ((*accepted)->peer_process(), std::nullopt);
    (*accepted)->close();
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
