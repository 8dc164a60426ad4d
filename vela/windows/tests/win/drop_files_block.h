#pragma once
// Tests: a drop handle as the shell makes one: DROPFILES, then the wide names, each ended
// by a NUL, then one more NUL; or one cut short.

#include <windows.h>

#include <shlobj.h>
#include <cstring>
#include <string>

namespace vela::test_support {

// With `ended` false the block stops right after the names, without the closing NULs: a
// list that runs past its block.
inline HGLOBAL make_drop(const std::u16string& names_with_nuls, bool ended = true) {
    std::size_t bytes = sizeof(DROPFILES) + (names_with_nuls.size() + (ended ? 1 : 0)) * sizeof(char16_t);
    HGLOBAL memory = GlobalAlloc(GHND, bytes);
    auto* drop = static_cast<DROPFILES*>(GlobalLock(memory));
    drop->pFiles = sizeof(DROPFILES);
    drop->fWide = TRUE;
    std::memcpy(reinterpret_cast<char*>(drop) + sizeof(DROPFILES), names_with_nuls.data(),
                names_with_nuls.size() * sizeof(char16_t));
    GlobalUnlock(memory);
    return memory;
}

}  // namespace vela::test_support
