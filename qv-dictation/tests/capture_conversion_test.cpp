// The capture conversion into a real file: the values at each device rate, a sample split
// between two windows, the same bytes whatever the blocks, the raw file's cap with the
// crossing block cut even, and a failed write.

#include "qv-dictation/capture_conversion.h"

#include "qv-testing/testing.h"
#include "wav_fixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace qv::dictation;
using qv::dictation::testing::capture_samples;
using qv::testing::TempDir;

namespace {

constexpr float not_a_number = std::numeric_limits<float>::quiet_NaN();

// The capture of blocks at a rate, through write_capture_block into a real file.
struct Converted {
    std::vector<std::int16_t> samples;
    std::uint64_t written = 0;
    bool cap_reached = false;
};

Converted convert(std::uint32_t rate, const std::vector<std::vector<float>>& blocks,
                  std::uint32_t limit_secs = 60) {
    TempDir dir;
    auto raw = qv::os::File::create(dir / "a.raw");
    EXPECT_TRUE(raw);
    CaptureConversion state(rate, limit_secs);
    Converted out;
    for (const auto& block : blocks)
        write_capture_block(state, block, *raw, out.written, out.cap_reached);
    EXPECT_TRUE(raw->close());
    out.samples = capture_samples(qv::testing::read_file(dir / "a.raw"));
    EXPECT_EQ(out.samples.size() * 2, out.written);
    return out;
}

std::vector<float> each_repeated(const std::vector<float>& values, int times) {
    std::vector<float> out;
    for (float v : values)
        out.insert(out.end(), static_cast<std::size_t>(times), v);
    return out;
}

std::int16_t rounded(double v) {
    return static_cast<std::int16_t>(std::round(v * 32767.0));
}

}  // namespace

TEST(CaptureConversion, ValuesAtEachRate) {
    // Nothing gives -32,768: the average is clamped to [-1, 1] before it is scaled.
    const std::vector<float> values = {1.0f, -1.0f, 0.5f, 1.5f, -1.5f, not_a_number};
    const std::vector<std::int16_t> once = {32767, -32767, 16384, 32767, -32767, 0};
    struct Case {
        std::uint32_t rate;
        std::vector<float> input;
        std::vector<std::int16_t> want;
    };
    std::vector<std::int16_t> twice;
    for (auto v : once)
        twice.insert(twice.end(), 2, v);
    const Case cases[] = {
        {16000, values, once},
        // Each output is the average of three inputs.
        {48000, each_repeated(values, 3), once},
        {48000, {0.25f, 0.5f, 0.0f, not_a_number, 1.0f, 1.0f}, {rounded(0.75 / 3), 0}},
        // Each input fills two outputs.
        {8000, values, twice},
    };
    for (const Case& c : cases)
        EXPECT_EQ(convert(c.rate, {c.input}).samples, c.want) << c.rate;

    // A rate of 0 counts as 1 Hz: one input sample fills 16,000 outputs.
    EXPECT_EQ(convert(0, {{0.5f}}).samples, std::vector<std::int16_t>(16000, 16384));
}

TEST(CaptureConversion, AtFortyFourPointOneTheStraddlingSampleIsSplitBetweenItsWindows) {
    const std::vector<float> x = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};
    const double step = 44100.0 / 16000.0;  // 2.75625
    const double first = (double{x[0]} + x[1] + 0.75625 * x[2]) / step;
    const double second = (0.24375 * x[2] + x[3] + x[4] + 0.5125 * x[5]) / step;
    EXPECT_EQ(convert(44100, {x}).samples, (std::vector<std::int16_t>{rounded(first), rounded(second)}));
}

TEST(CaptureConversion, OneBlockOrTheSameSamplesInSevenBlocksGiveTheSameBytes) {
    std::mt19937 random(7);
    std::uniform_real_distribution<float> level(-1.2f, 1.2f);
    std::vector<float> samples(48000);
    for (float& s : samples)
        s = level(random);
    for (std::uint32_t rate : {16000u, 48000u, 44100u, 8000u, 22050u}) {
        std::vector<std::vector<float>> blocks;
        const std::size_t cuts[] = {0, 1, 480, 481, 9000, 20011, 33333, samples.size()};
        for (std::size_t i = 0; i + 1 < std::size(cuts); ++i)
            blocks.emplace_back(samples.begin() + cuts[i], samples.begin() + cuts[i + 1]);
        ASSERT_EQ(blocks.size(), 7u);
        auto whole = convert(rate, {samples});
        EXPECT_EQ(convert(rate, blocks).samples, whole.samples) << rate;
        EXPECT_NEAR(static_cast<double>(whole.samples.size()), samples.size() * 16000.0 / rate, 1.0) << rate;
    }
}

TEST(CaptureConversion, TheRawFileStopsAtItsCapAndTheCrossingBlockIsCutEven) {
    // limit_secs 2: 62 seconds of capture at most.
    const std::uint64_t cap = 62 * 32000;
    std::vector<std::vector<float>> blocks(1000, std::vector<float>(1001, 0.25f));  // 62.5625 s
    auto out = convert(16000, blocks, 2);
    EXPECT_EQ(out.written, cap);
    EXPECT_TRUE(out.cap_reached);

    // A budget of an odd number of bytes keeps only whole samples.
    TempDir dir;
    auto raw = qv::os::File::create(dir / "b.raw");
    ASSERT_TRUE(raw);
    CaptureConversion state(16000, 2);
    std::uint64_t written = state.cap - 3;
    bool cap_reached = false;
    write_capture_block(state, std::vector<float>(4, 0.5f), *raw, written, cap_reached);
    EXPECT_EQ(written, state.cap - 1);
    EXPECT_TRUE(cap_reached);
    EXPECT_EQ(raw->size().value(), 2u);
}

TEST(CaptureConversion, AFailedWriteLosesTheBlockWithoutCountingIt) {
    TempDir dir;
    qv::testing::write_file(dir / "c.raw", "");
    auto read_only = qv::os::File::open_read(dir / "c.raw");
    ASSERT_TRUE(read_only);
    CaptureConversion state(16000, 60);
    std::uint64_t written = 0;
    bool cap_reached = false;
    write_capture_block(state, std::vector<float>(10, 0.5f), *read_only, written, cap_reached);
    EXPECT_EQ(written, 0u);
    EXPECT_FALSE(cap_reached);
}
