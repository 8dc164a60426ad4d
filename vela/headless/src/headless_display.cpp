// A headless display: the fields the harness gives it, its debug text, and the bounds a
// new window takes on it.

#include "vela/headless/headless_display.h"

#include <algorithm>
#include <string>

namespace vela {

namespace {

std::string number(float value) {
    std::string text = std::to_string(value);
    // Six decimals are noise for pixel values: keep what matters.
    text.erase(text.find_last_not_of('0') + 1);
    if (!text.empty() && text.back() == '.') text.pop_back();
    return text;
}

}  // namespace

std::string HeadlessDisplay::debug_text() const {
    return "HeadlessDisplay { id: " + std::to_string(id_.value) + ", bounds: (" + number(bounds_.origin.x) +
           ", " + number(bounds_.origin.y) + ") " + number(bounds_.size.width) + " x " +
           number(bounds_.size.height) + " }";
}

Result<Uuid> HeadlessDisplay::uuid() const {
    Uuid uuid;
    for (int i = 0; i < 8; ++i)
        uuid.bytes[15 - static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(id_.value >> (8 * i));
    return uuid;
}

std::optional<std::chrono::nanoseconds> HeadlessDisplay::refresh_interval() const {
    return std::chrono::nanoseconds(16'666'667);
}

Bounds<float> HeadlessDisplay::default_window_bounds() const {
    Size<float> size{std::min(1024.0f, bounds_.size.width), std::min(768.0f, bounds_.size.height)};
    Point<float> origin{bounds_.origin.x + (bounds_.size.width - size.width) / 2,
                        bounds_.origin.y + (bounds_.size.height - size.height) / 2};
    return Bounds<float>{origin, size};
}

}  // namespace vela
