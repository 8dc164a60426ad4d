// The key batch through SendInput: each record copied into a keyboard INPUT, whose size is
// checked at compile time.

#include "qv-dictation/paste_keys.h"

#include <vector>

#include <windows.h>

namespace qv::dictation {

// The record SendInput takes on 64-bit Windows.
static_assert(sizeof(INPUT) == 40);

qv::base::Result<std::uint32_t> system_send_input(std::span<const KeyInput> inputs) {
    std::vector<INPUT> records(inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        records[i].type = INPUT_KEYBOARD;
        records[i].ki.wVk = inputs[i].virtual_key;
        records[i].ki.wScan = inputs[i].scan_code;
        records[i].ki.dwFlags = inputs[i].flags;
        records[i].ki.time = inputs[i].time;
        records[i].ki.dwExtraInfo = inputs[i].extra_info;
    }
    return SendInput(static_cast<UINT>(records.size()), records.data(), static_cast<int>(sizeof(INPUT)));
}

}  // namespace qv::dictation
