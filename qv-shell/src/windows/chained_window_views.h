/*
 * Passes window view calls along a chain of tables, each link holding the next one. A derived link
 * overrides the calls for its own window and leaves the others to the forwarding here, so a call
 * travels down until a link answers it. Results and failures come back unchanged, and the links
 * add no state of their own.
 */
#pragma once
// A link of the window views' chain: it hands every kind and operation to the next table;
// a link built for one window overrides what belongs to that window.

#include "windows/window_views.h"

#include <memory>
#include <utility>

namespace qv::shell {

class ChainedWindowViews : public WindowViews {
  public:
    // The next table must not be null: the forwarding calls use it without a check.
    explicit ChainedWindowViews(std::shared_ptr<WindowViews> rest) : rest_(std::move(rest)) {}

    base::Status available(WindowKind kind) override { return rest_->available(kind); }
    vela::AnyView make_view(const WindowRequest& request, WindowCloseNotice notice, vela::Window& window,
                            vela::App& cx) override {
        // The notice can only be moved, so exactly one link ends up holding it. A link that drops
        // it instead of passing it on would report the window as closed at once.
        return rest_->make_view(request, std::move(notice), window, cx);
    }
    base::Status select_settings_page(vela::AnyWindowHandle window, const std::string& page,
                                      vela::App& cx) override {
        return rest_->select_settings_page(window, page, cx);
    }
    base::Status refresh_speech_status(vela::AnyWindowHandle window, vela::App& cx) override {
        return rest_->refresh_speech_status(window, cx);
    }
    base::Status set_orb_phase(vela::AnyWindowHandle window, const dictation::DictationSnapshot& state,
                               vela::App& cx) override {
        return rest_->set_orb_phase(window, state, cx);
    }
    void bind_terminal_keys(vela::App& cx) override { rest_->bind_terminal_keys(cx); }
    void bind_overlay_keys(vela::App& cx) override { rest_->bind_overlay_keys(cx); }
    void agents_changed(vela::App& cx) override { rest_->agents_changed(cx); }
    AgentQuestions agent_questions() override { return rest_->agent_questions(); }

  protected:
    // Lets an override hand on the kinds it does not handle itself.
    WindowViews& rest() { return *rest_; }

  private:
    std::shared_ptr<WindowViews> rest_;
};

}  // namespace qv::shell
