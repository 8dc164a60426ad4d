#pragma once
// The run's switches as the start-up reads them, from a table of variables in place of
// the process's environment.

#include "common/run_switches.h"

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qv::shell::testing {

using EnvTable = std::map<std::string, std::string, std::less<>>;

inline RunSwitches switches_of(const EnvTable& vars) {
    auto text = [&vars](std::string_view name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    };
    auto path = [&text](std::string_view name) -> std::optional<std::filesystem::path> {
        std::optional<std::string> value = text(name);
        if (!value) return std::nullopt;
        return std::filesystem::path(*value);
    };
    return run_switches_from(text, path);
}

}  // namespace qv::shell::testing
