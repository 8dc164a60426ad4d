#pragma once
// The HLSL sources carried in the program and what compiling one of their shaders needs:
// the source text with its include replaced, the entry point and the target.

#include <cstdint>
#include <string>
#include <string_view>

namespace vela {

enum class ShaderStage : std::uint8_t { vertex, fragment };

inline constexpr std::uint32_t shader_count = 9;
// The index of the colour-glyph layer shader.
inline constexpr std::uint32_t emoji_rasterization_shader = 8;
inline constexpr std::string_view alpha_correction_include = "#include \"alpha_correction.hlsl\"";

// "quad", "shadow", "underline", "path_rasterization", "path_sprite",
// "monochrome_sprite", "subpixel_sprite", "polychrome_sprite", "emoji_rasterization".
std::string_view shader_name(std::uint32_t index);
// The name and "_vertex" or "_fragment".
std::string shader_entry_point(std::uint32_t index, ShaderStage stage);
// "vs_4_1" or "ps_4_1".
std::string_view shader_target(ShaderStage stage);
// "color_text_raster.hlsl" for the colour-glyph shader, "shaders.hlsl" for the others.
std::string_view shader_file_name(std::uint32_t index);
// An embedded file by name ("shaders.hlsl", "color_text_raster.hlsl",
// "alpha_correction.hlsl"); empty for another name.
std::string_view embedded_shader_file(std::string_view name);
// The text to compile: every include of the alpha-correction file replaced by its text.
std::string substitute_includes(std::string_view source);
std::string shader_source(std::uint32_t index);
// A compiler message blob as text: up to its size, stopping at a NUL.
std::string compiler_message(const void* data, std::size_t size);

}  // namespace vela
