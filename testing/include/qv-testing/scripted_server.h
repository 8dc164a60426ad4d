#pragma once
// An HTTP server on 127.0.0.1 that answers from a script: every request it reads (the
// head and a body of Content-Length bytes) is recorded, and the script's answer for it is
// written back whole before the connection closes. A request the script answers with
// none is left hanging until the server goes. For test programs of the modules above
// qv-base (it uses qv-os).

#include "qv-os/socket.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace qv::testing {

class ScriptedServer {
  public:
    using Script = std::function<std::optional<std::string>(const std::string& request)>;

    explicit ScriptedServer(Script script) : script_(std::move(script)) {
        auto listener = os::TcpListener::bind_loopback(0);
        EXPECT_TRUE(listener) << listener.error().message;
        listener_.emplace(std::move(*listener));
        port_ = listener_->port().value_or(0);
        thread_ = std::thread([this] { serve(); });
    }
    ~ScriptedServer() {
        stop_ = true;
        thread_.join();
    }

    std::uint16_t port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::vector<std::string> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

  private:
    static std::string read_request(os::TcpStream& stream) {
        std::string request;
        char buffer[4096];
        for (;;) {
            std::size_t head = request.find("\r\n\r\n");
            if (head != std::string::npos) {
                std::size_t length = 0;
                std::size_t at = request.find("Content-Length: ");
                if (at != std::string::npos && at < head) length = std::stoul(request.substr(at + 16));
                if (request.size() >= head + 4 + length) return request;
            }
            auto n = stream.read(buffer);
            if (!n || *n == 0) return request;
            request.append(buffer, *n);
        }
    }

    void serve() {
        std::vector<os::TcpStream> hanging;
        while (!stop_) {
            auto accepted = listener_->accept_within(std::chrono::milliseconds(20));
            if (!accepted || !*accepted) continue;
            os::TcpStream stream = std::move(**accepted);
            (void)stream.set_read_timeout(std::chrono::seconds(5));
            std::string request = read_request(stream);
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request);
            }
            std::optional<std::string> answer = script_(request);
            if (!answer) {
                hanging.push_back(std::move(stream));
                continue;
            }
            (void)stream.write_all(*answer);
        }
    }

    Script script_;
    std::optional<os::TcpListener> listener_;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace qv::testing
