#pragma once
// Start at sign-in and the import from Vantrel, as the shell drives them.

#include "qv-base/result.h"
#include "qv-config/dirs.h"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace qv::os {
class RegistryAccess;
}

namespace qv::shell {

// Start at sign-in, and the import from the earlier dictation program.
class SignInAndImport {
  public:
    virtual ~SignInAndImport() = default;
    // Whether the program starts at sign-in.
    virtual bool query_autostart() = 0;
    virtual base::Status enable_autostart(const std::filesystem::path& program) = 0;
    virtual base::Status disable_autostart() = 0;
    // Finds the earlier program's data in the user's home folder and imports it
    // (recordings by reference; with switch_off its hotkey and start at sign-in are
    // turned off); the report's lines.
    virtual base::Result<std::vector<std::string>> run_import(const config::Dirs& dirs, bool switch_off) = 0;
    // Remembers that the import is not wanted; its outcome is not needed.
    virtual void dismiss_import(const config::Dirs& dirs) = 0;
};

// The program's own: start at sign-in in the current user's Run key of the registry
// given (the system's by default), the import from Vantrel's folders in the home folder.
std::shared_ptr<SignInAndImport> program_sign_in_and_import();
std::shared_ptr<SignInAndImport> program_sign_in_and_import(os::RegistryAccess& registry);

}  // namespace qv::shell
