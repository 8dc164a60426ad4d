// A scripted stand-in for qv-stt, for the speech client's tests ("find-helper" prints
// find_speech_helper's answer for wherever this program lies). Started as
// "serve --socket PATH --idle-secs N"; FAKE_STT_MODE says how it misbehaves:
//   (unset)        hello, then load → ready, transcribe → progress and result, bye → bye
//   exit1          exits with code 1 before listening
//   never-listen   never binds the socket
//   no-hello       accepts and says nothing
//   protocol2      says hello in protocol 2
//   wrong-pid      says hello with another process id
//   notice-first   sends a notice before the hello
//   garbage        sends lines that are no events, then nothing
//   bad-utf8       sends a line that is not UTF-8
//   load-error     answers a load with an error without id
//   silent         hello, then answers nothing
//   other-id       answers a transcription first with a result for another id
//   ignore-bye     leaves bye unanswered and keeps running
//   grandchild     starts itself again (plain mode) to bind the socket, and waits
//   drip           a load: a notice, then five progress events, one each FAKE_STT_STEP_MS, then
//                  ready; a transcription: a notice, then one event each step: progress, three
//                  partials, progress; then the result
//   notices        a load: a notice each step, five, and no answer
//   ready-twice    answers each load with two readies
//   stray-errors   answers a transcription first with an error without id and one for
//                  another id
//   unterminated   sends a transcription's result without its line feed and leaves
//   hang-up        closes the connection after its ready and keeps running; with
//                  FAKE_STT_MARK, only the first start of all, as once-deaf
//   once-deaf      (POSIX) the first start of all, marked by the file FAKE_STT_MARK: takes the
//                  load, stops reading (writes to it then fail), leaves the connection to a
//                  child of its own that sends the ready once this process has exited; later
//                  starts run as plain
// FAKE_STT_TEXT, when set, is every transcription's text (else "heard " and the WAV path).
// FAKE_STT_HELLO_DELAY_MS delays the hello; a load of the model "slow" is answered after 3 s.

#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-dictation/stt_client.h"
#include "qv-os/env.h"
#include "qv-os/machine.h"
#include "qv-os/process.h"
#include "qv-os/socket.h"
#include "qv-proto/speech_wire.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <variant>

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

namespace stt = qv::proto::stt;
using namespace std::chrono_literals;

namespace {

stt::DeviceInfo cpu_device() {
    return stt::DeviceInfo{"CPU", "Test CPU", "cpu", stt::DeviceKind::cpu, 1000, 2000, std::nullopt};
}

void say(qv::os::LocalStream& s, const stt::Event& e) {
    (void)s.write_all(stt::write_event(e));
}

stt::Ready ready_for(const stt::LoadParams& load) {
    stt::Ready ready;
    ready.model_id = load.model_id;
    ready.device = cpu_device();
    ready.requested = load.device;
    ready.why = "fake";
    ready.threads = 1;
    return ready;
}

void step() {
    auto ms = qv::os::env_var("FAKE_STT_STEP_MS").value_or("0");
    std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(ms.c_str())));
}

#ifndef _WIN32
void write_fd(int fd, const std::string& text) {
    for (std::size_t done = 0; done < text.size();) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<std::size_t>(n);
    }
}

// once-deaf's first start, on a socket of its own making (the half close needs the handle).
int deaf_then_leave(const std::string& path) {
    int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (listener < 0 || path.size() >= sizeof(address.sun_path)) return 4;
    std::memcpy(address.sun_path, path.data(), path.size());
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 1) != 0)
        return 4;
    int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return 5;
    ::close(listener);
    ::unlink(path.c_str());
    pid_t self = ::getpid();
    write_fd(fd, stt::write_event(stt::HelloEvent{1, static_cast<std::uint32_t>(self), "0.1.0"}));
    std::string line;
    for (char c; ::read(fd, &c, 1) == 1 && c != '\n';)
        line += c;
    auto request = stt::parse_request(line);
    if (!request || !std::holds_alternative<stt::LoadParams>(*request)) return 6;
    ::shutdown(fd, SHUT_RD);
    pid_t child = ::fork();
    if (child < 0) return 7;
    if (child > 0) return 0;
    while (::getppid() == self)
        std::this_thread::sleep_for(5ms);
    write_fd(fd, stt::write_event(ready_for(std::get<stt::LoadParams>(*request))));
    std::this_thread::sleep_for(2s);
    ::_exit(0);
}
#endif

}  // namespace

// "probe --json ...": FAKE_STT_MODE probe-hang sleeps, probe-empty prints nothing,
// probe-exit1 prints a report and exits 1, probe-trailing adds text after the report,
// probe-args puts the arguments, joined by "|", in plugins_failed (FAKE_STT_PID_FILE
// receives the pid of a hanging probe, FAKE_STT_ARGS_FILE the arguments joined by "|").
int probe(int argc, char** argv, const std::string& mode) {
    if (mode == "probe-hang") {
        if (auto file = qv::os::env_var("FAKE_STT_PID_FILE")) {
            std::FILE* f = std::fopen(file->c_str(), "w");
            if (f) {
                std::fprintf(f, "%u", static_cast<unsigned>(qv::os::current_process_id()));
                std::fclose(f);
            }
        }
        std::this_thread::sleep_for(60s);
        return 0;
    }
    if (mode == "probe-empty") return 0;
    stt::ProbeReport report;
    for (int i = 1; i < argc; ++i)
        report.fingerprint += std::string(i > 1 ? "|" : "") + argv[i];
    report.devices = {cpu_device()};
    report.vulkan_loader = true;
    report.verdict = {"CPU", "no usable GPU was found"};
    if (mode == "probe-args") report.plugins_failed = {report.fingerprint};
    if (auto file = qv::os::env_var("FAKE_STT_ARGS_FILE")) {
        if (std::FILE* f = std::fopen(file->c_str(), "w")) {
            std::fputs(report.fingerprint.c_str(), f);
            std::fclose(f);
        }
    }
    std::string text = stt::write_probe_report(report, true) + "\n";
    if (mode == "probe-trailing") text += "x";
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
    return mode == "probe-exit1" ? 1 : 0;
}

int main(int argc, char** argv) {
    std::string mode = qv::os::env_var("FAKE_STT_MODE").value_or("");
    if (argc > 1 && std::string(argv[1]) == "probe") return probe(argc, argv, mode);
    if (argc > 1 && std::string(argv[1]) == "find-helper") {
        // Where the client would find the helper, seen from wherever this copy lies.
        std::string found = qv::base::path_text(qv::dictation::find_speech_helper());
        std::fwrite(found.data(), 1, found.size(), stdout);
        return 0;
    }
    std::string socket, idle = "120";
    for (int i = 1; i + 1 < argc; ++i) {
        std::string a = argv[i];
        if (a == "--socket")
            socket = argv[++i];
        else if (a == "--idle-secs")
            idle = argv[++i];
    }
    if (mode == "exit1") return 1;
#ifndef _WIN32
    if (mode == "once-deaf") {
        std::string mark = qv::os::env_var("FAKE_STT_MARK").value_or("");
        std::error_code ec;
        if (!mark.empty() && !std::filesystem::exists(mark, ec)) {
            if (std::FILE* f = std::fopen(mark.c_str(), "w")) std::fclose(f);
            return deaf_then_leave(socket);
        }
        mode = "";
    }
#endif
    if (mode == "hang-up") {
        std::string mark = qv::os::env_var("FAKE_STT_MARK").value_or("");
        std::error_code ec;
        if (!mark.empty() && std::filesystem::exists(mark, ec)) mode = "";
        if (std::FILE* f = mark.empty() ? nullptr : std::fopen(mark.c_str(), "w")) std::fclose(f);
    }
    if (mode == "never-listen") {
        std::this_thread::sleep_for(60s);
        return 0;
    }
    if (mode == "grandchild") {
        qv::os::Command c;
        c.program = argv[0];
        c.args = {"serve", "--socket", socket, "--idle-secs", idle};
        c.env_set = {{"FAKE_STT_MODE", "plain"}};
        auto child = qv::os::spawn(c);
        if (!child) return 3;
        std::this_thread::sleep_for(60s);
        (void)child->kill();
        return 0;
    }
    auto listener = qv::os::LocalListener::bind(socket);
    if (!listener) return 4;
    auto accepted = listener->accept();
    if (!accepted) return 5;
    qv::os::LocalStream s = std::move(*accepted);
    std::error_code ec;
    std::filesystem::remove(socket, ec);

    if (auto delay = qv::os::env_var("FAKE_STT_HELLO_DELAY_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(delay->c_str())));
    std::uint32_t pid = qv::os::current_process_id();
    if (mode == "no-hello" || mode == "garbage" || mode == "bad-utf8") {
        if (mode == "garbage") (void)s.write_all("hello there\n{\"event\":\"Hello\"}\n\n[]\n");
        if (mode == "bad-utf8") (void)s.write_all("{\"event\":\"notice\",\"message\":\"\xff\"}\n");
        std::this_thread::sleep_for(60s);
        return 0;
    }
    if (mode == "notice-first") say(s, stt::NoticeEvent{"warming up"});
    say(s, stt::HelloEvent{mode == "protocol2" ? 2u : 1u, mode == "wrong-pid" ? pid + 1 : pid, "0.1.0"});

    std::string pending;
    char buffer[4096];
    auto idle_for = std::chrono::seconds(std::atoll(idle.c_str()));
    (void)s.set_read_timeout(idle_for);
    for (;;) {
        auto n = s.read(buffer);
        if (!n) {
            say(s, stt::ByeEvent{"idle"});
            return 0;
        }
        if (*n == 0) return 0;
        pending.append(buffer, *n);
        for (std::size_t nl; (nl = pending.find('\n')) != std::string::npos;) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            auto request = stt::parse_request(line);
            if (!request || mode == "silent") continue;
            if (auto* load = std::get_if<stt::LoadParams>(&*request)) {
                if (mode == "load-error") {
                    say(s, stt::ErrorEvent{std::nullopt, "no model here"});
                    continue;
                }
                if (mode == "notices") {
                    for (int i = 0; i < 5; ++i) {
                        say(s, stt::NoticeEvent{"still loading"});
                        step();
                    }
                    continue;
                }
                if (mode == "drip") {
                    say(s, stt::NoticeEvent{"loading slowly"});
                    for (int i = 1; i <= 5; ++i) {
                        step();
                        say(s, stt::ProgressEvent{0, 20 * i});
                    }
                }
                if (load->model_id == "slow") std::this_thread::sleep_for(3s);
                say(s, ready_for(*load));
                if (mode == "ready-twice") say(s, ready_for(*load));
                if (mode == "hang-up") {
                    s.close();
                    std::this_thread::sleep_for(60s);
                    return 0;
                }
            } else if (auto* t = std::get_if<stt::TranscribeParams>(&*request)) {
                if (mode == "drip") {
                    say(s, stt::NoticeEvent{"transcribing " + t->wav});
                    for (int i = 1; i <= 5; ++i) {
                        step();
                        if (i == 1 || i == 5)
                            say(s, stt::ProgressEvent{t->id, 20 * i});
                        else
                            say(s,
                                stt::PartialEvent{t->id, static_cast<std::uint32_t>(i), 5, "part", 20 * i});
                    }
                } else {
                    say(s, stt::ProgressEvent{t->id, 50});
                }
                if (mode == "stray-errors") {
                    say(s, stt::ErrorEvent{std::nullopt, "not for this one"});
                    say(s, stt::ErrorEvent{t->id + 1, "for another one"});
                }
                stt::TranscribeResult result;
                result.device = cpu_device();
                if (mode == "other-id") {
                    result.id = t->id + 1;
                    result.text = "not yours";
                    say(s, result);
                }
                result.id = t->id;
                result.text = qv::os::env_var("FAKE_STT_TEXT").value_or("heard " + t->wav);
                if (mode == "unterminated") {
                    std::string line = stt::write_event(result);
                    line.pop_back();
                    (void)s.write_all(line);
                    return 0;
                }
                say(s, result);
            } else if (std::holds_alternative<stt::ByeParams>(*request)) {
                if (mode == "ignore-bye") continue;
                say(s, stt::ByeEvent{"asked to leave"});
                return 0;
            }
        }
    }
}
