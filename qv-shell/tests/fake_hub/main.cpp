// A stand-in for the connector hub qv-hub, for the hub control's tests (test-only, never
// shipped). Started as "qv-hub serve" (through QV_HUB_BIN), it binds the hub socket of
// the folders it finds in its environment, as the real hub does, and answers each
// connection's command line with one Response line.
//
// FAKE_HUB_LOG     a file that gets every command line received, one a line, as it arrives
// FAKE_HUB_STARTS  a file that gets one line per start: its arguments, then
//                  "parent=" and QV_HUB_PARENT_PID
// FAKE_HUB_SCENARIO  a JSON file, read again for every command, so a test may change it
//                  while the hub runs:
//   {"exit_at_once": 3,            exit with this code before binding the socket
//    "ignore_shutdown": true,      answer shutdown but keep running
//    "commands": {"status": {"reply": {"ok": true, "data": {...}}, "delay_ms": 200}, ...}}
//   a command's "reply" is sent as it stands; "delay_ms" delays the answer. Without an
//   entry: ping, shutdown and the rest {"ok":true}, status {"ok":true,"data":{"running":true,
//   "clients":0,"cut":false}}, devices {"ok":true,"data":{"devices":[],"chats":[]}},
//   approvals {"ok":true,"data":[]}.
// Connections are served on threads of their own, so a delayed answer holds up no other.

#include "qv-base/json.h"
#include "qv-config/dirs.h"
#include "qv-os/env.h"
#include "qv-os/socket.h"
#include "qv-proto/client.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

namespace {

namespace json = qv::base::json;

std::mutex file_mutex;

void append_line(const char* variable, const std::string& line) {
    auto file = qv::os::env_var(variable);
    if (!file) return;
    std::lock_guard lock(file_mutex);
    std::ofstream(*file, std::ios::app | std::ios::binary) << line << "\n";
}

json::Value scenario() {
    auto file = qv::os::env_var("FAKE_HUB_SCENARIO");
    if (!file) return json::Value::object();
    std::ifstream in(*file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    auto parsed = json::parse(text.str());
    return parsed ? std::move(*parsed) : json::Value::object();
}

std::string default_reply(const std::string& cmd) {
    if (cmd == "status") return R"({"ok":true,"data":{"running":true,"clients":0,"cut":false}})";
    if (cmd == "devices") return R"({"ok":true,"data":{"devices":[],"chats":[]}})";
    if (cmd == "approvals") return R"({"ok":true,"data":[]})";
    return R"({"ok":true})";
}

void serve(qv::os::LocalStream stream) {
    (void)stream.set_read_timeout(std::chrono::seconds(20));
    auto line = qv::proto::read_line_bytes(stream, 1 << 20);
    if (!line) return;
    std::string text = *line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
        text.pop_back();
    append_line("FAKE_HUB_LOG", text);
    auto command = json::parse(text);
    std::string cmd;
    if (command && command->is_object() && command->find("cmd") && (*command)["cmd"].as_string())
        cmd = *(*command)["cmd"].as_string();
    const json::Value plan = scenario();
    const json::Value& entry = plan["commands"][cmd];
    if (auto delay = entry["delay_ms"].as_u64())
        std::this_thread::sleep_for(std::chrono::milliseconds(*delay));
    std::string reply = default_reply(cmd);
    if (cmd.empty()) reply = R"({"ok":false,"error":"unreadable command"})";
    if (const json::Value* given = entry.find("reply")) {
        if (auto written = json::write(*given)) reply = *written;
    }
    (void)stream.write_all(reply + "\n");
    if (cmd == "shutdown" && plan["ignore_shutdown"].as_bool() != true) {
        std::error_code ec;
        std::filesystem::remove(qv::config::hub_socket_path(qv::config::resolve_dirs()), ec);
        std::fflush(nullptr);
        std::_Exit(0);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string start;
    for (int i = 1; i < argc; ++i)
        start += std::string(argv[i]) + " ";
    start += "parent=" + qv::os::env_var("QV_HUB_PARENT_PID").value_or("");
    append_line("FAKE_HUB_STARTS", start);
    if (auto code = scenario()["exit_at_once"].as_u64()) return static_cast<int>(*code);
    if (argc < 2 || std::string(argv[1]) != "serve") return 2;
    const auto socket = qv::config::hub_socket_path(qv::config::resolve_dirs());
    std::error_code ec;
    std::filesystem::create_directories(socket.parent_path(), ec);
    auto listener = qv::os::LocalListener::bind(socket);
    if (!listener) return 4;
    for (;;) {
        auto accepted = listener->accept();
        if (!accepted) return 5;
        std::thread(serve, std::move(*accepted)).detach();
    }
}
