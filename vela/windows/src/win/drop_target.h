#pragma once
// A window's drop target (Windows only): files dragged over the window reach the
// framework's input callback as file-drop events, entered (with the paths), pending,
// exited and submitted, at client positions in logical pixels.

#include <windows.h>

#include <ole2.h>
#include <shlobj.h>
#include <memory>

namespace vela {

struct WindowCore;

// The drop target of the window; it holds the record and its own reference to the
// drag-image helper (none: no drag images). Its reference count starts at 1.
IDropTarget* new_drop_target(std::shared_ptr<WindowCore> core, IDropTargetHelper* drag_image);

}  // namespace vela
