// What the system reads of both programs before they run: the application manifest in
// their resources, which declares them long-path aware (so that, where the system allows
// paths past 260 characters, the file calls take them) beside their DPI awareness.

#include "qv-testing/testing.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <string>

namespace {

// The manifest the loader takes: resource 1 of type RT_MANIFEST. Empty when there is none.
std::string manifest_of(const std::filesystem::path& program) {
    HMODULE module =
        LoadLibraryExW(program.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    if (module == nullptr) return {};
    std::string text;
    if (HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), RT_MANIFEST)) {
        HGLOBAL loaded = LoadResource(module, found);
        const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
        if (bytes != nullptr) text.assign(static_cast<const char*>(bytes), SizeofResource(module, found));
    }
    FreeLibrary(module);
    return text;
}

TEST(ProgramManifest, BothProgramsAreLongPathAware) {
    const std::string settings_ns = "xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\"";
    for (const char* name : {"tolvane.exe", "qv-stt.exe"}) {
        const std::string manifest = manifest_of(qv::testing::program_dir() / name);
        ASSERT_FALSE(manifest.empty()) << name;
        const std::size_t settings = manifest.find("<asmv3:windowsSettings>");
        const std::size_t settings_end = manifest.find("</asmv3:windowsSettings>");
        ASSERT_NE(settings, std::string::npos) << name;
        const std::size_t aware = manifest.find("<longPathAware " + settings_ns + ">true</longPathAware>");
        ASSERT_NE(aware, std::string::npos) << name << "\n" << manifest;
        EXPECT_GT(aware, settings) << name;
        EXPECT_LT(aware, settings_end) << name;
        EXPECT_NE(manifest.find("<dpiAwareness " + settings_ns + ">PerMonitorV2</dpiAwareness>"),
                  std::string::npos)
            << name;
    }
}

}  // namespace
