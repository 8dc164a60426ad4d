#pragma once
// What the probe and transcribe commands print: the probe's text report, the load, run
// and text lines, the JSON reports, and the notice and chunk lines.

#include "qv-proto/speech_probe.h"
#include "qv-proto/speech_wire.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::stt {

// "CPU · {name}" for the CPU, else "{name} · {Backend}".
std::string describe_device(const proto::stt::DeviceInfo& device);

// The probe report for people, every line ending with "\n". model_id: the id the
// command line names, for the timings heading.
std::string probe_text_report(const proto::stt::ProbeReport& report,
                              const std::optional<std::string>& model_id);
// The report indented, and "\n".
std::string probe_json_report(const proto::stt::ProbeReport& report);

std::string load_line(const proto::stt::Ready& ready, std::uint64_t before_kb);
std::string run_line(std::uint64_t run, std::uint64_t runs, const proto::stt::TranscribeResult& result);
std::string text_line(const proto::stt::TranscribeResult& result);
// {"ready": ..., "runs": [...]} indented, and "\n".
std::string transcribe_json_report(const proto::stt::Ready& ready,
                                   const std::vector<proto::stt::TranscribeResult>& runs);

// "notice: " and the notice, its controls and bytes that are not UTF-8 as escapes.
std::string notice_line(std::string_view notice);
std::string chunk_line(std::uint32_t chunk, std::uint32_t chunks, double seconds, std::int32_t pct,
                       std::string_view text, std::uint64_t rss_kb, std::uint64_t peak_kb);

}  // namespace qv::stt
