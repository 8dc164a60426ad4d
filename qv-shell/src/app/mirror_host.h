#pragma once
// The HTTP mirror's way to the windows: its requests become app commands.

#include "common/app_command.h"
#include "common/effect_count.h"
#include "qv-dictation/mirror_windows.h"

#include <atomic>
#include <memory>
#include <utility>

namespace qv::shell {

class MirrorHost final : public dictation::MirrorWindows {
  public:
    // `effects`, when given, counts the ShowOrb posts.
    MirrorHost(AppSender commands, std::shared_ptr<std::atomic<bool>> orb_shown,
               std::shared_ptr<EffectCount> effects = nullptr)
        : commands_(std::move(commands)), orb_shown_(std::move(orb_shown)), effects_(std::move(effects)) {}

    // A name other than the three: `no window "{name}"; use history, settings or
    // connectors` (the name quoted with escapes, since it comes from an HTTP client).
    base::Status post_open_window(std::string_view name) override;
    // For a toggle, the opposite of whether an orb window exists right after the post: a
    // prediction, since the UI thread may change it meanwhile.
    bool post_show_orb(std::uint8_t mode) override;

  private:
    AppSender commands_;
    std::shared_ptr<std::atomic<bool>> orb_shown_;
    std::shared_ptr<EffectCount> effects_;
};

}  // namespace qv::shell
