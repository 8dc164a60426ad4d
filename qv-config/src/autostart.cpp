// Start at sign-in through the registry interface: the Run value's command built from the
// program's path, registry codes shown as HRESULT texts. Enabling leaves a value that already
// holds the command alone; disabling fails on a key it cannot open only while the value is there.

#include "qv-config/autostart.h"

#include "qv-base/format.h"
#include "qv-base/path_text.h"
#include "qv-base/utf.h"
#include "qv-os/env.h"

namespace qv::config {

namespace {

constexpr std::string_view standard_run_key = "Software\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr std::string_view value_name = "Tolvane";

base::Error failure_of(const os::RegistryFailure& failure) {
    if (failure.no_registry) return base::Error("start at sign-in is not available on Linux");
    return make_registry_error(failure.code);
}

}  // namespace

std::string autostart_key_path() {
    auto value = os::env_var("QV_RUN_KEY");
    if (value && !value->empty()) return *value;
    return std::string(standard_run_key);
}

std::string build_autostart_command(const std::filesystem::path& program) {
    // Text first, with what cannot be represented as U+FFFD, then without its quotes.
    std::string text = base::utf16_to_utf8_lossy(base::utf8_to_utf16_lossy(base::path_text(program)));
    std::erase(text, '"');
    return base::format("\"{}\" --background", text);
}

std::string format_autostart_location() {
    return base::format("HKEY_CURRENT_USER\\{}\\{}", autostart_key_path(), value_name);
}

base::Error make_registry_error(std::uint32_t code) {
    // As HRESULT_FROM_WIN32: a code that is zero or negative as a signed number is already
    // one; any other keeps its low 16 bits under the Win32 facility.
    std::uint32_t hresult = std::int32_t(code) <= 0 ? code : ((code & 0xFFFF) | 0x80070000u);
    std::string hex = base::format("0x{:08X}", hresult);
    if (auto message = os::registry_status_message(code))
        return base::Error(base::format("{} ({})", *message, hex));
    return base::Error(hex);
}

bool query_autostart(os::RegistryAccess& registry) {
    auto key = registry.open(os::RegistryRoot::current_user, autostart_key_path(), os::RegistryOpen::read);
    if (!key) return false;
    auto value = (*key)->read_value(value_name);
    return value && *value && os::registry_value_text(**value).has_value();
}

base::Status enable_autostart(const std::filesystem::path& program, os::RegistryAccess& registry) {
    const std::string command = build_autostart_command(program);
    auto key = registry.open(os::RegistryRoot::current_user, autostart_key_path(), os::RegistryOpen::create);
    if (!key) return std::unexpected(failure_of(key.error()));
    if (auto current = (*key)->read_value(value_name); current && *current) {
        if (os::registry_value_text(**current) == command) return {};
    }
    if (auto written = (*key)->write_value(value_name, os::registry_text_value(command)); !written) {
        return std::unexpected(failure_of(written.error()));
    }
    return {};
}

base::Result<bool> disable_autostart(os::RegistryAccess& registry) {
    auto key =
        registry.open(os::RegistryRoot::current_user, autostart_key_path(), os::RegistryOpen::read_write);
    if (!key) {
        // Linux says what it lacks. A key that is not there holds nothing to remove; one
        // that is there but cannot be opened for writing is a failure while the value is
        // present, never "already off" with the program still starting at sign-in.
        if (key.error().no_registry) return std::unexpected(failure_of(key.error()));
        if (key.error().code != os::registry_not_found && query_autostart(registry))
            return std::unexpected(failure_of(key.error()));
        return false;
    }
    auto current = (*key)->read_value(value_name);
    if (!current || !*current || !os::registry_value_text(**current)) return false;
    if (auto removed = (*key)->delete_value(value_name); !removed) {
        return std::unexpected(failure_of(removed.error()));
    }
    return true;
}

}  // namespace qv::config
