// The speech status: each kind with its texts from a probe report, backend labels, card names
// and verdicts that name no GPU, speech-status.json written pretty, read back and refused when
// unreadable, and the probe's device, model and helper environment.

#include "qv-dictation/speech_status.h"

#include "qv-dictation/model_recommendation.h"
#include "qv-os/env.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;
namespace stt = qv::proto::stt;
using namespace qv::dictation;
using qv::testing::TempDir;

namespace {

// Shared by three kinds: no driver, a failed GPU and a missing Vulkan library. It is compared
// whole, so the text must change in both places together.
const std::string driver_steps =
    "Install or update the graphics driver: from the maker's site (NVIDIA, AMD or Intel) or in Windows "
    "Update "
    "(Windows 11: Settings > Windows Update > Advanced options > Optional updates; Windows 10: Settings > "
    "Update & "
    "Security > Windows Update > View optional updates), then restart the computer. The driver also installs "
    "the "
    "Vulkan library (vulkan-1.dll) that Tolvane uses for the card. If you switched the card off on purpose, "
    "turn off "
    "'Tell me about a CPU fallback' below.";
const std::string plugin_steps =
    "Reinstall Tolvane, or run `tolvane --stt probe` to see why the plug-in does not load.";

// The expected texts use only the id, name, backend and kind; the last three values are filler.
stt::DeviceInfo device(std::string id, std::string name, std::string backend, stt::DeviceKind kind) {
    return {std::move(id), std::move(name), std::move(backend), kind, 1, 2, std::nullopt};
}

// The plain case the others start from: left as it is, it gives cpu_no_gpu. The loader is present,
// so a missing library is not the reason until a test says so.
stt::ProbeReport cpu_only_report() {
    stt::ProbeReport r;
    r.devices = {device("CPU", "Ryzen", "cpu", stt::DeviceKind::cpu)};
    r.vulkan_loader = true;
    r.verdict = {"CPU", "no usable GPU was found"};
    return r;
}

// Adds a GPU but leaves the verdict on the CPU, which by itself reads as a GPU that was slower. A
// test that wants the GPU chosen must set verdict.device to "Vulkan0".
stt::ProbeReport with_gpu(std::string backend = "vulkan") {
    stt::ProbeReport r = cpu_only_report();
    r.devices.push_back(device("Vulkan0", "Radeon 780M", std::move(backend), stt::DeviceKind::igpu));
    return r;
}

// Several reports carry more than one reason for the CPU, so the table also fixes which reason
// wins when the status is derived.
TEST(SpeechStatus, EachKindWithItsTexts) {
    struct Case {
        const char* name;
        stt::ProbeReport report;
        std::string device;
        SpeechStatusKind kind;
        std::string headline, hint;
        // The steps expected in the fix; empty means that the status must have no fix at all.
        std::optional<std::string> steps;
        bool fell_back = false;
    };
    // The verdict decides: the GPU it names is reported even though the settings ask for "cpu".
    auto gpu_chosen = with_gpu();
    gpu_chosen.verdict.device = "Vulkan0";
    // A missing driver goes before a crashed card. Two cards lack a driver, but the hint names
    // only the first, NVIDIA.
    auto undriven = cpu_only_report();
    undriven.undriven_gpus = {"NVIDIA GPU (GeForce GTX 1050): the driver is missing", "AMD GPU (x)"};
    undriven.bad = {{"Vulkan0", "Card", "it crashed"}};
    // The reason is trimmed and loses its dots, so "  device lost...  " becomes "device lost"
    // inside the brackets. This case also passes the device as "CPU": only the lower-case word
    // counts as the user's choice.
    auto bad = cpu_only_report();
    bad.bad = {{"Vulkan0", "Radeon 780M", "  device lost...  "}};
    // Without the Vulkan library its plug-in cannot load either, so the library is named as the
    // cause and the plug-in's failure is left out.
    auto no_loader = cpu_only_report();
    no_loader.vulkan_loader = false;
    no_loader.plugins_failed = {"ggml-vulkan.dll: missing"};
    // Once a GPU is listed, the missing loader and the failed plug-in no longer matter. The three
    // dots at the end of the reason become one full stop.
    auto faster = with_gpu();
    faster.verdict.why = "the CPU took 1.2 s, the GPU 2.5 s...";
    faster.vulkan_loader = false;
    faster.plugins_failed = {"x"};
    // A pending timing turns "was slower" into "not timed yet". The reason " . " has nothing left
    // after trimming, so only the added full stop remains as the hint.
    auto untimed = with_gpu();
    untimed.pending = "timing";
    untimed.verdict.why = " . ";
    auto plugin = cpu_only_report();
    plugin.plugins_failed = {" ggml-vulkan.dll did not load. "};
    std::vector<Case> cases = {
        {"gpu even by choice", gpu_chosen, "cpu", SpeechStatusKind::gpu, "Speech: GPU (Vulkan, Radeon 780M)",
         "Dictation runs on your graphics card.", std::nullopt},
        {"by choice", with_gpu(), "cpu", SpeechStatusKind::cpu_by_choice, "Speech: CPU (your choice)",
         "Dictation is set to run on the CPU. Set the speech device back to automatic to use a graphics "
         "card.",
         std::nullopt},
        {"no driver before bad", undriven, "auto", SpeechStatusKind::cpu_no_driver,
         "Speech: CPU only — no working GPU driver found",
         "Your NVIDIA graphics card is installed, but no working driver is loaded for it, so dictation runs "
         "on the "
         "CPU, which is slower and keeps the most accurate model out of reach.",
         driver_steps, true},
        {"gpu failed", bad, "CPU", SpeechStatusKind::cpu_gpu_failed, "Speech: CPU only — the GPU failed",
         "Radeon 780M failed when it was used (device lost), so dictation runs on the CPU. It is tried again "
         "after a "
         "driver change.",
         driver_steps, true},
        {"no loader before plug-in", no_loader, "auto", SpeechStatusKind::cpu_no_loader,
         "Speech: CPU only — the Vulkan library is not installed",
         "The GPU plug-in needs the Vulkan library (vulkan-1.dll), which a graphics driver installs. Without "
         "it a "
         "graphics card cannot be used, if this machine has one.",
         driver_steps},
        {"faster", faster, "auto", SpeechStatusKind::cpu_faster, "Speech: CPU (Radeon 780M was slower)",
         "the CPU took 1.2 s, the GPU 2.5 s.", std::nullopt},
        {"untimed", untimed, "auto", SpeechStatusKind::cpu_untimed,
         "Speech: CPU for now (Radeon 780M has not been timed yet)", ".", std::nullopt},
        {"plug-in", plugin, "auto", SpeechStatusKind::cpu_plugin_failed,
         "Speech: CPU only — the GPU plug-in could not load", "ggml-vulkan.dll did not load.", plugin_steps},
        {"no gpu", cpu_only_report(), "auto", SpeechStatusKind::cpu_no_gpu, "Speech: CPU only — no GPU found",
         "This computer has no graphics card Tolvane can use. The model is chosen to be fast on the CPU.",
         std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SpeechStatus s = derive_speech_status(c.report, c.device);
        EXPECT_EQ(s.kind, c.kind);
        EXPECT_EQ(s.headline, c.headline);
        EXPECT_EQ(s.hint, c.hint);
        // Presence is compared first, so a missing fix is reported as a failure while the block
        // below reads the two values only when both exist.
        EXPECT_EQ(s.fix.has_value(), c.steps.has_value());
        if (s.fix && c.steps) {
            EXPECT_EQ(s.fix->steps, *c.steps);
            EXPECT_FALSE(s.fix->command);
        }
        EXPECT_EQ(s.fell_back, c.fell_back);
    }
}

TEST(SpeechStatus, LabelsCardsAndVerdicts) {
    struct Case {
        std::string backend, label;
    };
    // An empty backend gets the general word, "cuda" goes to capitals and the others only get a
    // capital first letter. That follows Unicode, where one letter may become two: "ßeta" gives
    // "SSeta".
    for (const Case& c : std::vector<Case>{{"", "GPU"},
                                           {"cuda", "CUDA"},
                                           {"metal", "Metal"},
                                           {"sycl", "Sycl"},
                                           {"Vulkan", "Vulkan"},
                                           {"ßeta", "SSeta"}}) {
        auto r = with_gpu(c.backend);
        r.verdict.device = "Vulkan0";
        EXPECT_EQ(derive_speech_status(r, "auto").headline, "Speech: GPU (" + c.label + ", Radeon 780M)");
    }
    struct Card {
        std::string entry, name;
    };
    // The maker is the first word of the entry and is named only if it is a known one. "Intel"
    // alone is enough; "VMware" and "unknown" give just "graphics card".
    for (const Card& c : std::vector<Card>{{"VMware GPU (SVGA)", "graphics card"},
                                           {"Intel", "Intel graphics card"},
                                           {"unknown vendor GPU (x)", "graphics card"}}) {
        auto r = cpu_only_report();
        r.undriven_gpus = {c.entry};
        EXPECT_TRUE(derive_speech_status(r, "auto").hint.starts_with("Your " + c.name + " is installed"))
            << c.entry;
    }
    // A verdict naming a CPU device, or an unknown id, or "cpu" in lower case: no gpu.
    for (const char* id : {"CPU0", "cpu", "Vulkan9"}) {
        auto r = with_gpu();
        r.devices.push_back(device("CPU0", "other", "cpu", stt::DeviceKind::cpu));
        r.verdict.device = id;
        EXPECT_EQ(derive_speech_status(r, "auto").kind, SpeechStatusKind::cpu_faster) << id;
    }
}

TEST(SpeechStatusFile, SavedPrettyAndReadBack) {
    // A fixed time instead of the clock's, so the whole text can be compared.
    Cached cached{1700000000123, derive_speech_status(cpu_only_report(), "auto")};
    // Two spaces for each level, no line break at the end, the dash as plain UTF-8 and not an
    // escape, and a missing fix written as null instead of being left out.
    EXPECT_EQ(speech_status_text(cached),
              "{\n"
              "  \"checked_ms\": 1700000000123,\n"
              "  \"status\": {\n"
              "    \"kind\": \"cpu-no-gpu\",\n"
              "    \"headline\": \"Speech: CPU only — no GPU found\",\n"
              "    \"hint\": \"This computer has no graphics card Tolvane can use. The model is chosen to be "
              "fast on "
              "the CPU.\",\n"
              "    \"fix\": null,\n"
              "    \"fell_back\": false\n"
              "  }\n"
              "}");
    auto failed = cpu_only_report();
    failed.plugins_failed = {"x"};
    std::string with_fix = speech_status_text({5, derive_speech_status(failed, "auto")});
    // A fix is an object one level deeper, and its missing command is written as null too.
    EXPECT_NE(with_fix.find("\"fix\": {\n      \"command\": null,\n      \"steps\": \"Reinstall"),
              std::string::npos);

    TempDir dir;
    // Neither folder exists yet. Loading from there gives nothing, without an error, and saving
    // has to create both.
    fs::path data = dir / "new" / "tolvane";
    EXPECT_FALSE(load_speech_status(data));
    save_speech_status(data, cached.status);
    auto back = load_speech_status(data);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, cached.status);
    // The time is set when the file is saved, not taken from cached. The bound is in milliseconds,
    // so a count of seconds would be far too small and fail.
    EXPECT_GT(back->checked_ms, 1700000000000u);
    // Nothing but the file is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(data), fs::directory_iterator()), 1);
}

TEST(SpeechStatusFile, UnreadableFilesGiveNone) {
    // Has no braces and no fell_back, so each case can complete it or leave that field out.
    const std::string status = R"("kind":"gpu","headline":"h","hint":"i")";
    struct Case {
        std::string text;
        bool reads;
    };
    // Accepted: a missing fix, unknown extra fields, the kind as an object with a null value, and
    // arrays with the fields in order. Refused: a missing fell_back, a kind in other case or with
    // a space, a second value after the first, and a byte that is not UTF-8.
    const Case cases[] = {
        {R"({"checked_ms":1,"status":{)" + status + R"(,"fell_back":false}})", true},
        {R"({"checked_ms":1,"status":{)" + status + R"(,"fell_back":false,"x":[1]},"y":{}})", true},
        {R"({"checked_ms":1,"status":{"kind":{"gpu":null},"headline":"h","hint":"i","fell_back":true}})",
         true},
        {R"([1,["gpu","h","i",null,false]])", true},
        {R"({"checked_ms":1,"status":{)" + status + R"(}})", false},
        {R"({"checked_ms":1,"status":{"kind":"GPU","headline":"h","hint":"i","fell_back":false}})", false},
        {R"({"checked_ms":1,"status":{"kind":"gpu ","headline":"h","hint":"i","fell_back":false}})", false},
        {R"({"checked_ms":1,"status":{)" + status + R"(,"fell_back":false}} {})", false},
        {"\xff", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TempDir dir;
        qv::testing::write_file(dir / "speech-status.json", c.text);
        // A file that does not read is the same to the caller as no file: an empty result.
        EXPECT_EQ(load_speech_status(dir.path()).has_value(), c.reads);
    }
}

TEST(ProbeInputs, DevicePreference) {
    // The variable goes ahead of the settings, and its spaces are trimmed.
    ASSERT_TRUE(qv::os::set_env_var("QV_STT_DEVICE", "  cpu "));
    EXPECT_EQ(probe_device_preference("Vulkan0"), "cpu");
    // A variable of nothing but blanks counts as not set, so the settings' device is used, trimmed
    // as well. If that is blank too, the answer is "auto".
    ASSERT_TRUE(qv::os::set_env_var("QV_STT_DEVICE", " \t"));
    EXPECT_EQ(probe_device_preference(" Vulkan0 "), "Vulkan0");
    EXPECT_EQ(probe_device_preference("  "), "auto");
    // Removed here because the variable belongs to the whole process and later tests would see it.
    ASSERT_TRUE(qv::os::remove_env_var("QV_STT_DEVICE"));
    EXPECT_EQ(probe_device_preference(""), "auto");
}

TEST(ProbeInputs, TheModelIsTheSettingsOrTheOneRecommendedForThisMachine) {
    using qv::dictation::read_machine_facts;
    using qv::dictation::recommend_model;
    TempDir dir;
    qv::config::Settings settings;
    // Unlike the device, a model that is set is passed on with its spaces; trimming only decides
    // whether it is blank.
    settings.dictation.model = " small.en ";
    EXPECT_EQ(probe_model_id(settings, dir.path()), " small.en ");

    // No gpu-probe.json: the processor's choice, multilingual when the language asks.
    settings.dictation.model = "  ";
    // Only a language that is neither blank, "auto" nor "en" asks for a multilingual model. It is
    // trimmed but its case counts, so " en " is English while "EN" is not.
    for (auto [language, multilingual] : std::vector<std::pair<std::string, bool>>{
             {"en", false}, {"auto", false}, {"", false}, {" en ", false}, {"de", true}, {"EN", true}}) {
        SCOPED_TRACE(language);
        settings.dictation.language = language;
        std::string id = probe_model_id(settings, dir.path());
        // The choice depends on the processor the test runs on, so the expected id is worked out
        // from the same facts instead of being written down.
        EXPECT_EQ(id, recommend_model(read_machine_facts(), std::nullopt, multilingual).model_id);
        // A check that does not lean on recommend_model: an id with ".en" is an English-only
        // model.
        EXPECT_EQ(id.find(".en") == std::string::npos, multilingual) << id;
    }

    // A graphics card with room in the data folder's gpu-probe.json, unless marked bad.
    const std::string card =
        R"({"devices":[{"id":"Vulkan0","name":"Card","kind":"gpu","memory_free_mb":8192}],"bad":[%s]})";
    // Puts the given entries in place of the two characters "%s" in the bad list; an empty text
    // leaves an empty list.
    auto probe_file = [&](const std::string& bad) {
        std::string text = card;
        text.replace(text.find("%s"), 2, bad);
        qv::testing::write_file(dir / "gpu-probe.json", text);
    };
    probe_file("");
    settings.dictation.language = "en";
    // With a usable card the id can be written out, whatever the processor is.
    EXPECT_EQ(probe_model_id(settings, dir.path()), "large-v3-turbo-q5_0");
    // The same card with its id in the bad list counts as absent, so the choice is again the one
    // made without a GPU.
    probe_file(R"({"device":"Vulkan0","reason":"lost"})");
    EXPECT_EQ(probe_model_id(settings, dir.path()),
              recommend_model(read_machine_facts(), std::nullopt, false).model_id);
}

TEST(ProbeInputs, HelperEnvRemovesThenSets) {
    // A is in both lists, and it must stay in both: it is first removed and then set to 2. The
    // pairs also keep their order, B before A, and are not sorted.
    qv::os::ChildEnv env{{{"B", "1"}, {"A", "2"}}, {"A", "C"}};
    qv::os::Command command;
    apply_helper_env(env, command);
    EXPECT_EQ(command.env_remove, (std::vector<std::string>{"A", "C"}));
    EXPECT_EQ(command.env_set, (std::vector<std::pair<std::string, std::string>>{{"B", "1"}, {"A", "2"}}));
}

}  // namespace
