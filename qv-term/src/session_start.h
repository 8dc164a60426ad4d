#pragma once
// The pure steps of spawn_shell, apart so that tests can give them an environment.

#include "qv-term/session.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv::term::detail {

using EnvReader = std::function<std::optional<std::string>(std::string_view)>;
using PathReader = std::function<std::optional<std::filesystem::path>(std::string_view)>;

// Columns at least 2, rows at least 1; the cell sizes as given.
GridSize clamp_grid(GridSize size);
// The pseudo-console's size: pixels are columns x cell width and rows x cell height,
// 65535 where the product does not fit.
PtySize pty_size_for(GridSize size);

// The pairs a program gets: TERM, COLORTERM, TERM_PROGRAM, TERM_PROGRAM_VERSION, then
// the profile's, which may replace them.
std::vector<std::pair<std::string, std::string>> session_env(
    const std::vector<std::pair<std::string, std::string>>& profile_pairs);

// A variable of the environment the program will get: the last pair naming it, else
// none when it is removed, else the inherited value. Names compare as the system does.
std::optional<std::string> prepared_env_value(std::string_view name, const std::vector<std::string>& removals,
                                              const std::vector<std::pair<std::string, std::string>>& pairs,
                                              const EnvReader& inherited);

// ComSpec, else "cmd.exe" (Windows); SHELL, else "/bin/sh" (Linux); an empty value
// counts as none.
std::string default_shell(const std::vector<std::string>& removals,
                          const std::vector<std::pair<std::string, std::string>>& pairs,
                          const EnvReader& inherited);

// cwd when it names a folder; else HOME's folder; else, only when HOME is not set at
// all, USERPROFILE's; else the root ("C:\", "/").
std::filesystem::path start_folder(const std::optional<std::filesystem::path>& cwd,
                                   const PathReader& env_path);

}  // namespace qv::term::detail
