// The real tables over the running machine (an empty variable counts as unset, a file read
// must be UTF-8, the execute permission asked of access() off Windows), the Unix clock, and
// the kit whose settings copy is replaced and read under its lock.

#include "qv-agents/kit.h"

#include "qv-base/utf.h"
#include "qv-os/env.h"
#include "qv-os/files.h"
#include "qv-os/machine.h"
#include "system_registry.h"

#include <chrono>
#include <system_error>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace qv::agents {

namespace fs = std::filesystem;

namespace {

// Answers the SystemOps and EnvLookup questions from the running machine and builds the AgentKit
// that carries both tables. new_agent_kit hands each kit the same two shared tables, while the
// constructor accepts others in their place. Both tables read variables through this one function,
// so they agree on what counts as unset. After construction only the settings change here, and
// both their replacement and their copying take mutex_.
std::optional<std::string> non_empty_var(std::string_view name) {
    auto value = os::env_var(name);
    if (!value || value->empty()) return std::nullopt;
    return value;
}

class RealSystemOps final : public SystemOps {
  public:
    std::optional<std::string> var(std::string_view name) const override { return non_empty_var(name); }

    bool is_file(const fs::path& path) const override {
        // The error_code overload does not throw: a path that is missing or cannot be examined
        // answers false.
        std::error_code ec;
        return fs::is_regular_file(path, ec);
    }

    bool is_dir(const fs::path& path) const override {
        std::error_code ec;
        return fs::is_directory(path, ec);
    }

    base::Result<std::string> read_file(const fs::path& path) const override {
        base::Result<std::string> text = os::read_file(path);
        if (!text) return text;
        // The message names no path, so a caller that shows it has to add one.
        if (base::first_invalid_utf8(*text) != text->size())
            return base::fail("the file is not valid UTF-8 text");
        return text;
    }

    std::optional<std::string> registry_string(std::string_view subkey,
                                               std::string_view value) const override {
        return detail::machine_then_user_string(subkey, value);
    }

    bool is_executable(const fs::path& path) const override {
        // X_OK on a folder means it may be searched, so without this test a folder could pass as a
        // program.
        if (!is_file(path)) return false;
#ifdef _WIN32
        return true;
#else
        // access() judges by the real user and group ids, not the effective ones.
        return ::access(path.c_str(), X_OK) == 0;
#endif
    }

    std::optional<std::string> computer_name() const override {
        return os::computer_name();
    }
};

class RealEnvLookup final : public EnvLookup {
  public:
    std::optional<std::string> var(std::string_view name) const override { return non_empty_var(name); }
};

}  // namespace

std::shared_ptr<const SystemOps> real_system_ops() {
    // Built on the first call, which the language makes thread-safe, and shared from then on; the
    // object holds no state.
    static const auto ops = std::make_shared<const RealSystemOps>();
    return ops;
}

std::shared_ptr<const EnvLookup> real_env_lookup() {
    static const auto lookup = std::make_shared<const RealEnvLookup>();
    return lookup;
}

std::int64_t unix_now() {
    // The cast drops the fraction: 12.9 seconds after the epoch gives 12.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// desktop_helper may hold a failure; it is kept as it is, and the kit is built all the same.
AgentKit::AgentKit(config::Dirs dirs, config::Settings settings, base::Result<fs::path> desktop_helper,
                   std::shared_ptr<const SystemOps> system, std::shared_ptr<const EnvLookup> env)
    : dirs_(std::move(dirs)),
      desktop_helper_(std::move(desktop_helper)),
      system_(std::move(system)),
      env_(std::move(env)),
      settings_(std::move(settings)) {}

// Replaces the settings whole, without merging. Snapshots handed out earlier keep their old
// values.
void AgentKit::update_settings(config::Settings settings) {
    std::lock_guard lock(mutex_);
    settings_ = std::move(settings);
}

// Returns a copy because a reference would be read after the lock is gone. Values that belong
// together should come from one snapshot, since an update may fall between two calls.
config::Settings AgentKit::settings_snapshot() const {
    std::lock_guard lock(mutex_);
    return settings_;
}

std::shared_ptr<AgentKit> new_agent_kit(config::Dirs dirs, config::Settings settings,
                                        base::Result<fs::path> desktop_helper) {
    return std::make_shared<AgentKit>(std::move(dirs), std::move(settings), std::move(desktop_helper),
                                      real_system_ops(), real_env_lookup());
}

void update_agent_settings(AgentKit& kit, config::Settings settings) {
    kit.update_settings(std::move(settings));
}

config::Settings agent_settings_snapshot(const AgentKit& kit) {
    return kit.settings_snapshot();
}

}  // namespace qv::agents
