// The device test with the real speech helper on the test model, installed under an id
// outside the catalogue: the report comes without its header lines, and the helper keeps
// a verdict for that id in gpu-probe.json. Linux only: the timing takes about a minute.

#include "settings/settings_jobs.h"

#include "qv-base/path_text.h"
#include "qv-testing/model_fixture.h"
#include "qv-testing/scoped_env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace device_test_stt_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(DeviceTestHelper, TheRealHelperTimesTheTestModel) {
    fs::path helper = qv::testing::program_dir() / "qv-stt";
    fs::path plugins = (qv::testing::program_dir() / ".." / "lib" / "tolvane" / "ggml").lexically_normal();
    if (!fs::exists(helper)) GTEST_SKIP() << "no qv-stt beside the tests";
    qv::testing::TempDir dir;
    fs::create_directories(dir / "models");
    fs::create_directories(dir / "data");
    ASSERT_EQ(qv::testing::write_lengthened_model(qv::testing::testdata("for-tests-ggml-tiny.en.bin"),
                                                  dir / "models" / "ggml-fixture-tiny.bin"),
              "");
    qv::testing::ScopedEnv env("QV_STT_BIN", qv::base::path_text(helper));

    qv::shell::DeviceTestInput in;
    in.model_id = "fixture-tiny";
    in.locations = qv::dictation::new_model_locations(dir / "models", {});
    in.data_dir = dir / "data";
    in.child_env = {{{"QV_GGML_DIR", qv::base::path_text(plugins)}},
                    {"QV_STT_DEVICE", "QV_STT_TEST", "QV_STT_FAULT"}};
    in.limit = 120s;
    std::string text = qv::shell::run_device_test(in);
    EXPECT_FALSE(text.starts_with("The test")) << text;
    EXPECT_FALSE(text.starts_with("Could not start")) << text;
    EXPECT_FALSE(text.empty());
    for (const std::string& line : qv::testing::split_lines(text)) {
        EXPECT_FALSE(line.starts_with("machine")) << line;
        EXPECT_FALSE(line.starts_with("plug-ins")) << line;
    }
    std::string verdicts = qv::testing::read_file(dir / "data" / "gpu-probe.json");
    EXPECT_NE(verdicts.find("\"fixture-tiny\""), std::string::npos) << verdicts;
}

}  // namespace
}  // namespace device_test_stt_test
