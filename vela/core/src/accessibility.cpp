// The accessibility tree of a window: the names of the roles, the builder that
// collects nodes while a frame is painted, the tree's changes between frames, and the
// actions (focus, click, scroll into view) a client asks of a node.

#include "vela/accessibility.h"

#include "access_builder.h"
#include "app_state.h"
#include "element_context.h"
#include "focus_order.h"
#include "frame.h"
#include "scene_builder.h"
#include "scroll_move.h"

#include <algorithm>
#include <cmath>

namespace vela {

// Gathers a tree of nodes while a window paints, sends the client those that differ from what it
// already has, and carries the client's actions back to the window. begin_access_frame yields a
// builder while a client listens; AccessScope and AccessScrollScope push and pop on it as painting
// nests. finish_access_frame then settles each node's actions and refills AccessState's targets
// and sent, the two maps in which perform looks up a node by its id. activate draws a frame at
// once to answer with a whole tree, and deactivate empties both maps. AccessTree, at the end, is
// the receiving side: it applies such updates, drops what no longer hangs under the root and
// answers queries.
std::string_view access_role_name(AccessRole role) {
    switch (role) {
        case AccessRole::window:
            return "window";
        case AccessRole::pane:
            return "pane";
        case AccessRole::group:
            return "group";
        case AccessRole::button:
            return "button";
        case AccessRole::check_box:
            return "check box";
        case AccessRole::switch_:
            return "switch";
        case AccessRole::text:
            return "text";
        case AccessRole::edit:
            return "edit";
        case AccessRole::list:
            return "list";
        case AccessRole::list_item:
            return "list item";
        case AccessRole::menu:
            return "menu";
        case AccessRole::menu_item:
            return "menu item";
        case AccessRole::tab:
            return "tab";
        case AccessRole::tab_item:
            return "tab item";
        case AccessRole::scroll_bar:
            return "scroll bar";
        case AccessRole::document:
            return "document";
    }
    // Reached by a value with no case above, so a caller still gets a name.
    return "group";
}

namespace detail {

namespace {

// Roles whose name is their content, as a screen reader reads a button by its label.
bool names_from_content(AccessRole role) {
    switch (role) {
        case AccessRole::button:
        case AccessRole::check_box:
        case AccessRole::switch_:
        case AccessRole::text:
        // A list item is named by its texts but is not a leaf role, so a text directly inside it
        // both joins its name and gets a node of its own.
        case AccessRole::list_item:
        case AccessRole::menu_item:
        case AccessRole::tab_item:
            return true;
        default:
            return false;
    }
}

// Roles that are read as one piece: the texts inside make no nodes of their own.
bool is_leaf_role(AccessRole role) {
    switch (role) {
        case AccessRole::button:
        case AccessRole::check_box:
        case AccessRole::switch_:
        case AccessRole::text:
        // An edit or a document takes no name from its content, so a text directly inside one
        // makes no node and does not name it; it can still reach the name of a node further out.
        case AccessRole::edit:
        case AccessRole::menu_item:
        case AccessRole::tab_item:
        case AccessRole::document:
            return true;
        default:
            return false;
    }
}

bool is_blank(std::string_view text) {
    // Empty text is blank too: all_of holds when there are no characters.
    return std::all_of(text.begin(), text.end(), [](char c) { return c == ' ' || c == '\n' || c == '\t'; });
}

// Joins the pieces of a name with single spaces: "Save" followed by " all\n" gives "Save all". A
// piece that trims to nothing leaves the name as it was, without a trailing space.
void append_name(std::string& name, std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\n'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\n'))
        text.remove_suffix(1);
    if (text.empty()) return;
    if (!name.empty()) name += ' ';
    name += text;
}

// Makes the state on first use. It is held by a shared pointer so that the ready handler can keep
// a weak one to it.
AccessState& access_state(WindowFrames& frames) {
    if (!frames.access) frames.access = std::make_shared<AccessState>();
    return *frames.access;
}

// The window's name as the frame leaves it: a view sets it as it renders.
std::string root_name(Window& window) {
    return window.accessible_name().empty() ? window.title() : window.accessible_name();
}

AccessNode root_node(Window& window) {
    AccessNode root;
    root.id = access_root_id;
    root.role = AccessRole::window;
    root.name = root_name(window);
    root.focusable = true;
    Size<float> size = window.content_size();
    float scale = window.scale_factor();
    // Nodes carry window pixels while the window's size is logical: 800 by 600 at a scale of 1.5
    // becomes 1200 by 900.
    root.bounds = Bounds<float>{{0, 0}, {size.width * scale, size.height * scale}};
    root.shown = root.bounds;
    return root;
}

}  // namespace

// --- Building ---

AccessBuilder::AccessBuilder(float scale, AccessNode root) : scale_(scale) {
    // The root is record 0 and the bottom of the stack. No scope closes it, so open and add_text
    // can rely on stack_.back() while opens and closes are paired.
    AccessRecord record;
    record.node = std::move(root);
    records_.push_back(std::move(record));
    stack_.push_back(0);
    used_.insert(access_root_id.value);
}

Bounds<float> AccessBuilder::to_window_pixels(Bounds<float> b) const {
    return Bounds<float>{{b.origin.x * scale_, b.origin.y * scale_},
                         {b.size.width * scale_, b.size.height * scale_}};
}

AccessNodeId AccessBuilder::unique_id(std::uint64_t key) {
    // Ids are unique within a view; the same id twice in a window gets a second key
    // that stays the same from frame to frame while the order does.
    std::uint64_t id = key <= access_root_id.value ? key + 2 : key;
    // An insert that fails means the id is taken, so the id is mixed again until a free one turns
    // up. The root's id is in the set from the constructor on, so no element can end up with it.
    while (!used_.insert(id).second)
        id = mix_key(id, 0xacce55);
    return AccessNodeId{id};
}

std::size_t AccessBuilder::open(std::uint64_t key, AccessRecord record) {
    record.node.id = unique_id(key);
    // The node keeps the areas open at this moment. Entering or leaving an area later makes a new
    // vector and leaves this one untouched.
    record.target.scroll_areas = shared_areas_;
    std::size_t index = records_.size();
    // The parent's child list grows in paint order, which is the order a client reads. The stack
    // holds indexes, not pointers, because the push_back below may move every record.
    records_[stack_.back()].node.children.push_back(record.node.id);
    records_.push_back(std::move(record));
    stack_.push_back(index);
    return index;
}

void AccessBuilder::place(AccessNode& node, Bounds<float> bounds, Bounds<float> clip) const {
    node.bounds = to_window_pixels(bounds);
    const Bounds<float> shown = intersect(bounds, clip);
    node.shown = to_window_pixels(shown);
    // A box of no size shows where it lies when that is inside the clip.
    const bool point_inside = bounds.origin.x >= clip.origin.x && bounds.origin.y >= clip.origin.y &&
                              bounds.origin.x <= clip.origin.x + clip.size.width &&
                              bounds.origin.y <= clip.origin.y + clip.size.height;
    // A 50 by 20 box at y 200 under a clip that ends at y 100 is offscreen. A 0 by 0 box at (10,
    // 10) inside that clip is not, although its intersection with the clip is empty as well.
    node.offscreen = is_empty(shown) && !(is_empty(bounds) && point_inside);
}

void AccessBuilder::add_text(std::string_view text, Bounds<float> bounds, Bounds<float> clip) {
    if (hidden_ > 0 || is_blank(text)) return;
    // Every open node named by its content gets the text, not just the innermost: a button's label
    // inside a list item names both.
    for (std::size_t at : stack_)
        if (records_[at].name_from_content) append_name(records_[at].node.name, text);
    // This reference points into records_ and is good until open adds a record below; nothing may
    // use it after that.
    AccessRecord& parent = records_[stack_.back()];
    if (parent.absorbs_texts) return;
    // A text of its own: a static text node, keyed by its place under its parent.
    AccessRecord record;
    record.node.role = AccessRole::text;
    append_name(record.node.name, text);
    place(record.node, bounds, clip);
    // The count of children so far tells sibling texts apart. The key stays the same from frame to
    // frame as long as the parent's id and the number of nodes before the text do, even when the
    // words change.
    std::uint64_t key = mix_key(parent.node.id.value, 0x7e47 + parent.node.children.size());
    open(key, std::move(record));
    close();
}

AccessScope::AccessScope(ElementContext& cx, Accessible* accessible, std::uint64_t key, Bounds<float> bounds,
                         const Facts& facts) {
    AccessBuilder* builder = cx.access;
    // Inside a hidden element builder_ stays null, so the destructor neither closes a node nor
    // lifts the hiding that an outer scope set.
    if (!builder || builder->hidden()) return;
    if (accessible && accessible->hidden) {
        // Hiding is counted, not flagged, and this scope opens no node. hid_ makes the destructor
        // undo the count instead of popping the stack.
        builder->hide();
        builder_ = builder;
        hid_ = true;
        return;
    }
    // A plain box makes no node; what is painted inside it becomes a child of the nearest node
    // still open.
    if (!accessible && !facts.focus && !facts.clickable) return;
    builder_ = builder;
    AccessRecord record;
    AccessNode& node = record.node;
    if (accessible) {
        // Must run before any field is read, so that what it sets in the description reaches the
        // node. The fields moved out below must not be read from the description afterwards.
        if (accessible->describe) (*accessible->describe)(*accessible);
        node.role = accessible->role;
        node.name = std::move(accessible->name);
        node.description = std::move(accessible->description);
        node.value = std::move(accessible->value);
        node.toggle = accessible->toggle;
        node.expanded = accessible->expanded;
        node.selected = accessible->selected;
        node.read_only = accessible->read_only;
        node.live = accessible->live;
        node.lines = std::move(accessible->lines);
        node.cursor_line = accessible->cursor_line;
        record.target.set_value = std::move(accessible->set_value);
    } else {
        // A box that only takes clicks reads as a button; one that only takes the focus
        // as a group, both named by their texts.
        node.role = facts.clickable ? AccessRole::button : AccessRole::group;
    }
    // A name that was given wins over the content. Without a description the box is named by its
    // texts whatever its role, so a group that merely tracks the focus is named too, though
    // names_from_content leaves groups out.
    record.name_from_content = node.name.empty() && (!accessible || names_from_content(node.role));
    record.absorbs_texts = is_leaf_role(node.role);
    node.enabled = !facts.disabled;
    node.focusable = facts.focus.has_value();
    builder->place(node, bounds, cx.content_mask());
    // An edit nobody can set a value on is reported as read-only, whatever its description said.
    if (node.role == AccessRole::edit && !record.target.set_value) node.read_only = true;
    record.target.focus = facts.focus;
    record.target.focus_on_press = facts.focus_on_press;
    record.target.bounds = bounds;
    // An index stays good for the frame because records are appended and not removed, whereas a
    // pointer would not survive the next open.
    record_ = builder->open(key, std::move(record));
}

void AccessScope::clicks(const std::shared_ptr<std::vector<ClickHandler>>& handlers) {
    // The list is shared, not copied, so handlers added to it before the frame ends still count
    // when finish_access_frame tests whether it is empty.
    if (builder_ && record_) builder_->record(*record_).target.click = handlers;
}

namespace {

// A box that scrolls: its offset moves as the wheel moves it.
class BoxScroller final : public AccessScroller {
  public:
    BoxScroller(std::shared_ptr<ScrollHandle::State> state, bool horizontal, bool vertical)
        : state_(std::move(state)), horizontal_(horizontal), vertical_(vertical) {}

    ScrollHandle::State position() const override { return *state_; }
    bool scroll_to(Point<float> to) override {
        // move_scroll takes a distance, so the place asked for is turned into one: from an offset
        // of 40, a request for 100 is a move of 60.
        return move_scroll(*state_, {to.x - state_->offset.x, to.y - state_->offset.y}, horizontal_, vertical_);
    }

  private:
    // Shared, so the offset can still be moved by an action that arrives after the frame which
    // made this scroller.
    std::shared_ptr<ScrollHandle::State> state_;
    bool horizontal_;
    bool vertical_;
};

}  // namespace

void AccessScope::scrolls(const std::shared_ptr<ScrollHandle::State>& state, bool horizontal, bool vertical) {
    if (!builder_ || !record_ || !state) return;
    scrolls(std::make_shared<BoxScroller>(state, horizontal, vertical), horizontal, vertical);
}

void AccessScope::scrolls(std::shared_ptr<AccessScroller> scroller, bool horizontal, bool vertical) {
    if (!builder_ || !record_ || !scroller) return;
    AccessRecord& record = builder_->record(*record_);
    const ScrollHandle::State at = scroller->position();
    // The node gets a snapshot of the position at paint time; the target keeps the scroller
    // itself, so a later request starts from where the container stands by then.
    record.node.scroll = AccessScroll{at.offset, at.content, at.viewport, horizontal, vertical};
    record.target.scroll = std::move(scroller);
}

void AccessBuilder::enter_scroll_area(AccessScrollArea area) {
    scroll_areas_.push_back(std::move(area));
    // A fresh vector each time: nodes opened earlier hold the previous one, which must not gain
    // this area. The nodes opened until the next change share this copy.
    shared_areas_ = std::make_shared<const std::vector<AccessScrollArea>>(scroll_areas_);
}

void AccessBuilder::leave_scroll_area() {
    scroll_areas_.pop_back();
    // Null, not an empty vector, outside every container: finish_access_frame offers
    // scroll_into_view by testing the pointer.
    shared_areas_ = scroll_areas_.empty() ? nullptr
                                          : std::make_shared<const std::vector<AccessScrollArea>>(scroll_areas_);
}

AccessScrollScope::AccessScrollScope(ElementContext& cx, const std::shared_ptr<ScrollHandle::State>& state,
                                     Bounds<float> viewport, bool horizontal, bool vertical) {
    // Without a builder or a scroll state nothing is entered, and builder_ stays null so that the
    // destructor leaves nothing.
    if (!cx.access || !state) return;
    builder_ = cx.access;
    builder_->enter_scroll_area(AccessScrollArea{state, viewport, horizontal, vertical});
}

AccessScrollScope::~AccessScrollScope() {
    // Pops the last area entered, so these scopes have to end in the reverse order of their start,
    // as locals do.
    if (builder_) builder_->leave_scroll_area();
}

// Ends what the constructor began: a hiding or a node, never both. close pops whatever is on top
// of the stack, so nested scopes must be gone before this one.
AccessScope::~AccessScope() {
    if (!builder_) return;
    if (hid_) {
        builder_->unhide();
        return;
    }
    if (record_) builder_->close();
}

// --- Frames ---

std::optional<AccessBuilder> begin_access_frame(Window& window, WindowFrames& frames) {
    if (!frames.access || !frames.access->listening) return std::nullopt;
    return std::optional<AccessBuilder>(std::in_place, window.scale_factor(), root_node(window));
}

void finish_access_frame(Window& window, WindowFrames& frames, AccessBuilder& builder) {
    AccessState& state = access_state(frames);
    auto& records = builder.records();
    // Read again, because the name taken when the builder was made may have changed while the
    // views rendered.
    records.front().node.name = root_name(window);
    std::optional<FocusId> focused = frames.focused;
    AccessNodeId focus = access_root_id;
    state.targets.clear();
    AccessTreeUpdate update;
    std::map<AccessNodeId, AccessNode> now;
    // Two passes are needed: this one completes the nodes, the next compares them with what was
    // sent. Whether the root holds the focus is known only once every record has been seen, so
    // comparing here would be too early.
    for (auto& record : records) {
        AccessNode& node = record.node;
        // The first test keeps a record without a focus handle from matching a window in which
        // nothing is focused, since two empty optionals compare equal.
        if (record.target.focus && record.target.focus == focused) {
            node.focused = true;
            focus = node.id;
        }
        const bool has_click = record.target.click && !record.target.click->empty() && node.enabled;
        // One click list is offered under one action name: toggle for check boxes and switches,
        // otherwise the change still possible for what expands (a closed one offers expand, not
        // collapse), otherwise invoke.
        if (has_click) {
            if (node.role == AccessRole::check_box || node.role == AccessRole::switch_)
                node.actions.add(AccessAction::toggle);
            else if (node.expanded)
                node.actions.add(*node.expanded ? AccessAction::collapse : AccessAction::expand);
            else
                node.actions.add(AccessAction::invoke);
        }
        if (record.target.set_value && node.enabled) node.actions.add(AccessAction::set_value);
        if (node.focusable && node.enabled) node.actions.add(AccessAction::focus);
        if (record.target.scroll_areas) node.actions.add(AccessAction::scroll_into_view);
        if (record.target.scroll) node.actions.add(AccessAction::scroll);
        // Moved out last, since the tests above read the target. The root gets no entry, so
        // perform answers false to any action aimed at it.
        if (node.id != access_root_id) state.targets.emplace(node.id.value, std::move(record.target));
    }
    // The root holds the focus when no node of the tree does.
    if (focus == access_root_id) records.front().node.focused = true;
    for (auto& record : records) {
        auto it = state.sent.find(record.node.id);
        // Copied here because the node itself moves into the new map on the next line. Nodes that
        // vanished are not listed: their parent's changed child list tells the receiver.
        if (it == state.sent.end() || !(it->second == record.node)) update.nodes.push_back(record.node);
        now.emplace(record.node.id, std::move(record.node));
    }
    state.sent = std::move(now);
    update.focus = focus;
    update.root = access_root_id;
    const bool focus_moved = state.sent_focus != focus;
    state.sent_focus = focus;
    // During an activation the update is the answer to the call in progress, so it is left for
    // activate to return and not pushed to the platform. It holds the whole tree, as activate
    // emptied sent beforehand.
    if (state.activating) {
        state.stash = std::move(update);
        return;
    }
    if (update.nodes.empty() && !focus_moved) return;
    window.platform_window().update_accessibility_tree(std::move(update));
}

// --- Handlers ---

void AccessState::focus(Window& window, FocusId focus) {
    window.set_focus(focus);
}

namespace {

AccessTreeUpdate activate(Window& window, App& cx) {
    auto& frames = WindowFrames::of(window);
    AccessState& state = access_state(frames);
    // Set before drawing, or begin_access_frame would make no builder. Clearing sent makes every
    // node of that frame count as new.
    state.listening = true;
    state.sent.clear();
    state.sent_focus.reset();
    // Drawn now, so the client gets the whole tree at once; inside a frame (a client
    // that reached the window from a paint) the root answers and the next frame follows.
    if (!frames.frame_context && frames.root_view()) {
        // Has to be set around the draw alone: left on, later frames would put their updates in
        // the stash instead of sending them.
        state.activating = true;
        draw_frame(window, cx);
        state.activating = false;
        if (state.stash) {
            AccessTreeUpdate update = std::move(*state.stash);
            state.stash.reset();
            return update;
        }
    }
    // No whole tree could be had now, so the root stands in, focused. It is not recorded in sent,
    // so the next frame with a builder sends it again along with all the others.
    window.refresh();
    AccessTreeUpdate update;
    update.nodes.push_back(root_node(window));
    update.nodes.back().focused = true;
    return update;
}

// How far a view must move for the span [start, start + length) to show within
// [view, view + view_length): none when it shows, else the least that brings its start,
// or as much of it as fits, into view.
float reveal(float start, float length, float view, float view_length) {
    // With a view from 100 to 300, a span starting at 60 gives -40, and one from 280 to 330 gives
    // 30. A span from 150 to 550 cannot fit: min(250, 50) gives 50, which stops with its start at
    // the view's edge.
    if (start < view) return start - view;
    if (start + length > view + view_length) return std::min(start + length - (view + view_length), start - view);
    return 0;
}

// Scrolls the containers around the node, the innermost first, as far as the wheel
// could, until the node shows.
void scroll_into_view(const AccessTarget& target) {
    if (!target.scroll_areas) return;
    Bounds<float> shown = target.bounds;
    const auto& areas = *target.scroll_areas;
    for (auto area = areas.rbegin(); area != areas.rend(); ++area) {
        ScrollHandle::State& state = *area->state;
        const Point<float> before = state.offset;
        // Never below zero, even when the content is smaller than its view; std::clamp needs its
        // lower bound not to exceed its upper one.
        const float max_x = std::max(0.0f, state.content.width - state.viewport.width);
        const float max_y = std::max(0.0f, state.content.height - state.viewport.height);
        if (area->horizontal)
            state.offset.x = std::clamp(state.offset.x + reveal(shown.origin.x, shown.size.width,
                                                                area->viewport.origin.x, area->viewport.size.width),
                                        0.0f, max_x);
        if (area->vertical)
            state.offset.y = std::clamp(state.offset.y + reveal(shown.origin.y, shown.size.height,
                                                                area->viewport.origin.y, area->viewport.size.height),
                                        0.0f, max_y);
        // The node moves against the offset: an inner container scrolled 30 further down shows it
        // 30 higher. The next container out must judge it at that new place, not where it was
        // painted.
        shown.origin.x -= state.offset.x - before.x;
        shown.origin.y -= state.offset.y - before.y;
    }
}

// Where a client's step along one axis takes a scroll container's offset.
float scroll_target(const AccessScrollStep& step, float offset, float content, float viewport, float line) {
    // The end serves to_percent alone. The line and page steps may overshoot, such as a line back
    // from offset 0, and rely on the scroller's scroll_to to stop at the ends.
    const float end = std::max(0.0f, content - viewport);
    switch (step.kind) {
        case AccessScrollStep::Kind::none:
            return offset;
        case AccessScrollStep::Kind::back_line:
            return offset - line;
        case AccessScrollStep::Kind::forward_line:
            return offset + line;
        case AccessScrollStep::Kind::back_page:
            return offset - viewport;
        case AccessScrollStep::Kind::forward_page:
            return offset + viewport;
        case AccessScrollStep::Kind::to_percent:
            // With content 1000 and a view of 200, 50 percent is offset 400. A percent that is
            // infinite or not a number leaves the axis where it is.
            return std::isfinite(step.percent) ? end * step.percent / 100 : offset;
    }
    return offset;
}

// Moves the container as the wheel would: a line is a step of the wheel's.
bool scroll_by_request(const AccessTarget& target, const AccessActionRequest& request, float rem_size) {
    if (!target.scroll) return false;
    const ScrollHandle::State at = target.scroll->position();
    // A rem of 16 logical pixels makes a line of 20.
    const float line = 1.25f * rem_size;
    // The answer is whether the container moved, so a step past the end it already stands at gives
    // false.
    return target.scroll->scroll_to(
        {scroll_target(request.horizontal, at.offset.x, at.content.width, at.viewport.width, line),
         scroll_target(request.vertical, at.offset.y, at.content.height, at.viewport.height, line)});
}

void deactivate(Window& window) {
    auto& frames = WindowFrames::of(window);
    if (!frames.access) return;
    // Stops begin_access_frame from making builders. The state object itself stays, since the
    // ready handler points to it, and emptying the maps makes later actions find no target.
    frames.access->listening = false;
    frames.access->sent.clear();
    frames.access->sent_focus.reset();
    frames.access->targets.clear();
}

bool perform(Window& window, App& cx, const AccessActionRequest& request) {
    auto& frames = WindowFrames::of(window);
    if (!frames.access) return false;
    auto it = frames.access->targets.find(request.target.value);
    // Targets are those of the last finished frame, so an id the client remembers from an earlier
    // one may be gone.
    if (it == frames.access->targets.end()) return false;
    // Copies: what the actions run may draw a frame, which replaces the targets.
    AccessTarget target = it->second;
    auto node = frames.access->sent.find(request.target);
    // A disabled control does nothing, but can still be shown.
    if (node != frames.access->sent.end() && !node->second.enabled &&
        request.action != AccessAction::scroll_into_view && request.action != AccessAction::scroll)
        return false;
    bool ran = false;
    switch (request.action) {
        case AccessAction::focus:
            if (target.focus) AccessState::focus(window, *target.focus);
            ran = target.focus.has_value();
            break;
        case AccessAction::set_value:
            if (target.set_value) (*target.set_value)(request.value, window, cx);
            ran = target.set_value != nullptr;
            break;
        case AccessAction::invoke:
        case AccessAction::toggle:
        case AccessAction::expand:
        case AccessAction::collapse: {
            if (!target.click) break;
            // node points into sent, which a frame drawn by the handlers replaces, so it is read
            // here, before the focus moves or a click runs, and must not be used afterwards.
            if (node != frames.access->sent.end() && node->second.expanded) {
                const bool open = *node->second.expanded;
                // Expanding what is open would run the same click and close it, so a request
                // already met runs nothing and answers false.
                if ((request.action == AccessAction::expand && open) ||
                    (request.action == AccessAction::collapse && !open))
                    break;
            }
            // As a press there would: the box takes the focus when it tracks one that a press
            // moves.
            if (target.focus && target.focus_on_press) AccessState::focus(window, *target.focus);
            auto handlers = target.click;
            click_centre(*handlers, target.bounds, window, cx);
            ran = true;
            break;
        }
        case AccessAction::scroll_into_view:
            scroll_into_view(target);
            // Tells whether there was a container to scroll, not whether one had to move.
            ran = target.scroll_areas != nullptr;
            break;
        case AccessAction::scroll:
            ran = scroll_by_request(target, request, window.rem_size());
            break;
    }
    // Offsets are written without asking for a frame, so this draws the result. It also runs when
    // the action did nothing; the early returns above skip it.
    window.refresh();
    return ran;
}

}  // namespace

void install_accessibility(AppState& app_state, Window& window) {
    // The platform keeps the handlers, so they hold the app weakly and the window by id. Once the
    // app is gone they answer with an empty update or false.
    auto weak = app_state.weak_from_this();
    auto id = window.id();
    // Makes the state before the ready handler below takes its weak pointer to it; otherwise that
    // pointer would be empty for good.
    access_state(WindowFrames::of(window));
    AccessibilityHandlers handlers;
    handlers.activation = [weak, id]() {
        AccessTreeUpdate update;
        if (auto state = weak.lock())
            state->with_window(id, [&](Window& w) { update = activate(w, state->app); });
        return update;
    };
    handlers.action = [weak, id](AccessActionRequest request) {
        bool ran = false;
        if (auto state = weak.lock())
            state->with_window(id, [&](Window& w) { ran = perform(w, state->app, request); });
        return ran;
    };
    handlers.deactivation = [weak, id]() {
        if (auto state = weak.lock()) state->with_window(id, [&](Window& w) { deactivate(w); });
    };
    handlers.ready = [access = std::weak_ptr<AccessState>(WindowFrames::of(window).access)]() {
        if (auto state = access.lock()) state->initialized = true;
    };
    window.platform_window().init_accessibility(std::move(handlers));
}

}  // namespace detail

}  // namespace vela

namespace vela {

AccessTree::Changes AccessTree::apply(AccessTreeUpdate update) {
    Changes changes;
    for (auto& node : update.nodes) {
        changes.changed.push_back(node.id);
        auto it = nodes_.find(node.id);
        // Compared before the new node replaces the old one. A node not seen before is listed as
        // changed, not as restructured.
        if (it != nodes_.end() && it->second.children != node.children)
            changes.restructured.push_back(node.id);
        nodes_.insert_or_assign(node.id, std::move(node));
    }
    changes.focus_moved = focus_ != update.focus;
    focus_ = update.focus;
    root_ = update.root;
    // Keep what hangs under the root; record each node's parent.
    std::map<AccessNodeId, AccessNodeId> parents;
    // An update does not name removed nodes, so the tree is walked again from the root. If the
    // root listed 5 and 6 and now lists 5, then 6 and whatever hung under it alone are erased and
    // reported in removed.
    std::vector<AccessNodeId> todo{root_};
    std::map<AccessNodeId, bool> reached;
    while (!todo.empty()) {
        AccessNodeId at = todo.back();
        todo.pop_back();
        auto it = nodes_.find(at);
        // Skips children that have no node, and nodes already visited, so that a cycle or a node
        // listed twice cannot keep the walk going.
        if (it == nodes_.end() || reached[at]) continue;
        reached[at] = true;
        for (AccessNodeId child : it->second.children) {
            // emplace keeps the first parent found, should two nodes list the same child.
            parents.emplace(child, at);
            todo.push_back(child);
        }
    }
    for (auto it = nodes_.begin(); it != nodes_.end();) {
        if (reached[it->first]) {
            ++it;
            continue;
        }
        changes.removed.push_back(it->first);
        it = nodes_.erase(it);
    }
    parents_ = std::move(parents);
    // Runs after the removal, so a focus on a node that is not in the tree falls back to the root.
    if (!nodes_.contains(focus_)) focus_ = root_;
    return changes;
}

// The pointer leads into nodes_; a later apply may overwrite the node or erase it, so it should
// not be kept across one.
const AccessNode* AccessTree::find(AccessNodeId id) const {
    auto it = nodes_.find(id);
    return it == nodes_.end() ? nullptr : &it->second;
}

std::optional<AccessNodeId> AccessTree::parent(AccessNodeId id) const {
    auto it = parents_.find(id);
    if (it == parents_.end()) return std::nullopt;
    return it->second;
}

std::optional<AccessNodeId> AccessTree::node_at(Point<float> point) const {
    std::optional<AccessNodeId> hit;
    // Parents come before their children and earlier siblings before later ones, so the last match
    // is the deepest node, or the later of two that overlap. A point over nothing but the root
    // gives none.
    for (const AccessNode* node : in_order()) {
        const Bounds<float>& b = node->shown;
        if (node->id == root_) continue;
        if (point.x >= b.origin.x && point.y >= b.origin.y && point.x < b.origin.x + b.size.width &&
            point.y < b.origin.y + b.size.height)
            hit = node->id;
    }
    return hit;
}

bool AccessTree::is_selection_container(AccessNodeId id) const {
    const AccessNode* node = find(id);
    if (!node) return false;
    if (node->role == AccessRole::tab) return true;
    return std::any_of(node->children.begin(), node->children.end(), [&](AccessNodeId child) {
        const AccessNode* c = find(child);
        // A child that can be selected but is not counts as well: the test is whether the flag is
        // present, not whether it is true.
        return c && c->selected.has_value();
    });
}

std::optional<AccessNodeId> AccessTree::selection_container_of(AccessNodeId id) const {
    // Starts at the parent, so a node that is itself a container gets the one around it.
    for (auto up = parent(id); up; up = parent(*up))
        if (is_selection_container(*up)) return up;
    return std::nullopt;
}

std::vector<AccessNodeId> AccessTree::selected_in(AccessNodeId container) const {
    std::vector<AccessNodeId> out;
    const AccessNode* top = find(container);
    if (!top) return out;
    std::vector<AccessNodeId> todo(top->children.rbegin(), top->children.rend());
    // The size test ends the walk should the children form a loop.
    while (!todo.empty() && out.size() <= nodes_.size()) {
        const AccessNode* node = find(todo.back());
        todo.pop_back();
        if (!node) continue;
        if (node->selected.value_or(false)) out.push_back(node->id);
        // A selected container nested in this one is listed itself, but the selection inside it
        // belongs to it and is left out.
        if (is_selection_container(node->id)) continue;
        todo.insert(todo.end(), node->children.rbegin(), node->children.rend());
    }
    return out;
}

std::optional<float> AccessScroll::percent(bool vertical_axis) const {
    const bool axis = vertical_axis ? vertical : horizontal;
    const float end = vertical_axis ? content.height - viewport.height : content.width - viewport.width;
    // No percent for an axis that does not scroll or has nothing beyond its view, which also
    // avoids dividing by zero. Otherwise offset 200 in content 1000 with a view of 200 is 200 /
    // 800, or 25.
    if (!axis || !(end > 0)) return std::nullopt;
    return std::clamp((vertical_axis ? offset.y : offset.x) / end * 100, 0.0f, 100.0f);
}

float AccessScroll::view_size(bool vertical_axis) const {
    const float whole = vertical_axis ? content.height : content.width;
    const float seen = vertical_axis ? viewport.height : viewport.width;
    // Content that is empty or fits counts as wholly seen; a view of 200 on content of 1000 gives
    // 20.
    if (!(whole > 0) || seen >= whole) return 100;
    return std::max(0.0f, seen / whole * 100);
}

std::vector<const AccessNode*> AccessTree::in_order() const {
    std::vector<const AccessNode*> out;
    std::vector<AccessNodeId> todo{root_};
    while (!todo.empty()) {
        const AccessNode* node = find(todo.back());
        todo.pop_back();
        // Once more nodes are out than the tree holds, the children loop back somewhere; the rest
        // of the stack then drains without adding any.
        if (!node || out.size() > nodes_.size()) continue;
        out.push_back(node);
        // Pushed in reverse, so that the first child is popped first and its whole subtree comes
        // before the second.
        for (auto it = node->children.rbegin(); it != node->children.rend(); ++it)
            todo.push_back(*it);
    }
    return out;
}

}  // namespace vela
