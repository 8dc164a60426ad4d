#pragma once
// The terminal view: the UI entity that shows one running terminal. It owns the
// session's TerminalViewCore, which does everything with the session, and gives it the
// framework: the element tree with its key context, actions, key, mouse and wheel
// handlers, the canvas the grid is painted on, the exit banner and the context menu;
// the event and blink tasks; the window's text-input handler while it has the focus;
// the clipboard and the URL opener.
//
//   auto view = create_terminal_view(spawn, terminal, view_options, cx);
//   if (!view) return report(view.error());
//   subscribe<TerminalViewEvent>(*view, ...);

#include "qv-term/paint_terminal.h"
#include "qv-term/session.h"
#include "qv-term/view_core.h"
#include "qv-term/view_tasks.h"
#include "vela/app.h"
#include "vela/app_window.h"
#include "vela/element.h"
#include "vela/focus.h"
#include "vela/input_handler.h"
#include "vela/kit/top_layer.h"
#include "vela/subscription.h"

#include <expected>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace vela {
struct ClipboardItem;
}

namespace qv::term {

class TerminalView {
  public:
    TerminalView(TerminalSession session, qv::base::Receiver<WakeSignal> wake, TerminalViewOptions options,
                 vela::Context<TerminalView>& cx);
    TerminalView(TerminalView&&) noexcept;
    TerminalView& operator=(TerminalView&&) noexcept;
    ~TerminalView();

    const TerminalViewCore& core() const;
    const TerminalSession& session() const;
    const vela::FocusHandle& focus_handle() const { return focus_; }
    const PaintCache& paint_cache() const { return *paint_; }
    // Whether a blink task runs.
    bool blinking() const { return blink_task_.has_value(); }

    // New options from the settings: the palette into the session, the options as a
    // whole, a repaint.
    void apply_view_options(TerminalViewOptions options, vela::Context<TerminalView>& cx);
    // Dictated or sent text, as a paste of the session.
    void paste_to_terminal(std::string_view text, vela::Context<TerminalView>& cx);
    // Called through the focus subscriptions: focus reports, the cursor, the blink.
    void set_terminal_focus(bool focused, vela::Window& window, vela::Context<TerminalView>& cx);

    vela::AnyElement render(vela::Window& window, vela::Context<TerminalView>& cx);

    // The window's text-input handler: an always-empty, one-line document whose only
    // content is the composition.
    std::optional<vela::Utf16Selection> selected_text_range(vela::Window&, vela::Context<TerminalView>&);
    std::optional<vela::Utf16Range> marked_text_range(vela::Window&, vela::Context<TerminalView>&);
    std::optional<vela::TextForRange> text_for_range(vela::Utf16Range range, vela::Window&,
                                                     vela::Context<TerminalView>&);
    void replace_text_in_range(std::optional<vela::Utf16Range> range, std::string_view text, vela::Window&,
                               vela::Context<TerminalView>& cx);
    void replace_and_mark_text_in_range(std::optional<vela::Utf16Range> range, std::string_view text,
                                        std::optional<vela::Utf16Range> selected, vela::Window&,
                                        vela::Context<TerminalView>& cx);
    void unmark_text(vela::Window&, vela::Context<TerminalView>& cx);
    void insert_clipboard_item(const vela::ClipboardItem& item, vela::Window&,
                               vela::Context<TerminalView>& cx);
    std::optional<vela::Bounds<float>> bounds_for_range(vela::Utf16Range range, vela::Window&,
                                                        vela::Context<TerminalView>&);
    std::optional<std::size_t> character_index_for_point(vela::Point<float> point, vela::Window&,
                                                         vela::Context<TerminalView>&);

    class Host;

  private:
    friend class TerminalViewAccess;
    // Runs f(core) with the host answering for this update (and window, when there is one).
    template <class F>
    decltype(auto) with_core(vela::Context<TerminalView>& cx, vela::Window* window, F&& f);
    void watch_focus(vela::Window& window, vela::Context<TerminalView>& cx);

    vela::FocusHandle focus_ = vela::FocusHandle::create();
    std::unique_ptr<Host> host_;
    std::unique_ptr<TerminalViewCore> core_;
    std::shared_ptr<PaintCache> paint_;
    vela::Task<void> event_task_ = vela::Task<void>::ready();
    std::optional<vela::Task<void>> blink_task_;
    std::optional<vela::WindowId> watched_window_;
    vela::Subscription focus_in_;
    vela::Subscription focus_out_;
    // Whether the last render found a non-empty selection (the menu's Copy).
    bool had_selection_ = false;
};

// Builds the view around a started session; spawns its event task.
vela::Entity<TerminalView> new_terminal_view(vela::App& cx, TerminalSession session,
                                             qv::base::Receiver<WakeSignal> wake,
                                             TerminalViewOptions options);

// Starts the program and builds its view; the start error unchanged when it fails.
std::expected<vela::Entity<TerminalView>, SpawnError> create_terminal_view(SpawnOptions spawn,
                                                                           const TerminalOptions& terminal,
                                                                           TerminalViewOptions options,
                                                                           vela::App& cx,
                                                                           const SessionSetup& setup = {});

// The context menu's items: Copy (enabled when the last render found a selection),
// Paste, Clear; each acts through a weak handle.
std::vector<vela::kit::MenuItem> build_terminal_menu(const vela::WeakEntity<TerminalView>& view,
                                                     bool copy_enabled);

}  // namespace qv::term
