// Global shortcuts on Windows: key names to virtual-key codes, the settings' modifiers to
// the hotkey bits (at least one needed, without auto-repeat), registration on the host
// thread with a report per binding, and generations, so that stopping an older
// registration never removes the hotkeys of a newer one.

#include "desktop/shortcuts.h"

#include "desktop/host_core.h"
#include "desktop/shortcut_registration.h"
#include "qv-base/format.h"
#include "qv-base/log.h"

#include <array>
#include <charconv>

namespace qv::shell {

namespace {

// Turns configured bindings into system hotkeys and reports the result of each. apply_shortcuts
// wraps the app's callback, takes a new generation number and posts the work to the host, where
// register_hotkeys replaces the previous set and calls back with the reports. stop_registration
// sets a shared flag, which silences the wrapped callback at once, and then runs the stored
// clean-up, which posts the removal for that generation. The flag and the mutex in Shared settle
// the race between applying and stopping, and the generation settles the one between an old and a
// new registration.
constexpr std::string_view shortcuts_log_target = "qv_shell::shortcuts";

// Atomic because apply_shortcuts may run on several threads. The first registration gets
// generation 1.
std::atomic<std::uint64_t> last_generation{0};

struct NamedKey {
    std::string_view name;
    std::uint32_t vk;
};

// Two names may share a code, as plus and equal do with 0xBB. The array size must match the number
// of entries: a larger one would add entries with an empty name and code 0, and windows_vk would
// then accept an empty key.
constexpr std::array<NamedKey, 29> named_keys{{
    {"Up", 0x26},           {"Down", 0x28},      {"Left", 0x25},      {"Right", 0x27},
    {"Home", 0x24},         {"End", 0x23},       {"Page_Up", 0x21},   {"Page_Down", 0x22},
    {"Insert", 0x2D},       {"Delete", 0x2E},    {"Return", 0x0D},    {"Escape", 0x1B},
    {"Tab", 0x09},          {"BackSpace", 0x08}, {"space", 0x20},     {"Print", 0x2C},
    {"Menu", 0x5D},         {"plus", 0xBB},      {"equal", 0xBB},     {"minus", 0xBD},
    {"comma", 0xBC},        {"period", 0xBE},    {"slash", 0xBF},     {"semicolon", 0xBA},
    {"apostrophe", 0xDE},   {"grave", 0xC0},     {"backslash", 0xDC}, {"bracketleft", 0xDB},
    {"bracketright", 0xDD},
}};

}  // namespace

std::string_view shortcut_state_text(ShortcutState state) {
    switch (state) {
        case ShortcutState::registered:
            return "registered";
        case ShortcutState::off:
            return "off";
        case ShortcutState::pending:
            return "pending";
        case ShortcutState::failed:
            break;
    }
    // Placed after the switch so that a value outside the enumeration also gives a text.
    return "failed";
}

// Tries the named keys first, then F1 to F24, then a single letter or digit. Names are
// case-sensitive, so "up" gives nothing, but "a" and "A" both give 0x41.
std::optional<std::uint32_t> windows_vk(std::string_view key) {
    for (const NamedKey& k : named_keys) {
        if (k.name == key) return k.vk;
    }
    // A digit must follow the F, so the plain letter "F" falls through to the single-character
    // case below.
    if (key.size() >= 2 && key[0] == 'F' && key[1] >= '0' && key[1] <= '9') {
        unsigned n = 0;
        auto [end, ec] = std::from_chars(key.data() + 1, key.data() + key.size(), n);
        // The number must use up the whole rest of the name: "F5" gives 0x6F + 5 = 0x74, while
        // "F5x", "F0" and "F25" give nothing.
        if (ec == std::errc() && end == key.data() + key.size() && n >= 1 && n <= 24) return 0x6F + n;
        return std::nullopt;
    }
    if (key.size() == 1) {
        char c = key[0];
        if (c >= '0' && c <= '9') return static_cast<std::uint32_t>(c);
        if (c >= 'A' && c <= 'Z') return static_cast<std::uint32_t>(c);
        if (c >= 'a' && c <= 'z') return static_cast<std::uint32_t>(c - 'a' + 'A');
    }
    return std::nullopt;
}

// Ctrl+Shift+F5 becomes modifiers 0x2 | 0x4 | 0x4000 = 0x4006 with key 0x74. An unknown key is
// reported before a missing modifier.
base::Result<Hotkey> hotkey_from_trigger(const config::Trigger& trigger) {
    auto vk = windows_vk(trigger.key);
    if (!vk) return base::fail(base::format("no Windows key code for {}", trigger.key));
    // The settings' modifier flags are not Windows' MOD_ bits: map them by name.
    std::uint32_t bits = 0;
    if (trigger.modifiers & config::modifier::ctrl) bits |= mod::control;
    if (trigger.modifiers & config::modifier::alt) bits |= mod::alt;
    if (trigger.modifiers & config::modifier::shift) bits |= mod::shift;
    if (trigger.modifiers & config::modifier::super) bits |= mod::win;
    // Tested before norepeat is added, since that bit would make the value nonzero even without a
    // modifier.
    if (bits == 0) return base::fail("a global shortcut needs at least one of Ctrl, Alt, Shift or Win");
    return Hotkey{bits | mod::norepeat, *vk};
}

std::vector<ShortcutReport> skipped_shortcut_statuses(const std::vector<config::ShortcutBinding>& bindings) {
    return detail::off_reports(bindings, "skipped: QV_SKIP_SHORTCUTS=1");
}

namespace detail {

// The registration and the wrapped callback own the same Shared, so the flag outlives whichever of
// them goes first. An empty callback is accepted and its events are dropped.
std::pair<ShortcutRegistration, ShortcutCallback> begin_registration(ShortcutCallback callback) {
    auto shared = std::make_shared<ShortcutRegistration::Shared>();
    ShortcutCallback wrapped = [shared, callback = std::move(callback)](ShortcutEvent event) {
        // The acquire load pairs with the exchange in stop_registration. The flag is checked per
        // event, before the app's callback is entered, so a call already past this point still
        // completes.
        if (shared->stopped.load(std::memory_order_acquire)) return;
        if (callback) callback(std::move(event));
    };
    return {ShortcutRegistration(std::move(shared)), std::move(wrapped)};
}

// Calls back on the caller's own thread before returning. On true the caller has nothing left to
// register and returns its registration as it is.
bool skip_requested(bool skip, const std::vector<config::ShortcutBinding>& bindings,
                    const ShortcutCallback& wrapped) {
    if (!skip) return false;
    wrapped(shortcut::Registered{"skipped", skipped_shortcut_statuses(bindings)});
    return true;
}

// Keeps the order and any duplicates of the bindings; an empty list gives an empty report.
std::vector<ShortcutReport> off_reports(const std::vector<config::ShortcutBinding>& bindings,
                                        std::string_view detail) {
    std::vector<ShortcutReport> reports;
    reports.reserve(bindings.size());
    for (const auto& b : bindings)
        reports.push_back(ShortcutReport{b.trigger, std::string(detail), ShortcutState::off, b.action});
    return reports;
}

// Replaces the whole set instead of merging: the old hotkeys go first, so a combination found in
// both sets is free again when it is registered anew. One failing binding does not stop the rest,
// and the reports keep the order of the list. Without a state lease nothing changes and the
// callback hears nothing.
void register_hotkeys(HostCore& core, const std::vector<config::ShortcutBinding>& list,
                      ShortcutCallback callback, std::uint64_t generation) {
    StateLease state(core);
    if (!state) return;
    HostPlatform& p = core.platform;
    for (const auto& [id, action] : state->hotkeys)
        (void)p.unregister_hotkey(core.window, id);
    state->hotkeys.clear();
    // From here on unregister_generation ignores requests for older generations, even if they
    // arrive after this.
    state->generation = generation;

    std::vector<ShortcutReport> reports;
    reports.reserve(list.size());
    for (const auto& binding : list) {
        ShortcutReport report{binding.trigger, std::nullopt, ShortcutState::registered, binding.action};
        auto hotkey = hotkey_from_trigger(binding.trigger);
        if (!hotkey) {
            report.state = ShortcutState::failed;
            report.detail = hotkey.error().message;
            reports.push_back(std::move(report));
            continue;
        }
        // The counter is not reset with the set and moves on even when Windows refuses, so an id
        // from a replaced set is not given to a new binding.
        const std::int32_t id = state->next_hotkey_id++;
        if (p.register_hotkey(core.window, id, hotkey->modifiers, hotkey->vk)) {
            state->hotkeys[id] = binding.action;
        } else {
            // Read straight after the refusal, before other work can replace the code.
            const std::uint32_t code = p.last_error();
            const std::string shown = config::format_trigger_for_windows(binding.trigger);
            std::string detail =
                code == 1409
                    ? base::format("Windows refused {}: another program already uses it (error 1409)", shown)
                    : base::format("Windows refused {} (error {})", shown, code);
            QV_LOG_WARN(winhost_log_target, "{}", detail);
            report.state = ShortcutState::failed;
            report.detail = std::move(detail);
        }
        reports.push_back(std::move(report));
    }
    // Stored before the outcome is sent, so the state already holds the new callback when the app
    // hears of the registration.
    state->shortcut_callback = std::move(callback);
    state->shortcut_callback(shortcut::Registered{"windows", std::move(reports)});
}

// If generation 2 has replaced generation 1, a late request to remove 1 finds 2 in the state and
// returns without touching the new hotkeys.
void unregister_generation(HostCore& core, std::uint64_t generation) {
    StateLease state(core);
    if (!state || generation != state->generation) return;
    for (const auto& [id, action] : state->hotkeys)
        (void)core.platform.unregister_hotkey(core.window, id);
    state->hotkeys.clear();
}

}  // namespace detail

ShortcutRegistration apply_shortcuts(HostOnce& host_once,
                                     const std::vector<config::ShortcutBinding>& bindings,
                                     ShortcutCallback callback, bool skip) {
    auto [registration, wrapped] = detail::begin_registration(std::move(callback));
    if (detail::skip_requested(skip, bindings, wrapped)) return registration;

    const WinHost& host = host_once.get_win_host();
    // Taken before posting, as both the registration and its later removal must carry the same
    // number.
    const std::uint64_t generation = last_generation.fetch_add(1) + 1;
    QV_LOG_INFO(shortcuts_log_target, "backend: windows (RegisterHotKey), generation {}", generation);
    (void)host.post(host_cmd::RegisterShortcuts{bindings, std::move(wrapped), generation});

    auto& shared = *registration.shared();
    std::vector<std::function<void()>> run_now;
    {
        // stop_registration sets the flag before it takes this mutex. So either it finds the
        // clean-up stored here, or this block sees the flag and takes the clean-up back; it runs
        // exactly once in both cases.
        std::lock_guard lock(shared.mutex);
        shared.cleanups.push_back(
            [host, generation] { (void)host.post(host_cmd::UnregisterShortcuts{generation}); });
        // Stopped meanwhile: nobody else will run the clean-up.
        if (shared.stopped.load(std::memory_order_acquire)) run_now.swap(shared.cleanups);
    }
    // Run after the mutex is released, so posting to the host never happens under the lock.
    for (auto& cleanup : run_now)
        cleanup();
    return registration;
}

void stop_registration(const ShortcutRegistration& registration) {
    auto& shared = *registration.shared();
    // The exchange lets only the first caller go on; later calls, also through copies of the
    // registration, return here.
    if (shared.stopped.exchange(true, std::memory_order_acq_rel)) return;
    std::vector<std::function<void()>> cleanups;
    {
        std::lock_guard lock(shared.mutex);
        cleanups.swap(shared.cleanups);
    }
    for (auto& cleanup : cleanups)
        cleanup();
}

}  // namespace qv::shell
