#pragma once
// Audio capture from the system's input devices: the default input device, the input
// devices with their names, a device's default input configuration, and input streams
// that hand blocks of interleaved samples to a data callback and stream faults to an
// error callback, on a thread of the stream's own. Devices are known by the names the
// system reports.
//
// Implementations: WASAPI on Windows; on Linux a host with no devices; and a scripted
// fake for tests (fake_audio_capture.h, in the module's testing/ library).

#include "qv-base/result.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::dictation {

// Sample formats, in this order, with the names messages use.
enum class SampleFormat : std::uint8_t { I8, I16, I24, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8", "I16", ... "F64".
std::string_view sample_format_name(SampleFormat format);

struct InputConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    SampleFormat format = SampleFormat::F32;

    friend bool operator==(const InputConfig&, const InputConfig&) = default;
};

// The data callback of a stream, one kind for each sample format a stream can deliver;
// it receives one block of interleaved samples at a time.
using InputBlockCallback = std::variant<std::function<void(std::span<const float>)>,         // F32
                                        std::function<void(std::span<const std::int16_t>)>,  // I16
                                        std::function<void(std::span<const std::int32_t>)>,  // I32
                                        std::function<void(std::span<const std::uint8_t>)>,  // U8
                                        std::function<void(std::span<const std::uint16_t>)>  // U16
                                        >;

// The sample format a data callback takes.
SampleFormat callback_format(const InputBlockCallback& callback);

// The error callback of a stream: the display text of a stream fault (a device that was
// unplugged, for instance).
using StreamErrorCallback = std::function<void(const std::string&)>;

// A running or paused input stream. Destroying it releases it: no callback runs once the
// destructor has returned.
class InputStream {
  public:
    virtual ~InputStream() = default;
    virtual qv::base::Status play() = 0;
    // Stops delivering; no callback runs once this has returned.
    virtual qv::base::Status pause() = 0;
};

class CaptureDevice {
  public:
    virtual ~CaptureDevice() = default;
    // The name the system reports, or why it cannot be read.
    virtual qv::base::Result<std::string> name() const = 0;
    virtual qv::base::Result<InputConfig> default_input_config() const = 0;
    // Builds a stream of config's channels, rate and format with the system's default
    // buffer size; the data callback must take config's format.
    virtual qv::base::Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config,
                                                                              InputBlockCallback data,
                                                                              StreamErrorCallback error) = 0;
};

class AudioHost {
  public:
    virtual ~AudioHost() = default;
    // None when the system has no default input device.
    virtual std::shared_ptr<CaptureDevice> default_input_device() = 0;
    // The input devices in the system's order, or why they cannot be listed.
    virtual qv::base::Result<std::vector<std::shared_ptr<CaptureDevice>>> input_devices() = 0;
};

// The system's audio capture: WASAPI on Windows, no devices on Linux.
std::shared_ptr<AudioHost> platform_audio_host();

}  // namespace qv::dictation
