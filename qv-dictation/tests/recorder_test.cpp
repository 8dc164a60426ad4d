// The microphone recorder over a scripted audio capture: a capture from start to WAV, opening
// failures, a thread that answers too late, stream faults and the early-end rule, the raw
// file's cap, a crash in the capture thread, one capture at a time, a stop stuck in the driver,
// dropping the recorder, the device chosen by id or label, and the device list.

#include "qv-dictation/recorder.h"

#include "qv-base/format.h"
#include "qv-dictation/capture_file.h"
#include "qv-dictation/fake_audio_capture.h"
#include "qv-os/file.h"
#include "qv-testing/testing.h"
#include "wav_fixture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

using namespace qv::dictation;
using namespace std::chrono_literals;
using qv::testing::TempDir;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// The whole text is compared, and the adjacent literals join without a break, so a space lost at
// the end of one of them fails the test that uses it.
const std::string no_microphone =
    "no microphone found — plug one in, or check Settings > Privacy & security > Microphone (let desktop "
    "apps use "
    "it)";

// The default config is one channel of floats at 16000 Hz, the rate the finished WAV has. With it
// each pushed sample becomes one 16-bit sample: 1600 floats are 0.1 s and 3200 bytes, and the size
// checks below rest on that.
FakeDeviceScript device(std::string name, InputConfig config = {1, 16000, SampleFormat::F32}) {
    FakeDeviceScript script;
    script.name = std::move(name);
    script.config = config;
    return script;
}

// Waits up to 5 s for a condition that another thread makes true.
template <class Condition>
bool eventually(Condition condition) {
    // The condition is tested before the deadline, so one that already holds returns at once. A
    // timeout gives false instead of failing here, which lets a caller with threads still running
    // clean up first.
    const auto deadline = Clock::now() + 5s;
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

// GoogleTest builds a new fixture for each test, so scripted devices and files never carry over. A
// test scripts the host first, then asks for a recorder and drives it through the host's last
// stream. The recorder is a local of the test, so it is gone before the host and the folder are.
class Recorder : public ::testing::Test {
  protected:
    // The host is read at the time of the call: a test that replaces it must do so before asking
    // for a recorder. The 30 s wait is far longer than a scripted opening needs, so a start that
    // fails quickly failed by an answer and not by the timeout. An empty starter leaves the thread
    // to the recorder itself.
    std::shared_ptr<MicRecorder> recorder(std::chrono::milliseconds ready_wait = 30s,
                                          ThreadStarter starter = {}) {
        RecorderOptions options;
        options.host = host;
        options.ready_wait = ready_wait;
        options.start_thread = std::move(starter);
        return new_mic_recorder(std::move(options));
    }

    fs::path wav(const char* name = "d.wav") const { return dir / name; }

    std::shared_ptr<FakeAudioHost> host = std::make_shared<FakeAudioHost>();
    TempDir dir;
};

}  // namespace

TEST_F(Recorder, CapturesUntilStopAndFinishesTheWav) {
    host->add_device(device("Mic", {2, 48000, SampleFormat::I16}), true);
    auto mic = recorder();
    ASSERT_TRUE(mic->start(wav(), std::nullopt, 60));
    auto stream = host->last_stream();
    ASSERT_TRUE(stream);
    // Two stereo blocks of 0.1 s each; the left channel carries the level.
    std::vector<std::int16_t> block;
    // 4800 frames at 48000 Hz are 0.1 s. Only the left sample of each pair is non-zero, so the
    // peak shows how the channels are mixed.
    for (int i = 0; i < 4800; ++i) {
        block.push_back(16384);
        block.push_back(0);
    }
    EXPECT_TRUE(stream->push(block));
    EXPECT_TRUE(stream->push(block));
    // The raw file exists while the capture runs; after the stop it must be gone, with the WAV in
    // its place.
    EXPECT_TRUE(fs::exists(raw_capture_path(wav())));
    // Gives the clock a known minimum, which the duration check after the stop relies on.
    std::this_thread::sleep_for(30ms);

    auto recording = mic->stop();
    ASSERT_TRUE(recording) << recording.error().message;
    EXPECT_EQ(recording->wav, wav());
    EXPECT_EQ(recording->notice, std::nullopt);
    EXPECT_FALSE(recording->at_limit);
    // Not cut short: the clock's time, not the audio's.
    EXPECT_GE(recording->duration_ms, 30u);
    // The channels are averaged: 16384 / 32768 is 0.5 on the left and 0 on the right, so the mix
    // peaks at 0.25.
    EXPECT_EQ(recording->peak, 0.25f);
    // A 44-byte header, then 0.1 s per block at 16000 Hz mono: 1600 samples of 2 bytes, or 3200
    // bytes, for each of the two blocks.
    EXPECT_EQ(fs::file_size(wav()), 44u + 2 * 3200);
    EXPECT_FALSE(fs::exists(raw_capture_path(wav())));
    EXPECT_TRUE(stream->released());
    // A push after the stop is refused, because the capture has let go of the stream.
    EXPECT_FALSE(stream->push(block));
    EXPECT_EQ(host->opened(), std::vector<std::string>{"Mic"});
}

TEST_F(Recorder, OpeningFailuresAnswerStartAtOnceWithTheirText) {
    // Each case breaks the opening at a different step. A null script adds no device at all, and
    // for the missing folder the wanted text is worked out in the loop, so its own field stays
    // empty.
    struct Case {
        const char* name;
        std::function<void(FakeDeviceScript&)> script;
        std::string want;
        bool in_missing_folder = false;
    };
    const Case cases[] = {
        {"no device", nullptr, no_microphone},
        {"format unreadable", [](FakeDeviceScript& d) { d.config = qv::base::fail("the device is busy"); },
         "the microphone's format cannot be read: the device is busy"},
        {"F64",
         [](FakeDeviceScript& d) {
             d.config = InputConfig{1, 48000, SampleFormat::F64};
         },
         "the microphone delivers F64 samples, which Tolvane cannot read"},
        {"I24",
         [](FakeDeviceScript& d) {
             d.config = InputConfig{2, 48000, SampleFormat::I24};
         },
         "the microphone delivers I24 samples, which Tolvane cannot read"},
        {"build", [](FakeDeviceScript& d) { d.build_error = "access denied"; },
         "the microphone could not be opened — access denied. Another program may hold it, or Windows may "
         "block "
         "desktop apps (Settings > Privacy & security > Microphone)"},
        {"play", [](FakeDeviceScript& d) { d.play_error = "the endpoint stopped"; },
         "the microphone could not be started — the endpoint stopped"},
        {"raw file", [](FakeDeviceScript&) {}, "", true},
    };
    for (const Case& c : cases) {
        // A new host for each case keeps the device and stream of the case before out of this one.
        // It must be in place before the recorder is made, which takes the host from the fixture.
        host = std::make_shared<FakeAudioHost>();
        if (c.script) {
            FakeDeviceScript d = device("Mic");
            c.script(d);
            host->add_device(d, true);
        }
        auto mic = recorder(30s);
        const fs::path path = c.in_missing_folder ? dir / "missing" / "d.wav" : wav();
        const auto began = Clock::now();
        auto started = mic->start(path, std::nullopt, 60);
        // Well under the 30 s ready wait: the capture thread has to report its failure itself, not
        // leave start to time out.
        EXPECT_LT(Clock::now() - began, 5s) << c.name;
        ASSERT_FALSE(started) << c.name;
        // The system's own words for a file in a folder that is not there.
        const std::string want =
            c.in_missing_folder
                ? qv::base::format("{}: {}", raw_capture_path(path),
                                   qv::os::File::create(raw_capture_path(path)).error().message)
                : c.want;
        EXPECT_EQ(started.error().message, want) << c.name;
        // Idle again, holding nothing.
        EXPECT_EQ(mic->stop().error().message, "not recording") << c.name;
        // Cases that fail before a stream is built have none to look at; where one was built, the
        // failed start must have released it.
        if (auto stream = host->last_stream()) {
            EXPECT_TRUE(stream->released()) << c.name;
        }
        EXPECT_FALSE(fs::exists(raw_capture_path(path))) << c.name;
    }
}

TEST_F(Recorder, AThreadThatAnswersTooLateIsLetGoAndDeletesItsRawFile) {
    FakeDeviceScript slow = device("Mic");
    // The gate holds the device's opening until the test opens it, so the 200 ms wait is certain
    // to run out first.
    slow.build_gate = std::make_shared<FakeGate>();
    host->add_device(slow, true);
    auto mic = recorder(200ms);
    const auto began = Clock::now();
    auto started = mic->start(wav(), std::nullopt, 60);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message,
              "the microphone did not answer within 0.2 seconds — Windows' audio service may be busy; try "
              "again");
    // Together with the message, this shows that start waited its full time and did not fail early
    // for another reason.
    EXPECT_GE(Clock::now() - began, 200ms);

    // The answer comes after start gave up: nobody takes it.
    slow.build_gate->open();
    // A missing raw file alone proves nothing, since it may not have been created yet. Asking for
    // a released stream as well makes the condition true only once the late thread has opened the
    // device and cleaned up.
    EXPECT_TRUE(eventually([&] {
        auto stream = host->last_stream();
        return stream && stream->released() && !fs::exists(raw_capture_path(wav()));
    }));
    EXPECT_EQ(mic->stop().error().message, "not recording");
}

TEST_F(Recorder, AStreamErrorEndsTheCaptureButKeepsWhatCameBefore) {
    host->add_device(device("Mic"), true);
    auto mic = recorder();
    ASSERT_TRUE(mic->start(wav(), std::nullopt, 60));
    auto stream = host->last_stream();
    // Three blocks of 1600 samples at 16000 Hz: 300 ms of audio, 3200 bytes each in the WAV.
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(stream->push(std::vector<float>(1600, 0.5f)));
    EXPECT_TRUE(stream->push_error("the device was unplugged"));
    // The result is not checked, because the capture may already have dropped the stream over the
    // first error. The notice must quote the first error, not this one.
    stream->push_error("the stream stopped");
    // The loop notices the error without a stop.
    EXPECT_TRUE(eventually([&] { return stream->released(); }));

    auto recording = mic->stop();
    ASSERT_TRUE(recording) << recording.error().message;
    EXPECT_EQ(
        recording->notice,
        "the microphone recorder (WASAPI) exited before dictation stopped — was the microphone unplugged? "
        "(WASAPI: the device was unplugged)");
    EXPECT_FALSE(recording->at_limit);
    // A capture cut short reports the length of its audio, not the time until stop was called.
    // That makes an exact value possible here, unlike in a normal stop.
    EXPECT_EQ(recording->duration_ms, 300u);
    EXPECT_EQ(fs::file_size(wav()), 44u + 3 * 3200);
}

TEST_F(Recorder, AnEarlyEndIsMeasuredAgainstTheLimitInMilliseconds) {
    // 300 ms of audio, then a fault: with 3 s granted it ended more than 2 s early; with
    // 2 s it counts as stopped at the limit.
    struct Case {
        std::uint32_t limit_secs;
        bool notice;
    };
    // 4800 samples at 16000 Hz are 300 ms. Against 3000 ms that leaves 2700, more than 2000, so a
    // notice is given; against 2000 ms it leaves 1700, so the end counts as the limit.
    for (const Case c : {Case{3, true}, Case{2, false}}) {
        host = std::make_shared<FakeAudioHost>();
        host->add_device(device("Mic"), true);
        auto mic = recorder();
        ASSERT_TRUE(mic->start(wav(), std::nullopt, c.limit_secs));
        auto stream = host->last_stream();
        EXPECT_TRUE(stream->push(std::vector<float>(4800, 0.5f)));
        EXPECT_TRUE(stream->push_error("the device was unplugged"));
        // There is no wait between the fault and the stop, so the stop may arrive before the loop
        // has seen the fault. The outcome must be the same in either order.
        auto recording = mic->stop();
        ASSERT_TRUE(recording) << recording.error().message;
        EXPECT_EQ(recording->notice.has_value(), c.notice) << c.limit_secs;
        // The two results exclude each other here: an end comes either with a notice or as one at
        // the limit.
        EXPECT_EQ(recording->at_limit, !c.notice) << c.limit_secs;
        EXPECT_EQ(recording->duration_ms, 300u) << c.limit_secs;
    }
}

TEST_F(Recorder, BlocksWaitingAtAStopRightAfterReadyAreWritten) {
    FakeDeviceScript d = device("Mic", {2, 32000, SampleFormat::U8});
    // The midpoint of unsigned 8-bit audio is 128, so 192 is (192 - 128) / 128 = 0.5. A block of
    // 640 bytes is 320 stereo frames, 10 ms at 32000 Hz.
    d.blocks_at_play.assign(5, std::vector<std::uint8_t>(640, 192));  // 5 x 10 ms at 0.5
    host->add_device(d, true);
    auto mic = recorder();
    ASSERT_TRUE(mic->start(wav(), std::nullopt, 60));
    // The stop follows start directly, so the waiting blocks are kept only if the capture drains
    // its queue before it ends.
    auto recording = mic->stop();
    ASSERT_TRUE(recording) << recording.error().message;
    // Each 10 ms block becomes 160 samples at 16000 Hz, 320 bytes.
    EXPECT_EQ(fs::file_size(wav()), 44u + 5 * 320);
    EXPECT_EQ(recording->peak, 16384.0f / 32768.0f);
}

TEST_F(Recorder, TheRawFileStopsAtTheLimitPlusAMinute) {
    host->add_device(device("Mic"), true);
    auto mic = recorder();
    // A limit of 2 s puts the cap at 62 s, which is 62 * 32000 = 1,984,000 bytes at 16000 samples
    // of 2 bytes a second.
    ASSERT_TRUE(mic->start(wav(), std::nullopt, 2));
    auto stream = host->last_stream();
    // 62.5 seconds of audio in odd-sized blocks.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(stream->push(std::vector<float>(1000, 0.25f)));
    auto recording = mic->stop();
    ASSERT_TRUE(recording) << recording.error().message;
    // The 1000 blocks hold 1,000,000 samples, but 62 s is 992,000 of them, so the last 8000 are
    // dropped. The pushes beyond the cap were still accepted: passing it does not close the
    // stream.
    EXPECT_EQ(fs::file_size(wav()), 44u + 62 * 32000);
    // 62,000 ms of audio is not 2 s short of a 2,000 ms limit: stopped at the limit.
    EXPECT_TRUE(recording->at_limit);
    EXPECT_EQ(recording->notice, std::nullopt);
    EXPECT_EQ(recording->duration_ms, 62000u);
}

TEST_F(Recorder, ACrashInTheCaptureThreadKeepsTheRawFile) {
    FakeDeviceScript d = device("Mic");
    // The exception comes when the stream is paused at the stop, after audio has arrived, so there
    // is something in the raw file to lose.
    d.throw_on_pause = true;
    host->add_device(d, true);
    auto mic = recorder();
    ASSERT_TRUE(mic->start(wav(), std::nullopt, 60));
    ASSERT_TRUE(host->last_stream()->push(std::vector<float>(1600, 0.5f)));
    auto stopped = mic->stop();
    ASSERT_FALSE(stopped);
    EXPECT_EQ(stopped.error().message, "the capture thread panicked");
    // With no WAV written, the raw file is the only copy of the audio and must outlive the crash.
    EXPECT_TRUE(fs::exists(raw_capture_path(wav())));
    EXPECT_FALSE(fs::exists(wav()));
    // The crashed capture is given up by the first stop, so the recorder is idle and does not
    // report the crash again.
    EXPECT_EQ(mic->stop().error().message, "not recording");
}

TEST_F(Recorder, OneCaptureAtATime) {
    host->add_device(device("Mic"), true);
    auto mic = recorder();
    // A stop before the first start is an error answer like the one after a finished capture.
    EXPECT_EQ(mic->stop().error().message, "not recording");
    ASSERT_TRUE(mic->start(wav("a.wav"), std::nullopt, 60));
    auto stream = host->last_stream();
    auto second = mic->start(wav("b.wav"), std::nullopt, 60);
    ASSERT_FALSE(second);
    EXPECT_EQ(second.error().message, "already recording");
    // The running capture goes on.
    EXPECT_TRUE(stream->push(std::vector<float>(160, 0.5f)));
    // The refused start must be turned away before it opens a device or creates a file.
    EXPECT_EQ(host->opened().size(), 1u);
    auto recording = mic->stop();
    ASSERT_TRUE(recording);
    EXPECT_EQ(recording->wav, wav("a.wav"));
    EXPECT_EQ(fs::file_size(wav("a.wav")), 44u + 320);
    EXPECT_FALSE(fs::exists(wav("b.wav")));
}

// A stop that hangs in the audio driver holds its own capture only: the next capture starts
// and stops meanwhile, and the stuck stop still finishes its recording once the driver
// returns (the dictation service leaves such a stop behind and starts the next one).
TEST_F(Recorder, AStopStuckInTheDriverLeavesTheRecorderFreeForTheNextCapture) {
    FakeDeviceScript stuck = device("Mic");
    // The gate is held by a shared pointer, so the test can open it after the script has been
    // handed to the host.
    stuck.pause_gate = std::make_shared<FakeGate>();
    host->add_device(stuck, true);
    auto mic = recorder();
    ASSERT_TRUE(mic->start(wav("a.wav"), std::nullopt, 60));
    ASSERT_TRUE(host->last_stream()->push(std::vector<float>(160, 0.5f)));
    qv::base::Result<Recording> first = qv::base::fail("not stopped");
    std::atomic<bool> first_stopped = false;
    std::thread stopping([&] {
        first = mic->stop();
        first_stopped = true;
    });
    // Without this wait the next start could run before the stop has begun, and would be refused
    // as already recording.
    stuck.pause_gate->wait_until_reached();

    std::atomic<bool> started = false;
    // Start runs on its own thread so that, if it blocks behind the stuck stop, the test reports
    // that instead of hanging.
    std::thread starting([&] {
        EXPECT_TRUE(mic->start(wav("b.wav"), std::nullopt, 60));
        started = true;
    });
    // A failed wait must not end the test here: leaving with joinable threads would terminate the
    // whole program. The gate is opened and both threads are joined first, and only then do the
    // fatal checks follow.
    const bool in_time = eventually([&] { return started.load(); });
    EXPECT_TRUE(in_time) << "the next start waited for the stuck stop";
    // Shows that the second start got through while the first stop was still held, not after it.
    EXPECT_FALSE(first_stopped.load());
    stuck.pause_gate->open();  // the driver returns; a start that waited goes on now
    starting.join();
    stopping.join();
    ASSERT_TRUE(first) << first.error().message;
    EXPECT_EQ(fs::file_size(wav("a.wav")), 44u + 320);
    // This capture uses the same device script, whose gate is open by now, so its stop goes
    // straight through.
    auto second = mic->stop();
    ASSERT_TRUE(second) << second.error().message;
    EXPECT_EQ(second->wav, wav("b.wav"));
}

TEST_F(Recorder, DroppingTheRecorderEndsItsCapture) {
    host->add_device(device("Mic"), true);
    auto mic = recorder();
    ASSERT_TRUE(mic->start(wav(), std::nullopt, 60));
    auto stream = host->last_stream();
    ASSERT_TRUE(stream->push(std::vector<float>(1600, 0.5f)));
    // The stop channel closes without a message: the capture ends, and what it got stays
    // in the raw file for the recovery. A capture that goes on is ended by a stream fault
    // after the wait, so that the failure does not hang the test.
    std::atomic<bool> dropped = false;
    // The reset may wait for the capture to end, so it runs on another thread. The test leaves the
    // pointer alone after this.
    std::thread dropper([&] {
        mic.reset();
        dropped = true;
    });
    EXPECT_TRUE(eventually([&] { return dropped.load(); })) << "the capture went on without its recorder";
    if (!dropped) stream->push_error("ended by the test");
    dropper.join();
    // Checked without waiting: once the reset has returned, the capture must have let go of its
    // stream.
    EXPECT_TRUE(stream->released());
    // Exactly 1600 samples of 2 bytes: the raw file has no header, and nobody took the result, so
    // no WAV was made from it.
    EXPECT_EQ(fs::file_size(raw_capture_path(wav())), 3200u);
    EXPECT_FALSE(fs::exists(wav()));
}

TEST_F(Recorder, AStaleRawFileIsDeletedAtStart) {
    FakeDeviceScript d = device("Mic");
    // The start is made to fail so that no new capture is left running; the old file must be gone
    // all the same.
    d.play_error = "busy";
    host->add_device(d, true);
    qv::testing::write_file(raw_capture_path(wav()), "left over from another run");
    auto mic = recorder();
    ASSERT_FALSE(mic->start(wav(), std::nullopt, 60));
    EXPECT_FALSE(fs::exists(raw_capture_path(wav())));
}

TEST_F(Recorder, ARefusedThreadIsReported) {
    host->add_device(device("Mic"), true);
    std::vector<std::string> asked;
    // The starter refuses without running the function it was given, so no capture code runs. The
    // list of names is declared before the recorder and so outlives the lambda that refers to it.
    auto mic = recorder(30s, [&](std::string name, std::function<void()>) -> qv::base::Result<std::thread> {
        asked.push_back(std::move(name));
        return qv::base::fail("Resource temporarily unavailable");
    });
    auto started = mic->start(wav(), std::nullopt, 60);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().message, "cannot start the capture thread: Resource temporarily unavailable");
    EXPECT_EQ(asked, std::vector<std::string>{"wasapi-capture"});
    EXPECT_EQ(mic->stop().error().message, "not recording");
}

TEST_F(Recorder, ACrashWhileHoldingTheCaptureLockPoisonsIt) {
    host->add_device(device("Mic"), true);
    host->throw_on_listing();
    auto mic = recorder();
    // A start with a preference lists the devices on the caller's thread while it holds the lock,
    // so the exception reaches the caller and leaves the lock poisoned.
    EXPECT_THROW((void)mic->start(wav(), MicPreference{"Mic", "Mic"}, 60), std::runtime_error);
    // From then on start and stop answer with an error instead of working on state that may be
    // half changed. The device choice can still be read and is empty, as the listing threw before
    // one was made.
    EXPECT_EQ(mic->start(wav(), std::nullopt, 60).error().message, "recorder lock poisoned");
    EXPECT_EQ(mic->stop().error().message, "recorder lock poisoned");
    EXPECT_EQ(mic->device(), MicChoice{});
}

TEST_F(Recorder, TheConfiguredDeviceIsTheOneOpened) {
    host->add_device(FakeDeviceScript{});  // no readable name: passed over
    host->add_device(device("USB Mic"));
    host->add_device(device("Built-in"), true);
    auto mic = recorder();
    // The id matches and the label is empty. The device is not the default, so opening it shows
    // that the preference was followed.
    ASSERT_TRUE(mic->start(wav(), MicPreference{"USB Mic", ""}, 60));
    EXPECT_EQ(host->opened(), std::vector<std::string>{"USB Mic"});
    ASSERT_TRUE(mic->stop());
}

TEST_F(Recorder, TheChosenDeviceGoneBeforeTheThreadLooksGivesTheDefault) {
    FakeDeviceScript usb = device("USB Mic");
    // The device is found when start chooses, then missing when the capture thread lists the
    // devices again to open one.
    usb.listings = 1;  // in start's listing only
    host->add_device(usb);
    host->add_device(device("Built-in"), true);
    auto mic = recorder();
    ASSERT_TRUE(mic->start(wav(), MicPreference{"USB Mic", "USB Mic"}, 60));
    EXPECT_EQ(host->opened(), std::vector<std::string>{"Built-in"});
    // The stored choice is the one start made from its own listing; it does not tell which device
    // was opened in the end.
    EXPECT_EQ(mic->device(), (MicChoice{"USB Mic", std::nullopt}));
    ASSERT_TRUE(mic->stop());
}

TEST_F(Recorder, TheChoiceOfTheLatestStartStays) {
    FakeDeviceScript broken = device("USB Mic");
    broken.build_error = "gone";
    host->add_device(broken);
    auto mic = recorder();
    // No device has the saved id, so the label finds it, and the notice says so even though the
    // opening then fails.
    ASSERT_FALSE(mic->start(wav(), MicPreference{"old-id", "USB Mic"}, 60));
    // Stored before the opening failed.
    EXPECT_EQ(mic->device(),
              (MicChoice{"USB Mic",
                         "the saved microphone id 'old-id' is stale — matched it by name to 'USB Mic'"}));
    // Having no preference clears the earlier choice and its notice, again although this start
    // fails too.
    ASSERT_FALSE(mic->start(wav(), std::nullopt, 60));
    EXPECT_EQ(mic->device(), MicChoice{});
}

TEST_F(Recorder, TheDeviceListForTheDoctor) {
    FakeDeviceScript nameless;
    host->add_device(device("Headset"));
    host->add_device(nameless);
    host->add_device(device("Built-in"), true);
    auto mic = recorder();
    // The device without a name is left out, and the others keep the host's order, each with its
    // name as both id and label.
    EXPECT_EQ(mic->list_input_devices(),
              (std::vector<InputDevice>{{"Headset", "Headset", false}, {"Built-in", "Built-in", true}}));
    host->fail_listing("the audio service is not running");
    // A listing that fails gives an empty list, not an error, so the caller cannot tell it from a
    // machine without microphones.
    EXPECT_EQ(mic->list_input_devices(), std::vector<InputDevice>{});
}

TEST(NoAnswerMessage, SaysTheWaitThatRan) {
    // Fractions are printed without trailing zeros, 250 ms as 0.25, and the singular is used for
    // exactly one second.
    const std::pair<std::chrono::milliseconds, const char*> cases[] = {
        {8000ms, "8 seconds"}, {1000ms, "1 second"}, {1500ms, "1.5 seconds"}, {250ms, "0.25 seconds"}};
    for (const auto& [wait, said] : cases) {
        EXPECT_EQ(no_answer_message(wait), std::string("the microphone did not answer within ") + said +
                                               " — Windows' audio service may be busy; try again");
    }
}

TEST(PickInputDevice, ChoosesByIdThenByLabel) {
    const std::vector<InputDevice> devices = {
        {"Mic (USB)", "Mic (USB)", false}, {"Headset", "Headset", true}, {"Headset", "Headset", false}};
    struct Case {
        const char* name;
        MicPreference preference;
        std::vector<InputDevice> devices;
        MicChoice want;
    };
    // In the first case the id and the label name different devices, and the id wins without a
    // notice. When neither matches, the device id stays empty, which means the system default, and
    // the notice names the label, or the id if the label is empty.
    const Case cases[] = {
        {"the id matches", {"Headset", "Mic (USB)"}, devices, {"Headset", std::nullopt}},
        {"a stale id matched by its label",
         {"Mic (USB 2)", "Mic (USB)"},
         devices,
         {"Mic (USB)", "the saved microphone id 'Mic (USB 2)' is stale — matched it by name to 'Mic (USB)'"}},
        {"not found, named by its label",
         {"x", "Desk Mic"},
         devices,
         {std::nullopt,
          "the configured microphone 'Desk Mic' was not found — recording from the system default"}},
        {"not found, named by its id",
         {"x", ""},
         devices,
         {std::nullopt, "the configured microphone 'x' was not found — recording from the system default"}},
        {"no devices at all",
         {"Headset", "Headset"},
         {},
         {std::nullopt,
          "the configured microphone 'Headset' was not found — recording from the system default"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(pick_input_device(c.preference, c.devices), c.want) << c.name;

    // Of two devices with the label, the first in the list.
    const std::vector<InputDevice> twins = {{"Mic #1", "Mic", false}, {"Mic #2", "Mic", true}};
    // List order decides, not the default flag: the second twin is the default and is still passed
    // over.
    EXPECT_EQ(pick_input_device({"Mic #3", "Mic"}, twins).device_id, "Mic #1");
}
