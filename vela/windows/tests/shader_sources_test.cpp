// Tests of the embedded shader sources and compiler messages.

#include "vela/windows/shader_sources.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace vela;

namespace {

// Binary mode keeps line endings as they are on disk; text mode on Windows would turn CR LF into
// LF and break the byte-for-byte comparison. A file that cannot be opened reads as an empty
// string.
std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

// Indices 0 to 7 share one file; index 8 has its own.
TEST(ShaderSources, EntryPointsTargetsAndFiles) {
    EXPECT_EQ(shader_entry_point(8, ShaderStage::fragment), "emoji_rasterization_fragment");
    EXPECT_EQ(shader_file_name(8), "color_text_raster.hlsl");
    EXPECT_EQ(shader_target(ShaderStage::fragment), "ps_4_1");
    EXPECT_EQ(shader_target(ShaderStage::vertex), "vs_4_1");
    EXPECT_EQ(shader_entry_point(0, ShaderStage::vertex), "quad_vertex");
    EXPECT_EQ(shader_entry_point(7, ShaderStage::fragment), "polychrome_sprite_fragment");
    for (std::uint32_t i = 0; i < 8; ++i)
        EXPECT_EQ(shader_file_name(i), "shaders.hlsl") << i;
}

TEST(ShaderSources, TheEmbeddedFilesAreTheSourcesAndTheirIncludeIsReplaced) {
    for (const char* name : {"shaders.hlsl", "color_text_raster.hlsl", "alpha_correction.hlsl"}) {
        EXPECT_EQ(embedded_shader_file(name), read_file(std::string(VELA_SHADER_DIR) + "/" + name)) << name;
    }
    EXPECT_TRUE(embedded_shader_file("other.hlsl").empty());
    auto correction = std::string(embedded_shader_file("alpha_correction.hlsl"));
    // One index from each of the two files that contain the include.
    for (std::uint32_t i : {0u, 8u}) {
        auto source = shader_source(i);
        EXPECT_EQ(source.find("#include"), std::string::npos) << i;
        EXPECT_NE(source.find(correction), std::string::npos) << i;
        // Searching backwards from position 0 can match nowhere but at the start, so this is a
        // starts-with test.
        EXPECT_EQ(source.rfind(correction, 0), 0u) << "the include opens both sources";
    }
    // The directive is replaced in the middle of a line as well, and the line break after it is
    // kept.
    EXPECT_EQ(
        substitute_includes("a\n#include \"alpha_correction.hlsl\"\nb#include \"alpha_correction.hlsl\""),
        "a\n" + correction + "\nb" + correction);
    // An include of an unknown name stays as it stands.
    EXPECT_EQ(substitute_includes("#include \"other.hlsl\""), "#include \"other.hlsl\"");
}

TEST(ShaderSources, CompilerMessagesEndAtTheirSizeOrANul) {
    const char unterminated[] = {'e', 'r', 'r', 'o', 'r', 'X'};
    // The X lies past the given size and must not be read into the message.
    EXPECT_EQ(compiler_message(unterminated, 5), "error");
    const char terminated[] = "line 1\0garbage";
    EXPECT_EQ(compiler_message(terminated, sizeof(terminated)), "line 1");
    EXPECT_EQ(compiler_message(nullptr, 4), "");
}
