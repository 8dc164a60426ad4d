// Resolving the shortcut texts in the order of the actions: one that does not parse or takes
// a trigger an earlier action holds gives way to the action's default, which is bound without
// a second check; a default that does not parse ends the program.

#include "qv-config/shortcuts.h"

#include "qv-base/format.h"

#include <cstdio>
#include <cstdlib>

namespace qv::config {

const std::string& shortcut_text(const Shortcuts& s, Action action) {
    switch (action) {
        case Action::dictate:
            return s.dictate;
        case Action::overlay:
            return s.overlay;
        case Action::dictate_to_terminal:
            return s.dictate_to_terminal;
        case Action::dictate_and_send:
            return s.dictate_and_send;
        case Action::agent_stop:
            return s.agent_stop;
    }
    std::abort();
}

ResolvedShortcuts resolve_shortcuts(const Shortcuts& shortcuts) {
    const Shortcuts defaults = default_shortcuts();
    ResolvedShortcuts out;
    for (std::size_t i = 0; i < enum_texts<Action>().size(); ++i) {
        auto action = static_cast<Action>(i);
        std::string_view name = to_text(action);
        const std::string& fallback = shortcut_text(defaults, action);
        auto parsed = parse_trigger(shortcut_text(shortcuts, action));
        if (parsed) {
            const ShortcutBinding* earlier = nullptr;
            for (const auto& b : out.bindings) {
                if (b.trigger == *parsed) {
                    earlier = &b;
                    break;
                }
            }
            if (earlier == nullptr) {
                out.bindings.push_back({action, std::move(*parsed)});
                continue;
            }
            out.warnings.push_back(base::format("{} and {} both use {}; using the default {} for {}", name,
                                                to_text(earlier->action), fmt_trigger(*parsed), fallback,
                                                name));
        } else {
            out.warnings.push_back(base::format("shortcut for {}: {}; using the default {}", name,
                                                fmt_trigger_error(parsed.error()), fallback));
        }
        // The default is bound without comparing it again.
        auto def = parse_trigger(fallback);
        if (!def) {
            std::fputs("defaults parse\n", stderr);
            std::abort();
        }
        out.bindings.push_back({action, std::move(*def)});
    }
    return out;
}

}  // namespace qv::config
