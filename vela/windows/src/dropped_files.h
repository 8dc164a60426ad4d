#pragma once
// File names that come from a shell drop handle: dragged files and the clipboard's
// file lists. Names are decoded strictly: one that is not valid UTF-16 is logged and
// left out rather than turned into a path that names another file.

#include <filesystem>
#include <string_view>
#include <vector>

#ifdef _WIN32
#include <windows.h>

#include <shellapi.h>
#endif

namespace vela {

inline constexpr std::string_view clipboard_log_target = "vela_windows::clipboard";

// Appends the path of one dropped name; an invalid name logs "dragged file name is not
// UTF-16: {}" and appends nothing. Answers whether it appended.
bool append_dropped_file_name(std::u16string_view name, std::vector<std::filesystem::path>& paths);

#ifdef _WIN32
// Appends the file paths of the drop handle to the list, in the handle's order; names
// that cannot be read are logged and skipped.
void paths_from_hdrop(HDROP handle, std::vector<std::filesystem::path>& paths);
// Whether the drop handle's file list ends inside its memory block (drop_list_fits on the
// locked block); false for a block that cannot be locked. A list that does not end there
// is never read: reading it would run past the block.
bool drop_handle_fits(HGLOBAL handle);
#endif

}  // namespace vela
