#pragma once
// Where the desktop helper qv-desktop is. Its path becomes the command of the hooks and
// MCP entries that agents run inside project folders, where a bare or relative name
// could start a program planted in the project. So only absolute paths are answered:
// QV_DESKTOP_BIN counts only when it is absolute, relative PATH entries are skipped,
// and when nothing is found the answer is an error, never the bare name.

#include "qv-base/result.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qv::proto {

// "qv-desktop.exe" on Windows, "qv-desktop" elsewhere.
extern const std::string_view desktop_helper_file_name;

// First match wins: QV_DESKTOP_BIN when set, valid text and absolute (used unchanged,
// whether or not a file is there); the helper beside the given program; the helper in
// the first absolute PATH folder that holds it as a regular file. Otherwise fails with
// "cannot find the desktop helper qv-desktop: set QV_DESKTOP_BIN to its full path".
base::Result<std::filesystem::path> find_desktop_helper(const std::optional<std::filesystem::path>& program);

// The folders of a PATH value, as this system splits it: on Windows ";" between
// entries with quotation marks allowed around (and inside) an entry, elsewhere ":".
// Empty entries are kept; callers skip them.
std::vector<std::string> split_search_path(std::string_view value);

}  // namespace qv::proto
