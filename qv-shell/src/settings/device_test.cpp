// The device test: the speech helper's calibrating probe on the chosen model, its output
// and errors each read to the end on a thread of their own so that a full pipe cannot
// stall it, killed when it overruns its limit, and its report with the machine and
// plug-in lines left out.

#include "settings/settings_jobs.h"

#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-base/unicode.h"
#include "qv-dictation/stt_client.h"
#include "qv-os/thread.h"

#include <memory>
#include <thread>

namespace qv::shell {

namespace {

using Clock = std::chrono::steady_clock;

// Reads one pipe to its end on a thread of its own, so that a helper that writes much
// never blocks on a full pipe while it is being watched. A read error keeps what came.
class Drain {
  public:
    explicit Drain(std::optional<os::PipeReader> pipe) {
        if (!pipe) return;
        auto reader = std::make_shared<os::PipeReader>(std::move(*pipe));
        auto started = os::start_thread("device-test-read", [this, reader] {
            char buffer[16384];
            for (;;) {
                auto got = reader->read(buffer);
                if (!got || *got == 0) return;
                text_.append(buffer, *got);
            }
        });
        if (started) thread_ = std::move(*started);
    }
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;
    ~Drain() { finish(); }
    // Waits for the end of the stream.
    const std::string& finish() {
        if (thread_.joinable()) thread_.join();
        return text_;
    }

  private:
    std::string text_;
    std::thread thread_;
};

}  // namespace

std::string device_test_report(std::string_view output) {
    std::string out;
    bool first = true;
    while (!output.empty()) {
        std::size_t end = output.find('\n');
        std::string_view line = output.substr(0, end);
        output = end == std::string_view::npos ? std::string_view{} : output.substr(end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (line.starts_with("machine") || line.starts_with("plug-ins")) continue;
        if (!first) out += '\n';
        out += line;
        first = false;
    }
    return out;
}

std::string run_device_test(const DeviceTestInput& input) {
    std::filesystem::path helper = dictation::find_speech_helper();
    auto model = dictation::find_model_file(input.locations, input.model_id);
    if (!model)
        return base::format("The model {} is not on this machine, so there is nothing to time.",
                            input.model_id);

    os::Command command;
    command.program = helper;
    dictation::apply_helper_env(input.child_env, command);
    command.args = {"probe",      "--calibrate",  "--model",    base::path_text(*model),
                    "--model-id", input.model_id, "--data-dir", base::path_text(input.data_dir)};
    command.std_in = os::Stdio::null();
    command.std_out = os::Stdio::pipe();
    command.std_err = os::Stdio::pipe();
    // A console of its own is fine for this child: the user asked for the test.
    command.no_window = false;
    // A killed helper takes what it started with it, so the pipes close.
    command.kill_on_close = true;
    auto child = os::spawn(command);
    if (!child) return base::format("Could not start {}: {}", base::path_text(helper), child.error().message);

    Drain out(child->take_stdout());
    Drain err(child->take_stderr());
    Clock::time_point deadline = Clock::now() + input.limit;
    for (;;) {
        auto state = child->try_wait();
        if (!state) {
            (void)child->kill();
            return base::format("The test could not be watched: {}", state.error().message);
        }
        if (*state) {
            const std::string& output = out.finish();
            const std::string& errors = err.finish();
            if (!(*state)->success())
                return base::format("The test failed: {}", base::trim_white_space(errors));
            return device_test_report(output);
        }
        if (Clock::now() >= deadline) {
            (void)child->kill();
            (void)child->wait();
            return base::format(
                "The test did not finish in {} seconds and was stopped; the device in use is unchanged.",
                std::chrono::duration_cast<std::chrono::seconds>(input.limit).count());
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

}  // namespace qv::shell
