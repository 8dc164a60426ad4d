#pragma once
// The system clipboard: text with hash-guarded metadata, images and file lists.

#include "dropped_files.h"
#include "vela/clipboard.h"

#include <windows.h>

#include <optional>
#include <string_view>

namespace vela {

// Both open the clipboard with the owner window given (the platform's hidden window), up
// to 5 times 10 ms apart while another program holds it, and close it again before they
// return. Failures are logged.
void write_to_clipboard(HWND owner, const ClipboardItem& item);
std::optional<ClipboardItem> read_from_clipboard(HWND owner);

// Registers a private format by name; a failure stops the program.
UINT register_clipboard_format(std::u16string_view name);

}  // namespace vela
