// What the probe and transcribe commands print: the probe's text report (CPU, GPUs, what is
// not used, plug-ins, timings, verdict, machine), the load, run, text, notice and chunk lines,
// and the JSON reports, the transcribe one holding the ready event and every run.

#include "qv-stt/reports.h"

#include "joined.h"
#include "qv-base/control_escape.h"
#include "qv-base/format.h"
#include "qv-base/json_record.h"
#include "qv-base/unicode.h"
#include "qv-base/utf.h"
#include "qv-stt/version.h"

#include <cmath>

namespace qv::stt {

using proto::stt::DeviceKind;

namespace {

constexpr std::string_view dot_separator = " \u00b7 ";

// Dividing as a double keeps the fraction: 1500 ms is formatted from 1.5.
std::string seconds(std::uint64_t ms) {
    return base::format("{:.2} s", static_cast<double>(ms) / 1000.0);
}

// The transcribe command's JSON document.
struct TranscribeReport {
    proto::stt::Ready ready;
    std::vector<proto::stt::TranscribeResult> runs;

    static constexpr auto json_record =
        base::json::record("TranscribeReport", base::json::required("ready", &TranscribeReport::ready),
                           base::json::required("runs", &TranscribeReport::runs))
            .objects_only();
};

}  // namespace

// A CPU reads "CPU", the separator and the name; another device reads its name, the separator and
// its backend with the first letter raised, so "vulkan" shows as "Vulkan". A device without a
// backend still ends in the separator.
std::string describe_device(const proto::stt::DeviceInfo& device) {
    if (device.kind == DeviceKind::cpu) return base::format("CPU{}{}", dot_separator, device.name);
    std::string backend;
    // An empty backend must skip this block: length could become 1, and substr(1) on an empty
    // string throws.
    if (!device.backend.empty()) {
        char32_t first = 0;
        std::size_t length = base::decode_utf8(device.backend, first);
        // A result of 0 still counts as one byte, so the byte that could not be decoded is not
        // copied with the rest.
        if (length == 0) length = 1;
        base::append_uppercase(backend, first);
        backend += device.backend.substr(length);
    }
    return device.name + std::string(dot_separator) + backend;
}

// Builds the whole text in memory, one call of line for each row, so the order of the calls is the
// order of the report. Labels such as "CPU", "GPU" and "verdict" are padded to nine columns to
// line up.
std::string probe_text_report(const proto::stt::ProbeReport& r, const std::optional<std::string>& model_id) {
    std::string out;
    auto line = [&out](std::string text) {
        out += text;
        out += '\n';
    };
    line(base::format("qv-stt {}{}whisper.cpp {}{}plug-ins in {}", helper_version, dot_separator,
                      whisper_build_version(), dot_separator, r.plugin_dir));
    // Rounds to whole GB: 15900 MB is 15.53 and prints as 16. Halves go to the even number in the
    // default rounding mode, so 14848 MB, which is 14.5, prints as 14.
    const double gb = std::nearbyint(static_cast<double>(r.cpu.ram_mb) / 1024.0);
    line(base::format("CPU      {}{}{} cores ({} threads){}{} GB RAM{}plug-in {}{}", r.cpu.name,
                      dot_separator, r.cpu.physical_cores, r.cpu.logical_cores, dot_separator,
                      static_cast<std::uint64_t>(gb), dot_separator, r.cpu.variant.value_or("?"),
                      r.cpu.avx2 ? " (AVX2)" : ""));
    bool any_gpu = false;
    for (const auto& d : r.devices) {
        if (d.kind == DeviceKind::cpu) continue;
        any_gpu = true;
        // A kind other than CPU and igpu prints as discrete; a missing ordinal leaves its place
        // blank.
        line(base::format("GPU      {}{}{} {}{}{} MB free of {} MB (ggml id {}, ordinal {})", d.name,
                          dot_separator, d.backend, d.kind == DeviceKind::igpu ? "integrated" : "discrete",
                          dot_separator, d.memory_free_mb, d.memory_total_mb, d.id,
                          d.gpu_ordinal ? std::to_string(*d.gpu_ordinal) : std::string()));
    }
    // The list may hold the CPU alone, so an emptiness test on r.devices would not do.
    if (!any_gpu) line("GPUs     none usable");
    for (const auto& entry : r.ignored)
        line("not used " + entry);
    line(base::format("plug-ins loaded: {}{}", detail::joined(r.plugins_loaded, ", "),
                      r.vulkan_loader ? "" : "   (no Vulkan loader on this machine)"));
    for (const auto& entry : r.plugins_failed)
        line("plug-in problem: " + entry);
    if (!r.calibration.empty()) {
        line(
            base::format("timings of the 3 s test clip{}:", model_id ? " with " + *model_id : std::string()));
        for (const auto& c : r.calibration) {
            // A failed entry can hold zero times that were never measured, so the error is printed
            // in place of them.
            if (c.error) {
                line(base::format("  {:<9} {:<40} FAILED: {}", c.device, c.name, *c.error));
            } else {
                line(base::format("  {:<9} {:<40} {}   (first run {})", c.device, c.name, seconds(c.ms),
                                  seconds(c.warmup_ms)));
            }
        }
    }
    for (const auto& b : r.bad)
        line(base::format("marked bad: {} ({}): {}", b.device, b.name, b.reason));
    line(base::format("verdict  {} \u2014 {}", r.verdict.device, r.verdict.why));
    line(base::format("machine  {} ({})", r.fingerprint,
                      r.from_cache ? "verdict from gpu-probe.json" : "not cached yet"));
    // Of the fingerprint parts only the notes are printed here, indented by nine spaces to stand
    // under the text of the machine line.
    for (const auto& part : r.fingerprint_parts) {
        if (part.starts_with("note:")) line("         " + part);
    }
    if (r.pending) line("pending  " + *r.pending);
    return out;
}

std::string probe_json_report(const proto::stt::ProbeReport& report) {
    return proto::stt::write_probe_report(report, true, 0) + "\n";
}

// Whole-number division rounds the memory figures down: 2047 KB prints as 1 MB.
std::string load_line(const proto::stt::Ready& ready, std::uint64_t before_kb) {
    return base::format("loaded {} on {} in {} ms (why: {}); rss {} MB (before {} MB)\n", ready.model_id,
                        describe_device(ready.device), ready.load_ms, ready.why, ready.rss_kb / 1024,
                        before_kb / 1024);
}

// The rerun part brings its own separator, so a run without one ends right after the peak figure.
std::string run_line(std::uint64_t run, std::uint64_t runs, const proto::stt::TranscribeResult& r) {
    return base::format(
        "run {}/{}: {} ms total ({} decode, {} vad){}{}{}rss {} MB, peak {} MB{}\n", run, runs,
        r.timings.total_ms, r.timings.decode_ms, r.timings.vad_ms, dot_separator, r.device.id, dot_separator,
        r.rss_kb / 1024, r.peak_rss_kb / 1024,
        r.cpu_rerun ? std::string(dot_separator) + "CPU rerun after: " + *r.cpu_rerun : std::string());
}

std::string text_line(const proto::stt::TranscribeResult& result) {
    return "text: " + result.text + "\n";
}

std::string transcribe_json_report(const proto::stt::Ready& ready,
                                   const std::vector<proto::stt::TranscribeResult>& runs) {
    TranscribeReport report{ready, runs};
    // Texts, whole numbers and flags only: encoding cannot fail.
    return base::json::encode(report, {.pretty = true, .depth = 0}).value_or(std::string()) + "\n";
}

// Control characters are escaped so that they do not reach the output raw.
std::string notice_line(std::string_view notice) {
    return "notice: " + base::escape_controls(notice) + "\n";
}

// Gives the number of words and not the text itself, so the line stays short however much the
// chunk holds. The position and the percentage are printed as the caller gives them; nothing here
// checks them against each other.
std::string chunk_line(std::uint32_t chunk, std::uint32_t chunks, double secs, std::int32_t pct,
                       std::string_view text, std::uint64_t rss_kb, std::uint64_t peak_kb) {
    return base::format("chunk {}/{} done at {:.1} s ({}% of the audio): {} words; rss {} MB, peak {} MB\n",
                        chunk, chunks, secs, pct, base::count_words(text), rss_kb / 1024, peak_kb / 1024);
}

}  // namespace qv::stt
