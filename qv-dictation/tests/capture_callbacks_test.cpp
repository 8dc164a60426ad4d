// The mixers and the stream callbacks: each frame's mean, a short last frame, each format's
// extremes, mono blocks sent for every accepted format and none made for the others, a block
// after the capture ended, and the first stream fault kept.

#include "qv-dictation/capture_callbacks.h"
#include "qv-dictation/mixers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

using namespace qv::dictation;

namespace {

// Checks the mixers by direct calls with hand-computed results, then the callbacks built on them.
// A block handed to a callback travels through an unbounded channel, and the test reads the mono
// result from the receiving end on the same thread. This helper supplies the block for any sample
// type: five zero samples, an odd number, so the block's size after mixing shows how the channel
// count was applied.
template <class Sample>
void feed_five_samples(const std::function<void(std::span<const Sample>)>& callback) {
    const std::vector<Sample> block(5);
    callback(block);
}

}  // namespace

TEST(Mixers, StereoBlocksBecomeTheMeanOfEachFrame) {
    std::vector<std::int16_t> block;
    // Even indexes are the left channel and rise to 958 * 30 = 28,740; odd ones are the right and
    // fall to -959 * 7 = -6,713. Both stay within int16_t, and the two sides differ, so a swapped
    // or skipped channel would change the mean.
    for (int i = 0; i < 960; ++i)
        block.push_back(static_cast<std::int16_t>(i % 2 == 0 ? i * 30 : -i * 7));
    const auto mono = mix_to_mono_i16(block, 2);
    ASSERT_EQ(mono.size(), 480u);
    for (std::size_t f = 0; f < mono.size(); ++f) {
        // 0x1p-15f is 1/32768, a power of two, so scaling a 16-bit value is exact and the means
        // can be compared with EXPECT_EQ.
        const float left = static_cast<float>(block[2 * f]) * 0x1p-15f;
        const float right = static_cast<float>(block[2 * f + 1]) * 0x1p-15f;
        EXPECT_EQ(mono[f], (left + right) / 2.0f) << "frame " << f;
    }
}

TEST(Mixers, AShortLastFrameIsDividedByTheFullChannelCount) {
    // The last frame has only its left sample: 0.75 / 2 = 0.375, as if the missing right one were
    // silence.
    const std::vector<float> block = {0.5f, 0.25f, -1.0f, 1.0f, 0.75f};
    EXPECT_EQ(mix_to_mono_f32(block, 2), (std::vector<float>{0.375f, 0.0f, 0.375f}));
    // Three channels, two samples: one frame.
    EXPECT_EQ(mix_to_mono_f32(std::vector<float>{0.3f, 0.3f}, 3), (std::vector<float>{(0.3f + 0.3f) / 3.0f}));
}

TEST(Mixers, EachFormatConvertsItsExtremes) {
    struct Case {
        const char* name;
        std::vector<float> got;
        std::vector<float> want;
    };
    // The unsigned formats are centred on half their range: for u8, 128 gives 0 and 255 gives (255
    // - 128) / 128, one step short of 1.
    const Case cases[] = {
        {"u8", mix_to_mono_u8(std::vector<std::uint8_t>{0, 128, 255}, 1), {-1.0f, 0.0f, 127.0f / 128.0f}},
        {"u16",
         mix_to_mono_u16(std::vector<std::uint16_t>{0, 32768, 65535}, 1),
         {-1.0f, 0.0f, 32767.0f / 32768.0f}},
        {"i16",
         mix_to_mono_i16(std::vector<std::int16_t>{-32768, 0, 32767}, 1),
         {-1.0f, 0.0f, 32767.0f / 32768.0f}},
        {"i32",
         mix_to_mono_i32(std::vector<std::int32_t>{std::numeric_limits<std::int32_t>::min(), 0, 1 << 30,
                                                   std::numeric_limits<std::int32_t>::max()},
                         1),
         // The largest value is first made a float, which rounds it to 2^31.
         {-1.0f, 0.0f, 0.5f, 1.0f}},
        // A mono device passes its samples through.
        {"f32", mix_to_mono_f32(std::vector<float>{1.5f, -0.0f, -2.0f}, 1), {1.5f, -0.0f, -2.0f}},
        // A channel count of 0 counts as 1.
        {"0 channels", mix_to_mono_i16(std::vector<std::int16_t>{16384, -16384}, 0), {0.5f, -0.5f}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.got, c.want) << c.name;
}

TEST(CaptureCallbacks, EachAcceptedFormatSendsMonoBlocks) {
    struct Case {
        SampleFormat format;
        std::uint16_t channels;
        std::size_t want_samples;
    };
    // Five samples over two channels make three frames, the last one short; over five channels
    // they make one. A count of 0 is taken as 1 and gives five.
    for (const Case c :
         {Case{SampleFormat::F32, 2, 3}, Case{SampleFormat::I16, 1, 5}, Case{SampleFormat::I32, 0, 5},
          Case{SampleFormat::U8, 5, 1}, Case{SampleFormat::U16, 2, 3}}) {
        auto [tx, rx] = qv::base::unbounded_channel<MonoBlock>();
        auto callback = on_input_block(c.format, tx, c.channels);
        ASSERT_TRUE(callback) << sample_format_name(c.format);
        EXPECT_EQ(callback_format(*callback), c.format);
        // The callback's own type decides the sample type fed to it, so the block always matches
        // the format asked for.
        std::visit([](const auto& f) { feed_five_samples(f); }, *callback);
        // No waiting is needed: the callback has already run on this thread.
        auto block = rx.try_recv();
        ASSERT_TRUE(block) << sample_format_name(c.format);
        EXPECT_EQ(block->size(), c.want_samples) << sample_format_name(c.format);
    }
}

TEST(CaptureCallbacks, FormatsTheRecorderCannotReadGetNoCallback) {
    auto [tx, rx] = qv::base::unbounded_channel<MonoBlock>();
    for (SampleFormat format : {SampleFormat::I8, SampleFormat::I24, SampleFormat::I64, SampleFormat::U32,
                                SampleFormat::U64, SampleFormat::F64}) {
        EXPECT_FALSE(on_input_block(format, tx, 2)) << sample_format_name(format);
    }
}

TEST(CaptureCallbacks, ABlockAfterTheCaptureEndedIsDroppedQuietly) {
    auto [tx, rx] = qv::base::unbounded_channel<MonoBlock>();
    auto callback = on_input_block(SampleFormat::F32, tx, 1);
    ASSERT_TRUE(callback);
    { auto gone = std::move(rx); }
    // The receiver was moved into a scope that has just closed, so the callback now sends into a
    // channel without a reader.
    const std::vector<float> block = {0.5f};
    EXPECT_NO_THROW(std::get<0>(*callback)(block));
}

// The test shares the slot with the callback, so it can read the text after both calls; the second
// call finds the slot filled and leaves it alone.
TEST(CaptureCallbacks, TheFirstStreamErrorWins) {
    auto slot = std::make_shared<ErrorSlot>();
    auto callback = on_stream_error(slot);
    callback("the device was unplugged");
    callback("the stream stopped");
    EXPECT_EQ(*slot->lock(), "the device was unplugged");
}
