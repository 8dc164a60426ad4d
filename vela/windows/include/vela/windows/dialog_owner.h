#pragma once
// What a window shares with the dialogs it owns: a closed flag that dialog threads
// watch, the native window handle they take as parent, and the dialog lock. A dialog
// request holds the lock while its dialog runs; the window's close task takes it before
// the native window is destroyed, so no dialog outlives its owner.

#include "vela/async_mutex.h"

#include <atomic>
#include <memory>

namespace vela {

struct DialogOwner {
    explicit DialogOwner(void* window) : window(window) {}

    // Set when the window is dropped and when its native window goes; never cleared.
    // Shared with the dialog threads.
    std::shared_ptr<std::atomic<bool>> closed = std::make_shared<std::atomic<bool>>(false);
    // The owner's HWND.
    void* window = nullptr;
    // Taken by main-thread tasks only.
    AsyncMutex dialog_lock;
};

}  // namespace vela
