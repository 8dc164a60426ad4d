// The speech check with a fake probe and notification.

#include "dictation/speech_check.h"
#include "qv-base/log_capture.h"
#include "qv-dictation/models.h"
#include "qv-os/env.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using namespace qv::shell;
using qv::base::CapturedRecord;
using qv::base::LogLevel;
using qv::dictation::SpeechStatus;
using Strings = std::vector<std::string>;

// Runs the speech check with its outside effects replaced by fakes that write to one list, so a
// test can compare the order and the arguments of sleep, probe and notification as plain strings.
// A test sets the probe's outcome or the settings, calls run_speech_check, then reads that list,
// the commands posted to the app and the captured log. The fakes hold a pointer to the Check, so
// it must stay where it was built.
struct Check {
    Strings calls;
    qv::base::Result<SpeechStatus> outcome = SpeechStatus{};
    AppReceiver posted;
    SpeechCheck check;

    Check() {
        (void)qv::os::remove_env_var("QV_STT_DEVICE");
        // The receiver is kept in the fixture so that commands posted by the check can be read
        // afterwards.
        auto [tx, rx] = app_command_channel();
        posted = std::move(rx);
        check.commands = tx;
        check.delay = 250ms;
        check.data_dir = "/data/tolvane";
        check.settings.dictation.model = "base.en";
        // The padding is deliberate: the probe must be given "cuda" without the spaces.
        check.settings.stt.device = "  cuda ";
        check.sleep = [this](std::chrono::nanoseconds wait) {
            calls.push_back(
                "sleep " +
                std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(wait).count()));
        };
        // The first path and the child environment are left out of the record; the limit is
        // written in whole seconds, so a minute shows as 60.
        check.probe = [this](const std::filesystem::path&, const std::filesystem::path& data,
                             const std::string& device, const std::string& model,
                             std::chrono::nanoseconds limit, const qv::os::ChildEnv&) {
            calls.push_back("probe " + data.string() + " " + device + " " + model + " " +
                            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(limit).count()));
            return outcome;
        };
        // The views are copied into a string, since the record is read after the call has ended.
        check.notify_with_click = [this](std::string_view title, std::string_view text, std::string_view link,
                                         AppSender) {
            calls.push_back("notify " + std::string(title) + ": " + std::string(text) + " [" +
                            std::string(link) + "]");
        };
        // The log capture is shared between tests, so records left by an earlier one are thrown
        // away here.
        qv::base::capture_logs()->take();
    }

    // Empties the queue, so a second call names only commands posted since the first.
    Strings posted_names() {
        Strings names;
        while (auto command = posted.try_recv())
            names.emplace_back(app_command_name(*command));
        return names;
    }
};

TEST(SpeechCheck, AFallBackToTheProcessorIsNotifiedWithItsFix) {
    Check c;
    SpeechStatus status;
    status.headline = "Dictation runs on the CPU";
    status.hint = "the GPU driver is too old";
    status.fix = qv::dictation::Fix{std::string("tolvane doctor --fix"), "update the driver"};
    status.fell_back = true;
    c.outcome = status;
    run_speech_check(c.check);
    // The text joins the hint and a sentence built from the fix's command; the fix's other text,
    // "update the driver", does not appear.
    EXPECT_EQ(c.calls, (Strings{"sleep 250", "probe /data/tolvane cuda base.en 60",
                                "notify Dictation runs on the CPU: the GPU driver is too old To fix it, run "
                                "`tolvane doctor --fix` and restart. [How to fix]"}));
    EXPECT_EQ(c.posted_names(), (Strings{"RefreshSettingsView"}));
    EXPECT_EQ(qv::base::capture_logs()->take(),
              (std::vector<CapturedRecord>{{LogLevel::info, "qv_shell::speech",
                                            "Dictation runs on the CPU (the GPU driver is too old)"}}));

    c.calls.clear();
    c.check.settings.stt.notify_cpu_fallback = false;
    run_speech_check(c.check);
    // With the notification switched off only the sleep and the probe remain.
    EXPECT_EQ(c.calls.size(), 2u);
}

TEST(SpeechCheck, AFailedProbeIsLoggedOnly) {
    Check c;
    c.outcome = qv::base::fail("the speech helper did not answer in 60 s");
    run_speech_check(c.check);
    // A failed probe does not refresh the settings view.
    EXPECT_TRUE(c.posted_names().empty());
    EXPECT_EQ(qv::base::capture_logs()->take(),
              (std::vector<CapturedRecord>{{LogLevel::warn, "qv_shell::speech",
                                            "could not find out which device dictation runs on: the speech "
                                            "helper did not answer in 60 s"}}));
}

TEST(SpeechCheck, WithoutAModelTheRecommendedOneIsProbed) {
    Check c;
    // A model name of blanks alone counts as no model.
    c.check.settings.dictation.model = "  ";
    run_speech_check(c.check);
    // The model recommended for this machine: a catalogue model.
    const std::string& probed = c.calls.at(1);
    const std::string prefix = "probe /data/tolvane cuda ";
    ASSERT_TRUE(probed.starts_with(prefix) && probed.ends_with(" 60")) << probed;
    // Cuts off the prefix and the three characters of " 60". For base.en the entry would be 35
    // characters long and the prefix 25, leaving 35 - 25 - 3 = 7.
    std::string model = probed.substr(prefix.size(), probed.size() - prefix.size() - 3);
    // The recommendation depends on the machine, so the test asks only that the catalogue knows
    // the model.
    EXPECT_NE(qv::dictation::find_catalog_model(model), nullptr) << model;
}

}  // namespace
