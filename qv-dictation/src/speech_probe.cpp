// The speech probe: the helper run once without a window, its output read on a thread of its
// own (output that is not UTF-8 counts as none), the process polled every 30 ms and killed at
// the time limit, then its report turned into the speech status and saved.

#include "qv-dictation/speech_probe.h"

#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-base/utf.h"
#include "qv-dictation/stt_codec.h"

#include <future>
#include <thread>

namespace qv::dictation {

base::Result<SpeechStatus> run_speech_probe(const std::filesystem::path& program,
                                            const std::filesystem::path& data_dir, const std::string& device,
                                            const std::string& model_id, std::chrono::nanoseconds time_limit,
                                            const os::ChildEnv& child_env) {
    os::Command command;
    command.program = program;
    command.args = {"probe",    "--json", "--data-dir", base::path_text(data_dir),
                    "--device", device,   "--model-id", model_id};
    apply_helper_env(child_env, command);
    command.no_window = true;
    command.std_in = os::Stdio::null();
    command.std_out = os::Stdio::pipe();
    command.std_err = os::Stdio::null();
    auto spawned = os::spawn(command);
    if (!spawned)
        return base::fail(
            base::format("cannot start {}: {}", base::path_text(program), spawned.error().message));
    os::Child child = std::move(*spawned);

    auto out = child.take_stdout();
    if (!out) {
        // Not left running, unlike a probe that simply lost its pipe.
        (void)child.kill();
        (void)child.wait();
        return base::fail("no output pipe");
    }
    std::packaged_task<std::string()> read_all([pipe = std::move(*out)]() mutable {
        std::string text;
        char buffer[8192];
        for (;;) {
            auto n = pipe.read(buffer);
            if (!n || *n == 0) break;
            text.append(buffer, *n);
        }
        pipe.close();
        if (base::first_invalid_utf8(text) != text.size()) text.clear();
        return text;
    });
    std::future<std::string> text_future = read_all.get_future();
    std::thread reader(std::move(read_all));

    auto deadline = std::chrono::steady_clock::now() + time_limit;
    os::ExitStatus status;
    for (;;) {
        auto polled = child.try_wait();
        if (!polled) {
            (void)child.kill();
            (void)child.wait();
            reader.detach();
            return base::fail(polled.error().message);
        }
        if (polled->has_value()) {
            status = **polled;
            break;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            (void)child.kill();
            (void)child.wait();
            // The reader ends by itself once the killed process's pipe closes.
            reader.detach();
            return base::fail(
                base::format("the speech helper did not answer in {} s",
                             std::chrono::duration_cast<std::chrono::seconds>(time_limit).count()));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    reader.join();
    std::string text;
    try {
        text = text_future.get();
    } catch (...) {
        text.clear();
    }
    if (!status.success())
        return base::fail(base::format("the speech helper's probe ended with {}", status.to_string()));
    auto report = deserialize_probe_report(text);
    if (!report)
        return base::fail(base::format("cannot read the speech helper's report: {}", report.error().message));
    SpeechStatus result = derive_speech_status(*report, device);
    save_speech_status(data_dir, result);
    return result;
}

}  // namespace qv::dictation
