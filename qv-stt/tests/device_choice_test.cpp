// Choosing a device: the memory a model needs, each preference with its device, reason and
// notices (named devices, too little memory, rejected and integrated GPUs, saved verdicts for
// devices now bad or gone), and the verdicts that calibration timings give.

#include "qv-stt/device_choice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::stt {
namespace {

using proto::stt::AutoDevice;
using proto::stt::CpuDevice;
using proto::stt::DeviceKind;
using proto::stt::NamedDevice;

// Checks the two decisions about where a model runs: the choice made from a preference, the GPUs
// present, the bad list and a saved verdict, and the verdict drawn from calibration timings. Both
// tests are tables of cases over the same few devices, and they compare whole sentences as well as
// device ids. A change to a device's name, memory or kind here therefore changes the expected
// texts and outcomes of many cases below.
const DeviceInfo cpu{"CPU", "Ryzen 7", "cpu", DeviceKind::cpu, 0, 0, std::nullopt};

// Every GPU made here belongs to the vulkan back-end, and the field after the free memory gets
// twice its value, so both are 0 for a GPU made with no free memory.
DeviceInfo gpu(std::string id, std::string name, DeviceKind kind, std::uint64_t free_mb,
               std::int32_t ordinal) {
    return {std::move(id), std::move(name), "vulkan", kind, free_mb, free_mb * 2, ordinal};
}

// This GPU and the next have the same 8000 MB free, which makes the choice between them a tie. One
// of the cases relies on it, so keep the two figures equal.
const DeviceInfo rtx = gpu("Vulkan0", "NVIDIA GeForce RTX 4070", DeviceKind::gpu, 8000, 0);
const DeviceInfo arc = gpu("Vulkan1", "Intel Arc A770", DeviceKind::gpu, 8000, 1);
// Its 1000 MB are below the 2445 MB that the test model needs, so it is the one GPU here that is
// refused for memory.
const DeviceInfo small = gpu("Vulkan2", "Radeon RX 6400", DeviceKind::gpu, 1000, 2);
// A free memory of 0 means that the figure is not known, not that the GPU is full.
const DeviceInfo igpu = gpu("Vulkan3", "AMD Radeon 780M", DeviceKind::igpu, 0, 3);

constexpr std::uint64_t big = 1'500'000'000;  // needs 2445 MB

TEST(DeviceChoice, ModelNeedAndTimeTexts) {
    // A model of 0 bytes still needs 300 MB, so 2145 of the 2445 MB come from the file size.
    EXPECT_EQ(model_need_mb(1'500'000'000), 2445u);
    EXPECT_EQ(model_need_mb(0), 300u);
    EXPECT_EQ(seconds_text(412), "0.4 s");
    EXPECT_EQ(seconds_text(0), "0.0 s");
    // 1250 ms lies halfway between 1.2 and 1.3 and must give the lower one. The texts of the
    // timing verdicts depend on this too: 850 ms appears there as 0.8 s.
    EXPECT_EQ(seconds_text(1250), "1.2 s");
}

TEST(DeviceChoice, ByPreference) {
    // The order of the GPUs counts, since ties and the integrated GPU that gets named depend on
    // it. The untimed flag is expected only when the choice is automatic, no saved verdict applies
    // and a usable GPU is present.
    struct Case {
        const char* why;
        DevicePreference preference;
        std::vector<DeviceInfo> gpus;
        std::vector<BadDevice> bad;
        std::optional<Verdict> saved;
        std::string device;
        std::string reason;
        std::vector<std::string> notices;
        bool untimed;
    };
    const BadDevice rtx_bad{"Vulkan0", "NVIDIA GeForce RTX 4070", "it ran past its time limit"};
    // A named device matches by id in any case or by part of its name. An earlier failure does not
    // stop it, but too little memory does. In automatic choice the refusals go into the notices if
    // a discrete GPU is chosen, and otherwise into the reason. A saved verdict overrides the usual
    // pick, as Vulkan0 does over Vulkan1, but a GPU's verdict holds only while that GPU is present
    // and not bad; otherwise the choice is made as if nothing were saved.
    const std::vector<Case> cases = {
        {"cpu", CpuDevice{}, {rtx}, {}, std::nullopt, "CPU", "stt.device is set to cpu", {}, false},
        {"an id in another case",
         NamedDevice{"vulkan0"},
         {rtx, arc},
         {},
         std::nullopt,
         "Vulkan0",
         "NVIDIA GeForce RTX 4070 was asked for (stt.device = vulkan0)",
         {},
         false},
        {"part of a name",
         NamedDevice{"ARC"},
         {rtx, arc},
         {},
         std::nullopt,
         "Vulkan1",
         "Intel Arc A770 was asked for (stt.device = ARC)",
         {},
         false},
        {"a bad GPU asked for",
         NamedDevice{"Vulkan0"},
         {rtx},
         {rtx_bad},
         std::nullopt,
         "Vulkan0",
         "NVIDIA GeForce RTX 4070 was asked for (stt.device = Vulkan0)",
         {"NVIDIA GeForce RTX 4070 failed earlier (it ran past its time limit); trying it again because it "
          "was "
          "asked for"},
         false},
        {"no such device",
         NamedDevice{"CUDA0"},
         {rtx, arc},
         {},
         std::nullopt,
         "CPU",
         "the device CUDA0 is not available",
         {"the device CUDA0 was asked for but is not available (GPUs found: Vulkan0 (NVIDIA GeForce RTX "
          "4070), "
          "Vulkan1 (Intel Arc A770)); the CPU runs instead"},
         false},
        {"no GPU at all",
         NamedDevice{"rtx"},
         {},
         {},
         std::nullopt,
         "CPU",
         "the device rtx is not available",
         {"the device rtx was asked for but is not available (GPUs found: none); the CPU runs instead"},
         false},
        {"too little memory",
         NamedDevice{"6400"},
         {small},
         {},
         std::nullopt,
         "CPU",
         "Radeon RX 6400 has too little free memory",
         {"Radeon RX 6400 has 1000 MB free and the model needs about 2445 MB; the CPU runs instead"},
         false},
        {"two discrete GPUs with equal memory: the later",
         AutoDevice{},
         {rtx, arc},
         {},
         std::nullopt,
         "Vulkan1",
         "Intel Arc A770 is a discrete GPU; it is timed against the CPU when idle and used unless it is "
         "slower",
         {},
         true},
        {"rejections become notices",
         AutoDevice{},
         {rtx, small},
         {rtx_bad},
         std::nullopt,
         "CPU",
         "no usable GPU (NVIDIA GeForce RTX 4070 is not used: it failed before (it ran past its time limit) "
         "and the "
         "driver has not changed since; Radeon RX 6400 is not used: 1000 MB free, the model needs about 2445 "
         "MB)",
         {},
         false},
        {"a discrete GPU and a rejected one",
         AutoDevice{},
         {small, arc},
         {},
         std::nullopt,
         "Vulkan1",
         "Intel Arc A770 is a discrete GPU; it is timed against the CPU when idle and used unless it is "
         "slower",
         {"Radeon RX 6400 is not used: 1000 MB free, the model needs about 2445 MB"},
         true},
        {"only an integrated GPU",
         AutoDevice{},
         {igpu},
         {},
         std::nullopt,
         "CPU",
         "no discrete GPU; AMD Radeon 780M is an integrated GPU and is used only if it is timed at least 20 "
         "% faster "
         "than the CPU (done when idle)",
         {},
         true},
        {"an integrated GPU after a rejection",
         AutoDevice{},
         {small, igpu},
         {},
         std::nullopt,
         "CPU",
         "no discrete GPU [Radeon RX 6400 is not used: 1000 MB free, the model needs about 2445 MB]; AMD "
         "Radeon 780M "
         "is an integrated GPU and is used only if it is timed at least 20 % faster than the CPU (done when "
         "idle)",
         {},
         true},
        {"the first of two integrated GPUs is named",
         AutoDevice{},
         {igpu, gpu("Vulkan4", "Intel Iris Xe", DeviceKind::igpu, 0, 4)},
         {},
         std::nullopt,
         "CPU",
         "no discrete GPU; AMD Radeon 780M is an integrated GPU and is used only if it is timed at least 20 "
         "% faster than the CPU (done when idle)",
         {},
         true},
        {"nothing", AutoDevice{}, {}, {}, std::nullopt, "CPU", "no usable GPU was found", {}, false},
        {"a saved verdict for the CPU",
         AutoDevice{},
         {rtx},
         {},
         Verdict{"CPU", "saved why"},
         "CPU",
         "saved why",
         {},
         false},
        {"a saved verdict for a GPU",
         AutoDevice{},
         {rtx, arc},
         {},
         Verdict{"Vulkan0", "timed"},
         "Vulkan0",
         "timed",
         {},
         false},
        {"a saved verdict for a GPU now bad",
         AutoDevice{},
         {rtx},
         {rtx_bad},
         Verdict{"Vulkan0", "timed"},
         "CPU",
         "no usable GPU (NVIDIA GeForce RTX 4070 is not used: it failed before (it ran past its time limit) "
         "and the "
         "driver has not changed since)",
         {},
         false},
        {"a saved verdict for a GPU that is gone",
         AutoDevice{},
         {arc},
         {},
         Verdict{"Vulkan0", "timed"},
         "Vulkan1",
         "Intel Arc A770 is a discrete GPU; it is timed against the CPU when idle and used unless it is "
         "slower",
         {},
         true},
    };
    for (const Case& c : cases) {
        // All cases use the same model size, so the 2445 MB in the expected texts comes from this
        // one argument.
        DeviceChoice choice = choose_device(c.preference, cpu, c.gpus, c.bad, big, c.saved);
        EXPECT_EQ(choice.device.id, c.device) << c.why;
        // The choice's why is the reason shown to the user, while the case's why is only its
        // title, printed when a check fails.
        EXPECT_EQ(choice.why, c.reason) << c.why;
        EXPECT_EQ(choice.notices, c.notices) << c.why;
        EXPECT_EQ(choice.untimed, c.untimed) << c.why;
    }
    // A GPU that reports no free memory is never rejected for it.
    std::vector<std::string> rejections;
    EXPECT_TRUE(usable_gpu(igpu, {}, 100000, rejections));
    // A GPU that is accepted must add no text to the list of refusals.
    EXPECT_TRUE(rejections.empty());
}

// Both times get the same value, and an error sets them to 0 whatever ms was passed. The error is
// moved in the last initializer; braces evaluate from left to right, so the tests of it before
// that still see its value.
Calibration timed(const DeviceInfo& d, std::uint64_t ms, std::optional<std::string> error = std::nullopt) {
    return {d.id, d.name, d.kind, error ? 0 : ms, error ? 0 : ms, "tiny", std::move(error)};
}

TEST(DeviceChoice, TimingVerdicts) {
    struct Case {
        const char* why;
        std::vector<Calibration> results;
        std::vector<DeviceInfo> gpus;
        Verdict verdict;
    };
    // A discrete GPU may be somewhat slower than the CPU: 1200 against 1000 ms passes, 1300 does
    // not. An integrated one must save a fifth of the time: 800 ms passes, while 850 ms saves only
    // 15 %. Among acceptable GPUs the shortest time wins and a tie goes to the first, unlike the
    // tie on memory above, which goes to the later. A CPU that failed is still used, even against
    // a GPU at 10 ms. A CPU time of 0 without an error is a real timing; counting it as 1 ms gives
    // 2 / 1 = 2.0x and avoids a division by zero.
    const std::vector<Case> cases = {
        {"a discrete GPU at 1.2 times the CPU",
         {timed(cpu, 1000), timed(rtx, 1200)},
         {rtx},
         {"Vulkan0", "NVIDIA GeForce RTX 4070 takes 1.2 s for the test clip, the CPU 1.0 s"}},
        {"a discrete GPU at 1.3 times the CPU",
         {timed(cpu, 1000), timed(rtx, 1300)},
         {rtx},
         {"CPU", "NVIDIA GeForce RTX 4070 is 1.3x slower than the CPU (1.3 s against 1.0 s); the CPU runs"}},
        {"an integrated GPU at 0.85",
         {timed(cpu, 1000), timed(igpu, 850)},
         {igpu},
         {"CPU",
          "AMD Radeon 780M is only 15 % faster than the CPU (0.8 s against 1.0 s); an integrated GPU must be "
          "20 % faster; the CPU runs"}},
        {"an integrated GPU at 0.8",
         {timed(cpu, 1000), timed(igpu, 800)},
         {igpu},
         {"Vulkan3", "AMD Radeon 780M takes 0.8 s for the test clip, the CPU 1.0 s"}},
        {"the faster of two acceptable GPUs",
         {timed(cpu, 1000), timed(rtx, 300), timed(arc, 200)},
         {rtx, arc},
         {"Vulkan1", "Intel Arc A770 takes 0.2 s for the test clip, the CPU 1.0 s"}},
        {"of two acceptable GPUs with the same time the first",
         {timed(cpu, 1000), timed(rtx, 300), timed(arc, 300)},
         {rtx, arc},
         {"Vulkan0", "NVIDIA GeForce RTX 4070 takes 0.3 s for the test clip, the CPU 1.0 s"}},
        {"only the CPU", {timed(cpu, 412)}, {}, {"CPU", "no GPU was found; the CPU runs"}},
        {"the only GPU failed",
         {timed(cpu, 412), timed(rtx, 0, "it ran past its time limit")},
         {rtx},
         {"CPU", "NVIDIA GeForce RTX 4070 failed its test (it ran past its time limit); the CPU runs"}},
        {"the CPU failed",
         {timed(cpu, 0, "x"), timed(rtx, 10)},
         {rtx},
         {"CPU", "the CPU could not be timed; using it"}},
        {"a CPU time of 0 counts as 1 ms",
         {timed(cpu, 0), timed(rtx, 2)},
         {rtx},
         {"CPU", "NVIDIA GeForce RTX 4070 is 2.0x slower than the CPU (0.0 s against 0.0 s); the CPU runs"}},
    };
    // The id passed here must be that of the CPU's entry in the results, because the GPUs are
    // measured against that entry. The comparison covers the device and the sentence together.
    for (const Case& c : cases)
        EXPECT_EQ(timing_verdict(c.results, "CPU", c.gpus), c.verdict) << c.why;
}

}  // namespace
}  // namespace qv::stt
