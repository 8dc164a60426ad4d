// The probe request, with the timing of the devices in this process when asked, and the
// idle calibration in a child copy of this program.

#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-base/path_text.h"
#include "qv-os/error.h"
#include "qv-os/machine.h"
#include "qv-os/process.h"
#include "qv-os/thread.h"
#include "qv-stt/plugins.h"
#include "qv-stt/service.h"

#include <algorithm>
#include <mutex>
#include <thread>

namespace qv::stt {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The kill-on-close group of every timing child, made on first use and kept for the
// life of the process, so the children end with the helper.
struct TimingJob {
    std::mutex mutex;
    os::Job* job = nullptr;  // kept until the process ends
    // Set before the attempt, so a creation that failed is not repeated: later calls then get the
    // same null job.
    bool tried = false;
};

TimingJob& timing_jobs() {
    static TimingJob* jobs = new TimingJob;  // outlives every thread that may use it
    return *jobs;
}

// Makes the job on the first call and returns the stored pointer afterwards. The mutex covers both
// the making and the reading, so two threads cannot create two groups. The result is null when
// creation failed.
os::Job* timing_job() {
    TimingJob& jobs = timing_jobs();
    std::lock_guard lock(jobs.mutex);
    if (!jobs.tried) {
        jobs.tried = true;
        auto made = os::Job::create();
        if (made) jobs.job = new os::Job(std::move(*made));
    }
    return jobs.job;
}

// Ends a timing child: killed, waited for up to `wait`, then left to thread "reap".
void kill_and_reap(os::Child child, std::chrono::milliseconds wait) {
    (void)child.kill();
    // The limit counts from the kill, not from the start of the child. The loop asks once before
    // it looks at the clock, so a wait of zero still notices a child that has already ended.
    const auto until = Clock::now() + wait;
    for (;;) {
        // A failed query counts as "still running", so an error here leads to another try and, at
        // the limit, to the reaping thread.
        auto ended = child.try_wait();
        if (ended && *ended) return;
        if (Clock::now() >= until) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The closure shares ownership of the child, which keeps the object alive until the wait in
    // the detached thread returns. If the thread cannot start, the child object is dropped here
    // without a further wait.
    auto shared = std::make_shared<os::Child>(std::move(child));
    auto reaper = os::start_thread("reap", [shared] { (void)shared->wait(); });
    if (reaper) reaper->detach();
}

}  // namespace

// Builds the report from what prepare_probe gathers. When calibration is asked for, the devices
// are timed first and the measured verdict replaces the device, the reason and the untimed mark of
// the choice before the report is made.
base::Result<ProbeReport> handle_probe(ServiceState& state, const ProbeParams& params,
                                       const CancelFlag& cancel) {
    // Without a path the id defaults to "none" and the size stays 0; with a path but no id it
    // becomes "model". The size matters later, since the memory a model needs is worked out from
    // it.
    std::string model_id = params.model_id.value_or("none");
    std::uint64_t size = 0;
    std::optional<fs::path> model_path;
    if (params.model_path) {
        model_path = base::path_from_utf8(*params.model_path);
        model_id = params.model_id.value_or("model");
        std::error_code ec;
        // The overload with an error code does not throw for a missing or unreadable file, so the
        // failure can go back as a message before devices are prepared or timed.
        size = fs::file_size(*model_path, ec);
        if (ec) {
            return base::fail(
                base::format("cannot read the model {}: {}", *params.model_path, os::os_error(ec).message));
        }
    }
    const fs::path data_dir = base::path_from_utf8(params.data_dir);
    ProbeState probe = prepare_probe(state, params.device, data_dir, model_id, size);
    for (const std::string& note : undriven_gpu_notes(probe.adapters)) {
        // A note may already stand in the list that prepare_probe filled, so only new ones are
        // added.
        if (std::find(probe.ignored.begin(), probe.ignored.end(), note) == probe.ignored.end())
            probe.ignored.push_back(note);
    }

    if (params.calibrate) {
        if (!model_path) return base::fail("calibrating needs a model (--model)");
        // GPU plug-ins are loaded here only when no GPU backend is present and the effective
        // preference is not the CPU; otherwise the timing works with the devices already listed.
        if (!probe.gpu_backends && !effective_device_preference(state.config, params.device).is_cpu()) {
            PluginReport report = load_ggml_plugins(probe.plugin_dir / "gpu");
            probe.plugin_failures.insert(probe.plugin_failures.end(), report.failed.begin(),
                                         report.failed.end());
            // The name "CPU" does not count, so a report that registered nothing else leaves
            // gpu_backends false.
            for (const std::string& name : report.registered) {
                if (name != "CPU") probe.gpu_backends = true;
            }
            // The device list was made before these plug-ins were loaded. It has to be renewed
            // before calibrate_devices, which times what the probe holds.
            relist_gpus(probe);
        }
        std::vector<Calibration> timings =
            calibrate_devices(probe, *model_path, cancel, std::nullopt, state.ops.load,
                              thread_count(state.config.calibration_threads));
        // Checked before the recording, so timings cut short by a cancellation never become a
        // saved verdict.
        if (cancel && cancel->load()) return base::fail("interrupted");
        Verdict verdict = record_calibration(probe, timings, data_dir);
        // A verdict carries just a device id, so the full entry is looked up again. An id that is
        // no longer listed falls back to the CPU.
        probe.choice.device = find_device(all_devices(probe), verdict.device).value_or(probe.cpu);
        probe.choice.why = verdict.why;
        probe.choice.untimed = false;
    }
    std::optional<std::string> hint;
    if (probe.choice.untimed) hint = std::string(calibration_hint);
    return build_probe_report(probe, std::move(hint));
}

// Reads the stored pointer instead of calling timing_job(), so ending the children never creates a
// group. Without an earlier calibration there is nothing to do.
void end_timing_children() {
    TimingJob& jobs = timing_jobs();
    std::lock_guard lock(jobs.mutex);
    if (jobs.job) (void)jobs.job->terminate();
}

// Starts the child, polls it until it ends, then takes the verdict from the cache on disk. The
// text returned describes success or failure alike; none means that no model is loaded or that the
// run was cancelled. Cancelling leaves calibration_tried as it was, while the failures set it.
std::optional<std::string> run_calibration(ServiceState& state, const CancelFlag& cancel) {
    if (!state.model) return std::nullopt;
    // This reference is used to the very end, so state.model must not be reset or replaced while
    // the child is being waited for.
    LoadedModel& model = *state.model;
    const ServiceTimes& times = state.config.times;
    const auto start = Clock::now();

    auto failed = [&model](const std::string& why) {
        model.calibration_tried = true;
        return std::optional<std::string>(base::format("calibration did not finish: {}", why));
    };

    auto self = state.ops.own_program();
    if (!self) {
        // The system's words alone, without program_path's own lead-in.
        std::string_view cause = self.error().message;
        constexpr std::string_view lead = "cannot find this program's path: ";
        if (cause.starts_with(lead)) cause.remove_prefix(lead.size());
        return failed(base::format("cannot find myself: {}", cause));
    }
    os::Command command;
    command.program = *self;
    // The child's output goes nowhere; its answer comes through the cache. It must therefore get
    // the same model id and data folder that are used for reading the verdict back below.
    command.args = {"probe",      "--calibrate",           "--device",   "auto",
                    "--model",    model.params.model_path, "--model-id", model.params.model_id,
                    "--data-dir", model.params.data_dir};
    command.std_in = os::Stdio::null();
    command.std_out = os::Stdio::null();
    command.std_err = os::Stdio::null();
    command.no_window = true;
    command.below_normal_priority = true;
    command.job = timing_job();
    auto spawned = os::spawn(command);
    if (!spawned) return failed(base::format("cannot start the timing process: {}", spawned.error().message));
    os::Child child = std::move(*spawned);

    const auto deadline = Clock::now() + times.child_limit;
    for (;;) {
        // Cancellation is looked at before the time limit, so a run that is both cancelled and
        // late ends silently and is not marked as tried.
        if (cancel && cancel->load()) {
            kill_and_reap(std::move(child), times.reap_wait);
            return std::nullopt;
        }
        if (Clock::now() >= deadline) {
            kill_and_reap(std::move(child), times.reap_wait);
            return failed(
                base::format("it did not finish within {} s",
                             std::chrono::duration_cast<std::chrono::seconds>(times.child_limit).count()));
        }
        // There are two layers: the outer one is an error of the query itself, the inner one is
        // empty while the child runs and holds the exit status once it has ended.
        auto ended = child.try_wait();
        if (!ended) return failed(ended.error().message);
        if (*ended) {
            if (!(*ended)->success())
                return failed(base::format("the timing process ended with {}", (*ended)->to_string()));
            break;
        }
        std::this_thread::sleep_for(times.child_poll);
    }

    CacheLoad load = load_probe_cache(base::path_from_utf8(model.params.data_dir), model.probe.fingerprint);
    // The pointer leads into load.cache, so it is valid only while that cache stays in place.
    const ModelVerdict* saved =
        load.kind == CacheLoad::Kind::loaded ? saved_verdict(load.cache, model.params.model_id) : nullptr;
    if (!saved) {
        model.calibration_tried = true;
        return std::string("calibration ended without a verdict for this machine");
    }
    // Copied out before load.cache is moved away two lines below.
    Verdict verdict = saved->verdict;
    ProbeState& probe = model.probe;
    probe.cache = std::move(load.cache);
    probe.source = CacheSource::loaded;
    probe.changes.clear();
    // The verdict is weighed against the current GPU list, not applied blindly: a GPU that has
    // gone or is rejected is passed over and the usual ranking decides. Only the probe's record
    // changes here; no model is loaded again.
    probe.choice = choose_device(effective_device_preference(state.config, model.params.device), probe.cpu, probe.gpus,
                                 probe.cache.bad, probe.model_size, verdict);
    double secs = std::chrono::duration<double>(Clock::now() - start).count();
    return base::format("calibration took {:.1} s: {} ({})", secs, verdict.device, verdict.why);
}

}  // namespace qv::stt
