#pragma once
// The command line of tolvane: every option, how values are read, which combinations are
// refused and with which words. Parsing does no input or output and looks at nothing
// but the arguments.

#include "qv-base/result.h"
#include "qv-proto/request.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace qv::shell {

enum class MigrateStep : std::uint8_t { plan, apply, undo, status };
enum class KeldaStep : std::uint8_t { status, connect, connect_remote, forget };
enum class SkillsStep : std::uint8_t { status, link, unlink };
enum class AutostartStep : std::uint8_t { on, off, status };
enum class UnitStep : std::uint8_t { install, remove, print };
enum class ShortcutsStep : std::uint8_t { apply, remove, status, print };

namespace cli {

struct Help {
    friend bool operator==(const Help&, const Help&) = default;
};
struct Version {
    friend bool operator==(const Version&, const Version&) = default;
};
struct Doctor {
    friend bool operator==(const Doctor&, const Doctor&) = default;
};
struct Migrate {
    MigrateStep step = MigrateStep::plan;
    std::optional<std::string> audio;
    std::optional<std::string> from_config;
    std::optional<std::string> from_data;
    bool disable_vantrel = false;
    bool dry_run = false;
    friend bool operator==(const Migrate&, const Migrate&) = default;
};
struct SttProbe {
    bool calibrate = false;
    friend bool operator==(const SttProbe&, const SttProbe&) = default;
};
struct KeldaAccess {
    KeldaStep step = KeldaStep::status;
    friend bool operator==(const KeldaAccess&, const KeldaAccess&) = default;
};
struct Skills {
    SkillsStep step = SkillsStep::status;
    friend bool operator==(const Skills&, const Skills&) = default;
};
struct Autostart {
    AutostartStep step = AutostartStep::status;
    friend bool operator==(const Autostart&, const Autostart&) = default;
};
struct SystemdUnit {
    UnitStep step = UnitStep::print;
    friend bool operator==(const SystemdUnit&, const SystemdUnit&) = default;
};
struct DesktopShortcuts {
    ShortcutsStep step = ShortcutsStep::status;
    bool dry_run = false;
    friend bool operator==(const DesktopShortcuts&, const DesktopShortcuts&) = default;
};
// A request for the running app.
struct Socket {
    proto::Request request;
    bool json = false;
    friend bool operator==(const Socket&, const Socket&) = default;
};
// Start the app (or reach the one that runs) with this first request: summon for a plain
// start, none for --background.
struct Run {
    std::optional<proto::Request> first;
    friend bool operator==(const Run&, const Run&) = default;
};

}  // namespace cli

using CliCommand =
    std::variant<cli::Help, cli::Version, cli::Doctor, cli::Migrate, cli::SttProbe, cli::KeldaAccess,
                 cli::Skills, cli::Autostart, cli::SystemdUnit, cli::DesktopShortcuts, cli::Socket, cli::Run>;

// The arguments without the program's name. The error is one message (the unknown-option
// one has three lines) that the caller prints after "tolvane: ".
base::Result<CliCommand> parse_args(const std::vector<std::string>& args);

// What --help prints, unchanged; it ends with a line feed.
extern const std::string_view usage_text;

// An argument as messages show it: in double quotes, with the quote, the backslash and
// control characters escaped.
std::string quote_argument(std::string_view argument);

}  // namespace qv::shell
