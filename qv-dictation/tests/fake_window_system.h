#pragma once
// A scripted window system: windows with class names and owners, a window in front, a
// focus that comes over after some checks (or never), token elevations, and a record of
// every call that moves the focus.

#include "qv-dictation/paste_windows.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace qv::dictation::testing {

struct FakeWindow {
    std::u16string class_name;
    bool readable = true;
    WindowOwner owner;
};

class FakeWindowSystem final : public WindowSystem {
  public:
    static constexpr std::uint32_t own_thread_id = 1;

    std::map<WindowHandle, FakeWindow> windows;
    std::optional<WindowHandle> front;
    // How many checks of the window in front still see the old one after a window was
    // made the foreground window; negative: it never comes to the front.
    int focus_after_checks = 0;
    bool attach_works = true;
    std::optional<bool> own_elevated = false;
    std::map<std::uint32_t, ProcessElevation> elevations;  // cannot_open when missing
    std::vector<std::string> calls;
    std::vector<std::size_t> buffer_sizes;
    int front_checks = 0;

    std::optional<WindowHandle> foreground_window() override {
        ++front_checks;
        if (pending_ && waited_++ >= focus_after_checks && focus_after_checks >= 0) {
            front = pending_;
            pending_.reset();
        }
        return front;
    }
    bool is_window(WindowHandle window) override { return windows.contains(window); }
    WindowOwner window_owner(WindowHandle window) override {
        auto found = windows.find(window);
        return found == windows.end() ? WindowOwner{} : found->second.owner;
    }
    std::uint32_t current_thread_id() override { return own_thread_id; }
    bool attach_thread_input(std::uint32_t from, std::uint32_t to, bool attach) override {
        calls.push_back((attach ? "attach " : "detach ") + std::to_string(from) + " " + std::to_string(to));
        return attach_works;
    }
    void bring_window_to_top(WindowHandle window) override {
        calls.push_back("top " + std::to_string(window));
    }
    void set_foreground_window(WindowHandle window) override {
        calls.push_back("foreground " + std::to_string(window));
        pending_ = window;
        waited_ = 0;
    }
    std::size_t class_name(WindowHandle window, std::span<char16_t> buffer) override {
        buffer_sizes.push_back(buffer.size());
        auto found = windows.find(window);
        if (found == windows.end() || !found->second.readable || buffer.empty()) return 0;
        const std::u16string& name = found->second.class_name;
        const std::size_t units = std::min(name.size(), buffer.size() - 1);
        std::copy_n(name.begin(), units, buffer.begin());
        buffer[units] = u'\0';
        return units;
    }
    std::optional<bool> own_process_elevated() override { return own_elevated; }
    ProcessElevation process_elevation(std::uint32_t process) override {
        auto found = elevations.find(process);
        return found == elevations.end() ? ProcessElevation::cannot_open : found->second;
    }

  private:
    std::optional<WindowHandle> pending_;
    int waited_ = 0;
};

}  // namespace qv::dictation::testing
