#pragma once
// What every root view of the shell's windows holds: when the view goes (its window closed,
// by the shell or by the platform), the notice posts WindowClosed with the window's kind and
// identity, exactly once.

#include "common/app_command.h"

namespace qv::shell {

class WindowCloseNotice {
  public:
    WindowCloseNotice(WindowIdentity window, AppSender sender, WindowKind kind)
        : window_(window), sender_(std::move(sender)), kind_(kind), armed_(true) {}
    WindowCloseNotice(WindowCloseNotice&& other) noexcept
        : window_(other.window_),
          sender_(std::move(other.sender_)),
          kind_(other.kind_),
          armed_(std::exchange(other.armed_, false)) {}
    WindowCloseNotice& operator=(WindowCloseNotice&&) = delete;
    WindowCloseNotice(const WindowCloseNotice&) = delete;
    ~WindowCloseNotice() {
        // A closed command channel (the app is ending) drops the report.
        if (armed_) (void)post_app_command(sender_, cmd::WindowClosed{kind_, window_});
    }

    WindowIdentity window() const { return window_; }
    WindowKind kind() const { return kind_; }
    const AppSender& sender() const { return sender_; }

  private:
    WindowIdentity window_;
    AppSender sender_;
    WindowKind kind_;
    bool armed_;
};

}  // namespace qv::shell
