// The test harness: the app on the headless platform with a virtual clock, the loop the
// test drives, what it sets in place of the system, simulated input, and the dumps of
// scenes and element trees.

#include "vela/testing/test_app.h"

#include "vela/actions.h"
#include "vela/app_window.h"
#include "vela/element_debug.h"
#include "vela/headless/element_tree_json.h"
#include "vela/headless/json_writer.h"
#include "vela/headless/scene_json.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace vela {

using Clock = std::chrono::steady_clock;

TestApp::TestApp() : TestApp(Options{}) {}

TestApp::TestApp(Options options) : options_(std::move(options)) {
    HeadlessPlatformOptions platform;
    platform.clock = HeadlessDispatcher::Clock::virtual_time;
    platform.driven = true;
    auto owned = std::make_unique<HeadlessPlatform>(platform);
    // Kept before the ownership moves on: the Application owns the platform from the next line,
    // and this pointer is good for as long as application_ lives.
    platform_ = owned.get();
    application_ = std::make_unique<Application>(std::move(owned));
    application_->set_headless(options_.headless);
    if (options_.launch_mode) application_->set_launch_windowing_mode(*options_.launch_mode);
    // The launch step is moved out of options_, so on_launch must not be used after this. The
    // lambda is mutable because calling a std::move_only_function of this type needs it non-const,
    // and the check is there because an empty one must not be called.
    application_->run([launch = std::move(options_.on_launch)](App& cx) mutable {
        if (launch) launch(cx);
    });
    // What the launch made ready is done before the constructor returns, so a test starts from an
    // idle app.
    run_until_idle();
}

TestApp::~TestApp() {
    // Takes the platform along with the app; platform_ points at nothing from here on.
    application_.reset();
}

// Timers not yet due are left alone: the virtual clock does not move here. Each pass runs what is
// ready, then returns if both the pool and the main thread have nothing left.
void TestApp::run_until_idle() {
    auto& dispatcher = platform_->dispatcher();
    auto start = Clock::now();
    for (;;) {
        platform_->run_ready();
        // A job that has ended has posted what it posts: look at the pool first.
        bool background_done = !background_wait_ || dispatcher.background_busy() == 0;
        // Read in the other order, a job could post its result and end between the two looks: the
        // main thread would seem empty, then the pool idle, and the result would be left behind.
        if (background_done && !dispatcher.has_main_work()) return;
        // Real time since the call began, whatever the virtual clock reads. Main-thread work that
        // keeps making more of itself runs into this limit too.
        if (Clock::now() - start > options_.idle_limit)
            detail::broken_invariant("vela: background work did not end within the test's idle limit");
        // A short wait, so that the limit is looked at again even if nothing arrives.
        dispatcher.wait(std::chrono::milliseconds(10));
    }
}

// With timers due in 1 s and 2 s, advancing by 2.5 s fires the first at 1 s, the second at 2 s,
// then moves the clock on to 2.5 s. A timer the first one sets for half a second later fires at
// 1.5 s, in its turn, because the next due time is asked for anew on each pass.
void TestApp::advance(std::chrono::nanoseconds by) {
    auto& dispatcher = platform_->dispatcher();
    Instant target = due_after(dispatcher.now(), by);
    bool at_target = false;
    for (;;) {
        run_until_idle();
        auto due = dispatcher.next_due();
        // A timer due exactly at the target still fires.
        if (due && *due <= target) {
            dispatcher.fire_due(*due);
            continue;
        }
        // Moving the clock to the target is not the end: one more pass runs what that made ready
        // and fires timers newly set for the target or before. The loop stops at a pass that finds
        // none.
        if (at_target) break;
        dispatcher.fire_due(target);
        at_target = true;
    }
}

bool TestApp::run_until(FunctionRef<bool()> done, std::chrono::nanoseconds limit) {
    auto& dispatcher = platform_->dispatcher();
    auto start = Clock::now();
    auto last = start;
    for (;;) {
        // Not run_until_idle(), which would wait for background jobs before done() could be asked.
        platform_->run_ready();
        if (done()) return true;
        auto real = Clock::now();
        // The virtual clock moves by the real time since the last pass: if that was 5 ms ago, the
        // target is 5 ms ahead.
        Instant target = dispatcher.now() + std::chrono::duration_cast<Instant::duration>(real - last);
        last = real;
        // Timers fire one at a time in order, and what each makes ready runs before the next, so
        // that work sees the clock at its own timer's due time and may set further timers within
        // the same step.
        while (auto due = dispatcher.next_due()) {
            if (*due > target) break;
            dispatcher.fire_due(*due);
            platform_->run_ready();
        }
        // Covers what is left between the last timer fired and the target.
        dispatcher.fire_due(target);
        // Asked again before the limit is looked at, so a condition met by the timers of the last
        // pass still counts. A limit of zero therefore gets one full pass.
        if (done()) return true;
        auto elapsed = real - start;
        if (elapsed >= limit) return false;
        // Never sleeps past the limit, and at most 5 ms at a time, so that the virtual clock keeps
        // close to the real one.
        dispatcher.wait(std::min<std::chrono::nanoseconds>(limit - elapsed, std::chrono::milliseconds(5)));
    }
}

Instant TestApp::now() const {
    return platform_->dispatcher().now();
}

HeadlessWindow* TestApp::window(AnyWindowHandle handle) {
    return platform_->window(handle.id);
}

bool TestApp::close_window(AnyWindowHandle handle) {
    auto* w = window(handle);
    // False for a window already closed. The answer is taken before the loop runs, and w is not
    // touched after it, as the window may be gone by then.
    bool closed = w && w->request_close();
    run_until_idle();
    return closed;
}

// On a closed window this and the next two setters change nothing, but still run the pending work.
void TestApp::set_window_scale(AnyWindowHandle handle, float scale) {
    if (auto* w = window(handle)) w->set_scale_factor(scale);
    run_until_idle();
}

void TestApp::set_window_appearance(AnyWindowHandle handle, WindowAppearance appearance) {
    if (auto* w = window(handle)) w->set_appearance(appearance);
    run_until_idle();
}

void TestApp::set_window_active(AnyWindowHandle handle, bool active) {
    if (auto* w = window(handle)) w->set_active(active);
    run_until_idle();
}

void TestApp::set_displays(std::vector<Bounds<float>> displays) {
    std::vector<std::shared_ptr<HeadlessDisplay>> made;
    // Ids count from 1 in the order given and start again on each call, so the display in the same
    // place of the list gets the same id.
    std::uint64_t id = 1;
    for (const auto& bounds : displays)
        made.push_back(std::make_shared<HeadlessDisplay>(DisplayId{id++}, bounds));
    platform_->set_displays(std::move(made));
    run_until_idle();
}

void TestApp::set_system_appearance(WindowAppearance appearance) {
    platform_->set_system_appearance(appearance);
    run_until_idle();
}

// Neither this nor the two failure setters below run the loop; the next call that does takes up
// any work they caused.
void TestApp::set_text_system(std::shared_ptr<TextSystem> text_system) {
    platform_->set_text_system(std::move(text_system));
}

void TestApp::fail_windowed_switch(std::optional<Error> error) {
    platform_->set_windowed_switch_failure(std::move(error));
}

void TestApp::fail_open_window(std::optional<Error> error) {
    platform_->set_open_window_failure(std::move(error));
}

std::string TestApp::scene_json(AnyWindowHandle handle) {
    auto* w = window(handle);
    if (!w || !w->last_scene()) return "null";
    // The qualifier is needed: inside the class the plain name finds this member and not the free
    // function.
    return vela::scene_json(*w->last_scene());
}

std::string TestApp::scenes_json() {
    JsonWriter json;
    json.begin_object().key("windows").begin_array();
    for (auto* w : platform_->windows()) {
        json.begin_object().key("id").value(w->id().value).key("title").value(w->title());
        // The "scene" key is already written here, so both branches below must write exactly one
        // value after it, or the JSON breaks.
        json.key("frames").value(static_cast<std::uint64_t>(w->frames_drawn())).key("scene");
        if (w->last_scene()) {
            write_scene(json, *w->last_scene());
        } else {
            json.null();
        }
        json.end_object();
    }
    json.end_array().end_object();
    return json.take();
}

void TestApp::simulate_keystrokes(AnyWindowHandle handle, std::string_view keystrokes) {
    std::size_t at = 0;
    while (at < keystrokes.size()) {
        std::size_t end = keystrokes.find(' ', at);
        if (end == std::string_view::npos) end = keystrokes.size();
        std::string_view word = keystrokes.substr(at, end - at);
        // Steps over the space. After the last word this lies past the end, which stops the loop:
        // in "ctrl-a x" the words start at 0 and 7, and the next start, 9, is beyond the length of
        // 8. Two spaces in a row give an empty word, skipped below.
        at = end + 1;
        if (word.empty()) continue;
        auto keystroke = parse_keystroke(word);
        if (!keystroke) {
            std::fprintf(stderr, "vela test: %s\n", keystroke.error().to_string().c_str());
            // Ends the whole test program, not just the running test.
            std::abort();
        }
        auto result = simulate_input(handle, PlatformInput(KeyDownEvent{*keystroke, false, false}));
        // propagate tells that nothing took the key-down. A key bound to an action thus types no
        // letter.
        if (result.propagate && keystroke->key_char) simulate_text(handle, *keystroke->key_char);
        // Sent whether or not the key-down was taken. The window is looked up again for each
        // event, so if the key-down closed it, this does nothing.
        simulate_input(handle, PlatformInput(KeyUpEvent{*keystroke}));
    }
}

DispatchEventResult TestApp::simulate_input(AnyWindowHandle handle, PlatformInput input) {
    auto* w = window(handle);
    if (!w) return {};
    auto result = w->deliver_input(std::move(input));
    run_until_idle();
    return result;
}

void TestApp::simulate_text(AnyWindowHandle handle, std::string_view text) {
    auto* w = window(handle);
    if (!w) return;
    // As the system does: the handler is taken for the call and given back after.
    auto handler = w->take_input_handler();
    if (handler) {
        if (handler->accepts_text_input()) handler->replace_text_in_range(std::nullopt, text);
        // Given back only to an empty place: a handler the window was given during the call is
        // newer and must not be overwritten by this one.
        if (!w->input_handler()) w->set_input_handler(std::move(handler));
    }
    run_until_idle();
}

void TestApp::simulate_mouse_move(AnyWindowHandle handle, Point<float> position,
                                  std::optional<MouseButton> pressed, Modifiers modifiers) {
    // Set ahead of the event, so code that asks the window for the mouse position while handling
    // the move gets the new one.
    if (auto* w = window(handle)) w->set_mouse_position(position);
    simulate_input(handle, PlatformInput(MouseMoveEvent{position, pressed, modifiers}));
}

DispatchEventResult TestApp::simulate_mouse_down(AnyWindowHandle handle, Point<float> position,
                                                 MouseButton button, Modifiers modifiers) {
    return simulate_input(handle, PlatformInput(MouseDownEvent{button, position, modifiers, 1, false}));
}

DispatchEventResult TestApp::simulate_mouse_up(AnyWindowHandle handle, Point<float> position,
                                               MouseButton button, Modifiers modifiers) {
    return simulate_input(handle, PlatformInput(MouseUpEvent{button, position, modifiers, 1}));
}

// Each of the three steps runs until idle before the next, so the press meets the frame the move
// led to and the release the one the press led to. If the press closes the window, the release
// does nothing.
void TestApp::simulate_click(AnyWindowHandle handle, Point<float> position, MouseButton button,
                             Modifiers modifiers) {
    simulate_mouse_move(handle, position, std::nullopt, modifiers);
    simulate_mouse_down(handle, position, button, modifiers);
    simulate_mouse_up(handle, position, button, modifiers);
}

// The tree belongs to the window, which may replace it when it draws again; copy it to compare
// frames, as layout_difference() does.
const ElementDebugTree* TestApp::element_tree(AnyWindowHandle handle) {
    if (!window(handle)) return nullptr;
    bool recorded = false;
    (void)handle.update(app(), [&](Window& w, App&) {
        // Looked at before recording is switched on. Switching it on does not record a frame
        // already drawn, so without a tree a new frame is forced below.
        recorded = w.element_tree() != nullptr;
        w.set_record_element_tree(true);
    });
    if (!recorded) {
        if (auto* w = window(handle)) w->request_frame(RequestFrameOptions{.force_render = true});
        run_until_idle();
    }
    // Fetched in a second update, since the frame may have come in between. It stays null if the
    // window closed meanwhile.
    const ElementDebugTree* tree = nullptr;
    (void)handle.update(app(), [&](Window& w, App&) { tree = w.element_tree(); });
    return tree;
}

std::string TestApp::layout_difference(AnyWindowHandle handle) {
    // Answers a copy of the tree, because the next draw replaces the window's own; empty when the
    // window is gone or recorded nothing.
    auto draw = [&](LayoutRoads roads) -> std::optional<ElementDebugTree> {
        (void)handle.update(app(), [&](Window& w, App&) {
            w.set_record_element_tree(true);
            w.set_layout_roads(roads);
        });
        if (auto* w = window(handle)) w->request_frame(RequestFrameOptions{.force_render = true});
        run_until_idle();
        std::optional<ElementDebugTree> tree;
        (void)handle.update(app(), [&](Window& w, App&) {
            if (const ElementDebugTree* drawn = w.element_tree()) tree = *drawn;
        });
        return tree;
    };
    // All the draws come before any check, so the last one, which gives the window every road
    // back, also happens when a tree is missing.
    const auto reused = draw(LayoutRoads::all);
    const auto unreused = draw(LayoutRoads::without_reuse);
    const auto general = draw(LayoutRoads::general);
    (void)draw(LayoutRoads::all);
    // Not "", which would read as agreement to a caller that compares with the empty string.
    if (!reused || !unreused || !general) return "the window drew no element tree";
    // The general road is the yardstick for both. A difference named here has priority; the draw
    // without reuse is compared when this one agrees.
    std::string difference = tree_difference(*reused, "where sizes are reused", *general, "by the general road");
    if (difference.empty())
        difference = tree_difference(*unreused, "without reuse", *general, "by the general road");
    return difference;
}

std::string TestApp::tree_difference(const ElementDebugTree& first, std::string_view a_name,
                                     const ElementDebugTree& second, std::string_view b_name) {
    auto describe = [](const ElementDebugNode& n) {
        std::string text = n.kind;
        if (n.id) text += " " + n.id->debug_text();
        if (!n.text.empty()) text += " \"" + n.text + "\"";
        return text;
    };
    auto box = [](Bounds<float> b) {
        char buffer[96];
        // Nine significant digits tell any two different floats apart, so bounds that differ in
        // the last bit do not print alike.
        std::snprintf(buffer, sizeof buffer, "(%.9g, %.9g) %.9g x %.9g", b.origin.x, b.origin.y, b.size.width,
                      b.size.height);
        return std::string(buffer);
    };
    // Ends in ", " to join two halves of a message, as in "(0, 0) 10 x 5 without reuse, (0, 0) 12
    // x 5 by the general road". Where nothing follows, those two characters are cut off again.
    const std::string in_a = " " + std::string(a_name) + ", ";
    const std::string in_b = " " + std::string(b_name);
    const auto& a = first.nodes;
    const auto& b = second.nodes;
    // Goes over the places both trees have; a difference in count is reported at the end, if all
    // of these agree.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        const std::string where = "element " + std::to_string(i) + " (" + describe(b[i]) + "): ";
        // Kind, id and text come first: once the elements at one place are not the same, comparing
        // their sizes says nothing.
        if (a[i].kind != b[i].kind || a[i].id != b[i].id || a[i].text != b[i].text)
            return where + "another element, " + describe(a[i]) + "," + in_a.substr(0, in_a.size() - 2);
        if (a[i].bounds != b[i].bounds) return where + box(a[i].bounds) + in_a + box(b[i].bounds) + in_b;
        if (a[i].lines != b[i].lines) return where + "other lines" + in_a.substr(0, in_a.size() - 2);
        if (a[i].content_size != b[i].content_size) {
            auto extent = [&](const std::optional<Size<float>>& size) {
                // An element without a content size differs from one whose size is zero, so it is
                // named "none". A size has no origin of its own and is printed with (0, 0).
                return size ? box(Bounds<float>{{}, *size}) : std::string("none");
            };
            return where + "content " + extent(a[i].content_size) + in_a + extent(b[i].content_size) + in_b;
        }
    }
    if (a.size() != b.size())
        return std::to_string(a.size()) + " elements" + in_a + std::to_string(b.size()) + in_b;
    return {};
}

std::string TestApp::element_tree_json(AnyWindowHandle handle) {
    const ElementDebugTree* tree = element_tree(handle);
    return tree ? vela::element_tree_json(*tree) : "null";
}

}  // namespace vela
