// The status report with the real speech client while a load waits for a slow helper.

#include "../pipeline_fixture.h"

namespace qv::dictation {
namespace {

using namespace std::chrono_literals;

struct StatusWithClient : testing::ServiceFixture {
    std::shared_ptr<SpeechHelperClient> client;

    void make_with_client() {
        SpeechClientConfig c;
        c.program = qv::testing::program_dir() / "qv-fake-stt";
        c.runtime_dir = dir / "run";
        c.env.remove = {"FAKE_STT_MODE"};
        c.env.set = {{"FAKE_STT_MODE", ""}, {"FAKE_STT_HELLO_DELAY_MS", "1500"}};
        client = std::make_shared<SpeechHelperClient>(c);
        DictationRig rig;
        rig.registry = &registry;
        service = new_dictation(settings, dirs, source, cues, client, deliverer, hooks, history(),
                                MachineFacts{4, 8000, true}, std::move(rig));
    }
};

TEST_F(StatusWithClient, TheReportAnswersWhileTheLoadWaitsForTheHello) {
    install_model();
    make_with_client();
    ASSERT_TRUE(service->start_recording(DictationTarget::Anywhere));
    base::json::Value status = service->build_status_json();
    EXPECT_TRUE(status["engine"]["helperPid"].is_null());
    EXPECT_EQ(*status["phase"].as_string(), "recording");
    // The load had not finished: its device is not on the entry yet.
    EXPECT_FALSE(only_entry().device);
    base::Result<Outcome> outcome = service->stop_and_wait(20s);
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_TRUE(outcome->marks.helper_ready);
    EXPECT_TRUE(service->build_status_json()["engine"]["helperPid"].is_u64());
}

}  // namespace
}  // namespace qv::dictation
