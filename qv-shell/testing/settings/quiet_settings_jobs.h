#pragma once
// The settings window's background jobs for tests and benchmarks, answering at once: the
// machine scan reports a cached speech status, the helper's probe fails, the device test
// answers "timed" and no model download starts.

#include "settings/settings_view.h"

namespace qv::shell {

SettingsJobs quiet_settings_jobs();

}  // namespace qv::shell
