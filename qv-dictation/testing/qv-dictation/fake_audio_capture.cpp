// The scripted audio capture: devices that follow their scripts, streams that deliver only
// while playing and drop their callbacks once released (as the audio library does), a build
// that refuses a callback of the wrong format, and the record of the streams built.

#include "qv-dictation/fake_audio_capture.h"

#include <stdexcept>
#include <type_traits>
#include <utility>

using qv::base::fail;
using qv::base::Result;
using qv::base::Status;

namespace qv::dictation {

// Each class guards its own state with its own mutex, so the code under test and the test can act
// from different threads. A test hands scripts to the host, which wraps each in a Device; building
// on a Device makes a FakeStream that the host remembers and a handle for the caller. The test
// pushes blocks through the remembered stream, and they reach the callback only between play() and
// a pause or release. Destroying the handle releases the stream, though the test may still hold
// it. Gates are waited on with neither the stream's nor the host's mutex held, so a held operation
// leaves both usable.
void FakeGate::open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
}

void FakeGate::wait() {
    std::unique_lock lock(mutex_);
    // Set before the sleep, so wait_until_reached() can return while this thread is still held.
    // Both conditions share changed_, hence notify_all.
    reached_ = true;
    changed_.notify_all();
    // The predicate is tested before sleeping: a gate opened earlier lets the caller straight
    // through, and nothing closes it again.
    changed_.wait(lock, [&] { return open_; });
}

bool FakeGate::reached() const {
    std::lock_guard lock(mutex_);
    return reached_;
}

void FakeGate::wait_until_reached() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return reached_; });
}

FakeStream::FakeStream(InputConfig config, InputBlockCallback data, StreamErrorCallback error,
                       FakeDeviceScript script)
    : config_(config), data_(std::move(data)), error_(std::move(error)), script_(std::move(script)) {}

Status FakeStream::play() {
    // The scripted blocks are delivered with the mutex held, so a data callback must not call back
    // into this stream: the mutex is not recursive.
    std::lock_guard lock(mutex_);
    if (script_.play_error) return fail(*script_.play_error);
    playing_ = true;
    for (const FakeBlock& block : script_.blocks_at_play)
        deliver(block);
    return {};
}

Status FakeStream::pause() {
    // Waited for before the lock is taken; otherwise a hanging pause would also block push(),
    // release() and released().
    if (script_.pause_gate) script_.pause_gate->wait();
    std::lock_guard lock(mutex_);
    // Thrown before playing_ changes, so the stream still counts as playing and push() still
    // delivers.
    if (script_.throw_on_pause) throw std::runtime_error("the audio library crashed while stopping");
    playing_ = false;
    return {};
}

// A play() after this sets playing_ again but delivers nothing, since deliver() finds an empty
// callback.
void FakeStream::release() {
    std::lock_guard lock(mutex_);
    playing_ = false;
    released_ = true;
    // The library lets go of the callbacks, and with them of what they hold.
    data_ = InputBlockCallback();
    error_ = nullptr;
}

bool FakeStream::released() const {
    std::lock_guard lock(mutex_);
    return released_;
}

bool FakeStream::push(const FakeBlock& block) {
    std::lock_guard lock(mutex_);
    if (!playing_) return false;
    return deliver(block);
}

bool FakeStream::push_error(const std::string& text) {
    std::lock_guard lock(mutex_);
    if (!playing_ || !error_) return false;
    error_(text);
    return true;
}

bool FakeStream::deliver(const FakeBlock& block) {
    return std::visit(
        [&](const auto& samples) {
            using Sample = typename std::decay_t<decltype(samples)>::value_type;
            // The block's sample type selects the callback type to look for. A block of int16_t
            // pushed into a stream built for float finds none and gives false, as does the empty
            // callback left by release().
            auto* callback = std::get_if<std::function<void(std::span<const Sample>)>>(&data_);
            if (!callback || !*callback) return false;
            (*callback)(std::span<const Sample>(samples));
            return true;
        },
        block);
}

namespace {

// What the recorder holds: releasing it releases the shared stream.
class FakeStreamHandle final : public InputStream {
  public:
    explicit FakeStreamHandle(std::shared_ptr<FakeStream> stream) : stream_(std::move(stream)) {}
    // The host's last_stream_ may keep the stream alive after the handle is gone, so the release
    // has to be explicit.
    ~FakeStreamHandle() override { stream_->release(); }
    Status play() override { return stream_->play(); }
    Status pause() override { return stream_->pause(); }

  private:
    std::shared_ptr<FakeStream> stream_;
};

}  // namespace

class FakeAudioHost::Device final : public CaptureDevice {
  public:
    Device(FakeAudioHost& host, FakeDeviceScript script) : host_(host), script_(std::move(script)) {}

    Result<std::string> name() const override {
        if (!script_.name) return fail("the device's name cannot be read");
        return *script_.name;
    }

    Result<InputConfig> default_input_config() const override { return script_.config; }

    Result<std::unique_ptr<InputStream>> build_input_stream(const InputConfig& config,
                                                            InputBlockCallback data,
                                                            StreamErrorCallback error) override {
        // The gate comes first: a scripted build error is returned only once the test has opened
        // it.
        if (script_.build_gate) script_.build_gate->wait();
        if (script_.build_error) return fail(*script_.build_error);
        if (callback_format(data) != config.format) return fail("the data callback does not take the format");
        // The stream gets its own copy of the script, but the copied gate pointers still lead to
        // the gates the test holds.
        auto stream = std::make_shared<FakeStream>(config, std::move(data), std::move(error), script_);
        host_.stream_built(script_.name.value_or("?"), stream);
        return std::unique_ptr<InputStream>(std::make_unique<FakeStreamHandle>(stream));
    }

    // Whether the device appears in this listing; counts the listing.
    bool listed() {
        // With listings at 2 the device appears twice and is then gone. The host calls this with
        // its mutex held, which also guards the countdown.
        if (!script_.listings) return true;
        if (*script_.listings <= 0) return false;
        --*script_.listings;
        return true;
    }

  private:
    // A reference: the host must still exist when a device builds a stream.
    FakeAudioHost& host_;
    FakeDeviceScript script_;
};

void FakeAudioHost::add_device(FakeDeviceScript script, bool is_default) {
    std::lock_guard lock(mutex_);
    auto device = std::make_shared<Device>(*this, std::move(script));
    devices_.push_back(device);
    if (is_default) default_ = device;
}

void FakeAudioHost::fail_listing(std::string error) {
    std::lock_guard lock(mutex_);
    listing_error_ = std::move(error);
}

void FakeAudioHost::throw_on_listing() {
    std::lock_guard lock(mutex_);
    throw_on_listing_ = true;
}

// Does not go through listed(), so a default device is still returned after its listings have run
// out.
std::shared_ptr<CaptureDevice> FakeAudioHost::default_input_device() {
    std::lock_guard lock(mutex_);
    return default_;
}

Result<std::vector<std::shared_ptr<CaptureDevice>>> FakeAudioHost::input_devices() {
    std::lock_guard lock(mutex_);
    // The throw takes precedence over the scripted error, and neither uses up a device's listings.
    if (throw_on_listing_) throw std::runtime_error("the audio library crashed while listing devices");
    if (listing_error_) return fail(*listing_error_);
    std::vector<std::shared_ptr<CaptureDevice>> out;
    for (const auto& device : devices_) {
        if (device->listed()) out.push_back(device);
    }
    return out;
}

std::vector<std::string> FakeAudioHost::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::shared_ptr<FakeStream> FakeAudioHost::last_stream() const {
    std::lock_guard lock(mutex_);
    return last_stream_;
}

// Reached only after a successful build, so refused builds leave no name in opened(). It takes the
// host's mutex, so the caller must not hold it.
void FakeAudioHost::stream_built(std::string name, const std::shared_ptr<FakeStream>& stream) {
    std::lock_guard lock(mutex_);
    opened_.push_back(std::move(name));
    last_stream_ = stream;
}

}  // namespace qv::dictation
