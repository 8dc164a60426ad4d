// Tests of the GPU description: vendors, driver versions and failures.

#include "vela/windows/gpu_description.h"

#include "vela/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vela;

TEST(GpuSpecs, VendorNames) {
    EXPECT_EQ(gpu_vendor_name(0x1002), "AMD Corporation");
    EXPECT_EQ(gpu_vendor_name(0x10DE), "NVIDIA Corporation");
    EXPECT_EQ(gpu_vendor_name(0x8086), "Intel Corporation");
    // An id outside the three known vendors is printed in uppercase hex without zero padding, so
    // zero reads 0x0 and a full 32-bit id shows eight digits.
    EXPECT_EQ(gpu_vendor_name(0x1AB8), "Unknown Vendor (ID: 0x1AB8)");
    EXPECT_EQ(gpu_vendor_name(0x0), "Unknown Vendor (ID: 0x0)");
    EXPECT_EQ(gpu_vendor_name(0xABCDEF01), "Unknown Vendor (ID: 0xABCDEF01)");
}

TEST(GpuSpecs, DriverVersionPartsFromTheHighest) {
    // The 64-bit version holds four 16-bit parts, highest first: bits 48 to 63 give 31, then come
    // 0, 101 and 5141. A zero part is still printed.
    EXPECT_EQ(driver_version_text((31ull << 48) | (0ull << 32) | (101ull << 16) | 5141ull), "31.0.101.5141");
    EXPECT_EQ(driver_version_text(0xFFFFFFFFFFFFFFFFull), "65535.65535.65535.65535");
    EXPECT_EQ(driver_version_text(0), "0.0.0.0");
}

namespace {

// By default the adapter description succeeds and the three version queries fail, so a test sets
// only what it wants changed. The calls list keeps the version queries in order, as "umd" or the
// library name; reading the description leaves no entry.
struct FakeSources : GpuDriverSources {
    Result<AdapterDescription> desc = AdapterDescription{};
    Result<std::uint64_t> umd = fail("unsupported");
    Result<std::string> amd = fail("no amd");
    Result<std::string> nvidia = fail("no nvidia");
    std::vector<std::string> calls;

    Result<AdapterDescription> adapter_description() override { return desc; }
    Result<std::uint64_t> user_mode_driver_version() override {
        calls.push_back("umd");
        return umd;
    }
    Result<std::string> amd_driver_version(std::string_view library) override {
        calls.push_back(std::string(library));
        return amd;
    }
    Result<std::string> nvidia_driver_version(std::string_view library) override {
        calls.push_back(std::string(library));
        return nvidia;
    }
};

}  // namespace

TEST(GpuSpecs, EachVendorAsksItsOwnSource) {
    struct Case {
        std::uint32_t vendor;
        const char* call;
        const char* info;
    };
    const Case cases[] = {
        {0x1002, "amd_ags_x64.dll", "24.1.1 (31.0.24001.1)"},
        {0x10DE, "nvapi64.dll", "532.15 r530_00"},
        {0x8086, "umd", "31.0.101.5141"},
        {0x1AB8, "umd", "31.0.101.5141"},
    };
    for (const auto& c : cases) {
        FakeSources sources;
        // The explicit length of 10 keeps the embedded zeros; without it the string would end at
        // its first unit. The expected name drops the zeros at both ends and turns the lone
        // surrogate 0xD800 into U+FFFD, the bytes EF BF BD.
        sources.desc = AdapterDescription{std::u16string(u"\0\0GPU \xD800X\0\0", 10), c.vendor, 0};
        // All three sources get a good answer for each vendor, so only the recorded call and the
        // resulting text tell which one was used.
        sources.amd = std::string("24.1.1 (31.0.24001.1)");
        sources.nvidia = std::string("532.15 r530_00");
        sources.umd = (31ull << 48) | (101ull << 16) | 5141ull;
        ScopedLogCapture capture;
        auto specs = describe_gpu(sources);
        ASSERT_TRUE(specs) << c.vendor;
        EXPECT_EQ(sources.calls, std::vector<std::string>{c.call});
        EXPECT_EQ(specs->driver_info, c.info);
        EXPECT_EQ(specs->driver_name, gpu_vendor_name(c.vendor));
        EXPECT_EQ(specs->device_name, "GPU \xEF\xBF\xBDX");
        EXPECT_FALSE(specs->is_software_emulated);
        EXPECT_TRUE(capture.take().empty());
    }
}

TEST(GpuSpecs, AMissingDriverVersionIsLoggedOnceAndUnknown) {
    for (std::uint32_t vendor : {0x1002u, 0x10DEu, 0x1414u}) {
        // The fake's defaults make every version source fail, so the outcome must be the same
        // whichever source the vendor id selects.
        FakeSources sources;
        sources.desc = AdapterDescription{u"Basic Render Driver", vendor, software_adapter_flag};
        ScopedLogCapture capture;
        auto specs = describe_gpu(sources);
        ASSERT_TRUE(specs);
        EXPECT_EQ(specs->driver_info, "Unknown Driver");
        EXPECT_TRUE(specs->is_software_emulated);
        auto records = capture.take();
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].level, LogLevel::error);
        // Searching backwards from position 0 can match only at the start, so this checks the
        // prefix and leaves the rest of the message open.
        EXPECT_EQ(records[0].message.rfind("Failed to get gpu driver info: ", 0), 0u) << records[0].message;
    }
}

TEST(GpuSpecs, AFailedAdapterDescriptionFailsTheQuery) {
    FakeSources sources;
    sources.desc = fail("GetDesc1 failed");
    auto specs = describe_gpu(sources);
    ASSERT_FALSE(specs);
    EXPECT_EQ(specs.error().to_string(), "GetDesc1 failed");
    // The description is read first, and its failure must end the query before a driver version is
    // asked for.
    EXPECT_TRUE(sources.calls.empty());
}
