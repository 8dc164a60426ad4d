#pragma once
// Windows only. A single-threaded COM apartment for the length of one shell task on a pool thread
// (the shell's calls need one; OLE1 DDE off, as ShellExecuteW asks). A thread that
// already belongs to an apartment keeps it.

#include <optional>
#include <string>

namespace vela {

class ShellApartment {
  public:
    ShellApartment();
    ~ShellApartment();
    ShellApartment(const ShellApartment&) = delete;
    ShellApartment& operator=(const ShellApartment&) = delete;

  private:
    bool entered_ = false;
};

// PowerShell in the given system folder, when it is there.
std::optional<std::wstring> powershell_in(const std::wstring& system_folder);
// PowerShell in the system folder, looked up once per process.
const std::optional<std::wstring>& system_powershell();

}  // namespace vela
