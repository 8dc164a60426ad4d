// The default model: the first rule that applies at each edge (free GPU memory, a GPU marked
// bad, AVX2, cores, memory), the GPU taken from gpu-probe.json however loosely it is written,
// and the machine's own facts.

#include "qv-dictation/model_recommendation.h"

#include "qv-testing/testing.h"

#include <gtest/gtest.h>

using namespace qv::dictation;

namespace {

// Most rows sit right on one side of a limit. Together they fix the order of the rules: a good GPU
// with at least 2048 MB free, then missing AVX2, then fewer than 8 cores or less than 7000 MB, and
// the normal choice last.
TEST(RecommendModel, TakesTheFirstRuleThatApplies) {
    // The fields are cores, memory in MB and AVX2. Nothing here is constrained, so the row with
    // 2047 MB of GPU memory falls through to the normal rule.
    const MachineFacts strong{16, 32768, true};
    struct Case {
        const char* name;
        MachineFacts facts;
        std::optional<GpuFact> gpu;
        std::string english;
        std::string multilingual;
        RecommendationKind kind;
        std::string reason;
    };
    const std::string turbo = "RTX 4070 runs Turbo — the most accurate Whisper, at about a second";
    const std::string no_avx2 = "no AVX2 on this CPU: Base q8 is the quant that stays fast without it";
    const std::string small_machine = "few cores or little memory: Base keeps dictation feeling instant";
    // Some rows would also match a later rule, to prove the order: the first pairs its GPU with 2
    // cores, unknown memory and no AVX2, and still gets Turbo. The row without AVX2 has 32 cores
    // and 64 GB, so only that one lack can decide it.
    const std::vector<Case> cases = {
        {"a GPU with 2048 MB free",
         {2, 0, false},
         GpuFact{"RTX 4070", 2048, true},
         "large-v3-turbo-q5_0",
         "large-v3-turbo-q5_0",
         RecommendationKind::gpu,
         turbo},
        {"a GPU with 2047 MB free", strong, GpuFact{"RTX 4070", 2047, true}, "small.en-q5_1", "small-q5_1",
         RecommendationKind::normal,
         "16 cores and 32 GB of RAM: Small q5 takes 2 seconds for 10 seconds of speech (Turbo would take 9)"},
        {"a GPU marked bad",
         {4, 8000, true},
         GpuFact{"RTX 4070", 8192, false},
         "base.en",
         "base",
         RecommendationKind::constrained,
         small_machine},
        {"no AVX2 on a strong machine",
         {32, 65536, false},
         std::nullopt,
         "base.en-q8_0",
         "base-q8_0",
         RecommendationKind::constrained,
         no_avx2},
        {"8 cores and 7000 MB",
         {8, 7000, true},
         std::nullopt,
         "small.en-q5_1",
         "small-q5_1",
         RecommendationKind::normal,
         "8 cores and 7 GB of RAM: Small q5 takes 2 seconds for 10 seconds of speech (Turbo would take 9)"},
        {"7 cores",
         {7, 7000, true},
         std::nullopt,
         "base.en",
         "base",
         RecommendationKind::constrained,
         small_machine},
        {"6999 MB",
         {8, 6999, true},
         std::nullopt,
         "base.en",
         "base",
         RecommendationKind::constrained,
         small_machine},
        {"memory unknown",
         {16, 0, true},
         std::nullopt,
         "base.en",
         "base",
         RecommendationKind::constrained,
         small_machine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The last argument chooses between the English and the multilingual model; kind and
        // reason must stay the same for both.
        EXPECT_EQ(recommend_model(c.facts, c.gpu, false), (ModelRecommendation{c.english, c.kind, c.reason}));
        EXPECT_EQ(recommend_model(c.facts, c.gpu, true),
                  (ModelRecommendation{c.multilingual, c.kind, c.reason}));
    }
}

TEST(ReadGpuProbeFile, PicksTheGpuWithTheMostFreeMemory) {
    struct Case {
        const char* name;
        // Without a value no file is written at all, which is a different case from a file that
        // holds no valid JSON.
        std::optional<std::string> text;
        std::optional<GpuFact> gpu;
    };
    // The GPU is picked by free memory first and only then looked up in the bad list: "Big" with
    // 16000 MB is returned as bad instead of giving way to "Small". A missing or malformed bad
    // list means no GPU, while odd entries inside it are passed over. Memory of -5, 2.5 or none
    // counts as 0, so those three devices tie, the last one wins, and its name, a number, becomes
    // "GPU".
    const std::vector<Case> cases = {
        {"no file", std::nullopt, std::nullopt},
        {"not JSON", "{", std::nullopt},
        {"no bad key", R"({"devices":[{"kind":"gpu","name":"A","memory_free_mb":4096}]})", std::nullopt},
        {"bad not an array", R"({"bad":{},"devices":[{"kind":"gpu","name":"A","memory_free_mb":4096}]})",
         std::nullopt},
        {"no devices", R"({"bad":[],"devices":[]})", std::nullopt},
        {"only cpu and igpu",
         R"({"bad":[],"devices":[{"kind":"cpu"},{"kind":"igpu","memory_free_mb":9000}]})", std::nullopt},
        {"equal memory: the later one",
         R"({"bad":[],"devices":[{"kind":"gpu","id":"1","name":"A","memory_free_mb":4096},
                                 {"kind":"gpu","id":"2","name":"B","memory_free_mb":4096}]})",
         GpuFact{"B", 4096, true}},
        {"the biggest is bad",
         R"({"bad":[{"device":"big"},{"device":7},"x"],"devices":[
              {"kind":"gpu","id":"big","name":"Big","memory_free_mb":16000},
              {"kind":"gpu","id":"small","name":"Small","memory_free_mb":4096}]})",
         GpuFact{"Big", 16000, false}},
        {"no name, odd memory",
         R"({"bad":[],"extra":1,"devices":[{"kind":"gpu","memory_free_mb":-5},{"kind":"gpu","memory_free_mb":2.5},
                                            {"kind":"gpu","name":7}]})",
         GpuFact{"GPU", 0, true}},
        {"a missing id is the empty id", R"({"bad":[{"device":""}],"devices":[{"kind":"gpu","name":"N"}]})",
         GpuFact{"N", 0, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        qv::testing::TempDir dir;
        if (c.text) qv::testing::write_file(dir / "gpu-probe.json", *c.text);
        // Comparing the whole optional tells "no GPU" apart from a GPU with nothing free.
        EXPECT_EQ(read_gpu_probe_file(dir.path()), c.gpu);
    }
}

// The values depend on the machine, so only lower bounds can be checked. Memory of 0 stands for
// unknown, which recommend_model treats as a small machine, so a real reading has to be above it.
TEST(ReadMachineFacts, HasAtLeastOneCore) {
    MachineFacts facts = read_machine_facts();
    EXPECT_GE(facts.cores, 1u);
    EXPECT_GT(facts.ram_mb, 0u);
}

}  // namespace
