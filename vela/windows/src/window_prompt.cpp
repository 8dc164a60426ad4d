// Prompts come with the dialogs module; until then a prompt is logged as unavailable and
// its answer channel is dropped, so the caller sees no answer.

#include "vela/windows/window_prompt.h"

#include "vela/core/log.h"

namespace vela {

OneshotReceiver<std::size_t> prompt_for_window(const std::shared_ptr<DialogOwner>&, const ForegroundExecutor&,
                                               PromptLevel, std::string_view, std::optional<std::string_view>,
                                               std::span<const PromptButton>) {
    VELA_LOG_ERROR("vela_windows::window", "prompts are not available in this build yet");
    auto [sender, receiver] = oneshot<std::size_t>();
    return std::move(receiver);
}

}  // namespace vela
