#include "app/launch_mirror.h"

#include "app/mirror_host.h"
#include "qv-base/log.h"

namespace qv::shell {

std::optional<dictation::MirrorHandle> start_mirror_at_launch(const config::Settings& settings,
                                                              DictationService& dictation, AppSender commands,
                                                              std::shared_ptr<std::atomic<bool>> orb_shown,
                                                              dictation::MirrorOptions options) {
    if (!settings.dictation.http_mirror) return std::nullopt;
    std::shared_ptr<dictation::MirrorService> service = dictation.mirror_service();
    if (!service) {
        QV_LOG_WARN("qv_shell", "the HTTP mirror is not available in this build yet");
        return std::nullopt;
    }
    auto host = std::make_shared<MirrorHost>(std::move(commands), std::move(orb_shown));
    return dictation::start_http_mirror(settings.dictation.http_port, std::move(service), std::move(host),
                                        std::move(options));
}

}  // namespace qv::shell
