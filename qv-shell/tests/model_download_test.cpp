// The settings window's model download, with a spawner that keeps the job instead of
// running it, so nothing is fetched.

#include "settings/model_download.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace qv::dictation;
using qv::testing::TempDir;

// Holds what start_model_download needs, with a spawner that records each request. Since the jobs
// are kept and never run, a model that was started stays marked as downloading for the rest of the
// test.
struct Download {
    TempDir dir;
    ModelLocations locations = new_model_locations(dir.path() / "models", {});
    DownloadRegistry registry;
    std::vector<std::string> started;
    std::vector<std::function<void()>> jobs;
    bool refuse = false;
    std::mutex mutex;  // asks may come from several threads

    // The returned function points back at this object, which must therefore outlive every use of
    // it. The lock guards the two vectors; refuse is read outside it, so a test sets it only while
    // no start is under way.
    ThreadSpawner spawner() {
        return [this](std::string name, std::function<void()> body) -> qv::base::Result<std::thread> {
            if (refuse) return qv::base::fail("Resource temporarily unavailable");
            std::lock_guard lock(mutex);
            started.push_back(std::move(name));
            jobs.push_back(std::move(body));
            // The caller expects a real thread it can join or detach, so it gets one that ends at
            // once.
            return std::thread([] {});
        };
    }
    bool start(const std::string& id) {
        return qv::shell::start_model_download(locations, id, registry, spawner());
    }
};

TEST(ModelDownload, OneThreadPerModelWhileItRuns) {
    Download d;
    EXPECT_TRUE(d.start("base-q5_1"));
    EXPECT_FALSE(d.start("base-q5_1"));
    EXPECT_TRUE(d.start("tiny-q5_1"));
    // The thread name is the same for both models; only the registry tells them apart.
    EXPECT_EQ(d.started, (std::vector<std::string>{"model-download", "model-download"}));
    EXPECT_TRUE(d.registry.is_downloading("base-q5_1"));
    EXPECT_FALSE(d.registry.last_error("base-q5_1"));
}

TEST(ModelDownload, TwoAsksAtOnceFromTwoThreadsStartOneThread) {
    // A race may not show in one try, so it is repeated, each round with a fresh registry.
    for (int round = 0; round < 20; ++round) {
        Download d;
        std::atomic<int> began{0};
        auto ask = [&] { began += d.start("base-q5_1") ? 1 : 0; };
        std::thread a(ask);
        std::thread b(ask);
        a.join();
        b.join();
        // Holds only if looking up the model and marking it as downloading are one step in the
        // registry. Were they separate, both threads could see it free and both would start.
        EXPECT_EQ(began, 1) << "round " << round;
        EXPECT_EQ(d.started.size(), 1u) << "round " << round;
    }
}

TEST(ModelDownload, AnInstalledModelStartsNothingAndLeavesTheRegistryAlone) {
    Download d;
    const CatalogModel* model = find_catalog_model("tiny-q5_1");
    ASSERT_NE(model, nullptr);
    // Put there first as a marker: a start that goes ahead clears the last error, so finding it
    // afterwards shows that the registry was not touched.
    d.registry.finish("tiny-q5_1", qv::base::fail("an earlier failure"));
    fs::create_directories(d.locations.models_dir);
    fs::path file = model_file_name(d.locations, "tiny-q5_1");
    { std::ofstream(file, std::ios::binary).put('\0'); }
    // Gives the file the catalog's size without fetching anything. The content is not the model's,
    // so this counts as installed by its name and size, not by a checksum.
    fs::resize_file(file, model->size_bytes);
    EXPECT_FALSE(d.start("tiny-q5_1"));
    EXPECT_TRUE(d.started.empty());
    EXPECT_EQ(d.registry.last_error("tiny-q5_1"), "an earlier failure");
    EXPECT_FALSE(d.registry.is_downloading("tiny-q5_1"));
}

TEST(ModelDownload, AThreadThatCannotStartLeavesItsReason) {
    Download d;
    d.refuse = true;
    EXPECT_FALSE(d.start("base-q5_1"));
    // The model is marked before the thread is asked for, so a refusal has to take the mark off
    // again; otherwise the retry below would return false.
    EXPECT_FALSE(d.registry.is_downloading("base-q5_1"));
    EXPECT_EQ(d.registry.last_error("base-q5_1"),
              "cannot start the download: Resource temporarily unavailable");
    // The next request starts over.
    d.refuse = false;
    EXPECT_TRUE(d.start("base-q5_1"));
    EXPECT_FALSE(d.registry.last_error("base-q5_1"));
}

}  // namespace
