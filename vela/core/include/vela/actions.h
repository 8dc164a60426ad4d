#pragma once
// Actions and key bindings. An action is a named command without data, registered with
// the app under its full name ("workspace::NewTab"); a type stands for it in code:
//
//   struct NewTab { static constexpr std::string_view name = "workspace::NewTab"; };
//   register_action<NewTab>(cx);
//   bind_keys(cx, {{"ctrl-shift-t", "workspace::NewTab", "Workspace"}});
//   div().key_context("Workspace").on_action<NewTab>([](const NewTab&, Window&, App&) { ... });
//
// A binding is active where its context predicate holds for a key context on the path
// from the window's root element to the focused element; the deepest such context wins,
// and among bindings of one context the one bound last.

#include "vela/error.h"
#include "vela/keystroke.h"

#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vela {

class App;

// Parses "ctrl-shift-t", "ctrl-pagedown", "alt-f4", "shift-tab", "a": modifiers (ctrl,
// alt, shift, win, fn) and a key joined by "-". A printable key without ctrl, alt or win
// also carries the character it types. The error names the text and what is wrong with it.
Result<Keystroke> parse_keystroke(std::string_view text);
// The keystroke in the parser's notation.
std::string keystroke_text(const Keystroke& keystroke);

// The context an element puts on the path of key events: a name and flags, each an
// identifier ("Terminal", "ctrl_v_paste").
class KeyContext {
  public:
    KeyContext() = default;
    KeyContext(std::string name) { add(std::move(name)); }
    KeyContext(const char* name) { add(name); }
    KeyContext& add(std::string identifier);
    bool contains(std::string_view identifier) const;
    const std::vector<std::string>& identifiers() const { return identifiers_; }

  private:
    std::vector<std::string> identifiers_;
};

// A predicate over one key context: identifiers joined by "&&" and "||", negated with
// "!", grouped with parentheses ("Terminal && ctrl_v_paste").
class ContextPredicate {
  public:
    static Result<ContextPredicate> parse(std::string_view text);
    bool matches(const KeyContext& context) const;

    struct Node;

  private:
    std::shared_ptr<const Node> root_;
};

struct KeyBinding {
    std::string keystroke;
    std::string action;
    // Empty: everywhere in a window.
    std::string context{};
    // Map the keystroke with the layout's key equivalents (keyboard mapper).
    bool use_key_equivalents = false;
};

// Makes the action known by its full name.
void register_action(App& cx, std::string_view name);
template <class A>
void register_action(App& cx) {
    register_action(cx, A::name);
}
template <class... A>
void register_actions(App& cx) {
    (register_action(cx, A::name), ...);
}
bool is_registered_action(App& cx, std::string_view name);

// Adds the bindings after those bound before. Each keystroke is mapped through the
// keyboard mapper of the active layout, and again after every layout change. Nothing is
// bound when one of them fails: a keystroke or predicate that does not parse, an action
// that is not registered.
Result<void> bind_keys(App& cx, std::span<const KeyBinding> bindings);
inline Result<void> bind_keys(App& cx, std::initializer_list<KeyBinding> bindings) {
    return bind_keys(cx, std::span<const KeyBinding>(bindings.begin(), bindings.size()));
}
// Forgets every binding.
void clear_key_bindings(App& cx);

}  // namespace vela
