// The speech status of a probe report: the first of its nine cases that holds (a GPU in use,
// the CPU chosen, no driver, a GPU that failed, no Vulkan library, the CPU faster or the GPU
// untimed, a plug-in that failed, no GPU) gives the headline, the hint and the steps to mend
// it. Also speech-status.json, and the device and model the probe is given.

#include "qv-dictation/speech_status.h"

#include "qv-base/format.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "qv-dictation/model_recommendation.h"
#include "qv-os/env.h"
#include "qv-os/files.h"

#include <chrono>
#include <system_error>

namespace fs = std::filesystem;
namespace stt = qv::proto::stt;

namespace qv::dictation {

namespace {

constexpr std::string_view cpu_only_text = "Speech: CPU only";

constexpr std::string_view driver_steps =
    "Install or update the graphics driver: from the maker's site (NVIDIA, AMD or Intel) or in Windows "
    "Update "
    "(Windows 11: Settings > Windows Update > Advanced options > Optional updates; Windows 10: Settings > "
    "Update & "
    "Security > Windows Update > View optional updates), then restart the computer. The driver also installs "
    "the "
    "Vulkan library (vulkan-1.dll) that Tolvane uses for the card. If you switched the card off on purpose, "
    "turn off "
    "'Tell me about a CPU fallback' below.";

constexpr std::string_view plugin_steps =
    "Reinstall Tolvane, or run `tolvane --stt probe` to see why the plug-in does not load.";

// Trimmed, without the full stops at its end.
std::string cleaned(std::string_view text) {
    std::string_view t = base::trim_white_space(text);
    // Callers put the text in brackets or add a full stop of their own, so all the stops at the
    // end go: "driver too old..." becomes "driver too old". A text of full stops alone ends up
    // empty.
    while (!t.empty() && t.back() == '.')
        t.remove_suffix(1);
    return std::string(t);
}

// The name of a backend as the headline shows it. An empty one becomes "GPU", the three known ones
// get their usual spelling, and any other only has its first character made upper case, so "rocm"
// becomes "Rocm".
std::string backend_label(const std::string& backend) {
    if (backend.empty()) return "GPU";
    if (backend == "cuda") return "CUDA";
    if (backend == "metal") return "Metal";
    if (backend == "vulkan") return "Vulkan";
    char32_t first = 0;
    std::size_t n = base::decode_utf8(backend, first);
    // Nothing could be decoded at the start, so there is no character to change and the name is
    // shown as it came.
    if (n == 0) return backend;
    std::string out;
    base::append_uppercase(out, first);
    out += backend.substr(n);
    return out;
}

// Takes the words before " GPU" as the maker and names it only when it is exactly one of three:
// "AMD GPU 1002" gives "AMD graphics card", while "Other GPU" gives plain "graphics card". A text
// without " GPU" must be the maker's name alone to count.
std::string card_name(const std::string& undriven) {
    std::size_t at = undriven.find(" GPU");
    std::string maker = at == std::string::npos ? undriven : undriven.substr(0, at);
    if (maker == "AMD" || maker == "Intel" || maker == "NVIDIA") return maker + " graphics card";
    return "graphics card";
}

// Without steps the status has no fix at all, rather than an empty one. Only the no-driver and
// failed-GPU cases pass fell_back as true; the other cases leave it false.
SpeechStatus make(SpeechStatusKind kind, std::string headline, std::string hint,
                  std::optional<std::string_view> steps = std::nullopt, bool fell_back = false) {
    SpeechStatus s;
    s.kind = kind;
    s.headline = std::move(headline);
    s.hint = std::move(hint);
    if (steps) s.fix = Fix{std::nullopt, std::string(*steps)};
    s.fell_back = fell_back;
    return s;
}

// Joins the shared opening and a reason, as in "Speech: CPU only — no GPU found".
std::string cpu_only(std::string_view reason) {
    return base::format("{} — {}", cpu_only_text, reason);
}

}  // namespace

// The order of the tests is the rule here: each case relies on the earlier ones having returned,
// so moving one changes what the later ones mean. The device argument is the preference that was
// asked for, while the verdict in the report is what the probe settled on.
SpeechStatus derive_speech_status(const stt::ProbeReport& report, std::string_view device) {
    using K = SpeechStatusKind;
    // Points into report.devices, so it is good only while the report lives. It stays null when
    // each listed device is a CPU or the list is empty.
    const stt::DeviceInfo* first_gpu = nullptr;
    for (const stt::DeviceInfo& d : report.devices) {
        if (d.kind != stt::DeviceKind::cpu) {
            first_gpu = &d;
            break;
        }
    }
    // The verdict holds a device id, which must match a listed device that is not a CPU. An id
    // that matches none falls through to the CPU cases below instead of claiming a GPU.
    if (report.verdict.device != "CPU") {
        for (const stt::DeviceInfo& d : report.devices) {
            if (d.id == report.verdict.device && d.kind != stt::DeviceKind::cpu)
                return make(K::gpu, base::format("Speech: GPU ({}, {})", backend_label(d.backend), d.name),
                            "Dictation runs on your graphics card.");
        }
    }
    // Comes before the driver and failure cases, so that someone who chose the CPU is not told of
    // a fallback or given driver steps.
    if (device == "cpu")
        return make(
            K::cpu_by_choice, "Speech: CPU (your choice)",
            "Dictation is set to run on the CPU. Set the speech device back to automatic to use a graphics "
            "card.");
    // Only the first undriven card is named, even when the report lists several.
    if (!report.undriven_gpus.empty())
        return make(
            K::cpu_no_driver, cpu_only("no working GPU driver found"),
            base::format("Your {} is installed, but no working driver is loaded for it, so dictation runs on "
                         "the CPU, which is slower and keeps the most accurate model out of reach.",
                         card_name(report.undriven_gpus.front())),
            driver_steps, true);
    // Tested before first_gpu is looked at, so a card that failed is reported as failed even when
    // it is also in the device list. The reason stands in brackets, so "device lost." is shown as
    // "(device lost)".
    if (!report.bad.empty())
        return make(
            K::cpu_gpu_failed, cpu_only("the GPU failed"),
            base::format("{} failed when it was used ({}), so dictation runs on the CPU. It is tried again "
                         "after a driver change.",
                         report.bad.front().name, cleaned(report.bad.front().reason)),
            driver_steps, true);
    // The missing library matters only when no GPU is listed by other means. Whether the machine
    // has a card is not known here, so fell_back stays false and the hint says "if this machine
    // has one".
    if (!first_gpu && !report.vulkan_loader)
        return make(
            K::cpu_no_loader, cpu_only("the Vulkan library is not installed"),
            "The GPU plug-in needs the Vulkan library (vulkan-1.dll), which a graphics driver installs. "
            "Without it a graphics card cannot be used, if this machine has one.",
            driver_steps);
    // With nothing pending, the listed GPU lost to the CPU. The verdict's own reason is the hint;
    // cleaning it before adding the full stop keeps the sentence from ending in two.
    if (first_gpu && !report.pending)
        return make(K::cpu_faster, base::format("Speech: CPU ({} was slower)", first_gpu->name),
                    base::format("{}.", cleaned(report.verdict.why)));
    // Here the report is still pending. This and the case above return for any listed GPU, so the
    // two cases below run only when there is none.
    if (first_gpu)
        return make(K::cpu_untimed,
                    base::format("Speech: CPU for now ({} has not been timed yet)", first_gpu->name),
                    base::format("{}.", cleaned(report.verdict.why)));
    // Reached with the Vulkan library present and no GPU listed. Only the first failed plug-in is
    // shown.
    if (!report.plugins_failed.empty())
        return make(K::cpu_plugin_failed, cpu_only("the GPU plug-in could not load"),
                    base::format("{}.", cleaned(report.plugins_failed.front())), plugin_steps);
    return make(
        K::cpu_no_gpu, cpu_only("no GPU found"),
        "This computer has no graphics card Tolvane can use. The model is chosen to be fast on the CPU.");
}

// An encoding failure becomes an empty string, which save_speech_status takes as nothing to write.
std::string speech_status_text(const Cached& cached) {
    return base::json::encode(cached, {.pretty = true}).value_or("");
}

// Saving is best effort: a failure to make the folder, to encode or to write is dropped, and the
// caller hears of none of them.
void save_speech_status(const fs::path& data_dir, const SpeechStatus& status) {
    auto since = std::chrono::system_clock::now().time_since_epoch();
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
    // A clock set before 1970 gives a negative count, which would turn into a huge unsigned
    // number; it is stored as 0 instead.
    Cached cached{ms > 0 ? static_cast<std::uint64_t>(ms) : 0, status};
    std::error_code ec;
    fs::create_directories(data_dir, ec);
    std::string text = speech_status_text(cached);
    // Returning here keeps the file of the last save instead of replacing it with an empty one.
    if (text.empty()) return;
    // A temporary name of this writer's own: the start-up check and the settings view may
    // save at the same moment.
    (void)os::replace_file(data_dir / "speech-status.json", text);
}

// A file that cannot be read, is not UTF-8 or does not decode gives nullopt alike, so callers
// treat each as no saved status.
std::optional<Cached> load_speech_status(const fs::path& data_dir) {
    auto text = os::read_file(data_dir / "speech-status.json");
    if (!text || base::first_invalid_utf8(*text) != text->size()) return std::nullopt;
    auto cached = base::json::decode<Cached>(*text);
    if (!cached) return std::nullopt;
    return std::move(*cached);
}

// The environment variable wins over the setting, and "auto" stands in when neither says anything.
// A variable of white space alone counts as not set, so it does not hide the setting.
std::string probe_device_preference(std::string_view settings_device) {
    if (auto env = os::env_var("QV_STT_DEVICE")) {
        std::string_view t = base::trim_white_space(*env);
        if (!t.empty()) return std::string(t);
    }
    std::string_view t = base::trim_white_space(settings_device);
    if (!t.empty()) return std::string(t);
    return "auto";
}

std::string settings_model_id(const config::Settings& settings, const MachineFacts& facts,
                              const fs::path& data_dir) {
    // A model named in the settings ends the search, and neither the machine facts nor the saved
    // GPU probe is looked at.
    if (!base::trim_white_space(settings.dictation.model).empty()) return settings.dictation.model;
    std::string_view language = base::trim_white_space(settings.dictation.language);
    // Only a definite language other than English asks for a multilingual model: "de" does, while
    // "en", "auto" and an empty setting do not.
    bool multilingual = !language.empty() && language != "en" && language != "auto";
    return recommend_model(facts, read_gpu_probe_file(data_dir), multilingual).model_id;
}

std::string probe_model_id(const config::Settings& settings, const fs::path& data_dir) {
    return settings_model_id(settings, read_machine_facts(), data_dir);
}

// Adds to the command's lists instead of replacing them, so entries the caller put there before
// stay.
void apply_helper_env(const os::ChildEnv& env, os::Command& command) {
    for (const std::string& name : env.remove)
        command.env_remove.push_back(name);
    for (const auto& pair : env.set)
        command.env_set.push_back(pair);
}

}  // namespace qv::dictation
