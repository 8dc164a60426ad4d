#pragma once
// The input method's composition reaching the framework's input handler: the committed
// result is inserted, the text being composed is marked, with the caret where the input
// method puts it.

#include "vela/input_handler.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vela {

inline constexpr std::uint32_t composition_result_flag = 0x800;  // GCS_RESULTSTR
inline constexpr std::uint32_t composition_string_flag = 0x8;    // GCS_COMPSTR
inline constexpr std::uint32_t composition_cursor_flag = 0x80;   // GCS_CURSORPOS

// What the window reads from the input method's context while a composition changes.
class CompositionReader {
  public:
    virtual ~CompositionReader() = default;
    // The result (GCS_RESULTSTR) or composition (GCS_COMPSTR) string; none when it cannot
    // be read.
    virtual std::optional<std::u16string> read_string(std::uint32_t which) = 0;
    // The caret position within the composition, in UTF-16 units.
    virtual std::int32_t cursor_position() = 0;
    // One attribute byte per UTF-16 unit of the composition; none when they cannot be read.
    virtual std::optional<std::vector<std::uint8_t>> attributes() = 0;
};

// The caret within a composition of `length` units: the input method's cursor when the
// attribute at it or just before it is still being typed (ATTR_INPUT), else the end.
std::size_t composition_caret(std::int32_t cursor, std::size_t length,
                              const std::optional<std::vector<std::uint8_t>>& attributes);

// Applies a composition change with the given flags (lParam of the message). Answers
// whether it was handled; false means the system's default processing.
bool apply_composition(CompositionReader& reader, std::uint32_t flags, InputHandler* handler);

}  // namespace vela
