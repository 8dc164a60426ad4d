// The orb's view: its state, the phases it takes, the ticker and what it draws.

#include "orb/orb_view.h"

#include "qv-base/format.h"
#include "qv-base/log.h"
#include "qv-dictation/pipeline.h"
#include "vela/div.h"

#include <chrono>
#include <variant>

namespace qv::shell::ui::orb {

namespace {

// Holds the orb's state and turns it into what is drawn and read aloud. A new phase goes through
// set_orb_phase, which stores it, has the window laid out, restarts the ticker and asks for a
// render. render_orb then draws from the side, offset and height the layout left in the view, and
// from the phase and the last finished dictation. While recording, the ticker asks for further
// renders so that the elapsed time moves on. The layout and the drawing both take the panel's text
// from orb_panel_text, so its rules hold for both.
constexpr std::string_view orb_log_target = "qv_shell::ui::orb";
// The timer shows whole seconds, so with two ticks a second a new value appears within about half
// a second.
constexpr auto tick_period = std::chrono::milliseconds(500);
constexpr std::uint32_t hovered_line_limit = 16;

bool recording(const dictation::DictationSnapshot& phase) {
    return std::holds_alternative<dictation::phase::Recording>(phase);
}

// Sleeps first and checks afterwards, so a ticker that has been replaced lives on for up to one
// period and then ends without asking for a render.
vela::Async<void> run_ticker(vela::WeakEntity<OrbView> weak, std::uint64_t generation, vela::App& cx) {
    for (;;) {
        co_await cx.timer(tick_period);
        auto going = weak.update(cx, [&](OrbView& view, vela::Context<OrbView>& c) {
            // The generation matters even while recording: a second Recording phase starts its own
            // ticker, and without this test both would go on.
            if (view.ticker_generation != generation || !recording(view.phase)) return false;
            c.notify();
            return true;
        });
        if (!going || !*going) co_return;
    }
}

}  // namespace

OrbView new_orb_view(dictation::DictationSnapshot phase, PreviewSettings preview,
                     std::optional<NativeHandle> native_window, WindowCloseNotice close_notice,
                     OrbDeps deps) {
    // Taken before close_notice is moved into the view below.
    AppSender commands = close_notice.sender();
    OrbView view{
        .phase = std::move(phase),
        .last_done = std::nullopt,
        .native_window = native_window,
        .close_notice = std::move(close_notice),
        .commands = std::move(commands),
        .preview_max_lines = preview.max_lines,
        .preview_font_px = preview.font_px,
        .preview_enabled = preview.enabled,
        .desktop = std::move(deps.desktop),
        .now_ms = std::move(deps.now_ms),
    };
    if (view.native_window && view.desktop) {
        // A window whose rectangle cannot be read keeps no anchor; the placement tries again.
        if (auto rect = view.desktop->native_window_rect(*view.native_window))
            view.anchor = OrbPoint{rect->x, rect->y};
    }
    return view;
}

// The order counts: the Done is read before phase is moved from, and the layout and the ticker run
// after the move because both look at view.phase.
void set_orb_phase(OrbView& view, dictation::DictationSnapshot phase, vela::Context<OrbView>& cx) {
    QV_LOG_DEBUG(orb_log_target, "orb phase {}", dictation::debug_text(phase));
    // Copied out because the next phase replaces the Done, while hovering in a later phase can
    // still show its transcript. Other phases leave the earlier copy as it is.
    if (const auto* done = std::get_if<dictation::phase::Done>(&phase))
        view.last_done = LastDone{done->text, done->delivered, done->seconds, done->notice, done->device};
    view.phase = std::move(phase);
    place_orb_window(view);
    start_orb_ticker(view, cx);
    cx.notify();
}

void start_orb_ticker(OrbView& view, vela::Context<OrbView>& cx) {
    // Raised on every call, so at most one ticker matches the view's generation.
    const std::uint64_t generation = ++view.ticker_generation;
    // Outside a recording the new generation alone ends a ticker still running.
    if (!recording(view.phase)) return;
    cx.spawn([generation](vela::WeakEntity<OrbView> weak, vela::App& app) {
          return run_ticker(std::move(weak), generation, app);
      }).detach();
}

OrbLook orb_glyph(const dictation::DictationSnapshot& phase) {
    // One overload for each phase and no catch-all, so a phase added to the variant stops the
    // build at std::visit until it has a look here.
    struct Looks {
        OrbLook operator()(const dictation::phase::Idle&) const { return {0x6B7280, "●"}; }
        OrbLook operator()(const dictation::phase::Recording&) const { return {0xD9363E, "●"}; }
        OrbLook operator()(const dictation::phase::Busy&) const { return {0xD98E1F, "…"}; }
        OrbLook operator()(const dictation::phase::Done&) const { return {0x2F9E5C, "✓"}; }
        OrbLook operator()(const dictation::phase::Error&) const { return {0xB42318, "!"}; }
    };
    return std::visit(Looks{}, static_cast<const dictation::DictationPhase::variant&>(phase));
}

namespace {

// What a screen reader hears of the orb: the dictation's state in words.
std::string orb_state_words(const dictation::DictationSnapshot& phase) {
    // Follows the same pattern as the looks in orb_glyph: a new phase needs its words here too.
    struct Words {
        std::string operator()(const dictation::phase::Idle&) const { return "Dictation ready"; }
        std::string operator()(const dictation::phase::Recording&) const { return "Recording"; }
        std::string operator()(const dictation::phase::Busy&) const { return "Transcribing"; }
        std::string operator()(const dictation::phase::Done&) const { return "Dictation done"; }
        std::string operator()(const dictation::phase::Error&) const { return "Dictation failed"; }
    };
    return std::visit(Words{}, static_cast<const dictation::DictationPhase::variant&>(phase));
}

}  // namespace

std::string orb_timer_text(std::uint64_t now_ms, std::uint64_t started_ms) {
    // A start of 0 is none known (the recording's start not given), not the epoch.
    const std::uint64_t elapsed = started_ms != 0 && now_ms > started_ms ? now_ms - started_ms : 0;
    // Minutes are not wrapped into hours: 125000 ms elapsed gives 2:05 and 3725000 ms gives 62:05.
    // A start later than now counts as 0 elapsed, since the unsigned difference would wrap to a
    // huge number.
    return base::format("{}:{:02}", elapsed / 60000, (elapsed / 1000) % 60);
}

// Decides from the view alone whether a panel shows, with which text and how long.
// place_orb_window sizes the window by the answer and render_orb draws it, so both have to see the
// same state.
std::optional<PanelText> orb_panel_text(const OrbView& view) {
    const bool error = std::holds_alternative<dictation::phase::Error>(view.phase);
    const bool done = std::holds_alternative<dictation::phase::Done>(view.phase);
    std::uint32_t limit = 0;
    // With previews on, a Done or an Error opens the panel by itself at the configured limit, for
    // instance 3 lines, and hovering raises that to 16. In the other phases, or with previews off,
    // only hovering opens it.
    if (view.preview_enabled && (done || error))
        limit = view.hovered ? hovered_line_limit : view.preview_max_lines;
    else if (view.hovered)
        limit = hovered_line_limit;
    else
        return std::nullopt;

    std::string text;
    if (const auto* failed = std::get_if<dictation::phase::Error>(&view.phase)) {
        // A failure without a message shows no panel even when hovered; the last transcript does
        // not stand in for it.
        if (failed->message.empty()) return std::nullopt;
        text = failed->message;
    } else {
        // In every phase but Error this is the last finished dictation, so hovering during a new
        // recording shows the one before it.
        if (view.last_done) text = view.last_done->text;
        // Only a Done shows its panel with an empty transcript.
        if (text.empty() && !done) return std::nullopt;
    }
    // The limit goes along with the text because the layout caps the panel's rows by it.
    return PanelText{dictation::shorten_preview_text(text, limit), limit};
}

std::string orb_footer_text(const OrbView& view) {
    // Tested first, so that the footer of a failure's message does not describe the earlier
    // dictation that last_done still holds.
    if (std::holds_alternative<dictation::phase::Error>(view.phase)) return "Dictation failed";
    if (!view.last_done) return "Tolvane";
    const LastDone& last = *view.last_done;
    if (!last.device) return base::format("Last dictation · {} · {} s", last.delivered, last.seconds);
    // The CPU's label carries its thread count; the footer keeps it short.
    const std::string device = last.device->starts_with("CPU") ? std::string("CPU") : *last.device;
    return base::format("Last dictation · {} · {} s · {}", last.delivered, last.seconds, device);
}

vela::AnyElement OrbView::render(vela::Window& window, vela::Context<OrbView>& cx) {
    return render_orb(*this, window, cx);
}

// Draws the circle at the place in the window that keeps it still on the screen, and the panel on
// the side the layout chose. It moves no window: the geometry has to be settled by
// place_orb_window before the render.
vela::AnyElement render_orb(OrbView& view, vela::Window& window, vela::Context<OrbView>& cx) {
    const bool alone = view.panel_side == PanelSide::Alone;
    const float offset = alone ? 0.0f : view.orb_offset;
    // The circle sits 4 pixels inside the orb's square. With a panel 100.55 high above it, the top
    // is 104.55; below or alone it is 4.
    const float circle_top = view.panel_side == PanelSide::Above ? 4 + view.panel_height : 4;
    const bool is_recording = recording(view.phase);
    const OrbLook look = orb_glyph(view.phase);
    std::string content = look.glyph;
    std::string words = orb_state_words(view.phase);
    if (const auto* rec = std::get_if<dictation::phase::Recording>(&view.phase)) {
        // Without a clock the time is 0, which orb_timer_text shows as 0:00.
        content = orb_timer_text(view.now_ms ? view.now_ms() : 0, rec->started_ms);
        words += " " + content;
    }
    // The window has no title bar: a screen reader calls it by what the orb shows, its
    // state with its timer, or with the message of a failure.
    std::string name = words;
    if (const auto* failed = std::get_if<dictation::phase::Error>(&view.phase); failed && !failed->message.empty())
        name += ": " + failed->message;
    window.set_accessible_name(std::move(name));

    auto root = vela::div().size_full().position_relative();
    // A drag step sets the side to Alone, so no panel is drawn while the orb moves, even when
    // there is text for one.
    if (!alone) {
        if (auto panel = orb_panel_text(view)) {
            // The width of 400 and the top of 72 repeat panel_width and orb_square of the
            // placement code; changing one side alone would put the panel out of line with its
            // window.
            auto box = vela::div()
                           .id("orb-panel")
                           .accessible(vela::Accessible(vela::AccessRole::group, "Last dictation"))
                           .position_absolute()
                           .left(vela::px(0))
                           .top(vela::px(view.panel_side == PanelSide::Above ? 0 : 72))
                           .width(vela::px(400))
                           .height(vela::px(view.panel_height))
                           .padding(vela::rems(0.5f))
                           .rounded(vela::rems(0.5f))
                           .background(vela::rgb(0x1F2329))
                           .border(vela::px(1))
                           .border_color(vela::rgb(0x3B4048))
                           .text_color(vela::rgb(0xE6E8EB))
                           .flex()
                           .flex_col()
                           .gap(vela::rems(0.25f));
            box.child(vela::div()
                          .id("orb-footer")
                          .text_size(vela::px(11))
                          .text_color(vela::rgb(0x9AA0A8))
                          .child(orb_footer_text(view)));
            const bool error = std::holds_alternative<dictation::phase::Error>(view.phase);
            // The same condition adds 34 pixels in place_orb_window, so the two must change
            // together or the notice takes its room from the text.
            if (!error && view.last_done && view.last_done->notice) {
                box.child(vela::div()
                              .id("orb-notice")
                              .text_size(vela::px(11))
                              .text_color(vela::rgb(0xE0A84A))
                              .child(*view.last_done->notice));
            }
            // The text takes the height the footer and the notice leave. The minimum height of 0
            // lets it shrink below its content, and what does not fit is cut off.
            box.child(vela::div()
                          .id("orb-text")
                          .flex_1()
                          .min_height(vela::px(0))
                          .overflow_hidden()
                          .text_size(vela::px(static_cast<float>(view.preview_font_px)))
                          .child(std::move(panel->text)));
            root.child(std::move(box));
        }
    }
    // 64 pixels with 4 on each side make up the 72 pixel square. The timer is longer than a single
    // glyph and is drawn at 15 instead of 22 pixels to suit the circle.
    auto circle =
        vela::div()
            .id("orb")
            .accessible(vela::Accessible(vela::AccessRole::text, std::move(words)))
            .position_absolute()
            .left(vela::px(offset + 4))
            .top(vela::px(circle_top))
            .width(vela::px(64))
            .height(vela::px(64))
            .rounded(vela::px(9999))
            .background(vela::rgb(look.color))
            .border(vela::px(2))
            .border_color(vela::rgb(is_recording ? 0xFFB4B8 : 0xF3F4F6))
            .flex()
            .items_center()
            .justify_center()
            .text_color(vela::rgb(0xFFFFFF))
            .text_size(vela::px(is_recording ? 15 : 22))
            .on_mouse_down(vela::MouseButton::left,
                           cx.listener([](OrbView& v, const vela::MouseDownEvent& event, vela::Window&,
                                          vela::Context<OrbView>& c) { start_orb_drag(v, event, c); }))
            .on_hover(cx.listener([](OrbView& v, bool hovered, vela::Window&, vela::Context<OrbView>& c) {
                on_orb_hover(v, hovered, c);
            }))
            .child(std::move(content));
    return std::move(root).child(std::move(circle));
}

}  // namespace qv::shell::ui::orb
