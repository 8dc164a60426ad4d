// The speech helper's probe report, its parts and the verdict cache, written compact or
// indented at a given depth, and read back.

#include "qv-proto/speech_probe.h"

#include "serialize_failed.h"

namespace qv::proto::stt {

namespace {

// These records hold no floats, so they always have a JSON form.
template <class T>
std::string write_record(const T& value, bool indented, std::size_t depth) {
    auto text = json::encode(value, {.pretty = indented, .depth = depth});
    if (!text) detail::serialize_failed(text.error());
    return std::move(*text);
}

}  // namespace

std::string write_device_info(const DeviceInfo& device, bool indented, std::size_t depth) {
    return write_record(device, indented, depth);
}

std::string write_cpu_info(const CpuInfo& cpu, bool indented, std::size_t depth) {
    return write_record(cpu, indented, depth);
}

std::string write_calibration(const Calibration& calibration, bool indented, std::size_t depth) {
    return write_record(calibration, indented, depth);
}

std::string write_bad_device(const BadDevice& bad, bool indented, std::size_t depth) {
    return write_record(bad, indented, depth);
}

std::string write_verdict(const Verdict& verdict, bool indented, std::size_t depth) {
    return write_record(verdict, indented, depth);
}

std::string write_model_verdict(const ModelVerdict& verdict, bool indented, std::size_t depth) {
    return write_record(verdict, indented, depth);
}

std::string write_probe_report(const ProbeReport& report, bool indented, std::size_t depth) {
    return write_record(report, indented, depth);
}

std::string write_cache(const Cache& cache) {
    return write_record(cache, true, 0);
}

base::Result<Cache> read_cache(std::string_view text) {
    return json::decode<Cache>(text);
}

base::Result<ProbeReport> read_probe_report(std::string_view text) {
    return json::decode<ProbeReport>(text, {.every_form = true});
}

base::Result<DeviceInfo> read_device_info(std::string_view text) {
    return json::decode<DeviceInfo>(text);
}

}  // namespace qv::proto::stt
