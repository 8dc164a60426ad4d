#pragma once
// A scripted audio capture for tests: devices with names (or names that cannot be
// read), default configurations (or failures to read them), failures to build or start
// a stream, blocks delivered while a stream starts, blocks and faults that the test
// pushes into a running stream as the audio library's thread would, a device that is
// gone after some listings, a build or a pause that answers only when the test lets it,
// and exceptions where the library would crash.

#include "qv-dictation/audio_capture.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace qv::dictation {

// One block of interleaved samples of one of the formats a stream can deliver.
using FakeBlock = std::variant<std::vector<float>, std::vector<std::int16_t>, std::vector<std::int32_t>,
                               std::vector<std::uint8_t>, std::vector<std::uint16_t>>;

// A gate that a waiting operation passes once the test opens it.
class FakeGate {
  public:
    void open();
    void wait();
    // Whether something is waiting at the gate (or has passed it).
    bool reached() const;
    void wait_until_reached();

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool open_ = false;
    bool reached_ = false;
};

struct FakeDeviceScript {
    // None: the device's name cannot be read.
    std::optional<std::string> name;
    qv::base::Result<InputConfig> config = InputConfig{2, 48000, SampleFormat::F32};
    std::optional<std::string> build_error;
    std::optional<std::string> play_error;
    // Delivered from inside play(), before it returns.
    std::vector<FakeBlock> blocks_at_play;
    // In how many more listings the device appears; none: in all of them.
    std::optional<int> listings;
    // Building the stream waits at this gate.
    std::shared_ptr<FakeGate> build_gate;
    // Pausing the stream waits at this gate, as a driver that hangs would.
    std::shared_ptr<FakeGate> pause_gate;
    // pause() throws, as a crash inside the audio library would.
    bool throw_on_pause = false;
};

// The stream's state, shared by the InputStream handle that the recorder holds and the
// test; the handle's destruction releases it.
class FakeStream {
  public:
    FakeStream(InputConfig config, InputBlockCallback data, StreamErrorCallback error,
               FakeDeviceScript script);

    qv::base::Status play();
    qv::base::Status pause();
    void release();

    // Delivers a block or a fault as the audio library's thread would. False when the
    // stream is not playing (paused or released): nothing is delivered then.
    bool push(const FakeBlock& block);
    bool push_error(const std::string& text);

    const InputConfig& config() const { return config_; }
    bool released() const;

  private:
    bool deliver(const FakeBlock& block);

    mutable std::mutex mutex_;
    const InputConfig config_;
    InputBlockCallback data_;
    StreamErrorCallback error_;
    const FakeDeviceScript script_;
    bool playing_ = false;
    bool released_ = false;
};

class FakeAudioHost final : public AudioHost {
  public:
    void add_device(FakeDeviceScript script, bool is_default = false);
    // Listing the devices fails with this text.
    void fail_listing(std::string error);
    // Listing the devices throws, as a crash inside the audio library would.
    void throw_on_listing();

    std::shared_ptr<CaptureDevice> default_input_device() override;
    qv::base::Result<std::vector<std::shared_ptr<CaptureDevice>>> input_devices() override;

    // The names of the devices whose streams were built, in order ("?" for a device
    // without a readable name).
    std::vector<std::string> opened() const;
    // The stream built last; none before the first.
    std::shared_ptr<FakeStream> last_stream() const;

  private:
    class Device;
    friend class Device;
    void stream_built(std::string name, const std::shared_ptr<FakeStream>& stream);

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Device>> devices_;
    std::shared_ptr<Device> default_;
    std::optional<std::string> listing_error_;
    bool throw_on_listing_ = false;
    std::vector<std::string> opened_;
    std::shared_ptr<FakeStream> last_stream_;
};

}  // namespace qv::dictation
