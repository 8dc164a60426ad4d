#pragma once
// The dictation's audio source: the microphone, or in a debug run (QV_DEBUG exactly "1")
// the WAV files that QV_FEED_WAV names, so that whole dictations run without one.

#include "common/run_switches.h"
#include "qv-dictation/audio_source.h"

#include <functional>
#include <memory>

namespace qv::shell {

using MicrophoneMaker = std::function<std::shared_ptr<dictation::AudioSource>()>;

// With the switches' debug set and a feed (QV_FEED_WAV) given: the feed, logged at warn as
// "dictation is fed from {} instead of a microphone (QV_FEED_WAV)"; a feed that cannot be
// built is logged at error as "QV_FEED_WAV: {}; using the microphone". Otherwise, and
// after that error, the microphone (dictation::new_mic_recorder when `microphone` is
// empty).
std::shared_ptr<dictation::AudioSource> choose_audio_source(const RunSwitches& switches,
                                                            const MicrophoneMaker& microphone = {});

}  // namespace qv::shell
