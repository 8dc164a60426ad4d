#pragma once
// Turns the five shortcut texts of the settings into five bindings of an action to a
// trigger. A text that does not parse, or that repeats a trigger an earlier action
// already holds, falls back to the action's default with a warning; nothing is written
// back, so the same warnings come again at the next resolution.

#include "qv-config/enums.h"
#include "qv-config/settings.h"
#include "qv-config/trigger.h"

#include <string>
#include <vector>

namespace qv::config {

struct ShortcutBinding {
    Action action;
    Trigger trigger;
    friend bool operator==(const ShortcutBinding&, const ShortcutBinding&) = default;
};

struct ResolvedShortcuts {
    std::vector<ShortcutBinding> bindings;  // always five, in the order of Action
    std::vector<std::string> warnings;      // in the same order
};

ResolvedShortcuts resolve_shortcuts(const Shortcuts& shortcuts);

// The section's text for an action.
const std::string& shortcut_text(const Shortcuts& shortcuts, Action action);

}  // namespace qv::config
