// The stream callbacks the recorder hands an input stream: one data callback per accepted
// format, each mixing a block to mono and sending it on, and an error callback that keeps the
// first fault.

#include "qv-dictation/capture_callbacks.h"

#include "qv-dictation/mixers.h"

#include <utility>

namespace qv::dictation {

namespace {

// Binds a mixer and the channel count into a callback for one sample type. The mix happens inside
// the callback, so what is sent is a vector of its own and not the stream's span. A failed send is
// ignored.
template <class Sample>
std::function<void(std::span<const Sample>)> sending(std::vector<float> (*mixer)(std::span<const Sample>,
                                                                                 std::size_t),
                                                     qv::base::Sender<MonoBlock> samples,
                                                     std::size_t channels) {
    return [mixer, samples = std::move(samples), channels](std::span<const Sample> block) {
        (void)samples.send(mixer(block, channels));
    };
}

}  // namespace

// Gives none for a format without a mixer here, such as I24 or F64; open_capture turns that into a
// message naming the format.
std::optional<InputBlockCallback> on_input_block(SampleFormat format, qv::base::Sender<MonoBlock> samples,
                                                 std::uint16_t channels) {
    // A device that reports 0 channels is taken as mono, so the mixers get a count of at least 1.
    const std::size_t count = channels == 0 ? 1 : channels;
    switch (format) {
        case SampleFormat::F32:
            return InputBlockCallback(sending<float>(&mix_to_mono_f32, std::move(samples), count));
        case SampleFormat::I16:
            return InputBlockCallback(sending<std::int16_t>(&mix_to_mono_i16, std::move(samples), count));
        case SampleFormat::I32:
            return InputBlockCallback(sending<std::int32_t>(&mix_to_mono_i32, std::move(samples), count));
        case SampleFormat::U8:
            return InputBlockCallback(sending<std::uint8_t>(&mix_to_mono_u8, std::move(samples), count));
        case SampleFormat::U16:
            return InputBlockCallback(sending<std::uint16_t>(&mix_to_mono_u16, std::move(samples), count));
        default:
            return std::nullopt;
    }
}

// The callback shares ownership of the slot with the capture loop, which looks into it after each
// wait of up to 50 ms and ends the capture once it holds a text.
StreamErrorCallback on_stream_error(std::shared_ptr<ErrorSlot> slot) {
    return [slot = std::move(slot)](const std::string& text) {
        auto first = slot->lock();
        // Later errors are dropped, so the capture's result carries the fault that came first.
        if (!first->has_value()) *first = text;
    };
}

}  // namespace qv::dictation
