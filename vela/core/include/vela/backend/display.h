#pragma once
// A display (one monitor) as the platform reports it.

#include "vela/error.h"
#include "vela/geometry.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace vela {

struct DisplayId {
    std::uint64_t value = 0;
    friend bool operator==(const DisplayId&, const DisplayId&) = default;
};

// A 16-byte identifier, stable across runs for the same display.
struct Uuid {
    std::array<std::uint8_t, 16> bytes{};
    // The usual 8-4-4-4-12 lower-case form.
    std::string to_string() const;
    friend bool operator==(const Uuid&, const Uuid&) = default;
};

class PlatformDisplay {
  public:
    virtual ~PlatformDisplay() = default;

    // The display's fields for logs and debugging.
    virtual std::string debug_text() const = 0;
    // The display's id within this run.
    virtual DisplayId id() const = 0;
    // An identifier that stays the same across runs.
    virtual Result<Uuid> uuid() const = 0;
    // The whole display, in logical pixels.
    virtual Bounds<float> bounds() const = 0;
    // The time between two frames of the display, when it is known.
    virtual std::optional<std::chrono::nanoseconds> refresh_interval() const = 0;
    // The part that windows may cover (without task bars and docked bars).
    virtual Bounds<float> visible_bounds() const = 0;
    // Where a new window goes when it names no bounds.
    virtual Bounds<float> default_window_bounds() const = 0;
};

}  // namespace vela
