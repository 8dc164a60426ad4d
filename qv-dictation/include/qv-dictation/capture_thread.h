#pragma once
// The body of the capture thread "wasapi-capture": it opens the input device, answers
// the recorder's start once the microphone runs and the raw capture file exists, then
// converts and appends the audio to the raw file until it is told to stop, the stream
// reports a fault, or the stream goes away.

#include "qv-base/channel.h"
#include "qv-base/result.h"
#include "qv-dictation/audio_capture.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace qv::dictation {

// The stop channel's message; a stop channel closed without one stops the capture too.
struct StopMessage {};

// What the recorder's start hands the capture thread.
struct CaptureStart {
    std::filesystem::path raw_path;
    // None: the system's default input device.
    std::optional<std::string> device_id;
    // One answer: ready (a value), or the text of why the microphone could not be opened.
    qv::base::Sender<qv::base::Status> ready;
    qv::base::Receiver<StopMessage> stop;
    std::uint32_t limit_secs = 0;
};

// What the capture thread ends with.
struct CaptureResult {
    // The stream's first fault.
    std::optional<std::string> error;
    // The raw file's byte cap cut audio off.
    bool cap_reached = false;

    friend bool operator==(const CaptureResult&, const CaptureResult&) = default;
};

// Opens the stream, answers on the ready channel, and runs the capture loop; returns
// when the capture has ended and the raw file is closed. A failure to open is answered
// on the ready channel and ends with an empty result.
CaptureResult open_input_stream(AudioHost& host, CaptureStart start);

// The thread's entry: open_input_stream, unchanged.
CaptureResult run_capture_thread(AudioHost& host, CaptureStart start);

}  // namespace qv::dictation
