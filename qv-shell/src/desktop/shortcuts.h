#pragma once
// Global shortcuts: the resolved bindings become hotkeys of the host window, each
// binding reports whether it took effect, and key presses come back as events.

#include "common/shortcut_event.h"
#include "desktop/win_host.h"
#include "qv-base/result.h"
#include "qv-config/shortcuts.h"
#include "qv-config/trigger.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace qv::shell {

// One application of the bindings. Copies share it; dropping it unregisters nothing,
// stop_registration does.
class ShortcutRegistration {
  public:
    struct Shared;
    explicit ShortcutRegistration(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    const std::shared_ptr<Shared>& shared() const { return shared_; }

  private:
    std::shared_ptr<Shared> shared_;
};

// Registers the bindings through the host thread, which it starts when needed; the
// outcome and every key press reach the callback on the host thread. With skip (the
// run's QV_SKIP_SHORTCUTS) nothing is registered and the callback hears at once that
// every binding is off. Never waits for the host thread.
ShortcutRegistration apply_shortcuts(HostOnce& host, const std::vector<config::ShortcutBinding>& bindings,
                                     ShortcutCallback callback, bool skip = false);
// The program's registration; on Linux the callback hears at once that global
// shortcuts are not available.
ShortcutRegistration apply_shortcuts(const std::vector<config::ShortcutBinding>& bindings,
                                     ShortcutCallback callback, bool skip = false);

// Undoes the registration once; from then on none of its events reach the app, not even
// an outcome the host thread reports late.
void stop_registration(const ShortcutRegistration& registration);

std::vector<ShortcutReport> skipped_shortcut_statuses(const std::vector<config::ShortcutBinding>& bindings);

struct Hotkey {
    std::uint32_t modifiers = 0;  // MOD_ bits with MOD_NOREPEAT
    std::uint32_t vk = 0;
    friend bool operator==(const Hotkey&, const Hotkey&) = default;
};

namespace mod {
inline constexpr std::uint32_t alt = 0x1;
inline constexpr std::uint32_t control = 0x2;
inline constexpr std::uint32_t shift = 0x4;
inline constexpr std::uint32_t win = 0x8;
inline constexpr std::uint32_t norepeat = 0x4000;
}  // namespace mod

base::Result<Hotkey> hotkey_from_trigger(const config::Trigger& trigger);

// The virtual-key code of a key name, compared exactly.
std::optional<std::uint32_t> windows_vk(std::string_view key);

}  // namespace qv::shell
