// A window's frames: drawing one, what lasts between frames (hover, capture, focus,
// element states, the text cache) and the Window operations over them.

#include "frame.h"

#include "access_builder.h"
#include "app_state.h"
#include "element_context.h"
#include "frame_handler.h"
#include "hash.h"
#include "vela/log.h"
#include "vela/paint_check.h"

#include <algorithm>
#include <atomic>

namespace vela {

namespace detail {

namespace {

// Draws a window's frames and keeps what must last from one to the next. A frame request passes
// the checks in ElementFrames and reaches draw_frame, which lays out, prepaints and paints the
// element tree into a new FrameState, hands the scene to the platform and only then makes that
// state the rendered one. The Window operations work on the shared WindowFrames: painting calls
// need its `frame_context`, which is set only while a frame is built, and questions about views or
// focus nesting are answered from the last rendered frame.
constexpr std::string_view frame_target = "vela::frame";

// What the platform holds as the window's text-input handler: the handler the focused
// element registered in the last frame.
class ForwardingInputHandler final : public InputHandler {
  public:
    explicit ForwardingInputHandler(std::shared_ptr<InputHandler> target) : target_(std::move(target)) {}
    bool accepts_text_input() override { return target_->accepts_text_input(); }
    std::optional<Utf16Selection> selected_text_range() override { return target_->selected_text_range(); }
    std::optional<Utf16Range> marked_text_range() override { return target_->marked_text_range(); }
    std::optional<TextForRange> text_for_range(Utf16Range range) override {
        return target_->text_for_range(range);
    }
    void replace_text_in_range(std::optional<Utf16Range> range, std::string_view text) override {
        target_->replace_text_in_range(range, text);
    }
    void replace_and_mark_text_in_range(std::optional<Utf16Range> range, std::string_view text,
                                        std::optional<Utf16Range> selected) override {
        target_->replace_and_mark_text_in_range(range, text, selected);
    }
    void unmark_text() override { target_->unmark_text(); }
    void insert_clipboard_item(const ClipboardItem& item) override { target_->insert_clipboard_item(item); }
    std::optional<Bounds<float>> bounds_for_range(Utf16Range range) override {
        return target_->bounds_for_range(range);
    }
    std::optional<std::size_t> character_index_for_point(Point<float> point) override {
        return target_->character_index_for_point(point);
    }

  private:
    // Shared with the frame that registered it, so the handler stays alive while the platform
    // holds this wrapper, even after that frame is replaced.
    std::shared_ptr<InputHandler> target_;
};

class ElementFrames final : public FrameHandler {
  public:
    void request_frame(Window& window, App& cx, RequestFrameOptions options) override {
        // A forced frame skips both tests below, the need for a frame and the idle interval.
        if (!options.force_render) {
            if (!window.needs_frame()) return;
            // A window in the background draws at most once per idle interval.
            auto& frames = WindowFrames::of(window);
            // A window not yet drawn has no `last_draw` and is not held back. With an interval of
            // 100 ms and a draw 40 ms ago the request is dropped; mark_drawn is not reached, so a
            // later request can still draw the change.
            auto interval = window.idle_frame_interval();
            if (interval && !window.is_active() && frames.last_draw &&
                cx.now() - *frames.last_draw < *interval)
                return;
        }
        draw_frame(window, cx);
    }

    DispatchEventResult dispatch_input(Window& window, App&, PlatformInput input) override {
        return window.dispatch_input(std::move(input));
    }
};

}  // namespace

std::unique_ptr<FrameHandler> make_element_frames() {
    return std::make_unique<ElementFrames>();
}

std::size_t StateKeyHash::operator()(const StateKey& key) const {
    std::size_t seed = std::hash<std::uint64_t>{}(key.view);
    hash_mix(seed, hash_text(key.id.name));
    // Adding 1 keeps a missing number (0) apart from the number 0, which feeds 1.
    hash_mix(seed, key.id.number ? *key.id.number + 1 : 0);
    return seed;
}

WindowFrames::WindowFrames(Window& w) : window(w) {}
WindowFrames::~WindowFrames() = default;

TextShaper& WindowFrames::text_shaper(App& cx) {
    auto system = cx.text_system();
    // The shaper is made on first use and again when the app's text system is another object;
    // references to the old shaper end there.
    if (!shaper || shaper->shared_text_system() != system)
        shaper = std::make_unique<TextShaper>(std::move(system));
    return *shaper;
}

bool WindowFrames::is_hovered(std::uint64_t key) const {
    return std::find(hovered.begin(), hovered.end(), key) != hovered.end();
}

bool WindowFrames::is_captured(std::uint64_t key) const {
    // Captured keys count only while `pressed` is set, whatever the list still holds.
    return pressed && std::find(captured.begin(), captured.end(), key) != captured.end();
}

// Drops the view's element states together with the release hook that element_state_slot
// registered for them, so a later slot under the same view registers a new one.
void WindowFrames::forget_view(std::uint64_t view) {
    std::erase_if(states, [view](const auto& entry) { return entry.first.view == view; });
    state_views.erase(view);
}

// Only the first character decides. A carriage return (0D) is refused, and so is U+0085 (C2 85),
// while U+00A0 (C2 A0) and é (C3 A9) pass.
bool is_typed_text(std::string_view text) {
    if (text.empty()) return false;
    auto first = static_cast<unsigned char>(text[0]);
    if (first < 0x20 || first == 0x7F) return false;
    // U+0080 to U+009F are C1 control characters: C2 80 to C2 9F.
    if (first == 0xC2 && text.size() > 1) {
        auto second = static_cast<unsigned char>(text[1]);
        if (second >= 0x80 && second <= 0x9F) return false;
    }
    return true;
}

void draw_frame(Window& window, App& cx) {
    auto& f = WindowFrames::of(window);
    // Changes made while the frame is drawn ask for the next one.
    window.mark_drawn();
    // The new state is filled aside: until it replaces `f.rendered` near the end, handlers and
    // queries still see the previous frame.
    auto next = std::make_shared<FrameState>();
    if (f.record_tree) next->tree.emplace();
    f.layout.clear(f.rem_size);
    f.text_layouts_used = 0;
    {
        ElementContext ec(window, cx, f, *next);
        auto access = begin_access_frame(window, f);
        ec.access = access ? &*access : nullptr;
        f.frame_context = &ec;
        // Locals go in reverse order: the elements first, then the arena's guard, and then this
        // clears the pointer, before the context it points to is destroyed.
        struct Reset {
            WindowFrames& frames;
            ~Reset() { frames.frame_context = nullptr; }
        } reset{f};
        // Declared before the elements: the frame's tree is dropped before the arena is reset.
        BuildingFrame building(f.element_arena);

        AnyElement root(f.root_view());
        LayoutId root_layout = root->request_layout(ec);
        Size<float> size = window.content_size();
        f.layout.compute(root_layout, AvailableSize{AvailableSpace::definite(size.width),
                                                    AvailableSpace::definite(size.height)});
        Bounds<float> root_bounds = f.layout.bounds(root_layout);
        root->prepaint(root_bounds, ec);

        // What is dragged follows the pointer, over everything.
        AnyElement preview;
        Bounds<float> preview_bounds;
        if (f.active_drag && f.active_drag->preview) {
            preview = AnyElement(f.active_drag->preview);
            LayoutId preview_layout = preview->request_layout(ec);
            // The preview takes the size of its content rather than the window's, since it is laid
            // out apart from the root.
            f.layout.compute(preview_layout,
                             AvailableSize{AvailableSpace::max_content(), AvailableSpace::max_content()});
            preview_bounds = f.layout.bounds(preview_layout);
            // Keeps the grabbed point under the pointer: with the pointer at (200, 150) and a grab
            // offset of (12, 8) the preview starts at (188, 142).
            preview_bounds.origin = {f.mouse_position.x - f.active_drag->grab_offset.x,
                                     f.mouse_position.y - f.active_drag->grab_offset.y};
            preview->prepaint(preview_bounds, ec);
        }
        // Painting starts once both trees are prepainted, and the preview comes last so that it
        // lies on top.
        root->paint(root_bounds, ec);
        if (preview) preview->paint(preview_bounds, ec);
        ec.scene.finish();
        if (access) finish_access_frame(window, f, *access);
    }
    // A frame with far less text than the last gives the rest of the kept layouts back.
    constexpr std::size_t block = WindowFrames::text_layouts_per_block;
    const std::size_t blocks_used = (f.text_layouts_used + block - 1) / block;
    // Blocks are given back only when the kept room exceeds twice the use plus 256, so small
    // changes in the amount of text do not free and rebuild them. With 1000 layouts used, up to
    // 2256 places stay; beyond that, only the blocks covering the 1000 do.
    if (f.text_layouts.size() * block > 2 * f.text_layouts_used + 256) f.text_layouts.resize(blocks_used);
    // The builder clears the scene when the next frame begins: the window may take its lists.
    window.platform_window().draw(std::move(f.scene));
    f.rendered = std::move(next);
    f.text_shaper(cx).end_frame();
    ++f.frames;
    // request_frame measures the idle interval of a background window from here.
    f.last_draw = cx.now();

    // The focused element's text-input handler goes to the platform, which asks it each
    // frame whether it takes text; the caret goes to the input method's windows.
    FrameState& done = *f.rendered;
    // The focus may have moved since the handler was registered; a handler of another focus is not
    // installed, and one installed earlier is taken back below.
    if (done.input_handler && done.input_focus == f.focused) {
        window.platform_window().set_input_handler(
            std::make_unique<ForwardingInputHandler>(done.input_handler));
        f.handler_installed = true;
        if (auto selection = done.input_handler->selected_text_range()) {
            auto caret = done.input_handler->bounds_for_range(selection->range);
            // The platform is told only when the caret's bounds change.
            if (caret && caret != f.ime_bounds) {
                f.ime_bounds = caret;
                window.platform_window().update_ime_position(*caret);
            }
        }
    } else if (f.handler_installed) {
        (void)window.platform_window().take_input_handler();
        f.handler_installed = false;
        // Forgotten so that the next handler's caret is reported even if it stands at the same
        // place.
        f.ime_bounds.reset();
    }

    // The list is emptied before the steps run: a step that calls on_next_frame adds to the new
    // list, which waits for the next frame, and does not disturb this loop.
    auto after = std::exchange(f.after_frame, {});
    for (auto& step : after)
        step(window, cx);
}

}  // namespace detail

// --- FocusHandle ---

FocusHandle FocusHandle::create() {
    static std::atomic<std::uint64_t> next{1};
    // Relaxed order is enough, as the ids need only be distinct, also between threads.
    return FocusHandle(FocusId{next.fetch_add(1, std::memory_order_relaxed)});
}

void FocusHandle::focus(Window& window) const {
    window.focus(*this);
}

bool FocusHandle::is_focused(const Window& window) const {
    return window.focused() == id_;
}

bool FocusHandle::contains_focused(const Window& window) const {
    auto focused = window.focused();
    if (!focused) return false;
    // The handle itself counts as containing the focus, even when the last frame has no node for
    // it.
    if (*focused == id_) return true;
    const auto& frame = *detail::WindowFrames::of(window).rendered;
    const auto& nodes = frame.dispatch_nodes;
    // Finds the last node that carries the focus and climbs its parents until a negative index.
    // With node 0 tracking A, node 1 under it tracking nothing and node 2 under that tracking B, a
    // focus on B climbs 2, 1, 0 and answers true for A.
    for (std::size_t i = nodes.size(); i-- > 0;) {
        if (nodes[i].focus != focused) continue;
        for (std::int32_t at = nodes[i].parent; at >= 0; at = nodes[static_cast<std::size_t>(at)].parent)
            if (nodes[static_cast<std::size_t>(at)].focus == id_) return true;
        return false;
    }
    return false;
}

// --- Window: what elements need ---

float Window::rem_size() const {
    return frames_->rem_size;
}

void Window::set_rem_size(float px) {
    if (frames_->rem_size == px) return;
    frames_->rem_size = px;
    // The new size reaches the layout when the next draw_frame clears it.
    refresh();
}

Point<float> Window::mouse_position() const {
    return frames_->mouse_position;
}

Modifiers Window::modifiers() const {
    return frames_->modifiers;
}

std::optional<FocusId> Window::focused() const {
    return frames_->focused;
}

namespace {

void fire_focus_change(App& cx, WindowId id, std::optional<FocusId> old, std::optional<FocusId> now) {
    // This runs deferred, so the window is looked up again by its id and may be gone.
    Window* window = detail::find_window(cx, id);
    if (!window) return;
    auto& f = detail::WindowFrames::of(*window);
    // A copy of the list, since callbacks may add or remove listeners; one added meanwhile is not
    // called for this change.
    auto listeners = f.focus_listeners;
    // Listeners for losing the old focus run before those for gaining the new one; a side without
    // a focus is passed over.
    for (bool in : {false, true}) {
        auto focus = in ? now : old;
        if (!focus) continue;
        for (auto& listener : listeners)
            if (listener->active && listener->focus_in == in && listener->focus == *focus)
                listener->callback(*window, cx);
    }
    std::erase_if(f.focus_listeners, [](const auto& l) { return !l->active; });
}

}  // namespace

void Window::set_focus(std::optional<FocusId> focus) {
    auto& f = *frames_;
    if (f.focused == focus) return;
    auto old = std::exchange(f.focused, focus);
    refresh();
    // Listeners run later, not inside the caller; both ends of the change are captured because
    // `focused` may have moved again by then.
    app_.defer([id = id_, old, focus](App& cx) { fire_focus_change(cx, id, old, focus); });
}

void Window::focus(const FocusHandle& handle) {
    set_focus(handle.id());
}

void Window::blur() {
    set_focus(std::nullopt);
}

namespace {

Subscription add_focus_listener(detail::WindowFrames& f, FocusId focus, bool focus_in,
                                std::move_only_function<void(Window&, App&)> callback) {
    auto listener = std::make_shared<detail::FocusListener>();
    listener->id = f.next_listener++;
    listener->focus = focus;
    listener->focus_in = focus_in;
    listener->callback = std::move(callback);
    std::erase_if(f.focus_listeners, [](const auto& l) { return !l->active; });
    f.focus_listeners.push_back(listener);
    // Dropping the subscription only marks the listener. It leaves the list at the next addition
    // or focus change, so a list being walked is not altered by it, and the weak pointer lets the
    // subscription outlive the window's listeners.
    return Subscription([weak = std::weak_ptr<detail::FocusListener>(listener)] {
        if (auto l = weak.lock()) l->active = false;
    });
}

}  // namespace

Subscription Window::on_focus_in(const FocusHandle& handle,
                                 std::move_only_function<void(Window&, App&)> callback) {
    return add_focus_listener(*frames_, handle.id(), true, std::move(callback));
}

Subscription Window::on_focus_out(const FocusHandle& handle,
                                  std::move_only_function<void(Window&, App&)> callback) {
    return add_focus_listener(*frames_, handle.id(), false, std::move(callback));
}

void Window::stop_propagation() {
    frames_->propagation_stopped = true;
}

void Window::prevent_default() {
    frames_->default_prevented = true;
}

bool Window::default_prevented() const {
    return frames_->default_prevented;
}

void Window::propagate() {
    frames_->action_propagates = true;
}

bool Window::has_active_drag() const {
    return frames_->active_drag.has_value();
}

void Window::paint_quad(const PaintQuad& quad) {
    if (auto* ec = frames_->frame_context) {
        ec->paint_quad(quad);
    } else {
        VELA_LOG_WARN(detail::frame_target, "a quad was painted outside a frame's paint step");
    }
}

Result<void> Window::paint_line(const ShapedLine& line, Point<float> origin, float line_height) {
    auto* ec = frames_->frame_context;
    if (!ec) return fail("cannot paint a line: the window is not painting a frame");
    if (!line.layout) return {};
    // The largest size_t serves as an open end, so the range takes in the whole line.
    return ec->paint_glyphs(*line.layout, 0, static_cast<std::size_t>(-1), 0, line.decorations, origin,
                            line_height);
}

void Window::with_content_mask(Bounds<float> bounds, FunctionRef<void()> f) {
    auto* ec = frames_->frame_context;
    // Outside a frame there is nothing to clip, but `f` still runs.
    if (!ec) return f();
    ec->push_content_mask(bounds);
    f();
    ec->pop_content_mask();
}

void Window::handle_input(const FocusHandle& handle, std::shared_ptr<InputHandler> handler) {
    auto* ec = frames_->frame_context;
    // Calls outside a frame or from an unfocused element are ignored, so draw_frame finds a
    // handler only where its element held the focus; a later call in the same frame replaces an
    // earlier one.
    if (!ec || !handle.is_focused(*this)) return;
    ec->frame.input_handler = std::move(handler);
    ec->frame.input_focus = handle.id();
}

TextShaper& Window::text_shaper() {
    return frames_->text_shaper(app_);
}

void Window::on_next_frame(std::move_only_function<void(Window&, App&)> f) {
    frames_->after_frame.push_back(std::move(f));
    // Without this the step would wait until something else asked for a frame.
    refresh();
}

std::shared_ptr<void>& Window::element_state_slot(const ElementId& id, const void* type) {
    auto& f = *frames_;
    // While a frame is built the state belongs to the view being built, otherwise to the window's
    // root view; the same id under two views names two states.
    std::uint64_t view = f.frame_context ? f.frame_context->view() : root_.id().value;
    auto& slot = f.states[detail::StateKey{view, id}];
    // An id reused with another type starts over with an empty value, so the caller never reads
    // the old object as the wrong type.
    if (slot.type != type) {
        slot.type = type;
        slot.value.reset();
    }
    // The states of a view go with it.
    if (view != 0 && !f.state_views.contains(view)) {
        f.state_views.emplace(
            view, detail::on_release(app_, EntityId{view},
                                     [frames = &f, view](App&, void*) { frames->forget_view(view); }));
    }
    return slot.value;
}

void Window::set_record_element_tree(bool record) {
    frames_->record_tree = record;
    refresh();
}

void Window::set_layout_roads(LayoutRoads roads) {
    // LayoutRoads::all passes (true, true), general passes (false, false), and any other value
    // passes (false, true).
    frames_->layout.set_roads(roads == LayoutRoads::all, roads != LayoutRoads::general);
    refresh();
}

void set_paint_skips_hidden(Window& window, bool skip) {
    detail::WindowFrames::of(window).skip_hidden = skip;
    window.refresh();
}

// Null until a frame has been drawn with recording on. The tree belongs to the rendered frame, so
// the pointer should not be kept across draws.
const ElementDebugTree* Window::element_tree() const {
    const auto& tree = frames_->rendered->tree;
    return tree ? &*tree : nullptr;
}

std::uint64_t Window::frame_count() const {
    return frames_->frames;
}

bool Window::shows_view(EntityId view) const {
    const auto& views = frames_->rendered->views;
    // The search relies on `views` being in ascending order; whatever fills the list must keep it
    // so.
    return std::binary_search(views.begin(), views.end(), view.value);
}

}  // namespace vela
