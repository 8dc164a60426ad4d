#pragma once
// The agents' shared context: the program's folders, the desktop helper as found at
// start, a settings copy that the shell keeps current, and two small tables through which
// agent code reads the environment, the file system and the registry, so that it can run
// against a machine of a test's making.

#include "qv-base/result.h"
#include "qv-config/dirs.h"
#include "qv-config/settings.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace qv::agents {

// The machine as agent code sees it. Implementations keep no state and may be used from
// any thread.
class SystemOps {
  public:
    virtual ~SystemOps() = default;
    // The variable's value when it is set, valid Unicode and not empty.
    virtual std::optional<std::string> var(std::string_view name) const = 0;
    // Whether the path names an existing file (links followed; a folder is not a file).
    virtual bool is_file(const std::filesystem::path& path) const = 0;
    // Whether the path names an existing folder (links followed).
    virtual bool is_dir(const std::filesystem::path& path) const = 0;
    // The whole file as text; an error when it cannot be read or is not valid UTF-8.
    virtual base::Result<std::string> read_file(const std::filesystem::path& path) const = 0;
    // The string value of the subkey under HKEY_LOCAL_MACHINE, else under
    // HKEY_CURRENT_USER; none when neither has it (always none off Windows).
    virtual std::optional<std::string> registry_string(std::string_view subkey,
                                                       std::string_view value) const = 0;
    // Whether the path names a file this process may run: on Linux an existing file with
    // an execute permission for us; on Windows the same as is_file.
    virtual bool is_executable(const std::filesystem::path& path) const = 0;
    // The machine's name as the system gives it, or none (os::computer_name).
    virtual std::optional<std::string> computer_name() const = 0;
};

// The environment alone, as SystemOps::var reads it.
class EnvLookup {
  public:
    virtual ~EnvLookup() = default;
    virtual std::optional<std::string> var(std::string_view name) const = 0;
};

// The real tables, shared.
std::shared_ptr<const SystemOps> real_system_ops();
std::shared_ptr<const EnvLookup> real_env_lookup();

// Seconds since 1970-01-01 UTC (negative before it); replaceable where time matters.
using UnixClock = std::function<std::int64_t()>;
std::int64_t unix_now();

class AgentKit {
  public:
    AgentKit(config::Dirs dirs, config::Settings settings, base::Result<std::filesystem::path> desktop_helper,
             std::shared_ptr<const SystemOps> system, std::shared_ptr<const EnvLookup> env);
    AgentKit(const AgentKit&) = delete;
    AgentKit& operator=(const AgentKit&) = delete;

    const config::Dirs& dirs() const { return dirs_; }
    // The desktop helper's absolute path, or why it was not found.
    const base::Result<std::filesystem::path>& desktop_helper() const { return desktop_helper_; }
    const SystemOps& system() const { return *system_; }
    const EnvLookup& env() const { return *env_; }

    // Replaces the kept settings; the copy is made before the lock is taken.
    void update_settings(config::Settings settings);
    // A copy of the kept settings, made under the lock.
    config::Settings settings_snapshot() const;

  private:
    const config::Dirs dirs_;
    const base::Result<std::filesystem::path> desktop_helper_;
    const std::shared_ptr<const SystemOps> system_;
    const std::shared_ptr<const EnvLookup> env_;
    mutable std::mutex mutex_;
    config::Settings settings_;
};

// The kit with the real tables. desktop_helper is what find_desktop_helper answered.
std::shared_ptr<AgentKit> new_agent_kit(config::Dirs dirs, config::Settings settings,
                                        base::Result<std::filesystem::path> desktop_helper);

void update_agent_settings(AgentKit& kit, config::Settings settings);
config::Settings agent_settings_snapshot(const AgentKit& kit);

}  // namespace qv::agents
