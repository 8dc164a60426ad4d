// ggml's devices and the GPU list made from them, CPU variants from module names, display
// adapters (vendors, labels, matching devices in any letter case, the notes the probe gives),
// the plug-in folder chosen and each folder loaded once, and the ring of back-end log lines.

#include "qv-stt/devices.h"
#include "qv-stt/adapters.h"
#include "qv-stt/backend_log.h"
#include "qv-stt/plugins.h"
#include "qv-stt/probe.h"

#include "qv-base/path_text.h"
#include "qv-testing/testing.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace qv::stt {
namespace {

namespace fs = std::filesystem;

// Sizes come in as MiB and are shifted left by 20 to the bytes ggml reports. The defaults give two
// devices the same total memory unless a case sets it, and the same-card cases rely on that. In
// these tests type 0 is a CPU, 1 a discrete GPU, 2 an integrated one and 3 an accelerator.
GgmlDevice dev(std::string name, std::string description, std::string backend, std::int32_t type,
               std::uint64_t total_mb = 8192, std::uint64_t free_mb = 4096) {
    // The struct wants free memory before total, the reverse of this helper's parameters.
    return {std::move(name), std::move(description), std::move(backend), free_mb << 20, total_mb << 20, type};
}

// Writes each device as its id, a # and its ordinal, so one string comparison checks order and
// ordinal together. A missing ordinal prints a value made from -9, which cannot pass for ordinal
// 0.
std::vector<std::string> ids(const std::vector<DeviceInfo>& devices) {
    std::vector<std::string> out;
    for (const DeviceInfo& d : devices)
        out.push_back(d.id + "#" + std::to_string(d.gpu_ordinal.value_or(-9)));
    return out;
}

TEST(Devices, GgmlDevicesBecomeDeviceInfo) {
    GgmlDevice d = dev("Vulkan0", "Radeon", "vulkan", 2);
    // One byte short of 4 MiB must come out as 3, because the conversion to MiB rounds down.
    d.memory_free = (std::uint64_t{3} << 20) + 1048575;
    // By the same rounding, one byte short of a single MiB becomes 0.
    d.memory_total = 1048575;
    EXPECT_EQ(gpu_from_ggml_device(d, 4u),
              (DeviceInfo{"Vulkan0", "Radeon", "vulkan", DeviceKind::igpu, 3, 0, 4}));
    // A CPU takes no ordinal, hence nullopt here.
    EXPECT_EQ(gpu_from_ggml_device(dev("CPU", "Ryzen", "cpu", 0), std::nullopt).kind, DeviceKind::cpu);
    // Type 7 matches none of the types used elsewhere in these tests, and such a device is treated
    // as a discrete GPU.
    EXPECT_EQ(gpu_from_ggml_device(dev("X", "Y", "z", 7), 0u).kind, DeviceKind::gpu);
}

// An ordinal is the device's place among the GPUs as ggml lists them. It is fixed before anything
// is dropped or reordered, so it still points at the right card when handed back to whisper.cpp.
TEST(Devices, GpuListSetsAsideRenderersAcceleratorsAndSecondListings) {
    struct Case {
        const char* why;
        std::vector<GgmlDevice> devices;
        // The survivors in the order list_gpus must return them, in the format of ids().
        std::vector<std::string> gpus;
        std::vector<std::string> ignored;
    };
    // In the first case the CPU takes no ordinal but llvmpipe does, so Vulkan1 stays at 1. Two
    // listings are one card when description and total memory agree: 8192 against 16384 MiB keeps
    // both RX 7600s. CUDA wins over Vulkan for the same card and moves into the dropped entry's
    // slot, so CUDA0 comes first although its ordinal is 2. Integrated GPUs go last, and the
    // discrete ones keep their relative order.
    const std::vector<Case> cases = {
        {"a software renderer keeps its ordinal",
         {dev("CPU", "cpu", "cpu", 0), dev("Vulkan0", "llvmpipe (LLVM 15.0.6, 256 bits)", "vulkan", 1),
          dev("Vulkan1", "RTX", "vulkan", 1)},
         {"Vulkan1#1"},
         {"Vulkan0 (llvmpipe (LLVM 15.0.6, 256 bits)) is a software renderer, the CPU in disguise"}},
        {"an accelerator",
         {dev("BLAS", "OpenBLAS", "blas", 3)},
         {},
         {"BLAS (OpenBLAS) is an accelerator that whisper.cpp does not use here"}},
        {"CUDA after Vulkan takes its place",
         {dev("Vulkan0", "RTX 4090", "vulkan", 1), dev("Vulkan1", "Arc", "vulkan", 1),
          dev("CUDA0", "RTX 4090", "cuda", 1)},
         {"CUDA0#2", "Vulkan1#1"},
         {"Vulkan0 (RTX 4090) is the same card as CUDA0"}},
        {"Vulkan after CUDA is dropped",
         {dev("CUDA0", "RTX 4090", "cuda", 1), dev("Vulkan0", "RTX 4090", "vulkan", 1)},
         {"CUDA0#0"},
         {"Vulkan0 (RTX 4090) is the same card as CUDA0"}},
        {"two identical cards on one back-end",
         {dev("Vulkan0", "RX 7600", "vulkan", 1), dev("Vulkan1", "RX 7600", "vulkan", 1)},
         {"Vulkan0#0"},
         {"Vulkan1 (RX 7600) is the same card as Vulkan0"}},
        {"the same name with other memory",
         {dev("Vulkan0", "RX 7600", "vulkan", 1, 8192), dev("Vulkan1", "RX 7600", "vulkan", 1, 16384)},
         {"Vulkan0#0", "Vulkan1#1"},
         {}},
        {"integrated after discrete, ordinals kept",
         {dev("Vulkan0", "Radeon 780M", "vulkan", 2), dev("Vulkan1", "RTX 4070", "vulkan", 1)},
         {"Vulkan1#1", "Vulkan0#0"},
         {}},
        {"discrete GPUs move before an integrated one in their own order",
         {dev("Vulkan0", "Radeon 780M", "vulkan", 2), dev("Vulkan1", "RTX 4070", "vulkan", 1),
          dev("Vulkan2", "Arc A770", "vulkan", 1)},
         {"Vulkan1#1", "Vulkan2#2", "Vulkan0#0"},
         {}},
        {"two identical cards on CUDA: the second is dropped",
         {dev("CUDA0", "RTX 4090", "cuda", 1), dev("CUDA1", "RTX 4090", "cuda", 1)},
         {"CUDA0#0"},
         {"CUDA1 (RTX 4090) is the same card as CUDA0"}},
    };
    for (const Case& c : cases) {
        GpuList list = list_gpus(c.devices);
        // The case's reason is streamed into the failure message, since all cases share these two
        // checks.
        EXPECT_EQ(ids(list.gpus), c.gpus) << c.why;
        EXPECT_EQ(list.ignored, c.ignored) << c.why;
    }
    // The first CPU listed is kept and a second one is passed over without a note, unlike a GPU
    // set aside.
    GpuList two_cpus = list_gpus({dev("CPU", "first", "cpu", 0), dev("CPU1", "second", "cpu", 0)});
    // ASSERT stops the test here, because the next line reads through the optional.
    ASSERT_TRUE(two_cpus.cpu);
    EXPECT_EQ(two_cpus.cpu->name, "first");
    EXPECT_TRUE(two_cpus.ignored.empty());
    EXPECT_FALSE(list_gpus({}).cpu);
    EXPECT_TRUE(is_software_renderer("Microsoft Basic Render Driver"));
    EXPECT_TRUE(is_software_renderer("SwiftShader Device (Subzero)"));
    // This is the description the test GPU plug-in reports. If it counted as a software renderer,
    // list_gpus would set that device aside and no GPU test could use it.
    EXPECT_FALSE(is_software_renderer("Tolvane Test GPU 8GB"));
}

// The module name is matched in any letter case, and the variant comes back in lower case.
TEST(Devices, CpuVariantFromAModuleName) {
#ifdef _WIN32
    // Windows modules carry no lib prefix and end in .dll, so each platform checks its own
    // spelling.
    const char* zen4 = "GGML-CPU-ZEN4.DLL";
    const char* bare = "ggml-cpu-.dll";
    const char* plain = "ggml-cpu.dll";
#else
    const char* zen4 = "LIBGGML-CPU-ZEN4.SO";
    const char* bare = "libggml-cpu-.so";
    const char* plain = "libggml-cpu.so";
#endif
    EXPECT_EQ(cpu_variant_of_module(zen4), std::optional<std::string>("zen4"));
    // A dash with nothing after it names no variant, so the result is nullopt and not an empty
    // string.
    EXPECT_EQ(cpu_variant_of_module(bare), std::nullopt);
    EXPECT_EQ(cpu_variant_of_module(plain), std::nullopt);
    EXPECT_EQ(cpu_variant_of_module("whisper.dll"), std::nullopt);
}

TEST(Adapters, VendorsLabelsAndMatching) {
    // The AMD words are tested before Intel's: a text holding both Intel and Radeon gives 0x1002,
    // AMD's PCI vendor id.
    EXPECT_EQ(vendor_from_description("Intel(R) Arc(TM) with Radeon words"), 0x1002);
    EXPECT_EQ(vendor_from_description("NVIDIA GeForce RTX 4070"), 0x10DE);
    EXPECT_EQ(vendor_from_description("ATI Radeon HD"), 0x1002);
    EXPECT_EQ(vendor_from_description("AMD FirePro W7100"), 0x1002);
    EXPECT_EQ(vendor_from_description("Intel(R) UHD Graphics 770"), 0x8086);
    // Vendor 0 means that no known maker was found in the text, and adapter_label then writes
    // "unknown vendor".
    EXPECT_EQ(vendor_from_description("Matrox G200"), 0);
    EXPECT_EQ(adapter_label({"Matrox G200", "", 0}), "unknown vendor GPU (Matrox G200)");
    EXPECT_EQ(vendor_name(0x15AD), "VMware");
    EXPECT_EQ(vendor_name(0x1AF4), "virtio");

    // Built from the description, the driver version and the driver date. The vendor is worked out
    // from the description, which is why the labels below can say NVIDIA.
    const DisplayAdapter rtx = display_adapter({"NVIDIA GeForce RTX 4070", "31.0.15.5222", "4-5-2024"});
    // Here the driver field holds a kernel driver's name in place of a version, and
    // undriven_gpu_notes looks for that name.
    const DisplayAdapter nouveau{"NVIDIA GeForce GTX 970", "nouveau", 0x10DE};
    EXPECT_EQ(rtx.driver, "31.0.15.5222");
    EXPECT_TRUE(adapter_matches(rtx, {"nvidia geforce rtx 4070"}));
    // Either text may contain the other: here the device name is longer than the adapter's, and in
    // the next check it is only a part of it.
    EXPECT_TRUE(adapter_matches(rtx, {"nvidia geforce rtx 4070 laptop gpu"}));
    EXPECT_TRUE(adapter_matches(rtx, {"rtx"}));
    EXPECT_TRUE(adapter_matches(rtx, {""}));
    // With no device to compare against, nothing matches.
    EXPECT_FALSE(adapter_matches(rtx, {}));
    // Only the GTX 970 gets a note, because the RTX 4070 has a device in the list.
    EXPECT_EQ(note_gpus_without_vulkan({rtx, nouveau}, {"nvidia geforce rtx 4070"}),
              std::vector<std::string>{
                  "NVIDIA GPU (NVIDIA GeForce GTX 970) is listed by Windows but gave no Vulkan "
                  "device, so no program can use it for compute"});
    // With no devices at all, each adapter is returned as a bare label in the order given.
    EXPECT_EQ(unmatched_adapter_labels({rtx, nouveau}, {}),
              (std::vector<std::string>{"NVIDIA GPU (NVIDIA GeForce RTX 4070)",
                                        "NVIDIA GPU (NVIDIA GeForce GTX 970)"}));
    // The RTX 4070 has a version string as its driver and the last adapter has none, so only the
    // nouveau card is noted.
    EXPECT_EQ(
        undriven_gpu_notes({rtx, nouveau, {"x", "", 0}}),
        std::vector<std::string>{"NVIDIA GPU (NVIDIA GeForce GTX 970) runs on the open nouveau driver, which "
                                 "gives no program a Vulkan device to compute on"});
#ifndef _WIN32
    // The adapter scan reads Windows' own records, so elsewhere it yields an empty list.
    EXPECT_TRUE(scan_display_adapters().empty());
#endif
}

// The probe's own road from what ggml listed to the notes and the report: a card that
// ggml found matches its registry entry whatever the letter case either side writes it
// in, and only an adapter without a device gets a note and a label.
TEST(Adapters, MatchTheirDevicesWhateverTheLetterCase) {
    // The note is the adapter's label followed by this text, so the expected notes below are built
    // from the two.
    const std::string no_vulkan =
        " is listed by Windows but gave no Vulkan device, so no program can use it for compute";
    struct Case {
        std::string adapter;                // as the registry writes it
        std::vector<std::string> listed;    // GPU descriptions ggml gives, none for no device
        std::vector<std::string> snapshot;  // GPUs of the cache's snapshot, used without a listed one
        bool matched;
    };
    // The Über Grafik row needs case folding beyond ASCII, for the umlaut and the Greek letters.
    // Where ggml lists no GPU, the snapshot's names are used: the GTX 970 matches its own entry
    // there, but not an RX 6600.
    const Case cases[] = {
        {"NVIDIA GeForce RTX 4070", {"NVIDIA GeForce RTX 4070"}, {}, true},
        {"NVIDIA GeForce RTX 4070", {"NVIDIA GeForce RTX 4070 Laptop GPU"}, {}, true},
        {"AMD Radeon RX 7900 XTX", {"AMD RADEON RX 7900 XTX"}, {}, true},
        {"AMD RADEON(TM) Graphics", {"AMD Radeon(TM) Graphics (RADV GFX1103_R1)"}, {}, true},
        {"Intel(R) Arc(TM) A770 Graphics", {"intel(r) arc(tm) a770 graphics"}, {}, true},
        {"Über Grafik ΣΩ", {"ÜBER GRAFIK σω"}, {}, true},
        {"NVIDIA GeForce GTX 970", {}, {"NVIDIA GEFORCE GTX 970"}, true},
        {"Matrox G200eW", {"NVIDIA GeForce RTX 4070"}, {}, false},
        {"NVIDIA GeForce GTX 970", {}, {}, false},
        {"NVIDIA GeForce GTX 970", {}, {"AMD Radeon RX 6600"}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.adapter);
        // The adapters and the cached snapshot must be in place before set_gpu_list runs, because
        // that call compares them with the devices and writes the notes.
        ProbeState probe;
        probe.cpu = gpu_from_ggml_device(dev("CPU", "Ryzen 7", "cpu", 0), std::nullopt);
        probe.adapters = {display_adapter({c.adapter, "31.0.15.5222", "4-5-2024"})};
        for (std::size_t i = 0; i < c.snapshot.size(); ++i) {
            probe.cache.devices.push_back(
                gpu_from_ggml_device(dev("Vulkan" + std::to_string(i), c.snapshot[i], "vulkan", 1), i));
        }
        // The CPU is listed in each case, so an empty "listed" means that ggml ran but found no
        // GPU.
        std::vector<GgmlDevice> ggml{dev("CPU", "Ryzen 7", "cpu", 0)};
        for (std::size_t i = 0; i < c.listed.size(); ++i)
            ggml.push_back(dev("Vulkan" + std::to_string(i), c.listed[i], "vulkan", 1));
        set_gpu_list(probe, list_gpus(ggml));

        const std::string label = adapter_label(probe.adapters[0]);
        const std::vector<std::string> notes =
            c.matched ? std::vector<std::string>{} : std::vector<std::string>{label + no_vulkan};
        const std::vector<std::string> labels =
            c.matched ? std::vector<std::string>{} : std::vector<std::string>{label};
        // Checked before the report is built, so the notes can only come from set_gpu_list.
        EXPECT_EQ(probe.ignored, notes);
        // The report carries the bare label, without the explanation that the note adds.
        EXPECT_EQ(build_probe_report(probe, std::nullopt).undriven_gpus, labels);
    }
}

// The order is QV_GGML_DIR, ../lib/tolvane/ggml beside the program, ggml in its own folder, the
// system folder, then the build folder. The folders are created from lower to higher rank, so each
// check shows the newcomer winning over those already there.
TEST(Plugins, TheFirstCandidateWithACpuFolderWins) {
    qv::testing::TempDir tmp;
    const fs::path env = tmp / "env", system = tmp / "system", build = tmp / "build";
    const fs::path program = tmp / "app" / "bin" / "qv-stt";
    fs::create_directories(program.parent_path() / "ggml" / "cpu");
    fs::create_directories(system / "cpu");
    fs::create_directories(env);
    // QV_GGML_DIR without a "cpu" folder is passed over.
    EXPECT_EQ(pick_plugin_dir(env, program, system, build), program.parent_path() / "ggml");
    fs::create_directories(tmp / "app" / "lib" / "tolvane" / "ggml" / "cpu");
    // Paths compare by their text, so the result must keep the ".." unresolved.
    EXPECT_EQ(pick_plugin_dir(env, program, system, build),
              program.parent_path() / ".." / "lib" / "tolvane" / "ggml");
    fs::create_directories(env / "cpu");
    EXPECT_EQ(pick_plugin_dir(env, program, system, build), env);
    EXPECT_EQ(pick_plugin_dir(std::nullopt, std::nullopt, system, build), system);
    // A bare program name has an empty parent path and the system folder does not exist, which
    // leaves the build folder.
    EXPECT_EQ(pick_plugin_dir(std::nullopt, fs::path("qv-stt"), tmp / "none", build), build);
    // A file named "cpu" does not count.
    fs::create_directories(tmp / "file");
    qv::testing::write_file(tmp / "file" / "cpu", "x");
    EXPECT_EQ(pick_plugin_dir(tmp / "file", std::nullopt, tmp / "none", build), build);

    // Windows searches only QV_GGML_DIR and the program's own folder.
    EXPECT_EQ(pick_plugin_dir_windows(env, program), env);
    // The lib/tolvane folder made earlier still has its "cpu" folder, yet the one beside the
    // program is chosen.
    EXPECT_EQ(pick_plugin_dir_windows(tmp / "file", program), program.parent_path() / "ggml");
    // With neither candidate the result is an empty path, not an error.
    EXPECT_EQ(pick_plugin_dir_windows(std::nullopt, std::nullopt), fs::path());
}

TEST(Plugins, FoldersWithoutPluginsAndLoadingAFolderOnce) {
    qv::testing::TempDir tmp;
    fs::create_directories(tmp / "upper");
#ifdef _WIN32
    qv::testing::write_file(tmp / "upper" / "GGML-CPU.DLL", "x");
    EXPECT_TRUE(is_plugin_file_name("ggml-cpu-zen4.dll"));
    EXPECT_FALSE(is_plugin_file_name("libggml-cpu-zen4.so"));
#else
    qv::testing::write_file(tmp / "upper" / "LIBGGML-CPU.SO", "x");
    EXPECT_TRUE(is_plugin_file_name("libggml-cpu-zen4.so"));
    EXPECT_FALSE(is_plugin_file_name("ggml-cpu-zen4.dll"));
#endif
    // The only file has an upper-case name and is not taken for a plug-in, so the folder is
    // reported as empty and not as a failed load. cpu_variant_of_module, by contrast, ignores
    // case.
    PluginReport upper = load_ggml_plugins(tmp / "upper");
    ASSERT_EQ(upper.failed.size(), 1u);
    EXPECT_EQ(upper.failed[0], base::path_text(tmp / "upper") + ": no plug-ins here");
    // The same folder again, written with a trailing separator: nothing loaded, no problem.
    PluginReport again = load_ggml_plugins(fs::path(base::path_text(tmp / "upper") + "/"));
    EXPECT_TRUE(again.failed.empty());
    // The loader remembers folders between calls, so these two calls must stay in this order.
    EXPECT_EQ(again.registered, upper.registered);
    // A folder that does not exist gives the same message as one without plug-ins, and nothing is
    // thrown.
    PluginReport missing = load_ggml_plugins(tmp / "missing");
    EXPECT_EQ(missing.failed,
              std::vector<std::string>{base::path_text(tmp / "missing") + ": no plug-ins here"});
}

// Lines are numbered from 0 over the ring's whole life. A caller takes mark() before some work and
// passes it to lines_since() afterwards to get just the lines that work logged.
TEST(BackendLog, TheRingKeepsTheLast600LinesWithTheirNumbers) {
    LogRing ring;
    EXPECT_EQ(ring.mark(), 0u);
    for (int i = 0; i < 700; ++i)
        ring.append("line " + std::to_string(i));
    // The mark counts lines appended, not lines kept, so it goes on past 600.
    EXPECT_EQ(ring.mark(), 700u);
    std::vector<std::string> all = ring.lines_since(0);
    ASSERT_EQ(all.size(), 600u);
    EXPECT_EQ(all.front(), "line 100");
    EXPECT_EQ(ring.lines_since(698), (std::vector<std::string>{"line 698", "line 699"}));
    EXPECT_TRUE(ring.lines_since(700).empty());

    EXPECT_EQ(clean_log_line("whisper_init: using TestGPU0 backend \n"),
              std::optional<std::string>("whisper_init: using TestGPU0 backend"));
    EXPECT_EQ(clean_log_line(" \n\t"), std::nullopt);
    EXPECT_EQ(clean_log_line(nullptr), std::nullopt);
    // The byte FF is not valid UTF-8 and is replaced by U+FFFD, whose encoding is EF BF BD.
    EXPECT_EQ(clean_log_line("bad \xFF byte\n"), std::optional<std::string>("bad \xEF\xBF\xBD byte"));

    EXPECT_EQ(first_failure_line({"loaded", "x: failed to load y", "an error"}),
              std::optional<std::string>("x: failed to load y"));
    // The failure words are matched in lower case only, so these capitalised ones do not count.
    EXPECT_EQ(first_failure_line({"Failed", "Error", "Cannot"}), std::nullopt);
}

}  // namespace
}  // namespace qv::stt
