#pragma once
// The native dialogs' rules that need no system: the task dialog's titles, icons, button
// ids and cancel-key rule, the file-open dialog's options, and when a canonical folder
// may be given to the save dialog without its verbatim prefix.

#include "vela/backend/platform.h"
#include "vela/backend/window.h"
#include "vela/windows/dialog_request.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

namespace vela {

std::u16string_view prompt_title(PromptLevel level);
// TD_INFORMATION_ICON, TD_WARNING_ICON or TD_ERROR_ICON.
std::uint16_t prompt_icon(PromptLevel level);

// Confirm IDOK (1), cancel IDCANCEL (2), other the complement of its index (never 1 or 2).
int prompt_button_id(PromptButton::Kind kind, std::size_t index);
// The first answer whose button has the pressed id; none when no answer has it.
std::optional<std::size_t> prompt_answer_for(std::span<const PromptButton> answers, int pressed);
bool prompt_has_cancel_answer(std::span<const PromptButton> answers);

// The task dialog's callback: S_OK (0) lets the system go on, S_FALSE (1) ignores the
// click. IDCANCEL with no cancel answer gets through only when a flag of the thread's
// cancellation slot (none: empty) is set, so the cancellation timer's WM_CLOSE closes
// the dialog while Escape and the close button do nothing.
long task_dialog_callback_answer(unsigned notification, std::uintptr_t wparam, bool has_cancel_answer,
                                 const DialogFlags* slot);

// FOS_FILEMUSTEXIST, plus FOS_PICKFOLDERS and FOS_ALLOWMULTISELECT as asked; whether
// files may be chosen makes no difference.
std::uint32_t open_dialog_options(const PathPromptOptions& options);

// Whether a canonical verbatim path ("\\?\C:\...") names the same file without its
// first four characters: a drive-letter prefix, plain names that the shorter form
// cannot misread (no reserved device name, no trailing dot or space, no forbidden
// character) and at most 260 UTF-16 units in all.
bool can_strip_verbatim_prefix(std::u16string_view path);

// A chosen path, decoded strictly: an unpaired surrogate is an error, never a path that
// names another file.
Result<std::filesystem::path> path_from_utf16(std::u16string_view name);

}  // namespace vela
