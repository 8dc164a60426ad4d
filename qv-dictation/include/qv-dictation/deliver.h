#pragma once
// Text into another program's window through the clipboard: the text is written to the
// clipboard, the paste chord is sent to the window in front, and a second later the
// user's own clipboard text is put back unless the user copied something meanwhile.

#include "qv-base/result.h"
#include "qv-config/settings.h"
#include "qv-dictation/dictation_tables.h"
#include "qv-dictation/model_download.h"
#include "qv-dictation/paste_keys.h"
#include "qv-dictation/paste_windows.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv::dictation {

// One way of sending the paste chord.
class PasteBackend {
  public:
    virtual ~PasteBackend() = default;
    virtual std::string name() = 0;
    // with_shift: Ctrl+Shift+V instead of Ctrl+V.
    virtual base::Status paste(bool with_shift) = 0;
};

// The clipboard's text.
class ClipboardAccess {
  public:
    virtual ~ClipboardAccess() = default;
    // None when the clipboard holds no text or cannot be read.
    virtual std::optional<std::string> get_text() = 0;
    // Writes the text, kept out of clipboard monitoring and history tools.
    virtual base::Status set_text(const std::string& text) = 0;
};

// The system's clipboard through a new access of its own: on Linux it has none
// ("clipboard: not available on Linux").
std::shared_ptr<ClipboardAccess> new_clipboard_access();

// The paste configuration for one paste method.
struct PasteSetup {
    std::vector<std::shared_ptr<PasteBackend>> methods;  // tried in order; empty: copy only
    std::chrono::nanoseconds paste_delay = std::chrono::milliseconds(120);
    std::chrono::nanoseconds restore_after = std::chrono::seconds(1);
    std::shared_ptr<ClipboardAccess> clipboard;
    ThreadSpawner spawn;  // starts "clipboard-restore"; the system's when empty
};

// No back-end for the method clipboard, else SendInputPaste; the system's clipboard.
PasteSetup new_paste_setup(config::PasteMethod method);

// Writes the text to the clipboard and pastes it: Pasted when a back-end sent the chord,
// Copied when the text was only left on the clipboard; the clipboard's error when the
// text could not be written.
base::Result<Delivered> paste_via_clipboard(const PasteSetup& setup, const std::string& text,
                                            const DeliverOptions& options);

// What the restore thread is given.
struct ClipboardRestore {
    std::string pasted;
    std::string old_text;
    std::chrono::nanoseconds wait{};
    std::shared_ptr<ClipboardAccess> clipboard;
    std::uint64_t write = 0;  // the number of the delivery's own clipboard write
};

// After the wait, puts the old text back when the clipboard still holds the pasted text
// and no delivery has written the clipboard since.
void restore_clipboard(const ClipboardRestore& restore);

// The doctor's line on how text gets into other programs.
std::string describe_paste_method();

// What SendInputPaste uses of the system; each empty part is the system's.
struct SendInputRig {
    std::shared_ptr<WindowSystem> windows;                           // system_window_system()
    std::function<std::optional<WindowHandle>()> remembered_window;  // dictation_window()
    SendInputFunction send_input;                                    // SendInput
    std::function<void(std::chrono::nanoseconds)> sleep;             // std::this_thread::sleep_for
};

// The paste chord through SendInput into the window in front. When the taskbar, a menu
// or another shell window is in front, the focus first goes back to the window the
// dictation started in. A window of a process that runs as administrator is refused
// (unless this one does too): Windows drops synthetic input to it.
class SendInputPaste final : public PasteBackend {
  public:
    explicit SendInputPaste(SendInputRig rig = {});
    std::string name() override { return "sendinput"; }
    base::Status paste(bool with_shift) override;

  private:
    base::Status hand_focus_back();
    base::Status check_elevation();
    void sleep(std::chrono::nanoseconds length);

    SendInputRig rig_;
};

}  // namespace qv::dictation
