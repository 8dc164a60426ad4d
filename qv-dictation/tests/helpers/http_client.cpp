// A client of the HTTP mirror in a process of its own, for the tests of the owner check:
//   qv-http-client <port> <method> <path> [header line]...
// sends one request to 127.0.0.1 and writes the whole reply to standard output.
#include "qv-os/socket.h"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
    using namespace std::chrono_literals;
    if (argc < 4) {
        std::fprintf(stderr, "usage: qv-http-client <port> <method> <path> [header line]...\n");
        return 2;
    }
    std::string request = std::string(argv[2]) + " " + argv[3] + " HTTP/1.1\r\n";
    for (int i = 4; i < argc; ++i)
        request += std::string(argv[i]) + "\r\n";
    request += "\r\n";
    auto client = qv::os::TcpStream::connect_loopback(static_cast<std::uint16_t>(std::stoi(argv[1])), 5s);
    if (!client) {
        std::fprintf(stderr, "cannot connect: %s\n", client.error().message.c_str());
        return 1;
    }
    // A bound for a server that never answers, not a time the answer must come in: under
    // Wine the server's question about this program's process can take many seconds.
    (void)client->set_read_timeout(60s);
    if (!client->write_all(request)) return 1;
    std::string reply;
    char buffer[4096];
    while (auto n = client->read(buffer)) {
        if (*n == 0) break;
        reply.append(buffer, *n);
    }
#ifdef _WIN32
    _setmode(_fileno(stdout), _O_BINARY);  // the reply's bytes as they came
#endif
    std::fwrite(reply.data(), 1, reply.size(), stdout);
    return 0;
}
