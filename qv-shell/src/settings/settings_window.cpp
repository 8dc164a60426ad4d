// The settings window among the window views.

#include "settings/settings_window.h"

#include "common/path_search.h"
#include "qv-config/dirs.h"
#include "windows/chained_window_views.h"

namespace qv::shell {

namespace {

// Runs f(view, cx) on the settings view at the root of the window.
template <class F>
base::Status on_settings_root(vela::AnyWindowHandle window, vela::App& cx, F&& f) {
    auto done = window.update(cx, [&](vela::Window& w, vela::App& app) -> base::Status {
        auto view = w.root_view().downcast<SettingsView>();
        if (!view) return base::fail("the window is not the settings window");
        view->update(app, [&](SettingsView& v, SettingsView::Cx& c) { f(v, c); });
        return {};
    });
    if (!done) return base::fail(done.error().to_string());
    return *done;
}

bool holds_settings(vela::AnyWindowHandle window, vela::App& cx) {
    auto found = window.update(
        cx, [](vela::Window& w, vela::App&) { return w.root_view().downcast<SettingsView>().has_value(); });
    return found && *found;
}

class SettingsViews final : public ChainedWindowViews {
  public:
    SettingsViews(std::shared_ptr<WindowViews> rest, SettingsWindowDeps deps)
        : ChainedWindowViews(std::move(rest)), deps_(std::move(deps)) {}

    base::Status available(WindowKind kind) override {
        if (kind == WindowKind::settings) return {};
        return rest().available(kind);
    }

    vela::AnyView make_view(const WindowRequest& request, WindowCloseNotice notice, vela::Window& window,
                            vela::App& cx) override {
        if (request.kind != WindowKind::settings)
            return rest().make_view(request, std::move(notice), window, cx);
        SettingsOpening opening = request.settings.value_or(SettingsOpening{});
        config::Settings& form = opening.update.settings;
        auto locations =
            dictation::new_model_locations(config::models_dir(opening.dirs), form.models.extra_dirs);
        AppSender commands = notice.sender();
        SettingsViewInit init{
            .facts = std::move(opening.update.info),
            .form = form,
            .model_locations = std::move(locations),
            .dirs = opening.dirs,
            .home = deps_.home.empty() ? home_folder() : deps_.home,
            .child_env = std::move(opening.child_env),
            .last_load = std::move(opening.update.device),
            .commands = std::move(commands),
            .close_notice = std::move(notice),
            .jobs = deps_.jobs ? deps_.jobs() : program_settings_jobs(),
            .start = deps_.start,
        };
        return new_settings_view(std::move(init), cx);
    }

    base::Status select_settings_page(vela::AnyWindowHandle window, const std::string& page,
                                      vela::App& cx) override {
        if (!holds_settings(window, cx)) return rest().select_settings_page(window, page, cx);
        return on_settings_root(
            window, cx, [&](SettingsView& v, SettingsView::Cx& c) { v.select_settings_page(page, c); });
    }
    base::Status refresh_speech_status(vela::AnyWindowHandle window, vela::App& cx) override {
        if (!holds_settings(window, cx)) return rest().refresh_speech_status(window, cx);
        return on_settings_root(window, cx,
                                [](SettingsView& v, SettingsView::Cx& c) { v.refresh_speech_status(c); });
    }

  private:
    SettingsWindowDeps deps_;
};

}  // namespace

std::shared_ptr<WindowViews> settings_window_views(std::shared_ptr<WindowViews> rest,
                                                   SettingsWindowDeps deps) {
    return std::make_shared<SettingsViews>(std::move(rest), std::move(deps));
}

base::Status apply_settings_update(vela::AnyWindowHandle window, SettingsViewUpdate update, vela::App& cx) {
    return on_settings_root(window, cx, [&](SettingsView& v, SettingsView::Cx& c) {
        v.apply_settings_to_view(std::move(update), c);
    });
}

}  // namespace qv::shell
