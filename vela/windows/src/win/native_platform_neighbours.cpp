// The platform's file prompts and jump list through the native dialogs and the taskbar's
// destination list.

#include "jump_list.h"
#include "native_dialogs.h"
#include "platform_neighbours.h"

namespace vela {

namespace {

// Adapts the free functions for file dialogs and the jump list to the interfaces the platform
// calls, so that another implementation can stand in for either. Both adapters hold no state and
// add no behaviour: arguments go straight through, and results or receivers come back as they are.
class NativePathPrompter final : public PathPrompter {
  public:
    OneshotReceiver<Result<std::optional<std::vector<std::filesystem::path>>>> request_open_dialog(
        std::shared_ptr<DialogOwner> owner, const ForegroundExecutor& executor,
        PathPromptOptions options) override {
        // The vela:: qualifier is needed: inside the class the bare name finds this member, which
        // would call itself without end.
        return vela::request_open_dialog(std::move(owner), executor, std::move(options));
    }
    OneshotReceiver<Result<std::optional<std::filesystem::path>>> request_save_dialog(
        std::shared_ptr<DialogOwner> owner, const ForegroundExecutor& executor,
        std::filesystem::path directory, std::optional<std::string> suggested_name) override {
        return vela::request_save_dialog(std::move(owner), executor, std::move(directory),
                                         std::move(suggested_name));
    }
};

class NativeJumpListUpdater final : public JumpListUpdater {
  public:
    Result<std::vector<RecentEntry>> update_jump_list(const std::vector<RecentEntry>& entries,
                                                      const std::vector<JumpListTask>& tasks) override {
        // Qualified for the same reason as the dialogs. The call blocks until the list is rebuilt,
        // so it belongs on the pool thread the interface names.
        return vela::update_jump_list(entries, tasks);
    }
};

}  // namespace

std::shared_ptr<PathPrompter> native_path_prompter() {
    // Each call makes a new object; as it holds no state, instances are interchangeable.
    return std::make_shared<NativePathPrompter>();
}

std::shared_ptr<JumpListUpdater> native_jump_list_updater() {
    return std::make_shared<NativeJumpListUpdater>();
}

}  // namespace vela
