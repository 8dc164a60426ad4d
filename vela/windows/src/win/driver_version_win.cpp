// GPU driver versions asked of AMD AGS and NVAPI, loaded from the system folder.

#include "vela/log.h"
#include "vela/windows/driver_version.h"
#include "vela/windows/wide_text.h"
#include "win_error.h"

#include <windows.h>

#include <cstring>

namespace vela {

namespace {

// The AGS 6 declarations the version needs.
struct AgsGpuInfo {
    // The library fills this record through a pointer, so the order and types of the fields must
    // match the AGS header. The two strings belong to AGS, and this code holds only pointers to
    // them.
    const char* driver_version;
    const char* radeon_software_version;
    int device_count;
    void* devices;
};
using AgsInitialize = int(__cdecl*)(int version, const void* config, void** context, AgsGpuInfo* info);
using AgsDeInitialize = int(__cdecl*)(void* context);
constexpr int ags_version_6_3_0 = (6 << 22) | (3 << 12) | 0;

using NvapiQueryInterface = void*(__cdecl*)(unsigned int id);
using NvapiGetDriverAndBranchVersion = int(__cdecl*)(unsigned int* version, char branch[64]);
// The id under which nvapi_QueryInterface hands out the function; it goes with the signature
// declared above, so the two change together.
constexpr unsigned int nvapi_get_driver_and_branch_version = 0x2926AAAD;

// Loads the library from the system folder only, so that a copy planted beside the program
// or in the current folder is never run; does the vendor's steps; frees it again.
template <class Steps>
Result<std::string> with_library(std::string_view name, Steps steps) {
    std::u16string wide = utf8_to_utf16(name);
    // The cast holds because wchar_t is 16 bits wide on Windows, like char16_t.
    HMODULE module =
        LoadLibraryExW(reinterpret_cast<const wchar_t*>(wide.c_str()), nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
    if (module == nullptr) return fail(last_error().context("Loading dll: " + std::string(name)));
    // The steps return an owned string, so nothing in the result points into the module once it is
    // freed.
    Result<std::string> result = steps(module);
    // The answer is already complete here, so a failed unload is logged and does not replace it.
    if (!FreeLibrary(module)) {
        log_error("vela_windows::platform", last_error().context("Freeing dll: " + std::string(name)));
    }
    return result;
}

// Gives null when the module does not export the name, so callers test the pointer before they
// call it. F must match the exported function's signature and calling convention, which nothing
// checks.
template <class F>
F procedure(HMODULE module, const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

Result<std::string> amd_driver_version(std::string_view library) {
    return with_library(library, [](HMODULE module) -> Result<std::string> {
        auto initialize = procedure<AgsInitialize>(module, "agsInitialize");
        if (!initialize) return fail("Failed to get agsInitialize address");
        // The cleanup function is looked up before AGS is started, so a context is never created
        // that could not be closed again.
        auto deinitialize = procedure<AgsDeInitialize>(module, "agsDeInitialize");
        if (!deinitialize) return fail("Failed to get agsDeInitialize address");
        void* context = nullptr;
        AgsGpuInfo info{};
        int status = initialize(ags_version_6_3_0, nullptr, &context, &info);
        if (status != 0) return fail("Failed to initialize AMD AGS, error code: " + std::to_string(status));
        // The text is built before agsDeInitialize, because the strings in info go away with the
        // context.
        std::string text = amd_version_text(info.radeon_software_version, info.driver_version);
        deinitialize(context);
        return text;
    });
}

Result<std::string> nvidia_driver_version(std::string_view library) {
    return with_library(library, [](HMODULE module) -> Result<std::string> {
        auto query = procedure<NvapiQueryInterface>(module, "nvapi_QueryInterface");
        if (!query) return fail("Failed to get nvapi_QueryInterface address");
        // NVAPI exports this one lookup function by name and hands out the others by id, so the
        // pointer is tested separately from the export itself.
        auto get_version =
            reinterpret_cast<NvapiGetDriverAndBranchVersion>(query(nvapi_get_driver_and_branch_version));
        if (!get_version) return fail("Failed to get NVIDIA driver version function pointer");
        unsigned int version = 0;
        char branch[64] = {};
        int status = get_version(&version, branch);
        if (status != 0)
            return fail("Failed to get NVIDIA driver version, error code: " + std::to_string(status));
        // The search for the terminator stops at 64 characters, so a branch name that fills the
        // whole array is still read within bounds.
        return nvidia_version_text(version, std::string_view(branch, strnlen(branch, sizeof(branch))));
    });
}

}  // namespace vela
