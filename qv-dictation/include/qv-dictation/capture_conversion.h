#pragma once
// The capture thread's conversion of mono blocks at the device's rate into the raw
// capture file's format. Each output sample is the average of the input over a window
// of rate / 16,000 input samples, the samples at the window's edges counted by the part
// of them inside it (below 16,000 Hz one input sample fills several output samples),
// clamped to [-1, 1], scaled by 32,767 and rounded to the nearest integer, halves away
// from zero. The state carries over from block to block.

#include "qv-os/file.h"

#include <cstdint>
#include <span>
#include <string>

namespace qv::dictation {

struct CaptureConversion {
    // sample_rate: the device's (0 counts as 1); limit_secs: the length granted to the
    // recording, which the raw file may exceed by 60 seconds.
    CaptureConversion(std::uint32_t sample_rate, std::uint32_t limit_secs);

    double step;          // input samples per output sample
    double remaining;     // the part of the current output window still to be filled
    double acc = 0;       // the weighted sum collected for the current output window
    std::uint64_t cap;    // bytes the raw file may hold at most
    std::string scratch;  // reused for every block
};

// Converts one block and appends it to the raw file. Past the cap the bytes are cut to
// an even length and cap_reached is set; later blocks are dropped. A failed write loses
// the block without a report and without counting it in written.
void write_capture_block(CaptureConversion& state, std::span<const float> block, qv::os::File& raw,
                         std::uint64_t& written, bool& cap_reached);

}  // namespace qv::dictation
