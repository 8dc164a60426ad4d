// A stand-in for curl.exe: writes its process id to the file STAND_IN_CURL_PID names,
// then sleeps far longer than any test waits, then exits.
#include <windows.h>

#include <string>

int main() {
    wchar_t path[MAX_PATH];
    DWORD length = GetEnvironmentVariableW(L"STAND_IN_CURL_PID", path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return 2;
    std::string pid = std::to_string(GetCurrentProcessId());
    // Written under another name and renamed, so that a reader never sees half of it.
    std::wstring temporary = std::wstring(path) + L".tmp";
    HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(file, pid.data(), static_cast<DWORD>(pid.size()), &written, nullptr);
    CloseHandle(file);
    if (!MoveFileExW(temporary.c_str(), path, MOVEFILE_REPLACE_EXISTING)) return 4;
    Sleep(60000);
    return 0;
}
