/*
 * Sets up what a history window needs without a desktop: scratch folders, a command channel, a
 * dictation service over them and a headless app that hosts the view. A test writes entries with
 * write_history, calls open, then works the view through with_view or click and reads the drawn
 * frame back through element and text_of. The view takes its entries from the store when it is
 * made, so a later write reaches the screen through refresh. The app and the service share the
 * channel's sending end, while the receiving end stays here for take_posted.
 */
#pragma once
// A history window on the framework's headless test app, over the app's dictation service
// in a scratch data folder: the history written straight into history.json, a memory
// clipboard behind the deliverer, the wall clock fixed by the test.

#include "dictation/dictation.h"
#include "history/history_view.h"
#include "qv-dictation/fake_paste.h"
#include "qv-dictation/history.h"
#include "qv-dictation/pipeline.h"
#include "qv-testing/testing.h"

#include "vela/element_debug.h"
#include "vela/headless/headless_window.h"
#include "vela/testing/test_app.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace history_fixture {

using qv::dictation::Entry;
using qv::dictation::Status;
using qv::shell::ui::history_view::HistoryView;

// 2024-05-03 12:00:00 UTC.
inline constexpr std::uint64_t fixed_now_ms = 1'714'737'600'000;

// Stands in for the agents side of the set-up: both questions are answered with nothing, so no
// agent takes part in a dictation made here.
struct NoAgents final : qv::shell::DictationAgents {
    std::optional<std::string> capture_agent_context() override { return std::nullopt; }
    std::optional<std::string> answer_by_voice(const std::string&) override { return std::nullopt; }
};

// An entry made `minutes_ago` before fixed_now_ms, done, with its text.
inline Entry entry(std::string id, std::string text, std::uint64_t minutes_ago = 1) {
    Entry e;
    e.id = std::move(id);
    // 60'000 ms to the minute: with minutes_ago 1 the entry lies at 11:59:00 UTC, with 2 at
    // 11:58:00.
    e.at_ms = fixed_now_ms - minutes_ago * 60'000;
    e.status = Status::done;
    e.seconds = 4;
    e.text = std::move(text);
    e.delivered = "pasted";
    return e;
}

// `count` entries, newest first: ids "e{count-1}" … "e0", so the first card is the newest.
inline std::vector<Entry> entries(std::size_t count, const std::string& text = "Some words here.") {
    std::vector<Entry> out;
    // With count 3 this gives e2 one minute old, e1 two and e0 three, so ids fall while age rises.
    // The card at index i therefore has the id e{count-1-i}.
    for (std::size_t i = 0; i < count; ++i)
        out.push_back(entry("e" + std::to_string(count - 1 - i), text, i + 1));
    return out;
}

// Members are built in this order and destroyed in reverse. The app and its windows go before the
// service they use, and the scratch folder goes last, after the objects that keep files in it.
struct HistoryFixture {
    qv::testing::TempDir dir;
    qv::config::Dirs dirs{dir / "config", dir / "data", dir / "state", dir / "run"};
    std::shared_ptr<qv::dictation::MemoryClipboard> clipboard =
        std::make_shared<qv::dictation::MemoryClipboard>("old");
    // Must stay below clipboard: its initializer hands over that same object, so backend and
    // deliverer share one clipboard.
    std::shared_ptr<qv::dictation::RecordingPasteBackend> backend =
        std::make_shared<qv::dictation::RecordingPasteBackend>("recording", clipboard);
    qv::shell::AppSender sender;
    qv::shell::AppReceiver posted;
    qv::dictation::DictationServiceRef service;
    vela::TestApp t{vela::TestApp::Options{.headless = true}};
    vela::WindowHandle<HistoryView> window{};
    // Read through a callback each time the view asks, so a test can move the time after open by
    // assigning here.
    std::uint64_t now = fixed_now_ms;

    // `tweak` changes the dictation's set-up before the service is made.
    explicit HistoryFixture(const std::function<void(qv::shell::DictationSetup&)>& tweak = {}) {
        auto [tx, rx] = qv::shell::app_command_channel();
        sender = std::move(tx);
        posted = std::move(rx);
        qv::shell::DictationSetup setup;
        setup.dirs = dirs;
        setup.settings.dictation.cleanup = qv::config::Cleanup::raw;
        setup.commands = sender;
        // The requested paste method is ignored and the recording backend is given instead. The
        // callback holds this, so the fixture has to outlive the service.
        setup.paste_setup = [this](qv::config::PasteMethod) {
            qv::dictation::PasteSetup paste;
            paste.methods = {backend};
            paste.clipboard = clipboard;
            return paste;
        };
        setup.agents = std::make_shared<NoAgents>();
        // Runs after the defaults above, so a test can override any of them. The check is needed
        // because calling an empty std::function throws.
        if (tweak) tweak(setup);
        service = qv::shell::start_dictation(std::move(setup));
    }

    qv::dictation::HistoryStore store() { return service->history(); }

    // history.json holds the entries (given newest first, as the view lists them).
    void write_history(std::vector<Entry> newest_first) {
        // The file runs oldest first, the reverse of the argument: e2, e1, e0 is stored as e0, e1,
        // e2.
        std::vector<Entry> file(newest_first.rbegin(), newest_first.rend());
        std::lock_guard lock(store().lock());
        // ASSERT_TRUE returns from this helper alone on failure, and the calling test runs on with
        // the failure recorded.
        ASSERT_TRUE(qv::dictation::save_history(store(), file));
    }
    // A recording on disk for the entry (it then has audio).
    void give_audio(Entry& e) {
        // Changes the caller's entry, so call this before write_history, or the stored entry will
        // not name the file. An entry e1 gets e1.wav.
        e.audio = e.id + ".wav";
        // An ofstream does not create missing folders, so the folder has to be there first.
        std::filesystem::create_directories(store().audio_dir());
        std::ofstream(store().audio_dir() / *e.audio, std::ios::binary) << "RIFF";
    }

    void open(float height = 600) {
        vela::WindowOptions options;
        options.bounds = vela::WindowBounds{vela::WindowBounds::State::windowed,
                                            vela::Bounds<float>{{0, 0}, {760, height}}};
        // As the shell titles it.
        options.titlebar = vela::TitlebarOptions{"Tolvane history", false};
        auto opened = t->open_window(options, [&](vela::Window& w, vela::App& cx) {
            qv::shell::WindowIdentity identity{w.id().low(), w.id().high()};
            return cx.new_entity<HistoryView>([&](HistoryView::Cx&) {
                // The window identity, the sender and the window kind go into the notice the view
                // carries, and the clock is the fixture's now.
                return qv::shell::ui::history_view::new_history_view(
                    service, qv::shell::WindowCloseNotice(identity, sender, qv::shell::WindowKind::history),
                    [this] { return now; });
            });
        });
        ASSERT_TRUE(opened);
        window = *opened;
        t.run_until_idle();
    }

    // Runs f on the view inside an app update and hands back its result. The window must be open,
    // since the result is dereferenced unchecked. Callbacks with nothing to report return 0.
    template <class F>
    decltype(auto) with_view(F&& f) {
        return t.update([&](vela::App& cx) {
            return *window.update_root(
                cx, [&](HistoryView& v, vela::Window&, HistoryView::Cx& c) { return f(v, c); });
        });
    }
    const HistoryView& view() { return window.root(t.app())->read(t.app()); }
    void redraw() {
        t.update([&](vela::App& cx) {
            (void)window.update(cx, [](vela::Window& w, vela::App&) { w.refresh(); });
        });
    }
    // Reloads the store into the view, as the shell does when the history changed.
    void refresh() {
        with_view([&](HistoryView& v, HistoryView::Cx& c) {
            qv::shell::ui::history_view::set_history_entries(v, qv::dictation::list_entries(store()), c);
            return 0;
        });
    }

    const vela::ElementDebugTree& tree() {
        const vela::ElementDebugTree* tree = t.element_tree(window);
        // EXPECT_NE rather than ASSERT_NE, which cannot be used in a function that returns a
        // value. The empty tree is static so that the reference returned stays valid.
        EXPECT_NE(tree, nullptr);
        static const vela::ElementDebugTree empty;
        return tree ? *tree : empty;
    }
    const vela::ElementDebugNode* element(const vela::ElementId& id) { return tree().find(id); }
    std::string text_of(const vela::ElementId& id) {
        const vela::ElementDebugNode* node = element(id);
        // A marker instead of an empty string, so a missing element can be told from one without
        // text.
        if (!node) return "<none>";
        std::string all;
        for (const auto& text : tree().texts_under(*node))
            all += text;
        return all;
    }
    // Clicks the middle of the element.
    void click(const vela::ElementId& id) {
        const vela::ElementDebugNode* node = element(id);
        ASSERT_NE(node, nullptr) << id.name;
        // An element at x 100 with width 60 is clicked at x 130.
        vela::Point<float> at{node->bounds.origin.x + node->bounds.size.width / 2,
                              node->bounds.origin.y + node->bounds.size.height / 2};
        t.simulate_click(window, at);
        // Lets the handler and the redraw it causes finish, so the caller can check the new frame
        // at once.
        t.run_until_idle();
    }
    std::string count_line() { return text_of("history-count"); }

    std::vector<qv::shell::AppCommand> take_posted() {
        std::vector<qv::shell::AppCommand> out;
        // Empties the channel without waiting, so a second call returns just the commands posted
        // since the first.
        while (auto command = posted.try_recv())
            out.push_back(std::move(*command));
        return out;
    }
};

}  // namespace history_fixture
