// whisper.cpp as the speech helper uses it: CPU plug-ins loaded from the staged plug-in
// folder, a model loaded, real speech transcribed to the end, and the voice-activity
// model run over the same speech.

#include "qv-testing/testing.h"
#include "test_plugins.h"

#include <ggml-backend.h>
#include <gtest/gtest.h>
#include <whisper.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Reads four bytes, lowest first; the caller makes sure that at + 3 is inside the string. The cast
// to uint8_t keeps a byte of 0x80 or more from being sign-extended where char is signed. Bytes 00
// 5F 05 00 give 24320 + 327680 = 352000, the data size of 176000 samples.
std::uint32_t le32(const std::string& b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

// 16 kHz mono 16-bit PCM into floats; enough of RIFF for the test recording.
std::vector<float> read_pcm16_mono(const std::string& bytes) {
    // An empty result stands for a wrong header as well as for a file without a data chunk. The
    // format chunk is passed over like any other, so rate, channels and sample width are the
    // caller's to know.
    std::vector<float> out;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) return out;
    std::size_t at = 12;
    while (at + 8 <= bytes.size()) {
        std::string id = bytes.substr(at, 4);
        std::uint32_t size = le32(bytes, at + 4);
        at += 8;
        if (id == "data") {
            // A size larger than what is left of the file is cut to the bytes present, and the
            // division by two drops an odd last byte.
            std::size_t n = std::min<std::size_t>(size, bytes.size() - at) / 2;
            out.resize(n);
            for (std::size_t i = 0; i < n; ++i) {
                std::int16_t s;
                // Copied rather than read through a cast pointer, as the data may not be aligned
                // for int16_t. The bytes are taken in the machine's own order, which must be
                // little-endian.
                std::memcpy(&s, bytes.data() + at + 2 * i, 2);
                // Maps -32768 to -1.0 and 32767 to just under 1.0.
                out[i] = float(s) / 32768.0f;
            }
            return out;
        }
        // RIFF chunks are padded to an even length that the size leaves out: a chunk of 5 bytes
        // takes 6.
        at += size + (size & 1);
    }
    return out;
}

class WhisperSmoke : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, since ggml's list of back-ends belongs to the
    // whole process.
    static void SetUpTestSuite() { qv::stt::testing::load_cpu_plugins(); }
};

TEST_F(WhisperSmoke, CpuPluginRegisters) {
    bool cpu = false;
    for (size_t i = 0; i < ggml_backend_dev_count(); ++i) {
        cpu = cpu || ggml_backend_dev_type(ggml_backend_dev_get(i)) == GGML_BACKEND_DEVICE_TYPE_CPU;
    }
    EXPECT_TRUE(cpu) << "no CPU device after loading " << qv::stt::testing::test_plugin_dir().string();
}

TEST_F(WhisperSmoke, TranscribesAndFindsSpeech) {
    std::vector<float> samples = read_pcm16_mono(qv::testing::read_file(qv::testing::testdata("jfk.wav")));
    ASSERT_EQ(samples.size(), 176000u);  // 11 s at 16 kHz

    whisper_context_params cparams = whisper_context_default_params();
    cparams.use_gpu = false;
    std::string model = qv::testing::testdata("for-tests-ggml-tiny.en.bin").string();
    whisper_context* ctx = whisper_init_from_file_with_params(model.c_str(), cparams);
    ASSERT_NE(ctx, nullptr);

    whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
    params.n_threads = 2;
    params.print_progress = false;
    params.print_realtime = false;
    params.print_timestamps = false;
    params.print_special = false;
    EXPECT_EQ(whisper_full(ctx, params, samples.data(), int(samples.size())), 0);
    // The test model has no weights, so its text means nothing; the run must finish.
    EXPECT_GE(whisper_full_n_segments(ctx), 0);
    whisper_free(ctx);

    whisper_vad_context_params vparams = whisper_vad_default_context_params();
    vparams.use_gpu = false;
    vparams.n_threads = 2;
    std::string vad_model = qv::testing::testdata("ggml-silero-v6.2.0.bin").string();
    whisper_vad_context* vctx = whisper_vad_init_from_file_with_params(vad_model.c_str(), vparams);
    ASSERT_NE(vctx, nullptr);
    whisper_vad_segments* segments = whisper_vad_segments_from_samples(vctx, whisper_vad_default_params(),
                                                                       samples.data(), int(samples.size()));
    ASSERT_NE(segments, nullptr);
    // The recording is fixed, so the number of stretches of speech found in it is too; another
    // recording or voice-activity model may give another count.
    EXPECT_EQ(whisper_vad_segments_n_segments(segments), 4);
    whisper_vad_free_segments(segments);
    whisper_vad_free(vctx);
}

}  // namespace
