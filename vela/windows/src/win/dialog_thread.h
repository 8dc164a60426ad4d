#pragma once
// The dialog thread's Win32 steps, shared by the three kinds of dialog.

#include "vela/windows/dialog_request.h"

#include <windows.h>

#include <string_view>

namespace vela {

inline constexpr std::string_view dialog_log_target = "vela_windows::dialog";

class Win32DialogThreadSteps : public DialogThreadSteps {
  public:
    Result<void> enter_apartment() override;
    void leave_apartment() override;
    Result<std::uintptr_t> start_cancellation_timer(const DialogFlags& flags) override;
    void stop_cancellation_timer(std::uintptr_t timer) override;
};

// The flags in this thread's cancellation slot; null while it shows no dialog.
const DialogFlags* current_cancellation_flags();

// The dialog-thread body around a dialog that `show` puts up modal to the window.
template <class R, class Show>
DialogBody<R> dialog_body(Show show) {
    return [show = std::move(show)](std::uintptr_t window, DialogFlags flags,
                                    OneshotSender<DialogResult<R>> result) mutable {
        Win32DialogThreadSteps steps;
        auto outcome =
            run_dialog_thread<R>(steps, flags, [&] { return show(reinterpret_cast<HWND>(window)); });
        (void)std::move(result).send(std::move(outcome));
    };
}

}  // namespace vela
