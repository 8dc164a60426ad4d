#pragma once
// A window's prompt: a question with answers shown by the dialogs module, owned by the
// window. The answer channel yields the index of the chosen answer; it is canceled when
// there is none (the window closed, the prompt failed, the framework stopped waiting).

#include "vela/backend/window.h"
#include "vela/executor.h"
#include "vela/oneshot.h"
#include "vela/windows/dialog_owner.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

namespace vela {

OneshotReceiver<std::size_t> prompt_for_window(const std::shared_ptr<DialogOwner>& owner,
                                               const ForegroundExecutor& executor, PromptLevel level,
                                               std::string_view message,
                                               std::optional<std::string_view> detail,
                                               std::span<const PromptButton> answers);

}  // namespace vela
