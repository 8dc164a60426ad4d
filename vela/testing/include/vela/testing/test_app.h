#pragma once
// The test harness: an app on the headless platform with a virtual clock, driven by the
// test. Timers wait for the test to move the clock (advance), so a test of a 2.5 s
// time-out takes no real time; background work runs on real threads and
// run_until_idle() waits for it. Windows are virtual: the test sets what the system
// would change (displays, appearance, a window's scale, appearance and activation, a
// platform close) and reads the scene each window drew last.
//
//   TestApp t;
//   auto task = t->spawn(some_coroutine(t.app()));
//   t.advance(std::chrono::milliseconds(2500));

#include "vela/app.h"
#include "vela/application.h"
#include "vela/headless/headless_platform.h"
#include "vela/input.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vela {

struct ElementDebugTree;

class TestApp {
  public:
    struct Options {
        // Closing the last window does not quit (the program's own mode).
        bool headless = true;
        // The windowing mode the platform launches in; windowed when none is given.
        std::optional<WindowingMode> launch_mode{};
        // How long run_until_idle() waits for background work (real time).
        std::chrono::nanoseconds idle_limit = std::chrono::seconds(10);
        // Runs once the platform is up, as the program's launch step does.
        std::move_only_function<void(App&)> on_launch{};
    };

    TestApp();
    explicit TestApp(Options options);
    // The app goes (its tasks, windows and entities), then the platform.
    ~TestApp();
    TestApp(const TestApp&) = delete;
    TestApp& operator=(const TestApp&) = delete;

    App& app() { return application_->app(); }
    App* operator->() { return &app(); }
    HeadlessPlatform& platform() { return *platform_; }

    // Runs the main thread's work, draws the frames windows want and waits for
    // background jobs, until nothing is left to do. A background job that outlasts the
    // idle limit is a broken test: the program ends with a message.
    void run_until_idle();
    // Whether run_until_idle() and advance() wait for background jobs (they do unless
    // told otherwise). A test whose job blocks on purpose (a folder that never answers)
    // turns the wait off while the job blocks; what it did not wait for is taken up by
    // a later run once the job has ended.
    void set_background_wait(bool wait) { background_wait_ = wait; }
    // Moves the virtual clock by `by`, firing timers in order of their due times (the
    // clock reads each due time as it fires) and running what each makes ready.
    void advance(std::chrono::nanoseconds by);
    // Runs the main thread in real time, the virtual clock keeping pace, until done()
    // holds or the limit passes; for tests with real processes. Answers whether done()
    // held.
    bool run_until(FunctionRef<bool()> done, std::chrono::nanoseconds limit);
    Instant now() const;
    // Runs f(app) as an update, then what it made ready.
    template <class F>
    decltype(auto) update(F&& f) {
        if constexpr (std::is_void_v<std::invoke_result_t<F&, App&>>) {
            detail::batch(app(), [&] { f(app()); });
            run_until_idle();
        } else {
            using R = std::invoke_result_t<F&, App&>;
            std::optional<R> out;
            detail::batch(app(), [&] { out.emplace(f(app())); });
            run_until_idle();
            // A value, not a reference into `out`, which ends here.
            return R(std::move(*out));
        }
    }
    bool has_quit() const { return platform_->has_quit(); }

    // --- Windows ---

    // The window's platform side; none once it has closed.
    HeadlessWindow* window(AnyWindowHandle handle);
    // The user or the system closes the window: should_close, then close. Answers
    // whether it closed.
    bool close_window(AnyWindowHandle handle);
    void set_window_scale(AnyWindowHandle handle, float scale);
    void set_window_appearance(AnyWindowHandle handle, WindowAppearance appearance);
    void set_window_active(AnyWindowHandle handle, bool active);

    // --- Input, through the window's platform side as the system delivers it ---

    // Key-downs (and key-ups) of the keystrokes, separated by spaces ("ctrl-shift-t a").
    // A key-down that nothing took and that carries a character then arrives as text,
    // as the platform's character message follows an unconsumed key-down. A keystroke
    // that does not parse fails the test.
    void simulate_keystrokes(AnyWindowHandle handle, std::string_view keystrokes);
    // One event as it stands (a key-down here brings no text after it).
    DispatchEventResult simulate_input(AnyWindowHandle handle, PlatformInput input);
    // Text from the platform (a character message, an input method's commit) to the
    // window's text-input handler; nothing when the window has none or it takes no text.
    void simulate_text(AnyWindowHandle handle, std::string_view text);
    void simulate_mouse_move(AnyWindowHandle handle, Point<float> position,
                             std::optional<MouseButton> pressed = std::nullopt, Modifiers modifiers = {});
    DispatchEventResult simulate_mouse_down(AnyWindowHandle handle, Point<float> position,
                                            MouseButton button = MouseButton::left, Modifiers modifiers = {});
    DispatchEventResult simulate_mouse_up(AnyWindowHandle handle, Point<float> position,
                                          MouseButton button = MouseButton::left, Modifiers modifiers = {});
    // A move to the point, a press and a release of the button there.
    void simulate_click(AnyWindowHandle handle, Point<float> position, MouseButton button = MouseButton::left,
                        Modifiers modifiers = {});

    // --- The platform ---

    // The displays in logical pixels, the primary one first.
    void set_displays(std::vector<Bounds<float>> displays);
    // What the platform's window_appearance answers; open windows follow it.
    void set_system_appearance(WindowAppearance appearance);
    void set_text_system(std::shared_ptr<TextSystem> text_system);
    // Windowed switches, and window openings, fail with the error until it is cleared.
    void fail_windowed_switch(std::optional<Error> error);
    void fail_open_window(std::optional<Error> error);

    // --- Dumps ---

    // The last scene the window drew, as JSON; "null" before its first frame or once
    // it has closed.
    std::string scene_json(AnyWindowHandle handle);
    // {"windows": [{"id", "title", "frames", "scene"}, ...]} for every open window.
    std::string scenes_json();
    // The element tree of the window's last frame, recording it from now on (a frame is
    // drawn first when the last one was not recorded); none once the window has closed.
    const ElementDebugTree* element_tree(AnyWindowHandle handle);
    // The same as JSON: {"nodes": [{"kind", "id", "bounds", "text", "text_size",
    // "text_color", "background", "border_color", "disabled", "children"}, ...]}, the
    // root first; "null" once the window has closed.
    std::string element_tree_json(AnyWindowHandle handle);
    // Draws the window's view three times, by the layout's every road (LayoutRoads),
    // without its reuse of sizes, and by its general road alone, and answers the first
    // element whose kind, id, bounds, text, lines or content size (a div's scroll extent)
    // differ from the general road's ("" when every element agrees exactly). The window
    // takes every road again after.
    std::string layout_difference(AnyWindowHandle handle);
    // The first element of two recorded trees that differs so, named by where each tree
    // was drawn ("" when every element agrees exactly).
    static std::string tree_difference(const ElementDebugTree& a, std::string_view a_name,
                                       const ElementDebugTree& b, std::string_view b_name);

  private:
    Options options_;
    bool background_wait_ = true;
    HeadlessPlatform* platform_ = nullptr;
    std::unique_ptr<Application> application_;
};

}  // namespace vela
