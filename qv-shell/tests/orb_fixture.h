/*
 * Runs the orb's view in a headless window so that tests can drive it and look at the result. A
 * test builds the fixture, calls open() once with a starting state, then changes the phase or
 * hovers, and reads the drawn elements, the posted commands or the log. The view gets the fake
 * desktop, a close notice that posts through the fixture's channel, and a clock derived from the
 * test app's virtual time. That clock calls back into the fixture, so the fixture must stay in
 * place while the window lives.
 */
#pragma once
// An orb window on the framework's headless test app: the view over a fake desktop, the
// wall clock following the virtual one, and what the view posts.

#include "orb/fake_orb_desktop.h"
#include "orb/orb_view.h"
#include "qv-base/log_capture.h"

#include "vela/element_debug.h"
#include "vela/headless/headless_window.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orb_fixture {

namespace phase = qv::dictation::phase;
using qv::shell::ui::orb::OrbView;

// A native window handle the fake desktop answers for.
inline constexpr qv::shell::NativeHandle fake_window = 0x4242;
// The wall clock when the test starts (ms since the Unix epoch).
inline constexpr std::uint64_t wall_start = 1'700'000'000'000;

struct OrbFixture {
    // Declared first because clock_start below reads its time, and members are initialized in the
    // order they are declared.
    vela::TestApp t{vela::TestApp::Options{.headless = true}};
    std::shared_ptr<qv::shell::ui::orb::FakeOrbDesktop> desktop =
        std::make_shared<qv::shell::ui::orb::FakeOrbDesktop>();
    qv::shell::AppSender sender;
    qv::shell::AppReceiver posted;
    vela::Instant clock_start = t.now();
    // Empty until open() has succeeded; the helpers that reach the view or its elements need it
    // set.
    vela::WindowHandle<OrbView> window{};

    OrbFixture() {
        auto [tx, rx] = qv::shell::app_command_channel();
        sender = std::move(tx);
        posted = std::move(rx);
        // Drops records left by earlier tests in the same process, so that orb_logs() starts
        // empty.
        qv::base::capture_logs()->take();
    }

    // Adds the virtual time passed since construction to wall_start: 250 ms later it gives
    // 1'700'000'000'250. Parts of a millisecond are cut off.
    std::uint64_t now_ms() const {
        return wall_start +
               static_cast<std::uint64_t>(
                   std::chrono::duration_cast<std::chrono::milliseconds>(t.now() - clock_start).count());
    }

    // Opens the orb's window with the view, its ticker started, as the shell does.
    void open(qv::dictation::DictationSnapshot state, qv::shell::ui::orb::PreviewSettings preview = {},
              std::optional<qv::shell::NativeHandle> native = fake_window) {
        vela::WindowOptions options;
        options.bounds =
            vela::WindowBounds{vela::WindowBounds::State::windowed, vela::Bounds<float>{{0, 0}, {72, 72}}};
        options.focus = false;
        auto opened = t->open_window(options, [&](vela::Window& w, vela::App& cx) {
            // The window's id exists only inside this callback's window, so the identity for the
            // close notice is made here and not before opening.
            qv::shell::WindowIdentity identity{w.id().low(), w.id().high()};
            auto view = cx.new_entity<OrbView>([&](vela::Context<OrbView>&) {
                return qv::shell::ui::orb::new_orb_view(
                    state, preview, native,
                    qv::shell::WindowCloseNotice(identity, sender, qv::shell::WindowKind::orb),
                    {desktop, [this] { return now_ms(); }});
            });
            // The ticker needs the context of the finished view, so it is started in an update
            // after the entity has been created.
            view.update(cx, [](OrbView& v, vela::Context<OrbView>& c) {
                qv::shell::ui::orb::start_orb_ticker(v, c);
            });
            return view;
        });
        // A failed ASSERT leaves only this function; the calling test goes on, with the window
        // handle still empty.
        ASSERT_TRUE(opened);
        window = *opened;
        // Lets the work queued by opening finish, so that a test begins with a settled window.
        t.run_until_idle();
    }

    template <class F>
    void with_view(F&& f) {
        // The view may be changed only inside an app update, which supplies the context f
        // receives. What f returns is dropped, so results have to be captured by reference.
        t.update([&](vela::App& cx) {
            (void)window.update_root(cx,
                                     [&](OrbView& v, vela::Window&, vela::Context<OrbView>& c) { f(v, c); });
        });
    }
    void set_phase(qv::dictation::DictationSnapshot state) {
        with_view(
            [&](OrbView& v, vela::Context<OrbView>& c) { qv::shell::ui::orb::set_orb_phase(v, state, c); });
    }
    void hover(bool on) {
        with_view([&](OrbView& v, vela::Context<OrbView>& c) { qv::shell::ui::orb::on_orb_hover(v, on, c); });
    }
    const OrbView& view() { return window.root(t.app())->read(t.app()); }

    std::size_t frames() { return t.window(window)->frames_drawn(); }

    // The element of the last frame with the id; fails the test when there is none.
    const vela::ElementDebugNode* element(std::string_view id) {
        // A window without an element tree gives a null pointer, so callers check the result
        // before using it.
        const vela::ElementDebugTree* tree = t.element_tree(window);
        if (!tree) return nullptr;
        return tree->find(vela::ElementId(std::string(id)));
    }
    std::string text_of(std::string_view id) {
        const vela::ElementDebugTree* tree = t.element_tree(window);
        const vela::ElementDebugNode* node = tree ? tree->find(vela::ElementId(std::string(id))) : nullptr;
        // A marker unlike the empty string, which is what an element that exists but has no text
        // gives.
        if (!node) return "<none>";
        std::string all;
        for (const auto& text : tree->texts_under(*node))
            all += text;
        return all;
    }

    std::vector<qv::shell::AppCommand> take_posted() {
        std::vector<qv::shell::AppCommand> out;
        // Empties the channel, so each call returns just the commands posted since the one before,
        // in order.
        while (auto command = posted.try_recv())
            out.push_back(std::move(*command));
        return out;
    }
    std::vector<qv::base::CapturedRecord> orb_logs() {
        // Takes everything captured and then keeps the orb's own records. Those of other targets
        // are gone afterwards, so a test that wants them must take them first.
        auto records = qv::base::capture_logs()->take();
        std::erase_if(records, [](const auto& r) { return r.target != "qv_shell::ui::orb"; });
        return records;
    }
};

inline phase::Done done_with(std::string text, std::optional<std::string> notice = std::nullopt,
                             std::optional<std::string> device = std::nullopt) {
    // The delivery and the number are fixed; tests vary the text, the notice and the device.
    return phase::Done{std::move(text), "pasted", 7, std::move(notice), std::move(device)};
}

}  // namespace orb_fixture
