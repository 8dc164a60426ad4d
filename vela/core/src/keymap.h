#pragma once
// The app's actions and key bindings.

#include "vela/actions.h"
#include "vela/subscription.h"

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace vela::detail {

struct Keymap {
    struct Binding {
        // As written, and as the keyboard mapper of the active layout gives it.
        Keystroke written;
        Keystroke mapped;
        std::string action;
        std::optional<ContextPredicate> predicate;
        bool use_key_equivalents = false;
    };
    std::vector<Binding> bindings;
    std::set<std::string, std::less<>> actions;
    std::optional<Subscription> layout_changes;

    // The actions the keystroke is bound to on a path of key contexts (root first; null
    // where an element has none): the deepest context first and, within a context, the
    // binding made last first; bindings without a context come last.
    std::vector<std::string> matching_actions(const Keystroke& keystroke,
                                              const std::vector<const KeyContext*>& contexts) const;
};

}  // namespace vela::detail
