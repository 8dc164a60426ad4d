// Starting a named thread: the name is given to the system first, an exception that leaves the
// body is logged and ends the thread, and a thread that cannot start is an error, not a throw.

#include "qv-os/thread.h"

#include "qv-base/log.h"
#include "thread_name.h"

#include <exception>
#include <string_view>
#include <system_error>
#include <utility>

namespace qv::os {

namespace {

constexpr std::string_view thread_log_target = "qv_os::thread";

void run_guarded(const std::string& name, const std::function<void()>& body) {
    try {
        body();
    } catch (const std::exception& e) {
        QV_LOG_ERROR(thread_log_target, "thread {} ended by an uncaught exception: {}", name, e.what());
    } catch (...) {
        QV_LOG_ERROR(thread_log_target, "thread {} ended by an uncaught exception of unknown type", name);
    }
}

}  // namespace

qv::base::Result<std::thread> start_thread(std::string name, std::function<void()> body) {
    try {
        return std::thread([name = std::move(name), body = std::move(body)] {
            detail::name_current_thread(name);
            run_guarded(name, body);
        });
    } catch (const std::system_error& e) {
        return qv::base::fail(e.code().message());
    } catch (const std::exception& e) {
        return qv::base::fail(e.what());
    }
}

}  // namespace qv::os
