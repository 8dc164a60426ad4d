// The terminal view in the framework. Each handler runs as an update of the view and
// hands the core a host scoped to that update (emit, repaint, focus, clipboard, URL
// opening), after giving it the grid of the last paint. Also the context menu (Copy,
// Paste, Clear), the exit banner, the screen as a document of lines to a screen reader.

#include "qv-term/terminal_view.h"

#include "qv-term/terminal_keys.h"
#include "vela/actions.h"
#include "vela/canvas.h"
#include "vela/clipboard.h"
#include "vela/div.h"
#include "vela/input.h"
#include "vela/kit/menu.h"
#include "vela/view_input_handler.h"

#include <utility>

namespace qv::term {

namespace {

// Each framework entry becomes one core entry in the same order, so an image or file list still
// shows up as a non-text entry and is not mistaken for an empty clipboard. A string "a" followed
// by a PNG gives {false, "a"} and {true, ""}.
ClipboardItem from_framework(const vela::ClipboardItem& item) {
    ClipboardItem out;
    for (const auto& entry : item.entries) {
        if (const auto* text = std::get_if<vela::ClipboardString>(&entry))
            out.push_back(ClipboardEntry{false, text->text});
        else
            out.push_back(ClipboardEntry{true, {}});  // images and file lists are no text
    }
    return out;
}

// The platform and function modifiers are dropped here: the core's pointer calls take shift, alt
// and control alone.
PointerModifiers pointer_modifiers(const vela::Modifiers& m) {
    return PointerModifiers{m.shift, m.alt, m.control};
}

// In rems, so the banner's text scales with the window's root font size: at 16 px to the rem it is
// 14 px.
constexpr float banner_text_rems = 0.875f;

}  // namespace

// The framework as the core reaches it, for the length of one update of the view.
class TerminalView::Host final : public TerminalViewHost {
  public:
    // Lends the host its context and window for one update and takes them back on every way out of
    // it, an exception included. Scopes must not nest on one host: the destructor writes null, not
    // the earlier values, so after an inner scope ends the rest of the outer update would emit and
    // repaint nothing.
    struct Scope {
        Host& host;
        Scope(Host& h, vela::Context<TerminalView>& cx, vela::Window* window) : host(h) {
            host.cx_ = &cx;
            host.window_ = window;
        }
        ~Scope() {
            host.cx_ = nullptr;
            host.window_ = nullptr;
        }
    };

    explicit Host(vela::FocusHandle focus) : focus_(std::move(focus)) {}

    // Outside a scope there is no context, and the event is dropped without an error; the same
    // holds for the other calls below that go through cx_.
    void emit(TerminalViewEvent event) override {
        if (cx_) cx_->emit(std::move(event));
    }
    void repaint() override {
        if (cx_) cx_->notify();
    }
    // Needs the window as well as the context, so it does nothing in updates begun without one,
    // such as an event drain or a blink step.
    void focus_view() override {
        if (window_) focus_.focus(*window_);
    }
    // The answer is nullopt both for an empty clipboard and outside an update; the core cannot
    // tell the two apart.
    std::optional<ClipboardItem> read_clipboard() override {
        if (!cx_) return std::nullopt;
        auto item = cx_->app().read_from_clipboard();
        if (!item) return std::nullopt;
        return from_framework(*item);
    }
    void write_clipboard_text(std::string text) override {
        if (cx_)
            cx_->app().write_to_clipboard(vela::ClipboardItem{{vela::ClipboardString{std::move(text), {}}}});
    }
    void open_url(std::string_view url) override {
        if (cx_) cx_->app().open_url(url);
    }

  private:
    vela::FocusHandle focus_;
    // Borrowed pointers, set only while a Scope lives. window_ may be null even then, so test each
    // pointer before its use.
    vela::Context<TerminalView>* cx_ = nullptr;
    vela::Window* window_ = nullptr;
};

// The one way in for work that may change the core or call its host. f's result is passed through
// unchanged, and the scope ends only after f has returned, so f can reach the host for its whole
// run.
template <class F>
decltype(auto) TerminalView::with_core(vela::Context<TerminalView>& cx, vela::Window* window, F&& f) {
    Host::Scope scope(*host_, cx, window);
    // The pointer and input-method answers map through the grid of the last paint.
    core_->set_layout(paint_->layout);
    return f(*core_);
}

// The core is built on *host_, and the host on focus_, so the class must declare focus_ before
// host_ and host_ before core_: members are initialized in declaration order, whatever the order
// written here. Host and core live on the heap, so moving the view leaves the core's host at the
// same address.
TerminalView::TerminalView(TerminalSession session, qv::base::Receiver<WakeSignal> wake,
                           TerminalViewOptions options, vela::Context<TerminalView>& cx)
    : host_(std::make_unique<Host>(focus_)),
      core_(std::make_unique<TerminalViewCore>(std::move(session), std::move(options), *host_)),
      paint_(std::make_shared<PaintCache>()) {
    // The task holds the view weakly and so does not keep it alive. The App is held by plain
    // pointer and must outlive the task.
    event_task_ =
        spawn_terminal_events(cx.app(), std::move(wake), [weak = cx.weak_entity(), app = &cx.app()] {
            auto drained = weak.update(*app, [](TerminalView& view, vela::Context<TerminalView>& c) {
                // A wake-up belongs to no window, hence the null.
                view.with_core(c, nullptr, [](TerminalViewCore& core) { core.drain_events(); });
            });
            // Without a value the view is gone; the false then ends the loop in
            // spawn_terminal_events.
            return drained.has_value();
        });
}

// Defaulted here and not in the header, because the unique_ptr to Host needs the complete type to
// destroy it, and Host is defined only in this file.
TerminalView::TerminalView(TerminalView&&) noexcept = default;
TerminalView& TerminalView::operator=(TerminalView&&) noexcept = default;
TerminalView::~TerminalView() = default;

const TerminalViewCore& TerminalView::core() const {
    return *core_;
}

const TerminalSession& TerminalView::session() const {
    return core_->session();
}

void TerminalView::apply_view_options(TerminalViewOptions options, vela::Context<TerminalView>& cx) {
    with_core(cx, nullptr, [&](TerminalViewCore& core) { core.apply_options(std::move(options)); });
}

void TerminalView::paste_to_terminal(std::string_view text, vela::Context<TerminalView>& cx) {
    with_core(cx, nullptr, [&](TerminalViewCore& core) { core.paste(text); });
}

// The core decides from the new focus and its own state whether the cursor is to blink. Window
// focus changes arrive here through the handlers of watch_focus.
void TerminalView::set_terminal_focus(bool focused, vela::Window& window, vela::Context<TerminalView>& cx) {
    const bool blink =
        with_core(cx, &window, [&](TerminalViewCore& core) { return core.set_focus(focused); });
    // Dropped before a new one is started, so at most one blink task runs per view, and focus
    // gained twice does not double the blinking.
    blink_task_.reset();
    if (!blink) return;
    blink_task_ = spawn_cursor_blink(cx.app(), [weak = cx.weak_entity(), app = &cx.app()] {
        auto going = weak.update(*app, [](TerminalView& view, vela::Context<TerminalView>& c) {
            // The step is given the number of paints so far, and its answer says whether another
            // period should follow.
            return view.with_core(c, nullptr, [&](TerminalViewCore& core) {
                return core.blink_step(view.paint_->paint_count);
            });
        });
        // An empty result means the view is gone, so it is tested before its value is read. Either
        // kind of false ends the task.
        return going.has_value() && *going;
    });
}

// Called from each render, where the window is at hand; the constructor has only a context. The id
// check keeps it to one pair of subscriptions per window. When the view is rendered in another
// window, the two assignments below replace the old pair.
void TerminalView::watch_focus(vela::Window& window, vela::Context<TerminalView>& cx) {
    if (watched_window_ == window.id()) return;
    watched_window_ = window.id();
    // Makes the handler for one direction of focus change. It holds the view weakly, so the
    // window's subscriptions do not keep the view alive.
    auto on_change = [weak = cx.weak_entity()](bool focused) {
        return [weak, focused](vela::Window& w, vela::App& app) {
            (void)weak.update(app, [&](TerminalView& view, vela::Context<TerminalView>& c) {
                view.set_terminal_focus(focused, w, c);
            });
        };
    };
    focus_in_ = window.on_focus_in(focus_, on_change(true));
    focus_out_ = window.on_focus_out(focus_, on_change(false));
}

// What the element tree's handlers and the menu's items reach inside the view.
class TerminalViewAccess {
  public:
    // Returns nothing, even when f does. A caller that needs a result carries it out through a
    // captured variable, as the key handler in render does.
    template <class F>
    static void act(TerminalView& view, vela::Context<TerminalView>& cx, vela::Window& window, F&& f) {
        view.with_core(cx, &window, std::forward<F>(f));
    }
};

// The order is fixed at Copy, Paste, Clear. Without a selection Copy is disabled but keeps its
// place, so the positions of the other items do not depend on the selection.
std::vector<vela::kit::MenuItem> build_terminal_menu(const vela::WeakEntity<TerminalView>& view,
                                                     bool copy_enabled) {
    // Turns a step on the core into a menu handler. The item may be chosen after the view has
    // gone; the weak update then does nothing.
    auto acting = [view](auto f) {
        return [view, f](vela::Window& window, vela::App& app) {
            (void)view.update(app, [&](TerminalView& v, vela::Context<TerminalView>& c) {
                TerminalViewAccess::act(v, c, window, f);
            });
        };
    };
    std::vector<vela::kit::MenuItem> items;
    if (copy_enabled)
        items.push_back(vela::kit::MenuItem::action(
            "Copy", acting([](TerminalViewCore& core) { core.copy_selection(); })));
    else
        items.push_back(vela::kit::MenuItem::disabled("Copy"));
    items.push_back(vela::kit::MenuItem::action(
        "Paste", acting([](TerminalViewCore& core) { core.paste_from_clipboard(); })));
    items.push_back(
        vela::kit::MenuItem::action("Clear", acting([](TerminalViewCore& core) { core.clear_screen(); })));
    return items;
}

// Builds the tree from the core's present state. Handlers and paint callbacks run later, so they
// capture weak handles or copies, never a reference to the view or to a local of this method.
vela::AnyElement TerminalView::render(vela::Window& window, vela::Context<TerminalView>& cx) {
    watch_focus(window, cx);
    had_selection_ = core_->has_selection();
    const bool focused = focus_.is_focused(window);
    const TerminalViewOptions& options = core_->options();
    auto weak = cx.weak_entity();

    // Runs f(core) as an update of the view, with the window.
    auto act = [weak](auto f) {
        return [weak, f](vela::Window& w, vela::App& app) {
            (void)weak.update(app, [&](TerminalView& v, vela::Context<TerminalView>& c) {
                TerminalViewAccess::act(v, c, w, f);
            });
        };
    };

    // A snapshot by value, moved into the paint callback below. With no composition in progress
    // marked_text stays as default-constructed.
    ViewPaintState state;
    if (const auto& marked = core_->marked_text()) state.marked_text = marked->text;
    state.hovered_link = core_->hovered_link();
    state.focused = focused;
    state.cursor_visible = core_->cursor_visible();
    state.exited = core_->exit().has_value();
    auto grid = vela::canvas(
                    [weak, focus = focus_, focused](vela::Bounds<float>, vela::Window& w, vela::App&) {
                        // Only a focused view offers itself for text input; this is what routes
                        // typed and composed text to the input methods at the end of this file.
                        if (focused) w.handle_input(focus, vela::view_input_handler(weak, w));
                    },
                    [session = core_->session(), options, paint = paint_, state = std::move(state)](
                        vela::Bounds<float> bounds, vela::Window& w, vela::App&) {
                        // The cache is shared with the view, not copied: the layout that painting
                        // leaves in it is what with_core hands the core before the next event.
                        paint_terminal(bounds, session, options, *paint, state, w);
                    })
                    .size_full();

    vela::KeyContext context{std::string(terminal_key_context)};
    // The Ctrl+V binding requires this flag. Without it that binding does not match, and the
    // keystroke is left to on_key_down like other keys.
    if (options.ctrl_v_paste) context.add(std::string(ctrl_v_paste_flag));

    // Makes the press handler for one button. The inner lambda captures the event by reference,
    // which holds only because the handler act returns is called at once, in the trailing (w,
    // app); kept for later, it would refer to a dead event.
    auto down = [act](PointerButton which) {
        return [act, which](const vela::MouseDownEvent& e, vela::Window& w, vela::App& app) {
            act([&](TerminalViewCore& core) {
                core.mouse_down(which, e.position.x, e.position.y, pointer_modifiers(e.modifiers),
                                static_cast<int>(e.click_count));
            })(w, app);
        };
    };
    auto up = [act](PointerButton which) {
        return [act, which](const vela::MouseUpEvent& e, vela::Window& w, vela::App& app) {
            act([&](TerminalViewCore& core) {
                core.mouse_up(which, e.position.x, e.position.y, pointer_modifiers(e.modifiers));
            })(w, app);
        };
    };
    // For steps that need nothing from the event: the const auto& parameter lets one wrapper serve
    // every action type below.
    auto on = [act](auto step) {
        return [act, step](const auto&, vela::Window& w, vela::App& app) { act(step)(w, app); };
    };

    // To a screen reader the screen is a document of its lines; they are read only while a
    // client listens.
    vela::Accessible document(vela::AccessRole::document, "Terminal");
    document.read_only = true;
    // Captures the session and not the view, so a description can be made without an update of the
    // view.
    document.describe = std::make_shared<std::function<void(vela::Accessible&)>>(
        [session = core_->session()](vela::Accessible& a) {
            std::string text = session.read_screen_text();
            a.lines.clear();
            // Splits at line feeds, keeping empty lines but adding none after a final line feed.
            // "ab\n\nc" gives "ab", "" and "c", with at going 0, 3, 4, 6; "ab\n" gives just "ab",
            // since at becomes 3, the size.
            for (std::size_t at = 0; at < text.size();) {
                std::size_t end = text.find('\n', at);
                if (end == std::string::npos) end = text.size();
                a.lines.push_back(text.substr(at, end - at));
                at = end + 1;
            }
            a.cursor_line = session.read_cursor_row();
        });
    vela::Div root =
        vela::div()
            .id("qv-terminal")
            .accessible(std::move(document))
            .key_context(std::move(context))
            .track_focus(focus_)
            .position_relative()
            .size_full()
            .background(to_hsla(options.palette[palette_entry::background]))
            .on_action<qv_terminal::SendTab>(on([](TerminalViewCore& core) { core.send_tab(); }))
            .on_action<qv_terminal::SendBacktab>(on([](TerminalViewCore& core) { core.send_backtab(); }))
            .on_action<qv_terminal::Copy>(on([](TerminalViewCore& core) { core.copy_selection(); }))
            .on_action<qv_terminal::Paste>(on([](TerminalViewCore& core) { core.paste_from_clipboard(); }))
            .on_action<qv_terminal::PasteOrCtrlV>(on([](TerminalViewCore& core) { core.paste_or_ctrl_v(); }))
            .on_action<qv_terminal::LiteralCtrlV>(
                on([](TerminalViewCore& core) { core.send_literal_ctrl_v(); }))
            .on_key_down([weak](const vela::KeyDownEvent& event, vela::Window& w, vela::App& app) {
                auto taken = weak.update(app, [&](TerminalView& v, vela::Context<TerminalView>& c) {
                    bool used = false;
                    TerminalViewAccess::act(v, c, w, [&](TerminalViewCore& core) {
                        used = core.key_down(terminal_key_down(event));
                    });
                    return used;
                });
                // A key the core did not use goes on to other handlers. When the view is gone,
                // taken is empty and the event is left alone too.
                if (taken && *taken) w.stop_propagation();
            })
            .on_mouse_down(vela::MouseButton::left, down(PointerButton::left))
            .on_mouse_down(vela::MouseButton::middle, down(PointerButton::middle))
            .on_mouse_down(vela::MouseButton::right, down(PointerButton::right))
            .on_mouse_up(vela::MouseButton::left, up(PointerButton::left))
            .on_mouse_up(vela::MouseButton::middle, up(PointerButton::middle))
            .on_mouse_up(vela::MouseButton::right, up(PointerButton::right))
            .on_mouse_move([act](const vela::MouseMoveEvent& e, vela::Window& w, vela::App& app) {
                act([&](TerminalViewCore& core) {
                    // The last argument is true only while the left button is held; moves with the
                    // middle or right button down count as plain moves.
                    core.mouse_move(e.position.x, e.position.y, pointer_modifiers(e.modifiers),
                                    e.pressed_button == vela::MouseButton::left);
                })(w, app);
            })
            .on_scroll_wheel([act](const vela::ScrollWheelEvent& e, vela::Window& w, vela::App& app) {
                act([&](TerminalViewCore& core) {
                    // Only the vertical amount is passed. The flag tells the core whether it is in
                    // pixels or in lines, which differ widely in scale.
                    core.scroll_wheel(e.delta.amount.y, e.delta.unit == vela::ScrollDelta::Unit::pixels,
                                      e.position.x, e.position.y, pointer_modifiers(e.modifiers));
                })(w, app);
            })
            .child(std::move(grid));
    // The banner is placed absolutely along the bottom edge, over the grid, so its appearance does
    // not shrink the canvas. child() consumes root, so the result comes back through a second Div
    // and is put into root again for the menu below.
    if (const auto& exit = core_->exit()) {
        vela::Div with_banner =
            std::move(root).child(vela::div()
                                      .position_absolute()
                                      .bottom(vela::px(0))
                                      .left(vela::px(0))
                                      .right(vela::px(0))
                                      .text_color(to_hsla(options.palette[palette_entry::foreground]))
                                      .background(to_hsla(options.palette[palette_entry::selection]))
                                      .text_size(vela::rems(banner_text_rems))
                                      .padding_y(vela::rems(0.25f))
                                      .padding_x(vela::rems(0.5f))
                                      .child(exit_banner_text(*exit)));
        root = std::move(with_banner);
    }
    // Taken by value from this render: a menu opened later offers Copy according to the selection
    // as it was when this tree was built.
    const bool copy_enabled = had_selection_;
    return vela::kit::context_menu(std::move(root), [weak, copy_enabled](vela::Window&, vela::App&) {
        return build_terminal_menu(weak, copy_enabled);
    });
}

// An empty selection at 0, whatever is selected on the grid: the terminal has no editable text in
// which an input method could select.
std::optional<vela::Utf16Selection> TerminalView::selected_text_range(vela::Window&,
                                                                      vela::Context<TerminalView>&) {
    return vela::Utf16Selection{{0, 0}, false};
}

std::optional<vela::Utf16Range> TerminalView::marked_text_range(vela::Window&, vela::Context<TerminalView>&) {
    auto range = core_->marked_text_range();
    if (!range) return std::nullopt;
    return vela::Utf16Range{range->first, range->second};
}

// The requested range is ignored. The whole marked text is returned along with the range it
// covers, so the caller can see what it was given; without a composition there is no answer.
std::optional<vela::TextForRange> TerminalView::text_for_range(vela::Utf16Range, vela::Window&,
                                                               vela::Context<TerminalView>&) {
    const auto& marked = core_->marked_text();
    if (!marked) return std::nullopt;
    return vela::TextForRange{marked->text, {marked->range_start, marked->range_end}};
}

// The range is ignored, since text already sent to the program cannot be replaced; the new text is
// simply committed.
void TerminalView::replace_text_in_range(std::optional<vela::Utf16Range>, std::string_view text,
                                         vela::Window& window, vela::Context<TerminalView>& cx) {
    with_core(cx, &window, [&](TerminalViewCore& core) { core.commit_ime_text(text); });
}

// Here too the range to replace is ignored, and the text is handed over whole. The selected range
// reaches the core as a plain pair, or as nullopt when there is none.
void TerminalView::replace_and_mark_text_in_range(std::optional<vela::Utf16Range>, std::string_view text,
                                                  std::optional<vela::Utf16Range> selected,
                                                  vela::Window& window, vela::Context<TerminalView>& cx) {
    std::optional<std::pair<std::size_t, std::size_t>> range;
    if (selected) range = std::pair{selected->start, selected->end};
    with_core(cx, &window, [&](TerminalViewCore& core) { core.mark_ime_text(text, range); });
}

void TerminalView::unmark_text(vela::Window& window, vela::Context<TerminalView>& cx) {
    with_core(cx, &window, [](TerminalViewCore& core) { core.unmark_ime_text(); });
}

// Uses the item it is handed and not the system clipboard, unlike the Paste action, and converts
// it the same way as read_clipboard does.
void TerminalView::insert_clipboard_item(const vela::ClipboardItem& item, vela::Window& window,
                                         vela::Context<TerminalView>& cx) {
    with_core(cx, &window, [&](TerminalViewCore& core) { core.type_clipboard_item(from_framework(item)); });
}

// The answer is the core's cursor bounds for any range. It goes through with_core so that they are
// computed from the grid of the last paint.
std::optional<vela::Bounds<float>> TerminalView::bounds_for_range(vela::Utf16Range, vela::Window& window,
                                                                  vela::Context<TerminalView>& cx) {
    const CursorBounds b =
        with_core(cx, &window, [](TerminalViewCore& core) { return core.ime_cursor_bounds(); });
    return vela::Bounds<float>{{b.x, b.y}, {b.width, b.height}};
}

// Every point maps to index 0: no text position is looked up.
std::optional<std::size_t> TerminalView::character_index_for_point(vela::Point<float>, vela::Window&,
                                                                   vela::Context<TerminalView>&) {
    return 0;
}

vela::Entity<TerminalView> new_terminal_view(vela::App& cx, TerminalSession session,
                                             qv::base::Receiver<WakeSignal> wake,
                                             TerminalViewOptions options) {
    // The builder moves out of the parameters it captures by reference, so it relies on being run
    // once, before new_entity returns.
    return cx.new_entity<TerminalView>([&](vela::Context<TerminalView>& c) {
        return TerminalView(std::move(session), std::move(wake), std::move(options), c);
    });
}

std::expected<vela::Entity<TerminalView>, SpawnError> create_terminal_view(SpawnOptions spawn,
                                                                           const TerminalOptions& terminal,
                                                                           TerminalViewOptions options,
                                                                           vela::App& cx,
                                                                           const SessionSetup& setup) {
    // Made before the shell starts, because the session needs the waker from its first output. A
    // signal sent before the view exists waits in the channel's one slot until the event task
    // takes it.
    WakeChannel wake = make_wake_channel();
    auto started = spawn_shell(std::move(spawn), terminal, std::move(wake.waker), setup);
    // On failure no entity is made, and the caller gets the spawn error as it is.
    if (!started) return std::unexpected(std::move(started.error()));
    return new_terminal_view(cx, std::move(*started), std::move(wake.receiver), std::move(options));
}

}  // namespace qv::term
