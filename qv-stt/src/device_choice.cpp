// Choosing a model's device: the CPU when asked; a named GPU matched by id or part of its name;
// else the saved verdict, the discrete GPU with the most free memory, or the CPU with an
// integrated GPU left to calibration. Calibration keeps a discrete GPU unless it is over 25 %
// slower than the CPU, an integrated one only when it is 20 % faster.

#include "qv-stt/device_choice.h"

#include "joined.h"
#include "qv-base/format.h"
#include "qv-base/unicode.h"

namespace qv::stt {

using proto::stt::DeviceKind;

// Takes one and a half times the file size in MB, plus 300. Shifting by 21 divides by 2 MB, which
// together with the factor 3 gives 3/2. A file of 1024 MB needs 1536 + 300 = 1836 MB, and an
// unknown size of 0 still asks for 300.
std::uint64_t model_need_mb(std::uint64_t model_size) {
    return (model_size * 3 >> 21) + 300;
}

// One decimal is kept, so 2500 ms reads "2.5 s".
std::string seconds_text(std::uint64_t ms) {
    return base::format("{:.1} s", static_cast<double>(ms) / 1000.0);
}

namespace {

// Takes the first GPU in list order that matches. No match, or too little free memory, gives the
// CPU with a notice instead of an error. No path here sets untimed, so a device asked for by name
// does not ask for calibration.
DeviceChoice named_choice(const std::string& wanted, const DeviceInfo& cpu,
                          const std::vector<DeviceInfo>& gpus, const std::vector<BadDevice>& bad,
                          std::uint64_t need) {
    const std::string lower = base::to_lowercase(wanted);
    const DeviceInfo* match = nullptr;
    for (const DeviceInfo& gpu : gpus) {
        // Case is ignored on both sides. The id has to match as a whole, while a part of the name
        // is enough, so "gpu1" does not match an id "gpu10" unless the name contains it.
        if (base::to_lowercase(gpu.id) == lower ||
            base::to_lowercase(gpu.name).find(lower) != std::string::npos) {
            match = &gpu;
            break;
        }
    }
    if (!match) {
        std::vector<std::string> found;
        for (const DeviceInfo& gpu : gpus)
            found.push_back(base::format("{} ({})", gpu.id, gpu.name));
        return {cpu,
                base::format("the device {} is not available", wanted),
                {base::format(
                    "the device {} was asked for but is not available (GPUs found: {}); the CPU runs instead",
                    wanted, found.empty() ? std::string("none") : detail::joined(found, ", "))},
                false};
    }
    // A free amount of 0 is not read as a full card: the check is skipped and the GPU stays in
    // play.
    if (match->memory_free_mb != 0 && match->memory_free_mb < need) {
        return {cpu,
                base::format("{} has too little free memory", match->name),
                {base::format("{} has {} MB free and the model needs about {} MB; the CPU runs instead",
                              match->name, match->memory_free_mb, need)},
                false};
    }
    DeviceChoice choice{
        *match, base::format("{} was asked for (stt.device = {})", match->name, wanted), {}, false};
    // An earlier failure only adds a notice here, unlike in usable_gpu, where it rules the device
    // out.
    for (const BadDevice& b : bad) {
        if (b.device == match->id) {
            choice.notices.push_back(base::format(
                "{} failed earlier ({}); trying it again because it was asked for", b.name, b.reason));
        }
    }
    return choice;
}

}  // namespace

// Tells whether a GPU may be chosen automatically. Each refusal appends one reason to rejections
// and stops at the first cause found, so a GPU that failed before is not reported for its memory
// as well.
bool usable_gpu(const DeviceInfo& gpu, const std::vector<BadDevice>& bad, std::uint64_t need_mb,
                std::vector<std::string>& rejections) {
    for (const BadDevice& b : bad) {
        if (b.device == gpu.id) {
            rejections.push_back(
                base::format("{} is not used: it failed before ({}) and the driver has not changed since",
                             gpu.name, b.reason));
            return false;
        }
    }
    if (gpu.memory_free_mb != 0 && gpu.memory_free_mb < need_mb) {
        rejections.push_back(base::format("{} is not used: {} MB free, the model needs about {} MB", gpu.name,
                                          gpu.memory_free_mb, need_mb));
        return false;
    }
    return true;
}

// The order of the tests is the order of precedence: a CPU setting, a named device, the saved
// verdict, the discrete GPU, and last the CPU with or without an integrated GPU waiting to be
// timed. The final field of the result, untimed, says whether a timing could still change the
// answer.
DeviceChoice choose_device(const DevicePreference& preference, const DeviceInfo& cpu,
                           const std::vector<DeviceInfo>& gpus, const std::vector<BadDevice>& bad,
                           std::uint64_t model_size, const std::optional<Verdict>& saved) {
    const std::uint64_t need = model_need_mb(model_size);
    if (preference.is_cpu()) return {cpu, "stt.device is set to cpu", {}, false};
    if (const std::string* wanted = preference.device()) return named_choice(*wanted, cpu, gpus, bad, need);

    std::vector<std::string> rejections;
    std::vector<const DeviceInfo*> candidates;
    for (const DeviceInfo& gpu : gpus) {
        if (usable_gpu(gpu, bad, need, rejections)) candidates.push_back(&gpu);
    }
    // A saved CPU verdict holds at once. A saved GPU counts only while it is among the candidates;
    // if it has vanished, failed or run short of memory, the choice goes on as if nothing were
    // saved.
    if (saved) {
        if (saved->device == cpu.id) return {cpu, saved->why, {}, false};
        for (const DeviceInfo* gpu : candidates) {
            if (gpu->id == saved->device) return {*gpu, saved->why, {}, false};
        }
    }
    const DeviceInfo* discrete = nullptr;
    const DeviceInfo* integrated = nullptr;
    for (const DeviceInfo* gpu : candidates) {
        if (gpu->kind == DeviceKind::gpu) {
            // The comparison includes equality, so of two discrete GPUs with the same free memory
            // the later one in the list wins.
            if (!discrete || gpu->memory_free_mb >= discrete->memory_free_mb) discrete = gpu;
        } else if (gpu->kind == DeviceKind::igpu && !integrated) {
            // For integrated GPUs the first candidate stays; their free memory is not compared.
            integrated = gpu;
        }
    }
    if (discrete) {
        return {
            *discrete,
            base::format(
                "{} is a discrete GPU; it is timed against the CPU when idle and used unless it is slower",
                discrete->name),
            rejections, true};
    }
    if (integrated) {
        // The CPU is chosen here, so the reasons against other GPUs go into the sentence itself,
        // in brackets and parted by semicolons, and not into the notices.
        std::string rejected = rejections.empty() ? std::string() : " [" + detail::joined(rejections, "; ") + "]";
        return {
            cpu,
            base::format(
                "no discrete GPU{}; {} is an integrated GPU and is used only if it is timed at least 20 % "
                "faster than the CPU (done when idle)",
                rejected, integrated->name),
            {},
            true};
    }
    // With no candidate left there is nothing to time, so untimed is false in both of these
    // results.
    if (rejections.empty()) return {cpu, "no usable GPU was found", {}, false};
    return {cpu, base::format("no usable GPU ({})", detail::joined(rejections, "; ")), {}, false};
}

// Divides each GPU's time by the CPU's and takes the fastest GPU that passes the limit for its
// kind. With the CPU at 10000 ms, a discrete GPU at 12000 (1.2) passes, while an integrated one at
// 8500 (0.85) does not, so the discrete GPU wins although it is the slower of the two.
Verdict timing_verdict(const std::vector<Calibration>& results, const std::string& cpu_id,
                       const std::vector<DeviceInfo>& gpus) {
    // Finds the first result for an id that carries no error; a device that failed counts as not
    // timed.
    auto timed = [&](const std::string& id) -> const Calibration* {
        for (const Calibration& c : results) {
            if (c.device == id && !c.error) return &c;
        }
        return nullptr;
    };
    const Calibration* cpu = timed(cpu_id);
    // Without a CPU time there is no ratio to judge by, so the CPU is kept even when GPUs were
    // timed.
    if (!cpu) return {cpu_id, "the CPU could not be timed; using it"};
    // A measured 0 becomes 1 to keep the division below defined; the messages still show the
    // measured value.
    const std::uint64_t cpu_ms = cpu->ms == 0 ? 1 : cpu->ms;
    const double c = static_cast<double>(cpu_ms);

    std::vector<std::string> reasons;
    const DeviceInfo* best = nullptr;
    std::uint64_t best_ms = 0;
    for (const DeviceInfo& gpu : gpus) {
        const Calibration* result = timed(gpu.id);
        if (!result) continue;
        const double r = static_cast<double>(result->ms) / c;
        // The limits are inclusive: a ratio of exactly 0.8 or 1.25 still passes.
        const double threshold = gpu.kind == DeviceKind::igpu ? 0.8 : 1.25;
        if (r <= threshold) {
            // Only a strictly shorter time replaces the best so far, so a tie stays with the GPU
            // listed first.
            if (!best || result->ms < best_ms) {
                best = &gpu;
                best_ms = result->ms;
            }
        } else if (r >= 1.0) {
            reasons.push_back(base::format("{} is {:.1}x slower than the CPU ({} against {})", gpu.name, r,
                                           seconds_text(result->ms), seconds_text(cpu->ms)));
        } else {
            // Only integrated GPUs get here, with a ratio above 0.8 and below 1, because the
            // others pass up to 1.25. A ratio of 0.85 is reported as 15 % faster.
            reasons.push_back(
                base::format("{} is only {:.0} % faster than the CPU ({} against {}); an integrated GPU must "
                             "be 20 % faster",
                             gpu.name, (1.0 - r) * 100.0, seconds_text(result->ms), seconds_text(cpu->ms)));
        }
    }
    for (const Calibration& result : results) {
        if (result.error)
            reasons.push_back(base::format("{} failed its test ({})", result.name, *result.error));
    }
    // Once a GPU has won, the reasons gathered against the others are dropped from the answer.
    if (best) {
        return {best->id, base::format("{} takes {} for the test clip, the CPU {}", best->name,
                                       seconds_text(best_ms), seconds_text(cpu->ms))};
    }
    if (reasons.empty()) return {cpu_id, "no GPU was found; the CPU runs"};
    return {cpu_id, detail::joined(reasons, "; ") + "; the CPU runs"};
}

}  // namespace qv::stt
