#pragma once
// Native dialogs run each on a thread of their own; a task on the main thread waits for
// the dialog's result and passes it on. A dialog closes when its owner window closes or
// its caller stops listening: either sets a flag that the dialog thread watches. The
// owner's dialog lock makes the dialogs of one window run one after another, and the
// window's destruction wait for its dialog.
//
// The machine here knows nothing of Win32: what runs on the thread is a dialog body,
// and how the thread starts is the caller's.

#include "vela/error.h"
#include "vela/executor.h"
#include "vela/oneshot.h"
#include "vela/windows/dialog_owner.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vela {

inline constexpr std::string_view dialog_owner_closed_text = "dialog owner has closed";
inline constexpr std::string_view dialog_cancelled_text = "dialog cancelled";
inline constexpr std::string_view dialog_result_lost_text = "the dialog's result channel was cancelled";

// The two flags a dialog thread watches: set by the request task when the caller is
// gone, and by the owner window when it closes (absent without owner).
struct DialogFlags {
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<std::atomic<bool>> closed{};

    bool is_set() const { return cancel->load() || (closed && closed->load()); }
};

// The dialog's outcome: a value (an answer, paths, or none) or an error.
template <class R>
using DialogResult = Result<R>;

// Runs on the dialog thread: shows the dialog, modal to the owner's window (0 without
// owner), and sends its result; a body that ends without sending counts as failed.
template <class R>
using DialogBody = std::move_only_function<void(std::uintptr_t window, DialogFlags flags,
                                                OneshotSender<DialogResult<R>> result)>;

// Starts a thread that runs the function; the error when no thread could be started.
using DialogThreadStarter = std::function<Result<void>(std::move_only_function<void()> run)>;

// What a dialog thread does around its dialog: the apartment and the cancellation timer
// (Win32 on the real thread, fakes in tests).
class DialogThreadSteps {
  public:
    virtual ~DialogThreadSteps() = default;
    virtual Result<void> enter_apartment() = 0;
    virtual void leave_apartment() = 0;
    virtual Result<std::uintptr_t> start_cancellation_timer(const DialogFlags& flags) = 0;
    virtual void stop_cancellation_timer(std::uintptr_t timer) = 0;
};

// The dialog thread's skeleton: apartment, timer, the dialog unless a flag is set, and
// "dialog cancelled" instead of what the user chose when a flag is set afterwards.
template <class R, class Show>
DialogResult<R> run_dialog_thread(DialogThreadSteps& steps, const DialogFlags& flags, Show&& show) {
    if (auto entered = steps.enter_apartment(); !entered) return fail(std::move(entered.error()));
    auto timer = steps.start_cancellation_timer(flags);
    if (!timer) {
        steps.leave_apartment();
        return fail(std::move(timer.error()));
    }
    auto finish = [&](DialogResult<R> result) {
        steps.stop_cancellation_timer(*timer);
        steps.leave_apartment();
        return result;
    };
    if (flags.is_set()) return finish(fail(std::string(dialog_cancelled_text)));
    DialogResult<R> shown = show();
    if (flags.is_set()) return finish(fail(std::string(dialog_cancelled_text)));
    return finish(std::move(shown));
}

using PromptResult = std::optional<std::size_t>;
using OpenDialogResult = std::optional<std::vector<std::filesystem::path>>;
using SaveDialogResult = std::optional<std::filesystem::path>;

// Makes the request: with an owner already closed the error "dialog owner has closed"
// is there at once and nothing starts; otherwise the request task is spawned detached
// on the main-thread executor. Defined for the three results above.
template <class R>
OneshotReceiver<DialogResult<R>> request_dialog(std::shared_ptr<DialogOwner> owner,
                                                const ForegroundExecutor& main, DialogBody<R> body,
                                                DialogThreadStarter start_thread);

// A prompt: the request above, whose result `forward_prompt_answer` carries to the
// answer channel on the main thread. The framework never sees an error there: an error
// is logged ("native dialog thread stopped" for a request dropped before its dialog was
// shown) and the answer channel dropped, as it is for a pressed id that matches no
// answer. Dropping the answer's receiver closes the dialog.
OneshotReceiver<std::size_t> request_prompt(std::shared_ptr<DialogOwner> owner,
                                            const ForegroundExecutor& main, DialogBody<PromptResult> body,
                                            DialogThreadStarter start_thread);

}  // namespace vela
