#pragma once
// The callbacks through which an input stream hands the recorder its audio and its
// faults, on the audio library's own thread. They never wait: the samples channel is
// unbounded, and the error slot's lock is held only to look and store.

#include "qv-base/channel.h"
#include "qv-base/poison_mutex.h"
#include "qv-dictation/audio_capture.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::dictation {

// One block of mono samples.
using MonoBlock = std::vector<float>;

// The first stream fault's text; later ones are dropped.
using ErrorSlot = qv::base::PoisonMutex<std::optional<std::string>>;

// The data callback for a stream of the given format: mixes each block to mono with the
// mixer of that format and sends it on the samples channel (a send that fails, because
// the capture has ended, drops the block quietly). A channel count of 0 counts as 1.
// None for a format the recorder does not accept (only I16, I32, U8, U16 and F32 are).
std::optional<InputBlockCallback> on_input_block(SampleFormat format, qv::base::Sender<MonoBlock> samples,
                                                 std::uint16_t channels);

// The error callback: stores the fault's text in the slot when the slot is empty.
StreamErrorCallback on_stream_error(std::shared_ptr<ErrorSlot> slot);

}  // namespace qv::dictation
