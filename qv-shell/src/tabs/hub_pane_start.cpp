// Starting one pane of the Hub: the profile, the agent session, the terminal view with its
// program, the first input and the Hub's subscription; and the terminal options the Hub
// derives from the settings.
#include "qv-agents/mcpcfg.h"
#include "qv-agents/sessions.h"
#include "qv-base/format.h"
#include "qv-base/log.h"
#include "tabs/hub.h"

namespace qv::shell {

namespace {

constexpr std::string_view hub_pane_start_log_target = "qv_shell::hub";

// Unpacks a 0xRRGGBB number by shifting and letting each cast to eight bits drop the higher bits.
// For 0xe0626b the shift by 16 gives 0xe0, the shift by 8 gives 0xe062 and is cut to 0x62, and the
// plain cast leaves 0x6b.
constexpr term::Rgb hex(std::uint32_t value) {
    return term::Rgb{static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 8),
                     static_cast<std::uint8_t>(value)};
}

// The position in the list is the palette index, so reordering the numbers in the two tables below
// recolours the terminal. A list with fewer than 20 entries would still compile, and the missing
// ones would become 0, which is black.
term::Palette palette_of(const std::array<std::uint32_t, 20>& colours) {
    term::Palette palette{};
    for (std::size_t i = 0; i < colours.size(); ++i)
        palette[i] = hex(colours[i]);
    return palette;
}

}  // namespace

term::Palette dark_terminal_palette() {
    return palette_of({0x1d1f24, 0xe0626b, 0x8cc265, 0xe5c07b, 0x61afef, 0xc678dd, 0x56b6c2,
                       0xc8ccd4, 0x5c6370, 0xf0848c, 0xa5d880, 0xf0d28f, 0x7fc1ff, 0xd998ee,
                       0x73cdd8, 0xeef0f4, 0xd7dae0, 0x16181d, 0xf2f4f8, 0x3b5a8c});
}

term::Palette light_terminal_palette() {
    return palette_of({0x2b2d31, 0xc4313b, 0x3f8a1f, 0xa97800, 0x2467c2, 0x9a3fb5, 0x0f7f8c,
                       0xcfd3da, 0x6b7280, 0xe0505a, 0x56a334, 0xc08c00, 0x3b82e0, 0xb55acf,
                       0x1d9aa8, 0xf3f4f6, 0x2b2d31, 0xfbfbfc, 0x16181d, 0xb4d0f5});
}

// Both option builders below go through this choice, so the terminal and its view get the same
// palette for the same settings and appearance.
term::Palette choose_terminal_palette(config::TerminalPalette setting, bool dark) {
    switch (setting) {
        case config::TerminalPalette::dark:
            return dark_terminal_palette();
        case config::TerminalPalette::light:
            return light_terminal_palette();
        // A setting that names neither palette follows the app's appearance; the two cases above
        // ignore `dark`.
        default:
            return dark ? dark_terminal_palette() : light_terminal_palette();
    }
}

term::TerminalOptions hub_terminal_options(const config::TerminalSettings& terminal, bool dark) {
    term::TerminalOptions options;
    options.scrollback = terminal.scrollback;
    options.palette = choose_terminal_palette(terminal.palette, dark);
    options.osc52 = terminal.osc52;
    options.cursor_shape = terminal.cursor_shape;
    options.kitty_keyboard = terminal.kitty_keyboard;
    return options;
}

// The font family comes from the Hub as a shared pointer, not from `terminal`, and the padding is
// fixed here; the other values follow the settings.
term::TerminalViewOptions hub_view_options(const config::TerminalSettings& terminal,
                                           const std::shared_ptr<const std::string>& font_family, bool dark) {
    term::TerminalViewOptions options;
    options.font_family = font_family;
    options.font_size = terminal.font_size;
    options.line_height = terminal.line_height;
    options.palette = choose_terminal_palette(terminal.palette, dark);
    options.padding = 4.0f;
    options.cursor_blink = terminal.cursor_blink;
    options.ctrl_v_paste = terminal.ctrl_v_paste;
    return options;
}

// Starts the program and returns a pane that belongs to no tab yet: the caller puts it into a
// tree, and `tab` is only passed on to the session plan. Each failure comes back as a message and
// leaves the Hub's tabs untouched.
base::Result<Pane> Hub::start_pane(const std::string& profile, std::uint64_t tab, vela::Context<Hub>& cx) {
    if (!kit_) return base::fail(base::format("no profile {}; the profiles are ", profile));
    // The catalog is listed anew on each start. It stays a local of the whole function because
    // `entry` is read again after the view exists, to fill the pane's flags.
    const agents::ProfileCatalog catalog = agents::list_terminal_profiles(*kit_);
    const agents::ProfileEntry* entry = agents::find_profile(catalog, profile);
    if (!entry) {
        std::string ids;
        for (const agents::ProfileEntry& each : catalog) {
            if (!ids.empty()) ids += ", ";
            ids += each.id;
        }
        return base::fail(base::format("no profile {}; the profiles are {}", profile, ids));
    }
    // `unavailable` holds the reason as text, so a profile that is listed but cannot run here is
    // refused before an id is used or a session is built.
    if (entry->unavailable)
        return base::fail(base::format("the profile {} cannot start here: {}", profile, *entry->unavailable));

    // The id is needed before the pane exists, because the session plan and the event handler both
    // carry it. A start that fails after this point leaves a gap in the ids, which is harmless
    // since they only have to be unique.
    const std::uint64_t pane_id = next_id();
    auto plan = agents::build_agent_session(*kit_, agents::ProfileEntry(*entry), tab, pane_id);
    if (!plan) return base::fail(plan.error().message);

    term::SpawnOptions spawn;
    spawn.argv = plan->argv;
    spawn.env = plan->env;
    // The Hub's own variables are added behind those of the plan; a name set by both therefore
    // appears twice, the plan's entry first.
    spawn.env.insert(spawn.env.end(), child_env_.set.begin(), child_env_.set.end());
    spawn.env_remove = child_env_.remove;
    spawn.cwd = plan->cwd;
    spawn.size = term::GridSize{80, 24, 8, 16};
    auto view = term::create_terminal_view(std::move(spawn), hub_terminal_options(settings_.terminal, dark_),
                                           hub_view_options(settings_.terminal, font_family_, dark_), cx,
                                           session_setup_);
    if (!view) {
        // No Pane owns the session folder yet, so it has to be removed by hand here. Once
        // `session_dir` is set below, discarding the pane does it.
        if (plan->session_folder) agents::remove_session_files(*plan->session_folder);
        return base::fail(base::format("cannot start profile {}: {}", profile, view.error().message()));
    }

    Pane pane;
    pane.profile = profile;
    pane.session = plan->session_id;
    pane.session_dir = plan->session_folder;
    pane.id = pane_id;
    pane.is_shell = agents::profile_is_shell(*entry);
    pane.is_agent = entry->agent;
    if (plan->initial_input) {
        // The watch takes the session out of `*view`, as the subscription does below, so both must
        // come before the view is moved into the pane. A plan without an initial input leaves
        // `first_input` empty.
        pane.first_input = term::start_initial_input_watch(
            view->read(cx).session(), term::InitialInputPlan::from_settings(*plan->initial_input),
            plan->initial_input->text, notify_);
    }
    // The handler captures the pane's id and not its address: the pane is moved out of this
    // function and into a tree, so a pointer to the local would dangle.
    pane.subscription = cx.subscribe<term::TerminalViewEvent>(
        *view,
        [pane_id](Hub& hub, const vela::Entity<term::TerminalView>&, const term::TerminalViewEvent& event,
                  vela::Context<Hub>& hub_cx) { hub.on_terminal_event(pane_id, event, hub_cx); });
    pane.view = std::move(*view);
    return pane;
}

// Tries the profile, then falls back to "shell", so that a tab or split can still be built when a
// profile is gone or broken. A fallback pane carries "shell" as its profile, not the name that was
// asked for.
std::optional<Pane> Hub::start_pane_or_shell(const std::string& profile, std::uint64_t tab,
                                             vela::Context<Hub>& cx) {
    auto pane = start_pane(profile, tab, cx);
    if (pane) return std::move(*pane);
    QV_LOG_ERROR(hub_pane_start_log_target, "{}", pane.error().message);
    // The shell itself has just failed, so it is not tried a second time.
    if (profile == "shell") return std::nullopt;
    auto shell = start_pane("shell", tab, cx);
    if (!shell) return std::nullopt;
    return std::move(*shell);
}

}  // namespace qv::shell
