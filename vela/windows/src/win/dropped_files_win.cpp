// File names read from a shell drop handle.

#include "dropped_files.h"
#include "vela/log.h"
#include "vela/windows/clipboard_rules.h"

#include <string>

namespace vela {

// Lists the files of a shell drop handle, asking for the count first and then for each name's
// length and text. A name that cannot be read is logged and skipped, so the others still arrive.
// Callers ask drop_handle_fits first, because DragQueryFileW relies on the list's own end marker.
void paths_from_hdrop(HDROP handle, std::vector<std::filesystem::path>& paths) {
    UINT count = DragQueryFileW(handle, 0xFFFFFFFF, nullptr, 0);
    for (UINT i = 0; i < count; ++i) {
        UINT length = DragQueryFileW(handle, i, nullptr, 0);
        // The reported length leaves out the terminator: "a.txt" gives 5, the buffer holds 6, and
        // the substr below cuts it back to 5.
        std::u16string buffer(static_cast<std::size_t>(length) + 1, u'\0');
        if (DragQueryFileW(handle, i, reinterpret_cast<wchar_t*>(buffer.data()), length + 1) == 0) {
            VELA_LOG_ERROR(clipboard_log_target, "unable to read file name of dragged file");
            continue;
        }
        append_dropped_file_name(std::u16string_view(buffer).substr(0, length), paths);
    }
}

// A null handle or a failed lock counts as not fitting. The block stays locked while its bytes are
// examined.
bool drop_handle_fits(HGLOBAL handle) {
    const void* data = handle ? GlobalLock(handle) : nullptr;
    if (!data) return false;
    const bool fits = drop_list_fits({static_cast<const std::uint8_t*>(data), GlobalSize(handle)});
    GlobalUnlock(handle);
    return fits;
}

}  // namespace vela
