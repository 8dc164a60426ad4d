#pragma once
// The keyboard mapper on Windows: key bindings are written for the US English layout;
// the mapper finds the key that types a binding's character on the active layout.

#include "vela/backend/keyboard.h"
#include "vela/windows/key_input.h"

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

namespace vela {

inline constexpr std::string_view keyboard_log_target = "vela_windows::keyboard";

class WindowsKeyboardMapper final : public KeyboardMapper {
  public:
    // Reads the 24 layout-dependent keys of the active layout.
    explicit WindowsKeyboardMapper(KeyboardSystem& keyboard);

    KeybindingKeystroke map_keystroke(Keystroke keystroke, bool use_key_equivalents) override;
    std::optional<KeyEquivalents> key_equivalents() const override { return std::nullopt; }

  private:
    // character -> (virtual key, needs Shift)
    std::unordered_map<std::string, std::pair<std::uint16_t, bool>> characters_;
    std::unordered_map<std::uint16_t, std::string> unshifted_;
    std::unordered_map<std::uint16_t, std::string> shifted_;
};

}  // namespace vela
