#pragma once
// Which device a model runs on, and why, in a sentence the user sees: the choice from the
// preference, the devices, the failed ones, the model's size and the saved verdict; the
// filter that sets GPUs aside; and the verdict that calibration timings give.

#include "qv-proto/speech_probe.h"
#include "qv-proto/speech_wire.h"

#include <cstdint>
#include <string>
#include <vector>

namespace qv::stt {

using proto::stt::BadDevice;
using proto::stt::Calibration;
using proto::stt::DeviceInfo;
using proto::stt::DevicePreference;
using proto::stt::Verdict;

struct DeviceChoice {
    DeviceInfo device;
    std::string why;
    std::vector<std::string> notices;
    bool untimed = false;  // the choice waits on a calibration
};

// The memory a model needs on a device in MB: 1.5 times its size in MiB, plus 300.
std::uint64_t model_need_mb(std::uint64_t model_size);

// Times as the texts give them: seconds with one decimal ("0.4 s").
std::string seconds_text(std::uint64_t ms);

// Keeps a GPU that has not failed and whose known free memory is enough; otherwise adds
// one note to `rejections` and says no. A free memory of 0 means unknown and passes.
bool usable_gpu(const DeviceInfo& gpu, const std::vector<BadDevice>& bad, std::uint64_t need_mb,
                std::vector<std::string>& rejections);

DeviceChoice choose_device(const DevicePreference& preference, const DeviceInfo& cpu,
                           const std::vector<DeviceInfo>& gpus, const std::vector<BadDevice>& bad,
                           std::uint64_t model_size, const std::optional<Verdict>& saved);

// The device the timings choose: a discrete GPU unless it is more than 25 % slower than
// the CPU, an integrated one only when it is at least 20 % faster.
Verdict timing_verdict(const std::vector<Calibration>& results, const std::string& cpu_id,
                       const std::vector<DeviceInfo>& gpus);

}  // namespace qv::stt
