// Tests of the adapter choice: the first working adapter, failures and feature levels.

#include "vela/windows/adapter_choice.h"

#include "vela/log_capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace vela;

namespace {

// These are the answers one fake adapter gives. The defaults describe an adapter that works at
// every step, and the tests fill the three members by position: description, device level, then
// structured buffer support.
struct AdapterScript {
    Result<std::u16string> description = std::u16string(u"GPU");
    Result<FeatureLevel> device = FeatureLevel::level_11_1;
    Result<bool> structured = true;
};

// The events live in the source, not in the adapters, so they can still be read after a rejected
// adapter has been destroyed.
struct Log {
    std::vector<std::string> events;
};

struct FakeAdapter : CandidateAdapter {
    AdapterScript script;
    // This is a borrowed pointer into the FakeSource, so the source must outlive the adapters it
    // hands out. The tests declare the source before the chosen adapter for this reason.
    Log* log;
    std::uint32_t index;
    FakeAdapter(AdapterScript s, Log* l, std::uint32_t i) : script(std::move(s)), log(l), index(i) {}
    Result<std::u16string> description() override { return script.description; }
    Result<FeatureLevel> create_device() override {
        // The event is recorded before the scripted result is returned, so a creation that fails
        // still shows up in the log.
        log->events.push_back("create " + std::to_string(index));
        return script.device;
    }
    Result<bool> structured_buffers_supported() override { return script.structured; }
    void release_device() override { log->events.push_back("release " + std::to_string(index)); }
};

struct FakeSource : AdapterSource {
    std::vector<AdapterScript> adapters;
    Log log;
    Result<std::unique_ptr<CandidateAdapter>> adapter(std::uint32_t index) override {
        // Running past the list gives the error that DXGI uses for the end of enumeration. With
        // three adapters, index 3 fails here, and that error is what the caller gets when none of
        // them worked.
        if (index >= adapters.size()) return fail("DXGI_ERROR_NOT_FOUND");
        return std::make_unique<FakeAdapter>(adapters[index], &log, index);
    }
};

// The downcast holds because FakeSource makes nothing but FakeAdapter objects. An adapter of
// another type would make it undefined.
std::uint32_t index_of(const CandidateAdapter& adapter) {
    return static_cast<const FakeAdapter&>(adapter).index;
}

}  // namespace

TEST(ChooseAdapter, TheFirstWorkingAdapterWinsAndEachFailureIsOneErrorLine) {
    FakeSource source;
    // The explicit lengths 8 and 5 keep the zero units in the strings, since building from the
    // pointer alone would stop at the first zero. The log must show "Broken" without its two
    // trailing zeros and "Good" without its leading one.
    source.adapters = {{std::u16string(u"Broken\0\0", 8), fail("E_FAIL"), true},
                       {std::u16string(u"\0Good", 5), FeatureLevel::level_11_0, true},
                       {u"Unused", FeatureLevel::level_11_1, true}};
    ScopedLogCapture capture;
    auto chosen = choose_adapter(source);
    ASSERT_TRUE(chosen);
    EXPECT_EQ(index_of(**chosen), 1u);
    // There is no "release 1", because the chosen adapter keeps its device, and no "create 2",
    // because the search stops at the first success.
    EXPECT_EQ(source.log.events, (std::vector<std::string>{"create 0", "release 0", "create 1"}));
    auto records = capture.take();
    // The four records are the name and the error of adapter 0, then the name and the feature
    // level of adapter 1.
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0].message, "Using GPU: Broken");
    EXPECT_EQ(records[1].level, LogLevel::error);
    EXPECT_NE(records[1].message.find("E_FAIL"), std::string::npos);
    EXPECT_EQ(records[2].message, "Using GPU: Good");
    EXPECT_EQ(records[3].message, "Created device with Direct3D 11.0 feature level.");
    for (const auto& r : records)
        EXPECT_EQ(r.target, "vela_windows::directx_devices");
}

TEST(ChooseAdapter, WhenNoAdapterWorksTheEnumerationErrorIsAnswered) {
    FakeSource source;
    // Each adapter fails at a different step: A at device creation, B because the feature query
    // itself fails, and C because the query answers that the feature is absent.
    source.adapters = {{u"A", fail("E_FAIL"), true},
                       {u"B", FeatureLevel::level_10_1, fail("E_INVALIDARG")},
                       {u"C", FeatureLevel::level_10_1, false}};
    ScopedLogCapture capture;
    auto chosen = choose_adapter(source);
    ASSERT_FALSE(chosen);
    // The three adapter failures go to the log alone. The caller receives the error that ended the
    // enumeration, with its context in front.
    EXPECT_EQ(chosen.error().to_string(), "Getting DXGI adapter: DXGI_ERROR_NOT_FOUND");
    std::vector<std::string> errors;
    for (const auto& r : capture.take()) {
        if (r.level == LogLevel::error) errors.push_back(r.message);
    }
    ASSERT_EQ(errors.size(), 3u);
    EXPECT_NE(errors[1].find("Checking GPU device feature support: E_INVALIDARG"), std::string::npos)
        << errors[1];
    EXPECT_NE(errors[2].find("Required feature StructuredBuffer is not supported by GPU/driver"),
              std::string::npos);
    // A release follows each failed attempt, including adapter 0, whose device was never created.
    EXPECT_EQ(source.log.events, (std::vector<std::string>{"create 0", "release 0", "create 1", "release 1",
                                                           "create 2", "release 2"}));
}

TEST(ChooseAdapter, A10_1DeviceIsTakenOnlyWithStructuredBuffers) {
    for (bool structured : {true, false}) {
        FakeSource source;
        source.adapters = {{u"Old", FeatureLevel::level_10_1, structured}};
        ScopedLogCapture capture;
        auto chosen = choose_adapter(source);
        EXPECT_EQ(chosen.has_value(), structured);
        auto messages = capture.take_messages();
        // The last message is checked in the successful round alone, since a rejected adapter has
        // no feature level line.
        if (structured) {
            EXPECT_EQ(messages.back(), "Created device with Direct3D 10.1 feature level.");
        }
    }
}

TEST(ChooseAdapter, AnAdapterWithoutADescriptionIsStillTried) {
    FakeSource source;
    source.adapters = {{fail("E_FAIL"), FeatureLevel::level_11_1, true}};
    ScopedLogCapture capture;
    ASSERT_TRUE(choose_adapter(source));
    // Exactly one message is expected, so the failed description produces neither a "Using GPU"
    // line nor an error line.
    EXPECT_EQ(capture.take_messages(),
              (std::vector<std::string>{"Created device with Direct3D 11.1 feature level."}));
}
