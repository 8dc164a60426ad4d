#pragma once
// The paste chord, Ctrl+V or Ctrl+Shift+V, synthesised on the keyboard as one batch of
// key events through the system's SendInput, so that no other input comes between them.

#include "qv-base/result.h"

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace qv::dictation {

constexpr std::uint16_t vk_shift = 0x10;
constexpr std::uint16_t vk_control = 0x11;
constexpr std::uint16_t vk_v = 0x56;
constexpr std::uint32_t key_event_key_up = 0x2;

// One keyboard input record, as SendInput takes it.
struct KeyInput {
    std::uint16_t virtual_key = 0;
    std::uint16_t scan_code = 0;  // keys are given by virtual-key code only
    std::uint32_t flags = 0;      // 0 for a press, key_event_key_up for a release
    std::uint32_t time = 0;       // the system stamps the events
    std::uintptr_t extra_info = 0;

    friend bool operator==(const KeyInput&, const KeyInput&) = default;
};

// Ctrl down, Shift down (with_shift only), V down, V up, Shift up (with_shift only),
// Ctrl up: 4 or 6 records.
std::vector<KeyInput> paste_key_inputs(bool with_shift);

// Inserts the records as one batch and answers how many went in; SendInput on Windows,
// "SendInput is not available on Linux" on Linux.
using SendInputFunction = std::function<qv::base::Result<std::uint32_t>(std::span<const KeyInput>)>;
qv::base::Result<std::uint32_t> system_send_input(std::span<const KeyInput> inputs);

// Sends the paste chord in one call of send_input (the system's when empty). Fewer
// events inserted than sent is a failure, "SendInput accepted {} of {} key events", and
// nothing more is sent: no release for a press that went in.
qv::base::Status send_paste_keystrokes(bool with_shift, const SendInputFunction& send_input = {});

}  // namespace qv::dictation
