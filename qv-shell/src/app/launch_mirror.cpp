// Starting the HTTP mirror at launch, only when the settings switch it on.

#include "app/launch_mirror.h"

#include "app/mirror_host.h"

namespace qv::shell {

std::optional<dictation::MirrorHandle> start_mirror_at_launch(const config::Settings& settings,
                                                              DictationService& dictation, AppSender commands,
                                                              std::shared_ptr<std::atomic<bool>> orb_shown,
                                                              std::shared_ptr<EffectCount> effects,
                                                              dictation::MirrorOptions options) {
    // Leaves before a MirrorHost is made, so with the setting off the command sender, orb flag and
    // effect count are simply released with the parameters.
    if (!settings.dictation.http_mirror) return std::nullopt;
    // launch_shell gives the same orb flag to the Shell's inputs, so the host's answer to a toggle
    // is worked out from shared state, not from a copy.
    auto host = std::make_shared<MirrorHost>(std::move(commands), std::move(orb_shown), std::move(effects));
    return dictation::start_http_mirror(settings.dictation.http_port, dictation.mirror_service(),
                                        std::move(host), std::move(options));
}

}  // namespace qv::shell
