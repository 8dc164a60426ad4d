// Linux: this build pastes into no other program, so no window is ever in front.

#include "qv-dictation/paste_windows.h"

namespace qv::dictation {

namespace {

// Answers every window question with a fixed "nothing there" and keeps no state, so one instance
// can serve any number of callers. In SendInputPaste no front window and no valid target are
// found, so a paste fails at handing the focus back, before any key is sent.
class NoWindowSystem final : public WindowSystem {
  public:
    std::optional<WindowHandle> foreground_window() override { return std::nullopt; }
    bool is_window(WindowHandle) override { return false; }
    WindowOwner window_owner(WindowHandle) override { return {}; }
    std::uint32_t current_thread_id() override { return 0; }
    bool attach_thread_input(std::uint32_t, std::uint32_t, bool) override { return false; }
    void bring_window_to_top(WindowHandle) override {}
    void set_foreground_window(WindowHandle) override {}
    // Zero units reads as "no class name", so is_shell_window answers false.
    std::size_t class_name(WindowHandle, std::span<char16_t>) override { return 0; }
    std::optional<bool> own_process_elevated() override { return std::nullopt; }
    ProcessElevation process_elevation(std::uint32_t) override { return ProcessElevation::cannot_open; }
};

}  // namespace

std::shared_ptr<WindowSystem> system_window_system() {
    return std::make_shared<NoWindowSystem>();
}

}  // namespace qv::dictation
