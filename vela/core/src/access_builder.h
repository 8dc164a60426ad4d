#pragma once
// How a frame builds the window's accessibility tree while a client listens: elements
// open and close nodes as they paint (boxes through AccessScope, texts through
// add_text), and the frame's end turns the nodes into an update against what the
// client already has. While nobody listens the frame builds nothing: the element
// context carries no builder and every hook is a test of a null pointer.

#include "vela/accessibility.h"
#include "vela/div.h"
#include "vela/focus.h"
#include "vela/scroll.h"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vela::detail {

class ElementContext;
struct WindowFrames;

using SetValueHandler = std::move_only_function<void(std::string_view, Window&, App&)>;

// A scroll container around a node: its offset, which the wheel moves too, and the part
// of the window it shows (logical pixels).
struct AccessScrollArea {
    std::shared_ptr<ScrollHandle::State> state;
    Bounds<float> viewport{};
    bool horizontal = false;
    bool vertical = false;
};

// How a client's scroll request reaches a scroll container, and where the container
// stands: a box keeps an offset, a virtual list the first item in view.
class AccessScroller {
  public:
    virtual ~AccessScroller() = default;
    // The offset, the content's size and the view's size as they stand now (logical
    // pixels).
    virtual ScrollHandle::State position() const = 0;
    // Scrolls the content so that it is scrolled by `to`, along the axes the container
    // scrolls and no further than its ends; answers whether it moved.
    virtual bool scroll_to(Point<float> to) = 0;
};

// What an action from a client reaches: the element's focus, its click handlers and its
// value setter, as the frame left them.
struct AccessTarget {
    std::optional<FocusId> focus;
    // A press inside moves the focus to it (a stop of the Tab key takes it from keys only).
    bool focus_on_press = true;
    std::shared_ptr<std::vector<ClickHandler>> click;
    std::shared_ptr<SetValueHandler> set_value;
    // Logical pixels, for the click an action stands in for.
    Bounds<float> bounds{};
    // The scroll containers the node lies in, the innermost last; shared by the nodes of
    // one container. None outside every scroll container.
    std::shared_ptr<const std::vector<AccessScrollArea>> scroll_areas;
    // The node's own scrolling, when it is a scroll container.
    std::shared_ptr<AccessScroller> scroll;
};

struct AccessRecord {
    AccessNode node;
    bool name_from_content = false;
    // Texts inside go into the name and make no nodes of their own.
    bool absorbs_texts = false;
    AccessTarget target;
};

class AccessBuilder {
  public:
    AccessBuilder(float scale, AccessNode root);

    // Opens a node for the element with the key; answers its record's index.
    std::size_t open(std::uint64_t key, AccessRecord record);
    void close() { stack_.pop_back(); }
    void hide() { ++hidden_; }
    void unhide() { --hidden_; }
    bool hidden() const { return hidden_ > 0; }
    void enter_scroll_area(AccessScrollArea area);
    void leave_scroll_area();
    // A text's node (or words of the name around it); `clip` is the content mask it is
    // painted in.
    void add_text(std::string_view text, Bounds<float> bounds, Bounds<float> clip);
    // What of the box the clip lets show, in window pixels, and whether none of it does.
    void place(AccessNode& node, Bounds<float> bounds, Bounds<float> clip) const;
    AccessRecord& record(std::size_t index) { return records_[index]; }
    float scale() const { return scale_; }
    Bounds<float> to_window_pixels(Bounds<float> logical) const;

    std::vector<AccessRecord>& records() { return records_; }

  private:
    AccessNodeId unique_id(std::uint64_t key);

    float scale_;
    std::vector<AccessRecord> records_;
    std::vector<std::size_t> stack_;
    std::unordered_set<std::uint64_t> used_;
    std::vector<AccessScrollArea> scroll_areas_;
    std::shared_ptr<const std::vector<AccessScrollArea>> shared_areas_;
    int hidden_ = 0;
};

// A box's node for the length of its paint: opened when the box has an accessible
// description, tracks a focus handle or takes clicks; nothing while nobody listens.
class AccessScope {
  public:
    struct Facts {
        std::optional<FocusId> focus;
        bool clickable = false;
        bool disabled = false;
        bool focus_on_press = true;
    };
    AccessScope(ElementContext& cx, Accessible* accessible, std::uint64_t key, Bounds<float> bounds,
                const Facts& facts);
    ~AccessScope();
    AccessScope(const AccessScope&) = delete;
    AccessScope& operator=(const AccessScope&) = delete;

    // The box's click handlers, which invoke runs.
    void clicks(const std::shared_ptr<std::vector<ClickHandler>>& handlers);
    // The box scrolls its content: its node tells where it stands and takes scroll requests.
    void scrolls(const std::shared_ptr<ScrollHandle::State>& state, bool horizontal, bool vertical);
    void scrolls(std::shared_ptr<AccessScroller> scroller, bool horizontal, bool vertical);
    // Whether the element has a node in this frame's tree.
    bool open() const { return record_.has_value(); }

  private:
    AccessBuilder* builder_ = nullptr;
    std::optional<std::size_t> record_;
    bool hid_ = false;
};

// The nodes a scroll container paints can be scrolled into view; nothing while nobody
// listens.
class AccessScrollScope {
  public:
    AccessScrollScope(ElementContext& cx, const std::shared_ptr<ScrollHandle::State>& state, Bounds<float> viewport,
                      bool horizontal, bool vertical);
    ~AccessScrollScope();
    AccessScrollScope(const AccessScrollScope&) = delete;
    AccessScrollScope& operator=(const AccessScrollScope&) = delete;

  private:
    AccessBuilder* builder_ = nullptr;
};

// What a window keeps while clients listen: the nodes the client has, the focus it was
// told, and the targets of the last frame's nodes.
struct AccessState {
    bool initialized = false;
    bool listening = false;
    // An activation draws a frame whose update it answers itself.
    bool activating = false;
    std::optional<AccessTreeUpdate> stash;
    std::map<AccessNodeId, AccessNode> sent;
    std::optional<AccessNodeId> sent_focus;
    std::unordered_map<std::uint64_t, AccessTarget> targets;

    // Moves the window's focus as a press or a key would.
    static void focus(Window& window, FocusId focus);
};

class AppState;
// Hands the platform the window's accessibility handlers.
void install_accessibility(AppState& state, Window& window);

// The frame's builder; none while nobody listens.
std::optional<AccessBuilder> begin_access_frame(Window& window, WindowFrames& frames);
// Hands the frame's changes to the platform (or to the activation that asked).
void finish_access_frame(Window& window, WindowFrames& frames, AccessBuilder& builder);

}  // namespace vela::detail
