#pragma once
// The launch step's start of the HTTP mirror.

#include "common/app_command.h"
#include "common/effect_count.h"
#include "qv-config/settings.h"
#include "qv-dictation/http_mirror.h"
#include "shell/shell_neighbours.h"

#include <atomic>
#include <memory>
#include <optional>

namespace qv::shell {

// Starts the mirror on dictation.http_port when dictation.http_mirror is on, with a
// MirrorHost over the command channel, the orb flag and the count of effects (its ShowOrb
// posts; none counted when null); none when the setting is off. The
// mirror then runs for the life of the process; a change of either setting takes effect at
// the next start.
std::optional<dictation::MirrorHandle> start_mirror_at_launch(const config::Settings& settings,
                                                              DictationService& dictation, AppSender commands,
                                                              std::shared_ptr<std::atomic<bool>> orb_shown,
                                                              std::shared_ptr<EffectCount> effects = nullptr,
                                                              dictation::MirrorOptions options = {});

}  // namespace qv::shell
