// Wine's HLSL compiler refuses the shaders, so their syntax and types are checked here by
// glslangValidator's HLSL front end, over the sources exactly as the program compiles
// them.

#include "vela/windows/shader_sources.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

using namespace vela;

namespace {

// A private directory that is deleted with its contents at the end of the test, even when an
// assertion returns early.
struct Scratch {
    std::filesystem::path dir;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "vela-glslang-XXXXXX").string();
        // `mkdtemp` replaces the X's in the string itself and creates the directory, so the path
        // is taken from the string afterwards. On failure `dir` stays empty, which callers must
        // check.
        if (::mkdtemp(pattern.data()) != nullptr) dir = pattern;
    }
    ~Scratch() {
        if (!dir.empty()) std::filesystem::remove_all(dir);
    }
};

// Runs glslangValidator on the text for one entry point; its output goes to `log`.
bool validates(const Scratch& scratch, const std::string& text, const std::string& entry, ShaderStage stage,
               std::string& log) {
    auto source = scratch.dir / (entry + ".hlsl");
    auto output = scratch.dir / (entry + ".spv");
    auto log_file = scratch.dir / (entry + ".log");
    // The temporary stream is closed at the end of this statement, so the whole text is on disk
    // before the compiler starts.
    std::ofstream(source, std::ios::binary) << text;
    // `-D` selects HLSL input and `-V` asks for SPIR-V output. Errors are redirected after the
    // normal output, so both end up in the log file.
    std::string command =
        "glslangValidator -D -V -S " + std::string(stage == ShaderStage::vertex ? "vert" : "frag") + " -e " +
        entry + " -o '" + output.string() + "' '" + source.string() + "' > '" + log_file.string() + "' 2>&1";
    int status = std::system(command.c_str());
    std::ifstream in(log_file);
    log.assign(std::istreambuf_iterator<char>(in), {});
    // A zero exit status is not enough by itself; the compiled output must exist too.
    return status == 0 && std::filesystem::exists(output);
}

}  // namespace

TEST(ShaderGlslang, EveryEntryPointCompiles) {
    Scratch scratch;
    ASSERT_FALSE(scratch.dir.empty());
    int checked = 0;
    for (std::uint32_t i = 0; i < shader_count; ++i) {
        for (auto stage : {ShaderStage::vertex, ShaderStage::fragment}) {
            std::string log;
            auto entry = shader_entry_point(i, stage);
            EXPECT_TRUE(validates(scratch, shader_source(i), entry, stage, log)) << entry << "\n" << log;
            ++checked;
        }
    }
    // Nine shaders with two stages each make 18. The count keeps the test from passing when the
    // loop checks nothing.
    EXPECT_EQ(checked, 18);
}

// Shows that the check can fail at all, or the test above would prove little.
TEST(ShaderGlslang, ASourceMissingOneSemicolonFails) {
    Scratch scratch;
    auto source = shader_source(0);
    auto at = source.find("static const float PI = 3.141592653f;");
    ASSERT_NE(at, std::string::npos);
    // Removes the first semicolon at or after the declaration, which is the one that ends it.
    source.erase(source.find(';', at), 1);
    std::string log;
    EXPECT_FALSE(validates(scratch, source, "quad_fragment", ShaderStage::fragment, log));
    // A compiler that cannot be started would fail too, so the log must also hold a reported
    // error.
    EXPECT_NE(log.find("ERROR"), std::string::npos) << log;
}
