// Stands in for PowerShell in the restart tests: writes its command line and the three
// restart variables, one per line in UTF-16, to the file VELA_RECORDER_OUT names.

#include <windows.h>

#include <cstdio>
#include <string>

int wmain() {
    wchar_t out[MAX_PATH];
    if (!GetEnvironmentVariableW(L"VELA_RECORDER_OUT", out, MAX_PATH)) return 2;
    std::wstring text = GetCommandLineW();
    for (const wchar_t* name :
         {L"ORLAN_RESTART_PID", L"ORLAN_RESTART_EXECUTABLE", L"ORLAN_RESTART_ARGUMENTS"}) {
        wchar_t value[4096] = {};
        DWORD length = GetEnvironmentVariableW(name, value, 4096);
        text += L"\n";
        text += length ? std::wstring(value, length) : std::wstring(L"<unset>");
    }
    FILE* file = _wfopen(out, L"wb");
    if (!file) return 3;
    std::fwrite(text.data(), sizeof(wchar_t), text.size(), file);
    std::fclose(file);
    return 0;
}
