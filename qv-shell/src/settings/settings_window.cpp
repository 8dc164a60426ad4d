// The settings window's factory and the shell's operations on the open window.

#include "settings/settings_window.h"

#include "common/path_search.h"
#include "qv-config/dirs.h"

namespace qv::shell {

namespace {

// Runs f(view, cx) on the settings view at the root of the window.
template <class F>
base::Status on_settings_root(vela::AnyWindowHandle window, vela::App& cx, F&& f) {
    // Two failures can come out of this: the outer result fails when the window itself could not
    // be updated, the inner status when its root is another kind of view. In both cases f has not
    // run.
    auto done = window.update(cx, [&](vela::Window& w, vela::App& app) -> base::Status {
        auto view = w.root_view().downcast<SettingsView>();
        if (!view) return base::fail("the window is not the settings window");
        view->update(app, [&](SettingsView& v, SettingsView::Cx& c) { f(v, c); });
        return {};
    });
    if (!done) return base::fail(done.error().to_string());
    return *done;
}

}  // namespace

WindowFactory settings_window_factory(SettingsWindowDeps deps) {
    // One factory serves many openings, so deps is only copied from here, and deps.jobs is called
    // afresh for each new view.
    return [deps = std::move(deps)](const WindowRequest& request, WindowCloseNotice notice, vela::Window&,
                                    vela::App& cx) -> vela::AnyView {
        // The request is const, so this is a copy; the moves below empty the copy and leave the
        // request whole.
        SettingsOpening opening = request.settings.value_or(SettingsOpening{});
        config::Settings& form = opening.update.settings;
        auto locations =
            dictation::new_model_locations(config::models_dir(opening.dirs), form.models.extra_dirs);
        // Taken before notice is moved into the view's init, since the sender comes from it.
        AppSender commands = notice.sender();
        SettingsViewInit init{
            .facts = std::move(opening.update.info),
            .form = form,
            .model_locations = std::move(locations),
            .dirs = opening.dirs,
            .home = deps.home.empty() ? home_folder() : deps.home,
            .child_env = std::move(opening.child_env),
            .last_load = std::move(opening.update.device),
            .commands = std::move(commands),
            .close_notice = std::move(notice),
            .jobs = deps.jobs ? deps.jobs() : program_settings_jobs(),
            .start = deps.start,
        };
        return new_settings_view(std::move(init), cx);
    };
}

// The update is moved into the view, which is sound because on_settings_root calls its function at
// most once.
base::Status apply_settings_update(vela::AnyWindowHandle window, SettingsViewUpdate update, vela::App& cx) {
    return on_settings_root(window, cx, [&](SettingsView& v, SettingsView::Cx& c) {
        v.apply_settings_to_view(std::move(update), c);
    });
}

// Success means only that the settings view was reached: a name that matches no page still returns
// success.
base::Status select_settings_page(vela::AnyWindowHandle window, const std::string& page, vela::App& cx) {
    return on_settings_root(window, cx,
                            [&](SettingsView& v, SettingsView::Cx& c) { v.select_settings_page(page, c); });
}

base::Status refresh_speech_status(vela::AnyWindowHandle window, vela::App& cx) {
    return on_settings_root(window, cx,
                            [](SettingsView& v, SettingsView::Cx& c) { v.refresh_speech_status(c); });
}

}  // namespace qv::shell
