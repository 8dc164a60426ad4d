// The WAV reader over images built in the tests: every sample width and slot, the
// extensible header, refused headers, skipped chunks, data that ends early, and files.

#include "qv-base/wav.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

using namespace qv::base;

namespace {

// Low byte first, as WAV files store numbers: 0x1234 becomes 34 12. Bits above the low 16 are
// dropped.
void put16(std::string& s, std::uint32_t v) {
    s += char(v & 0xFF);
    s += char(v >> 8 & 0xFF);
}
// The low half goes first, so 0x80000000 becomes 00 00 00 80.
void put32(std::string& s, std::uint32_t v) {
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// The header fields of a fmt chunk, and how to lay the chunk out.
struct Fmt {
    // The defaults make a plain 16-bit mono integer header, and a test names only the fields it
    // changes. Designated initializers must follow the order of declaration, so moving a field
    // breaks the calls that name it.
    std::uint16_t tag = 1;
    std::uint16_t channels = 1;
    std::uint32_t rate = 16000;
    std::uint16_t bits = 16;
    // Wider than the 16-bit field it fills, so that -1 cannot be mistaken for a value to write.
    std::int32_t block_align = -1;  // -1: channels * bits / 8
    std::uint32_t length = 16;      // 16, 18 (cbSize 0) or 40 (extensible)
    std::uint16_t valid_bits = 0;   // extensible only
    std::uint16_t sub_tag = 1;      // extensible only
    std::int32_t extra = -1;        // cbSize as written; -1: what the length implies
};

// Writes the fields as given, consistent or not, since the refusal tests need faulty headers. The
// body is built apart from the id and length so that it can be cut or padded to the announced
// length.
std::string fmt_chunk(const Fmt& f) {
    std::string s = "fmt ";
    put32(s, f.length);
    std::string body;
    put16(body, f.tag);
    put16(body, f.channels);
    put32(body, f.rate);
    // Bytes for one sample of every channel: 2 channels of 16 bits give 4. The division rounds
    // down, so 12 bits in one channel would give 1.
    std::uint16_t align =
        f.block_align >= 0 ? std::uint16_t(f.block_align) : std::uint16_t(f.channels * f.bits / 8);
    put32(body, f.rate * align);
    put16(body, align);
    put16(body, f.bits);
    // The implied cbSize is what follows the first 18 bytes: 0 for a length of 18, 22 for 40.
    if (f.length >= 18) put16(body, f.extra >= 0 ? std::uint16_t(f.extra) : std::uint16_t(f.length - 18));
    if (f.length >= 40) {
        put16(body, f.valid_bits);
        put32(body, 0);
        put16(body, f.sub_tag);
        // The length is passed because the text holds zero bytes, at which a plain C string would
        // end. With the 2 + 4 + 2 bytes before it, this makes the 22 bytes of the extension.
        body += std::string("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
    }
    // Makes the body match odd lengths: 14 cuts off the bits field, 17 adds one zero byte after
    // it.
    body.resize(f.length, '\0');
    return s + body;
}

// Builds a whole image. announced replaces the data length in the header without changing the
// bytes that follow, and before is put ahead of the fmt chunk. No pad byte is added after data of
// odd length.
std::string wav(const Fmt& f, const std::string& data, std::int64_t announced = -1, std::string before = {}) {
    std::string chunks = before + fmt_chunk(f) + "data";
    put32(chunks, announced >= 0 ? std::uint32_t(announced) : std::uint32_t(data.size()));
    chunks += data;
    std::string s = "RIFF";
    // The RIFF size covers "WAVE" and the chunks but not its own 8-byte header. Two 16-bit samples
    // give 4 + 24 + 12 = 40.
    put32(s, std::uint32_t(4 + chunks.size()));
    return s + "WAVE" + chunks;
}

std::string i16s(std::initializer_list<std::int16_t> v) {
    std::string s;
    for (std::int16_t x : v)
        put16(s, std::uint16_t(x));
    return s;
}

// Images handed to the reader live as long as the test program, as the reader needs.
const std::string& keep(std::string image) {
    // A deque, because adding at its end leaves references to earlier elements valid. A vector
    // could move its strings as it grows, and readers may still point into them.
    static std::deque<std::string> images;
    return images.emplace_back(std::move(image));
}

// The reader does not outlive this call, so a temporary image may be passed without keep(). On
// failure the test is marked failed and the samples gathered so far are returned.
std::vector<float> floats_of(const std::string& image) {
    auto reader = WavReader::open_bytes(image);
    EXPECT_TRUE(reader) << reader.error().message;
    std::vector<float> out;
    if (!reader) return out;
    auto status = reader->read_all_floats(out);
    EXPECT_TRUE(status) << status.error().message;
    return out;
}

TEST(Wav, SamplesOfEveryWidthConvertToFloats) {
    // Division is by 32768, so -32768 gives exactly -1 while 32767 stays just below 1.
    EXPECT_EQ(floats_of(wav({}, i16s({-32768, 32767, 0, 16384}))),
              (std::vector<float>{-1.0f, 0.999969482421875f, 0.0f, 0.5f}));
    // 8-bit samples are unsigned with 0x80 as silence: 0xC0 is 192, and (192 - 128) / 128 = 0.5.
    EXPECT_EQ(floats_of(wav({.bits = 8}, std::string("\x80\x00\xFF\xC0", 4))),
              (std::vector<float>{0.0f, -1.0f, 127.0f / 128.0f, 0.5f}));
    // Three bytes for each sample, low byte first: 00 00 80 is 0x800000, which is -8388608 once
    // the sign is extended.
    EXPECT_EQ(floats_of(wav({.bits = 24}, std::string("\x00\x00\x80\xFF\xFF\x7F\x00\x00\x40", 9))),
              (std::vector<float>{-1.0f, 8388607.0f / 8388608.0f, 0.5f}));
    std::string i32;
    put32(i32, 0x80000000u);
    put32(i32, 0x40000000u);
    EXPECT_EQ(floats_of(wav({.bits = 32}, i32)), (std::vector<float>{-1.0f, 0.5f}));
    std::string f32(8, '\0');
    const float values[2] = {0.25f, -3.5f};  // floats pass unchanged, even outside [-1, 1)
    // Copies the floats in the machine's own byte order, which is the file's order on a
    // little-endian machine.
    std::memcpy(f32.data(), values, 8);
    EXPECT_EQ(floats_of(wav({.tag = 3, .bits = 32}, f32)), (std::vector<float>{0.25f, -3.5f}));
}

TEST(Wav, WideSlotsAndExtensibleHeaders) {
    // 24 valid bits at the top of 4-byte slots, in the extensible form.
    std::string slots;
    put32(slots, 0x80000000u);
    // The sample 0x00400000 moved up past the 8 unused low bits. The reader has to shift it down
    // again to give 4194304.
    put32(slots, 0x00400000u << 8);
    auto r =
        WavReader::open_bytes(keep(wav({.tag = 0xFFFE, .bits = 32, .length = 40, .valid_bits = 24}, slots)));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->spec(), (WavSpec{1, 16000, 24, WavSampleFormat::integer, 4}));
    std::vector<std::int32_t> ints;
    // Asks for 10 samples where 2 exist: a request past the end succeeds with what is left.
    ASSERT_TRUE(r->read_i32(ints, 10));
    EXPECT_EQ(ints, (std::vector<std::int32_t>{-8388608, 4194304}));

    // Extensible float, stereo, and a WAVEFORMATEX header with an empty extension.
    std::string f32(8, '\0');
    const float values[2] = {0.5f, -0.5f};
    std::memcpy(f32.data(), values, 8);
    // valid_bits stays 0 here, and the spec below still reports 32 bits, the size of the slot.
    r = WavReader::open_bytes(
        keep(wav({.tag = 0xFFFE, .channels = 2, .bits = 32, .length = 40, .sub_tag = 3}, f32)));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->spec(), (WavSpec{2, 16000, 32, WavSampleFormat::floating, 4}));
    // Samples are counted over all channels: 8 bytes at 4 each are 2 samples, though only one
    // stereo pair.
    EXPECT_EQ(r->total_samples(), 2u);
    EXPECT_EQ(floats_of(wav({.length = 18}, i16s({1, 2}))), (std::vector<float>{1 / 32768.0f, 2 / 32768.0f}));
    // 24 bits in a plain header whose block alignment gives each sample 4 bytes.
    r = WavReader::open_bytes(keep(wav({.bits = 24, .block_align = 4}, slots)));
    ASSERT_TRUE(r) << r.error().message;
    EXPECT_EQ(r->spec().bytes_per_sample, 4);
}

TEST(Wav, RefusedHeadersNameTheirFault) {
    struct Case {
        const char* why;
        std::string image;
        const char* message;
    };
    const std::string data = i16s({1, 2});
    std::string no_riff = wav({}, data);
    no_riff[0] = 'X';
    std::string no_wave = wav({}, data);
    // Offset 8 is the W of "WAVE", after "RIFF" and the 4-byte size.
    no_wave[8] = 'X';
    std::string data_first = "RIFF";
    // 12 bytes follow: "WAVE", "data" and the data length of 0.
    put32(data_first, 12);
    data_first += "WAVEdata";
    put32(data_first, 0);
    const std::string no_chunks("RIFF\x04\x00\x00\x00WAVE", 12);
    const std::string ill = "Ill-formed WAVE file: ";
    // Rows with no channels or 0 bits set block_align themselves, because the derived value would
    // be 0 and add a second fault to the header. The 12-bit row does so too, as its derived value
    // would round down to 1.
    const std::vector<Case> cases = {
        {"empty", "", "Failed to read enough bytes."},
        {"no RIFF", no_riff, "no RIFF tag found"},
        {"no WAVE", no_wave, "no WAVE tag found"},
        {"data before fmt", data_first, "missing fmt chunk"},
        {"no chunk at all", no_chunks, "missing fmt chunk"},
        {"fmt of 14 bytes", wav({.length = 14}, data), "invalid fmt chunk size"},
        {"fmt of 17 bytes", wav({.length = 17}, data), "unexpected fmt chunk size"},
        {"extension past the chunk", wav({.length = 20, .extra = 10}, data), "unexpected WAVEFORMATEX size"},
        {"short extensible", wav({.tag = 0xFFFE, .length = 18}, data),
         "unexpected WAVEFORMATEXTENSIBLE size"},
        {"extensible of the wrong size", wav({.tag = 0xFFFE, .length = 40, .extra = 20}, data),
         "unexpected WAVEFORMATEXTENSIBLE size"},
        {"no channels", wav({.channels = 0, .block_align = 2}, data), "file contains zero channels"},
        {"0 bits", wav({.bits = 0, .block_align = 2}, data), "bits per sample is 0"},
        {"12 bits", wav({.bits = 12, .block_align = 2}, data), "bits per sample is not a multiple of 8"},
        {"more valid bits than the slot",
         wav({.tag = 0xFFFE, .bits = 16, .length = 40, .valid_bits = 24}, data),
         "sample bits exceeds size of sample"},
        {"64-bit floats", wav({.tag = 3, .bits = 64}, data + data), "bits per sample is not 32"},
        {"block alignment too small", wav({.channels = 2, .block_align = 3}, data), "inconsistent fmt chunk"},
        {"odd data length", wav({}, data + "x"), "data chunk length is not a multiple of sample size"},
    };
    // The images stay in cases for the whole loop, so these readers need no keep().
    for (const Case& c : cases) {
        auto r = WavReader::open_bytes(c.image);
        ASSERT_FALSE(r) << c.why;
        std::string expected = c.message;
        // A full stop marks a message that comes without the "Ill-formed" prefix. A new row for an
        // ill-formed header must therefore have no full stop in its text.
        if (expected.find('.') == std::string::npos) expected = ill + expected;
        EXPECT_EQ(r.error().message, expected) << c.why;
    }
    for (std::uint16_t tag : {2, 0x55}) {
        auto r = WavReader::open_bytes(keep(wav({.tag = tag}, data)));
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error().message, "The wave format of the file is not supported.");
    }
}

TEST(Wav, OtherChunksArePassedOverWithTheirPadding) {
    // A LIST chunk of odd length carries a pad byte; a fact chunk after fmt is skipped too.
    std::string list = "LIST";
    // The announced 3 leaves out the pad byte. A reader that moved on by 3 alone would take the
    // zero byte as the start of the next chunk's id.
    put32(list, 3);
    list += "abc";
    list += '\0';
    std::string image = wav({}, i16s({7}), -1, list);
    EXPECT_EQ(floats_of(image), std::vector<float>{7 / 32768.0f});
}

TEST(Wav, ReadingAsATypeThatCannotHoldTheSamplesFails) {
    auto r = WavReader::open_bytes(keep(wav({.bits = 24}, std::string(6, '\0'))));
    ASSERT_TRUE(r);
    std::vector<std::int16_t> i16;
    EXPECT_EQ(r->read_i16(i16, 2).error().message, "The sample has more bits than the destination type.");
    // read_f32 does not convert integer samples, unlike read_all_floats, which the tests above use
    // for every width.
    std::vector<float> f;
    EXPECT_EQ(r->read_f32(f, 2).error().message, "The sample format differs from the destination format.");
    // The widths agree here, 32 bits on both sides, so only the kind of sample can cause the
    // refusal.
    r = WavReader::open_bytes(keep(wav({.tag = 3, .bits = 32}, std::string(4, '\0'))));
    ASSERT_TRUE(r);
    std::vector<std::int32_t> i32;
    EXPECT_EQ(r->read_i32(i32, 1).error().message, "The sample format differs from the destination format.");
    // 8-bit samples fit 16 bits.
    r = WavReader::open_bytes(keep(wav({.bits = 8}, std::string("\x00\xFF", 2))));
    ASSERT_TRUE(r);
    ASSERT_TRUE(r->read_i16(i16, 5));
    // Reads append, so this also shows that the refused read_i16 above left nothing in i16. The
    // stored 0x00 and 0xFF become -128 and 127 once 128 is taken off.
    EXPECT_EQ(i16, (std::vector<std::int16_t>{-128, 127}));
}

TEST(Wav, SamplesComeInPiecesAndStopAtTheAnnouncedEnd) {
    std::string data;
    // The values wrap at 16 bits but repeat only after 65536 samples, so a lost or doubled piece
    // would shift the sequence visibly.
    for (int i = 0; i < 100'000; ++i)
        put16(data, std::uint16_t(i * 7));
    // Bytes after the data chunk are not samples.
    const std::string image = wav({}, data) + "JUNKxxxx";
    auto r = WavReader::open_bytes(image);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->total_samples(), 100'000u);
    std::vector<std::int16_t> got;
    // The first three pieces give 73,001 samples. The last asks for 50,000 and gets the remaining
    // 26,999, still as a success.
    for (std::uint64_t piece : {1, 33'000, 40'000, 50'000})
        ASSERT_TRUE(r->read_i16(got, piece));
    EXPECT_EQ(got.size(), 100'000u);
    EXPECT_EQ(r->samples_read(), 100'000u);
    for (int i = 0; i < 100'000; ++i)
        ASSERT_EQ(got[i], std::int16_t(std::uint16_t(i * 7))) << i;
    // At the end a further read succeeds and adds nothing.
    ASSERT_TRUE(r->read_i16(got, 10));
    EXPECT_EQ(got.size(), 100'000u);
}

TEST(Wav, DataThatEndsEarlyKeepsWhatWasReadAndReservesNoMore) {
    // The header announces 2 GiB; the image holds 3 samples and half of a fourth.
    const std::string image = wav({}, i16s({1, 2, 3}) + "\x04", std::int64_t{1} << 31);
    auto r = WavReader::open_bytes(image);
    ASSERT_TRUE(r) << r.error().message;
    // The count comes from the header alone: 2^31 bytes at 2 each are 2^30 samples, whatever the
    // image holds.
    EXPECT_EQ(r->total_samples(), std::uint64_t{1} << 30);
    std::vector<float> out;
    auto status = r->read_all_floats(out);
    ASSERT_FALSE(status);
    EXPECT_EQ(status.error().message, "Failed to read enough bytes.");
    EXPECT_EQ(out, (std::vector<float>{1 / 32768.0f, 2 / 32768.0f, 3 / 32768.0f}));
    // Reserving for the announced count would take 4 GiB of floats, so the space must grow with
    // the samples really read.
    EXPECT_LT(out.capacity(), 64u);
}

TEST(Wav, FilesReadLikeTheirImages) {
    qv::testing::TempDir dir;
    std::string data;
    // 140,000 bytes of samples, compared below with the same image read from memory.
    for (int i = 0; i < 70'000; ++i)
        put16(data, std::uint16_t(i));
    const std::string image = wav({.channels = 2, .rate = 44100}, data);
    qv::testing::write_file(dir / "a.wav", image);
    auto file = WavReader::open_file(dir / "a.wav");
    ASSERT_TRUE(file) << file.error().message;
    EXPECT_EQ(file->spec(), (WavSpec{2, 44100, 16, WavSampleFormat::integer, 2}));
    std::vector<float> from_file;
    ASSERT_TRUE(file->read_all_floats(from_file));
    EXPECT_EQ(from_file, floats_of(image));

    // Losing 3 bytes leaves 139,997, which is 69,998 whole samples and one odd byte. The header
    // still announces 70,000, so opening succeeds and only the read fails.
    qv::testing::write_file(dir / "cut.wav", image.substr(0, image.size() - 3));
    file = WavReader::open_file(dir / "cut.wav");
    ASSERT_TRUE(file);
    // Emptied so that the size checked below counts the samples of the cut file alone.
    from_file.clear();
    EXPECT_EQ(file->read_all_floats(from_file).error().message, "Failed to read enough bytes.");
    EXPECT_EQ(from_file.size(), 69'998u);

    auto missing = WavReader::open_file(dir / "missing.wav");
    ASSERT_FALSE(missing);
    // Expected on every platform, Windows included, unlike the folder check below.
    EXPECT_EQ(missing.error().message, "No such file or directory (os error 2)");

#ifndef _WIN32
    // A folder opens as a stream here, and reading it fails with the system's words, not
    // as a short file.
    auto folder = WavReader::open_file(dir.path());
    ASSERT_FALSE(folder);
    EXPECT_EQ(folder.error().message, "Is a directory (os error 21)");
#endif
}

}  // namespace
