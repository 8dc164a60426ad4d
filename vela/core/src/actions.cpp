// Actions and key bindings: parsing keystrokes and context predicates, the app's
// registry of actions, and the keymap that finds the actions a keystroke is bound to in
// a context.

#include "vela/actions.h"

#include "app_state.h"
#include "keymap.h"
#include "vela/backend/keyboard.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace vela {

namespace {

constexpr std::array<std::string_view, 19> named_keys{
    "backspace", "tab",   "enter", "escape", "space",  "pageup", "pagedown", "end",     "home",    "left",
    "up",        "right", "down",  "insert", "delete", "menu",   "back",     "forward", "capslock"};

// Expects lowercase text; parse_keystroke lowers the key before asking.
bool is_named_key(std::string_view key) {
    if (std::find(named_keys.begin(), named_keys.end(), key) != named_keys.end()) return true;
    // f1 to f24.
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f') {
        int n = 0;
        for (char c : key.substr(1)) {
            if (c < '0' || c > '9') return false;
            n = n * 10 + (c - '0');
        }
        // "f12" makes n go 1, then 12, and passes; "f25" is past the range. "f05" makes 5 but is
        // refused for its leading zero, so each function key has one spelling.
        return n >= 1 && n <= 24 && key[1] != '0';
    }
    return false;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // The cast to unsigned char matters: std::tolower is undefined for a negative char, which a
    // byte beyond ASCII can be.
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Returns false and leaves the modifiers alone when the word is no modifier; parse_keystroke takes
// that as the start of the key. Naming a modifier twice changes nothing.
bool set_modifier(Modifiers& modifiers, std::string_view word) {
    std::string name = lower(word);
    if (name == "ctrl" || name == "control") {
        modifiers.control = true;
    } else if (name == "alt") {
        modifiers.alt = true;
    } else if (name == "shift") {
        modifiers.shift = true;
    } else if (name == "win" || name == "super" || name == "platform") {
        modifiers.platform = true;
    } else if (name == "fn" || name == "function") {
        modifiers.function = true;
    } else {
        return false;
    }
    return true;
}

std::unexpected<Error> refuse(std::string_view text, std::string cause) {
    return fail(Error("invalid keystroke \"" + std::string(text) + "\"", Error(std::move(cause))));
}

}  // namespace

// Reads modifiers joined by dashes, then one key. "ctrl-A" sets control, leaves "A" as the key,
// and ends as key "a" with control and shift set and no key_char.
Result<Keystroke> parse_keystroke(std::string_view text) {
    for (char c : text)
        if (std::isspace(static_cast<unsigned char>(c)))
            return refuse(text, "it holds a space (one keystroke only)");
    Keystroke keystroke;
    std::size_t at = 0;
    // A dash right where a word would start is the key itself: in "ctrl--" the second search finds
    // the dash at 5, where at already stands, so the key is "-". After "ctrl-" nothing is left and
    // the empty key is refused below. A word that is no modifier stays part of the key, so "foo-a"
    // is later refused whole.
    for (;;) {
        std::size_t dash = text.find('-', at);
        if (dash == std::string_view::npos || dash == at) break;
        if (!set_modifier(keystroke.modifiers, text.substr(at, dash - at))) break;
        at = dash + 1;
    }
    std::string_view key = text.substr(at);
    if (key.empty()) return refuse(text, "it names no key");
    if (key.size() == 1) {
        char c = key[0];
        // A capital is stored as the small letter plus shift, so "A" and "shift-a" give equal
        // keystrokes; same_key compares the key text exactly and relies on this.
        if (c >= 'A' && c <= 'Z') {
            keystroke.key = std::string(1, static_cast<char>(c - 'A' + 'a'));
            keystroke.modifiers.shift = true;
        } else if (static_cast<unsigned char>(c) < 0x21 || c == 0x7F) {
            return refuse(text, "its key is not a printable character");
        } else {
            keystroke.key = std::string(key);
        }
    } else {
        std::string name = lower(key);
        // A character beyond ASCII, written as itself.
        bool one_character = static_cast<unsigned char>(key[0]) >= 0x80 && key.size() <= 4 &&
                             std::all_of(key.begin() + 1, key.end(), [](char c) {
                                 return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
                             });
        // A character beyond ASCII passes on its UTF-8 shape alone: a first byte of 0x80 or more,
        // then only continuation bytes, four bytes at most. It is kept as written, while a named
        // key is stored in lowercase.
        if (!one_character && !is_named_key(name))
            return refuse(text, "\"" + std::string(key) + "\" is not a key");
        keystroke.key = one_character ? std::string(key) : name;
    }
    const Modifiers& m = keystroke.modifiers;
    // key_char is the text the keystroke types, so it is filled only without control, alt or
    // platform. Named keys other than space get none: they are longer than one byte and start with
    // an ASCII letter. Shift alters only the letters a to z here.
    if (!m.control && !m.alt && !m.platform) {
        if (keystroke.key == "space") {
            keystroke.key_char = " ";
        } else if (keystroke.key.size() == 1 || static_cast<unsigned char>(keystroke.key[0]) >= 0x80) {
            std::string typed = keystroke.key;
            if (m.shift && typed.size() == 1 && typed[0] >= 'a' && typed[0] <= 'z')
                typed[0] = static_cast<char>(typed[0] - 'a' + 'A');
            keystroke.key_char = typed;
        }
    }
    return keystroke;
}

// The modifiers come out in a fixed order, whatever order they were written in, and under names
// that set_modifier accepts. What parse_keystroke made therefore prints as text that parses to the
// same key and modifiers: "shift-ctrl-P" prints as "ctrl-shift-p".
std::string keystroke_text(const Keystroke& keystroke) {
    std::string text;
    if (keystroke.modifiers.control) text += "ctrl-";
    if (keystroke.modifiers.alt) text += "alt-";
    if (keystroke.modifiers.shift) text += "shift-";
    if (keystroke.modifiers.platform) text += "win-";
    if (keystroke.modifiers.function) text += "fn-";
    return text + keystroke.key;
}

// --- Key contexts ---

KeyContext& KeyContext::add(std::string identifier) {
    // A repeated identifier is dropped, so the list holds no duplicates when it is filled through
    // here.
    if (!contains(identifier)) identifiers_.push_back(std::move(identifier));
    return *this;
}

bool KeyContext::contains(std::string_view identifier) const {
    return std::find(identifiers_.begin(), identifiers_.end(), identifier) != identifiers_.end();
}

// One node of a parsed predicate. An identifier uses only name, a negation only left, and the
// other two kinds use both children; evaluate follows these pointers without checking them, so
// whoever builds a node must fill them.
struct ContextPredicate::Node {
    enum class Kind : std::uint8_t { identifier, negation, conjunction, disjunction };
    Kind kind = Kind::identifier;
    std::string name;
    std::shared_ptr<const Node> left;
    std::shared_ptr<const Node> right;
};

namespace {

// A recursive descent parser with one method per level of binding: disjunction calls conjunction,
// which calls unary, all moving the shared position at_. "a || b && !c" becomes a disjunction of a
// and (b and not c). It holds only a view, so the text must outlive the parser.
class PredicateParser {
  public:
    explicit PredicateParser(std::string_view text) : text_(text) {}

    Result<std::shared_ptr<const ContextPredicate::Node>> parse() {
        auto node = disjunction();
        if (!node) return node;
        // The whole text must be used up. "a b" parses a, then fails on "b" at 2 instead of
        // ignoring it.
        skip();
        if (at_ < text_.size()) return error("unexpected \"" + std::string(text_.substr(at_, 1)) + "\"");
        return node;
    }

  private:
    using NodePtr = std::shared_ptr<const ContextPredicate::Node>;
    using Kind = ContextPredicate::Node::Kind;

    std::unexpected<Error> error(std::string cause) const {
        return fail(Error("invalid context \"" + std::string(text_) + "\"",
                          Error(std::move(cause) + " at " + std::to_string(at_))));
    }
    void skip() {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    // Skips blanks even when the token does not match, but steps over the token only on a match,
    // so a caller can try one token after another.
    bool eat(std::string_view token) {
        skip();
        if (text_.substr(at_, token.size()) != token) return false;
        at_ += token.size();
        return true;
    }
    // Reads one operand through next, then folds each further one into the tree on its left: "a ||
    // b || c" becomes (a || b) || c. An error in an operand ends the parse and is handed up
    // unchanged.
    Result<NodePtr> binary(Kind kind, std::string_view token, Result<NodePtr> (PredicateParser::*next)()) {
        auto left = (this->*next)();
        if (!left) return left;
        while (eat(token)) {
            auto right = (this->*next)();
            if (!right) return right;
            auto node = std::make_shared<ContextPredicate::Node>();
            node->kind = kind;
            node->left = std::move(*left);
            node->right = std::move(*right);
            left = NodePtr(std::move(node));
        }
        return left;
    }
    Result<NodePtr> disjunction() { return binary(Kind::disjunction, "||", &PredicateParser::conjunction); }
    Result<NodePtr> conjunction() { return binary(Kind::conjunction, "&&", &PredicateParser::unary); }
    Result<NodePtr> unary() {
        // Calling unary again lets negations stack, as in "!!a", and makes "!" bind tighter than
        // "&&".
        if (eat("!")) {
            auto inner = unary();
            if (!inner) return inner;
            auto node = std::make_shared<ContextPredicate::Node>();
            node->kind = Kind::negation;
            node->left = std::move(*inner);
            return NodePtr(std::move(node));
        }
        if (eat("(")) {
            // Parentheses start again at the loosest level, so either operator may stand inside
            // them.
            auto inner = disjunction();
            if (!inner) return inner;
            if (!eat(")")) return error("expected \")\"");
            return inner;
        }
        skip();
        // A name is a run of letters, digits and underscores and may start with a digit. An empty
        // run is an error, which is how empty text or a dangling "&&" is caught.
        std::size_t start = at_;
        while (at_ < text_.size() &&
               (std::isalnum(static_cast<unsigned char>(text_[at_])) || text_[at_] == '_'))
            ++at_;
        if (at_ == start) return error("expected a name");
        // The kind is left at its default, identifier.
        auto node = std::make_shared<ContextPredicate::Node>();
        node->name = std::string(text_.substr(start, at_ - start));
        return NodePtr(std::move(node));
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

bool evaluate(const ContextPredicate::Node& node, const KeyContext& context) {
    using Kind = ContextPredicate::Node::Kind;
    switch (node.kind) {
        case Kind::identifier:
            return context.contains(node.name);
        case Kind::negation:
            return !evaluate(*node.left, context);
        case Kind::conjunction:
            return evaluate(*node.left, context) && evaluate(*node.right, context);
        case Kind::disjunction:
            return evaluate(*node.left, context) || evaluate(*node.right, context);
    }
    return false;
}

// key_char is left out of the comparison: the key and its modifiers alone decide a match.
bool same_key(const Keystroke& a, const Keystroke& b) {
    return a.key == b.key && a.modifiers == b.modifiers;
}

// The keymap is made at first use, so registering, binding and clearing work in any order on a
// fresh app.
detail::Keymap& keymap_of(App& cx) {
    auto& state = detail::AppAccess::state(cx);
    if (!state.keymap) state.keymap = std::make_shared<detail::Keymap>();
    return *state.keymap;
}

// Without a mapper the keystroke is used as it was written.
Keystroke mapped(App& cx, const Keystroke& written, bool use_key_equivalents) {
    const auto& mapper = cx.keyboard_mapper();
    if (!mapper) return written;
    return mapper->map_keystroke(written, use_key_equivalents).keystroke;
}

}  // namespace

Result<ContextPredicate> ContextPredicate::parse(std::string_view text) {
    auto root = PredicateParser(text).parse();
    if (!root) return fail(std::move(root.error()));
    ContextPredicate predicate;
    predicate.root_ = std::move(*root);
    return predicate;
}

bool ContextPredicate::matches(const KeyContext& context) const {
    // A predicate that did not come from parse has no root and matches no context.
    return root_ && evaluate(*root_, context);
}

// --- Actions and bindings ---

void register_action(App& cx, std::string_view name) {
    keymap_of(cx).actions.emplace(name);
}

bool is_registered_action(App& cx, std::string_view name) {
    auto& actions = keymap_of(cx).actions;
    return actions.find(name) != actions.end();
}

// Either all the bindings are added or none: they gather in made, and the first bad keystroke, bad
// context or unregistered action returns before the keymap is touched. Actions must therefore be
// registered before they are bound.
Result<void> bind_keys(App& cx, std::span<const KeyBinding> bindings) {
    auto& keymap = keymap_of(cx);
    std::vector<detail::Keymap::Binding> made;
    for (const KeyBinding& binding : bindings) {
        std::string what = "cannot bind \"" + binding.keystroke + "\" to " + binding.action;
        auto keystroke = parse_keystroke(binding.keystroke);
        if (!keystroke) return fail(std::move(keystroke.error()).context(what));
        std::optional<ContextPredicate> predicate;
        // An empty context leaves the predicate unset, which matching_actions treats as a binding
        // for everywhere; the parser would refuse the empty text.
        if (!binding.context.empty()) {
            auto parsed = ContextPredicate::parse(binding.context);
            if (!parsed) return fail(std::move(parsed.error()).context(what));
            predicate = std::move(*parsed);
        }
        if (keymap.actions.find(binding.action) == keymap.actions.end())
            return fail(Error(what, Error("the action is not registered")));
        detail::Keymap::Binding entry;
        // Both forms are kept, so that a layout change can map again from what was written and not
        // from an already mapped keystroke.
        entry.written = *keystroke;
        entry.mapped = mapped(cx, *keystroke, binding.use_key_equivalents);
        entry.action = binding.action;
        entry.predicate = std::move(predicate);
        entry.use_key_equivalents = binding.use_key_equivalents;
        made.push_back(std::move(entry));
    }
    for (auto& entry : made)
        keymap.bindings.push_back(std::move(entry));
    // Bindings follow the keyboard layout.
    if (!keymap.layout_changes) {
        // Registered once and held in the keymap. It walks the bindings as they are when the
        // layout changes, so later calls to bind_keys are covered too.
        keymap.layout_changes = cx.on_keyboard_layout_change([](App& app) {
            auto& map = keymap_of(app);
            for (auto& entry : map.bindings)
                entry.mapped = mapped(app, entry.written, entry.use_key_equivalents);
        });
    }
    return {};
}

// Registered actions and the layout handler stay, so new keys can be bound straight afterwards.
void clear_key_bindings(App& cx) {
    keymap_of(cx).bindings.clear();
}

namespace detail {

// The order of the result is the order of precedence: the last context first, within it the newest
// binding first, and bindings without a context at the end. With ctrl-a bound to X in editor, then
// Y everywhere, then Z in editor, the contexts {workspace, editor} give Z, X, Y. An action found
// twice keeps its earlier place.
std::vector<std::string> Keymap::matching_actions(const Keystroke& keystroke,
                                                  const std::vector<const KeyContext*>& contexts) const {
    std::vector<std::string> found;
    auto add = [&](const std::string& action) {
        if (std::find(found.begin(), found.end(), action) == found.end()) found.push_back(action);
    };
    // The test lowers depth before the body uses it, so two contexts are visited as 1, 0 and an
    // empty list runs nothing, without an unsigned index wrapping inside the body.
    for (std::size_t depth = contexts.size(); depth-- > 0;) {
        const KeyContext* context = contexts[depth];
        if (!context) continue;
        for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
            if (it->predicate && same_key(it->mapped, keystroke) && it->predicate->matches(*context))
                add(it->action);
    }
    // These match even when there are no contexts, and come after every contextual match however
    // late they were bound.
    for (auto it = bindings.rbegin(); it != bindings.rend(); ++it)
        if (!it->predicate && same_key(it->mapped, keystroke)) add(it->action);
    return found;
}

}  // namespace detail

}  // namespace vela
