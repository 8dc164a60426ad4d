// The paste chord's key records in press-and-release order, sent in one batch; fewer events
// taken than sent is reported as a failure.

#include "qv-dictation/paste_keys.h"

#include "qv-base/format.h"

namespace qv::dictation {

std::vector<KeyInput> paste_key_inputs(bool with_shift) {
    std::vector<KeyInput> inputs;
    inputs.push_back({vk_control, 0, 0, 0, 0});
    if (with_shift) inputs.push_back({vk_shift, 0, 0, 0, 0});
    inputs.push_back({vk_v, 0, 0, 0, 0});
    inputs.push_back({vk_v, 0, key_event_key_up, 0, 0});
    if (with_shift) inputs.push_back({vk_shift, 0, key_event_key_up, 0, 0});
    inputs.push_back({vk_control, 0, key_event_key_up, 0, 0});
    return inputs;
}

qv::base::Status send_paste_keystrokes(bool with_shift, const SendInputFunction& send_input) {
    const std::vector<KeyInput> inputs = paste_key_inputs(with_shift);
    auto inserted = send_input ? send_input(inputs) : system_send_input(inputs);
    if (!inserted) return std::unexpected(inserted.error());
    if (*inserted != inputs.size()) {
        return qv::base::fail(
            qv::base::format("SendInput accepted {} of {} key events", *inserted, inputs.size()));
    }
    return {};
}

}  // namespace qv::dictation
