#pragma once
// What a window keeps for its elements: the last frame's hitboxes, listeners and
// dispatch tree (input goes to them), the frame being built, and what lasts from frame
// to frame (pointer, hover and capture, focus, drags, element states, the text cache).

#include "element_arena.h"
#include "layout.h"
#include "vela/actions.h"
#include "vela/app.h"
#include "vela/div.h"
#include "vela/element_debug.h"
#include "vela/external_paths.h"
#include "vela/input.h"
#include "vela/input_handler.h"
#include "vela/scene.h"
#include "vela/text.h"
#include "vela/text_layout.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace vela::detail {

class ElementContext;
struct AccessState;

enum class DispatchPhase : std::uint8_t { capture, bubble };

// An area the pointer can hit, clipped to what its element shows.
struct HitboxRecord {
    std::uint64_t key = 0;
    Bounds<float> bounds{};
    bool occludes = false;
};

using MouseListener = std::move_only_function<void(const PlatformInput&, DispatchPhase, Window&, App&)>;

struct KeyListenerRecord {
    DispatchPhase phase = DispatchPhase::bubble;
    std::move_only_function<void(const PlatformInput&, Window&, App&)> handler;
};

struct ActionListenerRecord {
    std::string name;
    DispatchPhase phase = DispatchPhase::bubble;
    std::move_only_function<void(Window&, App&)> handler;
};

// A node of the key-dispatch tree: an element with a key context, a focus handle or
// key and action listeners. Node 0 is the window's root.
struct DispatchNode {
    std::int32_t parent = -1;
    std::optional<KeyContext> context;
    std::optional<FocusId> focus;
    std::vector<KeyListenerRecord> key_listeners;
    std::vector<ActionListenerRecord> action_listeners;
};

struct HoverListenerRecord {
    std::uint64_t key = 0;
    HoverHandler handler;
};

struct FocusTarget {
    std::uint64_t key = 0;
    FocusId focus{};
    // A press of a mouse button inside moves the focus here (not for a stop of the Tab key
    // that takes its focus from the keys only).
    bool by_press = true;
};

struct FileDropRecord {
    std::uint64_t key = 0;
    FileDropHandler handler;
};

struct FrameState {
    std::vector<HitboxRecord> hitboxes;
    std::vector<MouseListener> mouse_listeners;
    std::vector<DispatchNode> dispatch_nodes;
    // The cursor of each box that asks for one, in paint order.
    std::vector<std::pair<std::uint64_t, CursorStyle>> cursors;
    // Boxes whose look changes with hover: a change of hover asks for a frame.
    std::vector<std::uint64_t> hover_styled;
    std::vector<HoverListenerRecord> hover_listeners;
    std::vector<FocusTarget> focus_targets;
    std::vector<FileDropRecord> file_drops;
    // The views rendered, sorted.
    std::vector<std::uint64_t> views;
    // The text-input handler of the focused element, and its focus.
    std::shared_ptr<InputHandler> input_handler;
    std::optional<FocusId> input_focus;
    std::optional<ElementDebugTree> tree;

    FrameState() { dispatch_nodes.emplace_back(); }
};

struct PendingDrag {
    std::uint64_t key = 0;
    Point<float> start{};
    Point<float> element_origin{};
    const void* type = nullptr;
    std::shared_ptr<const void> payload;
    std::shared_ptr<std::move_only_function<AnyView(Window&, App&)>> preview;
};

struct ActiveDrag {
    const void* type = nullptr;
    std::shared_ptr<const void> payload;
    AnyView preview;
    // Where the pointer holds the preview, from its top-left corner.
    Point<float> grab_offset{};
};

struct FocusListener {
    std::uint64_t id = 0;
    FocusId focus{};
    bool focus_in = true;
    bool active = true;
    std::move_only_function<void(Window&, App&)> callback;
};

struct StateKey {
    std::uint64_t view = 0;
    ElementId id{};
    friend bool operator==(const StateKey&, const StateKey&) = default;
};

struct StateKeyHash {
    std::size_t operator()(const StateKey& key) const;
};

struct StateSlot {
    const void* type = nullptr;
    std::shared_ptr<void> value;
};

struct WindowFrames {
    explicit WindowFrames(Window& window);
    ~WindowFrames();

    Window& window;
    std::shared_ptr<FrameState> rendered = std::make_shared<FrameState>();
    LayoutEngine layout;
    // The layouts of the text elements, kept from frame to frame: a frame's text reuses
    // the storage of the last frame's instead of allocating and freeing its own.
    // What the frame's elements are built in.
    ElementArena element_arena;
    // In blocks, side by side in the order the frame's texts take them.
    static constexpr std::size_t text_layouts_per_block = 64;
    struct TextLayoutsFree {
        void operator()(Text::Layout* block) const;
    };
    std::vector<std::unique_ptr<Text::Layout[], TextLayoutsFree>> text_layouts;
    std::size_t text_layouts_used = 0;
    std::unique_ptr<TextShaper> shaper;
    Scene scene;
    float rem_size = 16;
    // Whether painting leaves out what cannot reach the content mask or the window before
    // it looks at each piece: lines of text, before their glyphs, and boxes of nothing but
    // looks and text, before their children.
    bool skip_hidden = true;
    std::uint64_t frames = 0;
    std::optional<Instant> last_draw;

    // --- Pointer ---
    Point<float> mouse_position{};
    Modifiers modifiers{};
    // Keys of the boxes under the pointer, topmost first.
    std::vector<std::uint64_t> hovered;
    // Keys of the boxes under the pointer when the held button went down.
    std::vector<std::uint64_t> captured;
    std::optional<MouseButton> pressed;
    std::optional<MouseDownEvent> press;
    std::vector<std::uint64_t> click_pending;
    std::optional<PendingDrag> pending_drag;
    std::optional<ActiveDrag> active_drag;
    bool dragged = false;
    std::optional<CursorStyle> cursor_sent;
    std::shared_ptr<const ExternalPaths> dropped_paths;

    // --- Focus ---
    std::optional<FocusId> focused;
    // Keyboard cues (focus rings) are shown from the first key pressed in the window on.
    bool keyboard_cues = false;
    // The focused control Space went down on: its release presses it.
    std::optional<FocusId> space_down;
    std::vector<std::shared_ptr<FocusListener>> focus_listeners;
    std::uint64_t next_listener = 1;

    // --- Dispatch flags of the event under way ---
    bool propagation_stopped = false;
    bool default_prevented = false;
    bool action_propagates = false;

    // --- The frame under way ---
    ElementContext* frame_context = nullptr;
    std::vector<std::move_only_function<void(Window&, App&)>> after_frame;

    // --- Kept across frames ---
    std::unordered_map<StateKey, StateSlot, StateKeyHash> states;
    std::map<std::uint64_t, Subscription> state_views;
    std::optional<Bounds<float>> ime_bounds;
    bool handler_installed = false;
    bool record_tree = false;
    std::optional<ElementDebugTree> last_tree;
    // The accessibility tree's state; set once the platform has the handlers.
    std::shared_ptr<AccessState> access;

    static WindowFrames& of(Window& window) { return *window.frames_; }
    AnyView root_view() const { return window.root_; }
    static const WindowFrames& of(const Window& window) { return *window.frames_; }
    TextShaper& text_shaper(App& cx);
    bool is_hovered(std::uint64_t key) const;
    bool is_captured(std::uint64_t key) const;
    // Drops the element states of a view that has gone.
    void forget_view(std::uint64_t view);
};

// Draws one frame of the window.
void draw_frame(Window& window, App& cx);

// Text of an input: what a key-down types when nothing takes it.
bool is_typed_text(std::string_view text);

}  // namespace vela::detail
