// Task-dialog prompts: the window's question with its answers as buttons, on a dialog
// thread of its own.

#include "dialog_thread.h"
#include "native_dialogs.h"
#include "vela/windows/dialog_rules.h"
#include "vela/windows/wide_text.h"
#include "vela/windows/window_prompt.h"
#include "win_error.h"

#include <commctrl.h>

namespace vela {

// The system reads the structure byte-packed.
static_assert(sizeof(TASKDIALOGCONFIG) == 160);

namespace {

// Gives a view of the text, not a copy: wchar_t is 16 bits wide on Windows, so the units match.
// The pointer is good only while the string is alive, unmoved and unchanged.
LPCWSTR wide(const std::u16string& text) {
    return reinterpret_cast<LPCWSTR>(text.c_str());
}

// The task dialog lives only in Common Controls 6, which a program gets through its
// manifest; version 5 lacks the function. Imported statically, it would keep every
// program without the manifest that links this library from starting at all, so it
// is looked up when a prompt is first shown.
using TaskDialogIndirectFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);

Result<TaskDialogIndirectFunction> task_dialog_indirect() {
    // Initialised once, even if two dialog threads arrive together. A null result is kept too, so
    // without version 6 each prompt fails with the error below.
    static const TaskDialogIndirectFunction function = [] {
        HMODULE controls = LoadLibraryW(L"comctl32.dll");
        return controls ? reinterpret_cast<TaskDialogIndirectFunction>(
                              reinterpret_cast<void*>(GetProcAddress(controls, "TaskDialogIndirect")))
                        : nullptr;
    }();
    if (!function) return fail("the system's common controls have no task dialog (version 6 is needed)");
    return function;
}

// The last parameter is the lpCallbackData set in show_task_dialog: 1 when the answers include a
// cancel answer, otherwise 0.
HRESULT CALLBACK task_dialog_callback(HWND, UINT notification, WPARAM wparam, LPARAM, LONG_PTR has_cancel) {
    return task_dialog_callback_answer(notification, wparam, has_cancel == 1, current_cancellation_flags());
}

}  // namespace

// Blocks until the dialog closes, then turns the pressed button's id back into an answer. The
// configuration only points at the title, message, detail, labels and buttons, so these locals
// must outlive the call that shows the dialog.
DialogResult<PromptResult> show_task_dialog(const PromptRequest& request, HWND owner) {
    std::u16string title(prompt_title(request.level));
    std::u16string message = utf8_to_utf16(request.message);
    std::optional<std::u16string> detail;
    if (request.detail) detail = utf8_to_utf16(*request.detail);
    std::vector<std::u16string> labels;
    std::vector<TASKDIALOG_BUTTON> buttons;
    // Needed for correctness, not just speed. A short label is stored inside its string object, so
    // if the vector grew and moved its strings, the pointers already placed in buttons would
    // dangle. With room for all the answers up front, nothing moves.
    labels.reserve(request.answers.size());
    for (std::size_t i = 0; i < request.answers.size(); ++i) {
        labels.push_back(utf8_to_utf16(request.answers[i].label));
        // The id is formed from the answer's kind and its position, and prompt_answer_for below
        // works from the same answers to interpret the id that comes back.
        buttons.push_back({prompt_button_id(request.answers[i].kind, i), wide(labels.back())});
    }
    TASKDIALOGCONFIG config{};
    config.cbSize = sizeof config;
    config.hwndParent = owner;
    // Lets Escape, Alt+F4 and the close box end the dialog even when no cancel button is shown.
    // The id returned may therefore belong to none of the buttons listed.
    config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION;
    config.pszWindowTitle = wide(title);
    config.pszMainIcon = MAKEINTRESOURCEW(prompt_icon(request.level));
    config.pszMainInstruction = wide(message);
    // A null content leaves out the secondary text altogether.
    config.pszContent = detail ? wide(*detail) : nullptr;
    config.cButtons = static_cast<UINT>(buttons.size());
    // With no answers the count is 0 and the pointer null, and the system then supplies its
    // default OK button.
    config.pButtons = buttons.empty() ? nullptr : buttons.data();
    config.pfCallback = task_dialog_callback;
    config.lpCallbackData = prompt_has_cancel_answer(request.answers) ? 1 : 0;
    auto show = task_dialog_indirect();
    if (!show) return fail(std::move(show.error()).context("unable to create task dialog"));
    int pressed = 0;
    // The last two arguments would receive a radio button and a checkbox state, which this dialog
    // does not have.
    if (HRESULT hr = (*show)(&config, &pressed, nullptr, nullptr); FAILED(hr))
        return fail(hresult_error(hr).context("unable to create task dialog"));
    return prompt_answer_for(request.answers, pressed);
}

// Returns at once with a receiver for the index of the chosen answer. The message, detail and
// answers are only borrowed from the caller, so they are copied into the request before the work
// goes to another thread.
OneshotReceiver<std::size_t> prompt_for_window(const std::shared_ptr<DialogOwner>& owner,
                                               const ForegroundExecutor& executor, PromptLevel level,
                                               std::string_view message,
                                               std::optional<std::string_view> detail,
                                               std::span<const PromptButton> answers) {
    PromptRequest request{level, std::string(message),
                          detail ? std::optional<std::string>(*detail) : std::nullopt,
                          std::vector<PromptButton>(answers.begin(), answers.end())};
    // The closure owns the request, so it stays valid for as long as the dialog thread needs it.
    return request_prompt(owner, executor,
                          dialog_body<PromptResult>([request = std::move(request)](HWND window) {
                              return show_task_dialog(request, window);
                          }),
                          start_dialog_thread);
}

}  // namespace vela
