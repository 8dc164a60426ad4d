#pragma once
// Input events as the platform hands them to a window's input callback. Positions are
// logical pixels in the window's client area.

#include "vela/geometry.h"
#include "vela/keystroke.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

namespace vela {

struct ExternalPaths;

enum class MouseButton : std::uint8_t { left, right, middle, back, forward };

enum class TouchPhase : std::uint8_t { started, moved, ended };

struct KeyDownEvent {
    Keystroke keystroke{};
    // The key was already down: an auto-repeat.
    bool is_held = false;
    // The key types text that its modifiers produced (AltGr, a dead key): it is text,
    // not a key binding.
    bool text_from_modifiers = false;
};

struct KeyUpEvent {
    Keystroke keystroke{};
};

struct ModifiersChangedEvent {
    Modifiers modifiers{};
    Capslock capslock{};
};

struct MouseDownEvent {
    MouseButton button = MouseButton::left;
    Point<float> position{};
    Modifiers modifiers{};
    std::uint32_t click_count = 1;
    // The press only activated the window.
    bool first_mouse = false;
};

struct MouseUpEvent {
    MouseButton button = MouseButton::left;
    Point<float> position{};
    Modifiers modifiers{};
    std::uint32_t click_count = 1;
};

struct MouseMoveEvent {
    Point<float> position{};
    // The button held down while moving, if any.
    std::optional<MouseButton> pressed_button{};
    Modifiers modifiers{};
};

struct ScrollDelta {
    enum class Unit : std::uint8_t { lines, pixels };
    Unit unit = Unit::lines;
    Point<float> amount{};
};

struct ScrollWheelEvent {
    Point<float> position{};
    ScrollDelta delta{};
    Modifiers modifiers{};
    TouchPhase touch_phase = TouchPhase::moved;
};

struct PinchEvent {
    Point<float> position{};
    // The relative change of scale since the last event.
    float delta = 0;
    Modifiers modifiers{};
    TouchPhase phase = TouchPhase::moved;
};

struct FileDropEvent {
    enum class Kind : std::uint8_t {
        // Files are dragged into the window; the only kind that carries the paths.
        entered,
        // They move over it.
        pending,
        // They left it; no position.
        exited,
        // They were dropped.
        submitted,
    };
    Kind kind = Kind::entered;
    Point<float> position{};
    std::shared_ptr<const ExternalPaths> paths{};
};

using PlatformInputVariant =
    std::variant<KeyDownEvent, KeyUpEvent, ModifiersChangedEvent, MouseDownEvent, MouseUpEvent,
                 MouseMoveEvent, ScrollWheelEvent, PinchEvent, FileDropEvent>;

// One input event of any kind.
struct PlatformInput : PlatformInputVariant {
    using PlatformInputVariant::PlatformInputVariant;
};

// What dispatching an event answers the platform.
struct DispatchEventResult {
    // The framework did not consume the event: the platform's default handling goes on.
    bool propagate = true;
    bool default_prevented = false;
    friend bool operator==(const DispatchEventResult&, const DispatchEventResult&) = default;
};

}  // namespace vela
