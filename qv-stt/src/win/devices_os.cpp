// The loaded CPU plug-in's variant on Windows, from a snapshot of the process's modules, and
// whether vulkan-1.dll lies in the system folder (SystemRoot, else C:\Windows).

#include "qv-stt/devices.h"

#include "qv-base/utf.h"
#include "qv-os/env.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <windows.h>

#include <tlhelp32.h>

namespace qv::stt {

std::optional<std::string> loaded_cpu_variant() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
    if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<std::string> variant;
    MODULEENTRY32W entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = Module32FirstW(snapshot, &entry); more && !variant;
         more = Module32NextW(snapshot, &entry)) {
        std::u16string_view name(reinterpret_cast<const char16_t*>(entry.szModule));
        name = name.substr(0, name.find(u'\0'));
        variant = cpu_variant_of_module(base::utf16_to_utf8_lossy(name));
    }
    CloseHandle(snapshot);
    return variant;
}

bool find_vulkan_loader() {
    std::filesystem::path root = os::env_path("SystemRoot").value_or(std::filesystem::path(L"C:\\Windows"));
    std::error_code ec;
    return std::filesystem::exists(root / "System32" / "vulkan-1.dll", ec) && !ec;
}

}  // namespace qv::stt
