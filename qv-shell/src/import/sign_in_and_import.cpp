// Start at sign-in through the registry, and the import from Vantrel, as the shell's
// program drives them.

#include "import/sign_in_and_import.h"
#include "import/vantrel_migration.h"
#include "qv-config/autostart.h"
#include "qv-os/registry_access.h"

namespace qv::shell {

namespace {

class ProgramSignInAndImport final : public SignInAndImport {
  public:
    explicit ProgramSignInAndImport(os::RegistryAccess& registry) : registry_(registry) {}

    bool query_autostart() override { return config::query_autostart(registry_); }
    base::Status enable_autostart(const std::filesystem::path& program) override {
        return config::enable_autostart(program, registry_);
    }
    base::Status disable_autostart() override {
        // Whether a value was there to remove does not matter here: it is off either way.
        auto removed = config::disable_autostart(registry_);
        if (!removed) return std::unexpected(removed.error());
        return {};
    }
    base::Result<std::vector<std::string>> run_import(const config::Dirs& dirs, bool switch_off) override {
        return shell::run_import(dirs, switch_off);
    }
    void dismiss_import(const config::Dirs& dirs) override { shell::dismiss_import(dirs); }

  private:
    os::RegistryAccess& registry_;
};

}  // namespace

std::shared_ptr<SignInAndImport> program_sign_in_and_import() {
    return program_sign_in_and_import(os::system_registry());
}

std::shared_ptr<SignInAndImport> program_sign_in_and_import(os::RegistryAccess& registry) {
    return std::make_shared<ProgramSignInAndImport>(registry);
}

}  // namespace qv::shell
