// The capture thread's body: the named device (else the default one) opened in its own
// format, the raw file created once the stream plays, then blocks converted and appended,
// waking every 50 ms to look for a stop or a stream fault. Blocks still queued when the
// stream is released are written too.

#include "qv-dictation/capture_thread.h"

#include "qv-base/format.h"
#include "qv-dictation/capture_callbacks.h"
#include "qv-dictation/capture_conversion.h"
#include "qv-dictation/capture_file.h"
#include "qv-os/file.h"

#include <chrono>
#include <memory>
#include <system_error>
#include <utility>

namespace fs = std::filesystem;
using qv::base::fail;
using qv::base::format;
using qv::base::RecvError;
using qv::base::Result;

namespace qv::dictation {

namespace {

using namespace std::chrono_literals;

constexpr auto wake = 50ms;

// The parts of an opened capture that the loop needs.
struct Opened {
    std::unique_ptr<InputStream> stream;
    qv::base::Receiver<MonoBlock> samples;
    std::shared_ptr<ErrorSlot> error_slot;
    qv::os::File raw;
    std::uint32_t sample_rate = 0;
};

// The device named device_id, else the default input device; none when there is none.
std::shared_ptr<CaptureDevice> find_device(AudioHost& host, const std::optional<std::string>& device_id) {
    if (device_id) {
        if (auto devices = host.input_devices()) {
            for (const auto& device : *devices) {
                auto name = device->name();
                if (name && *name == *device_id) return device;
            }
        }
    }
    return host.default_input_device();
}

// Opens the capture: finds the device, reads its format, builds and plays the stream, then
// creates the raw file. Either the stream runs and the raw file exists, or the text of why not.
Result<Opened> open_capture(AudioHost& host, const CaptureStart& start) {
    auto device = find_device(host, start.device_id);
    if (!device) {
        return fail(
            "no microphone found — plug one in, or check Settings > Privacy & security > Microphone (let "
            "desktop "
            "apps use it)");
    }
    auto config = device->default_input_config();
    if (!config) return fail(format("the microphone's format cannot be read: {}", config.error().message));

    auto [samples_tx, samples_rx] = qv::base::unbounded_channel<MonoBlock>();
    auto error_slot = std::make_shared<ErrorSlot>();
    auto data = on_input_block(config->format, std::move(samples_tx), config->channels);
    if (!data) {
        return fail(format("the microphone delivers {} samples, which Tolvane cannot read",
                           sample_format_name(config->format)));
    }
    auto stream = device->build_input_stream(*config, std::move(*data), on_stream_error(error_slot));
    if (!stream) {
        return fail(
            format("the microphone could not be opened — {}. Another program may hold it, or Windows may "
                   "block desktop apps (Settings > Privacy & security > Microphone)",
                   stream.error().message));
    }
    if (auto played = (*stream)->play(); !played) {
        return fail(format("the microphone could not be started — {}", played.error().message));
    }
    // Blocks that arrive from here on wait in the samples channel.
    auto raw = create_raw_file(start.raw_path);
    if (!raw) return std::unexpected(raw.error());
    return Opened{std::move(*stream), std::move(samples_rx), std::move(error_slot), std::move(*raw),
                  config->sample_rate};
}

bool error_reported(ErrorSlot& slot) {
    auto error = slot.lock();
    return !error.poisoned() && error->has_value();
}

}  // namespace

CaptureResult open_input_stream(AudioHost& host, CaptureStart start) {
    auto opened = open_capture(host, start);
    if (!opened) {
        (void)start.ready.send(std::unexpected(opened.error()));
        return {};
    }
    if (!start.ready.send({})) {
        // Start gave up waiting: nobody wants this capture.
        opened->stream.reset();
        (void)opened->raw.close();
        std::error_code ignored;
        fs::remove(start.raw_path, ignored);
        return {};
    }
    // The ready channel carries one message only.
    start.ready = {};

    CaptureConversion conversion(opened->sample_rate, start.limit_secs);
    std::uint64_t written = 0;
    bool cap_reached = false;
    for (;;) {
        auto block = opened->samples.recv_timeout(wake);
        if (block) {
            write_capture_block(conversion, *block, opened->raw, written, cap_reached);
        } else if (block.error() == RecvError::disconnected) {
            break;
        }
        auto stop = start.stop.try_recv();
        if (stop || stop.error() == RecvError::disconnected) break;
        if (error_reported(*opened->error_slot)) break;
    }

    // No callback runs after this.
    (void)opened->stream->pause();
    opened->stream.reset();
    while (auto block = opened->samples.try_recv())
        write_capture_block(conversion, *block, opened->raw, written, cap_reached);
    std::optional<std::string> error;
    {
        auto slot = opened->error_slot->lock();
        if (!slot.poisoned()) error = std::move(*slot);
    }
    (void)opened->raw.close();
    return {std::move(error), cap_reached};
}

CaptureResult run_capture_thread(AudioHost& host, CaptureStart start) {
    return open_input_stream(host, std::move(start));
}

}  // namespace qv::dictation
