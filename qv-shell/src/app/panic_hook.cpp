// The panic hook: a terminate handler that logs the exception's demangled type and text
// with a backtrace, flushes and hands over to the handler before it, and a fatal-signal
// callback that writes one line through the log file's emergency path from a fixed buffer.

#include "app/panic_hook.h"

#include "qv-base/log.h"
#include "qv-config/log_file.h"
#include "qv-os/crash.h"

#include <cxxabi.h>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <typeinfo>

namespace qv::shell {

namespace {

constexpr std::string_view panic_hook_log_target = "qv_shell::panic";

std::terminate_handler previous_handler = nullptr;

std::string type_name(const std::type_info* type) {
    if (type == nullptr) return "of an unknown type";
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type->name(), nullptr, nullptr, &status), std::free);
    return status == 0 && demangled ? demangled.get() : type->name();
}

[[noreturn]] void on_terminate() {
    if (base::max_log_level() != base::LogLevel::off) {
        // The exception's text may quote anything; the backtrace is the program's own lines.
        base::log_message(base::LogLevel::error, panic_hook_log_target, describe_uncaught_exception(),
                          os::capture_backtrace());
        base::log_flush();
    }
    if (previous_handler != nullptr) previous_handler();
    std::abort();
}

void on_fatal_signal(const char* name) noexcept {
    if (base::max_log_level() == base::LogLevel::off) return;
    const config::Logger* logger = config::installed_log_file_logger();
    if (logger == nullptr) return;
    char message[64] = "fatal signal ";
    std::size_t used = std::strlen(message);
    for (const char* p = name; *p != '\0' && used + 1 < sizeof message; ++p)
        message[used++] = *p;
    logger->write_line_in_emergency(base::LogLevel::error, panic_hook_log_target,
                                    std::string_view(message, used));
}

}  // namespace

std::string describe_uncaught_exception() {
    std::exception_ptr current = std::current_exception();
    if (!current) return "terminate called without an exception";
    std::string type = type_name(abi::__cxa_current_exception_type());
    try {
        std::rethrow_exception(current);
    } catch (const std::exception& e) {
        return "uncaught exception " + type + ": " + e.what();
    } catch (...) {
        return "uncaught exception " + type;
    }
}

void install_panic_hook() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    previous_handler = std::set_terminate(on_terminate);
    os::install_fatal_signal_handler(on_fatal_signal);
}

}  // namespace qv::shell
