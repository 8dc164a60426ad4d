// The embedded HLSL sources and what compiling each shader needs.

#include "vela/windows/shader_sources.h"

#include <cstddef>
#include <cstring>

namespace vela {

namespace detail {
// Answers what is needed to compile a shader, given its index: name, entry point, target profile
// and source text. The sources come from a table of embedded files defined elsewhere.
// shader_source picks the file, looks it up by name and replaces the include directive with the
// included file's text, so the result no longer depends on that include.
struct EmbeddedShaderFile {
    std::string_view name;
    std::string_view text;
};
extern const EmbeddedShaderFile embedded_shader_files[];
extern const std::size_t embedded_shader_file_count;
}  // namespace detail

// The position in the table is the shader's index, so the order has to agree with the index
// constants. An index past the end gives an empty name.
std::string_view shader_name(std::uint32_t index) {
    static constexpr std::string_view names[shader_count] = {"quad",
                                                             "shadow",
                                                             "underline",
                                                             "path_rasterization",
                                                             "path_sprite",
                                                             "monochrome_sprite",
                                                             "subpixel_sprite",
                                                             "polychrome_sprite",
                                                             "emoji_rasterization"};
    return index < shader_count ? names[index] : std::string_view();
}

// Index 0 gives "quad_vertex" or "quad_fragment".
std::string shader_entry_point(std::uint32_t index, ShaderStage stage) {
    return std::string(shader_name(index)) + (stage == ShaderStage::vertex ? "_vertex" : "_fragment");
}

std::string_view shader_target(ShaderStage stage) {
    return stage == ShaderStage::vertex ? "vs_4_1" : "ps_4_1";
}

std::string_view shader_file_name(std::uint32_t index) {
    return index == emoji_rasterization_shader ? "color_text_raster.hlsl" : "shaders.hlsl";
}

// A name that is not in the table gives an empty view, the same as a file with no text.
std::string_view embedded_shader_file(std::string_view name) {
    for (std::size_t i = 0; i < detail::embedded_shader_file_count; ++i) {
        if (detail::embedded_shader_files[i].name == name) return detail::embedded_shader_files[i].text;
    }
    return {};
}

// The search runs over the source and not the output, so inserted text is not searched again. The
// directive must not be empty, or the loop would not advance.
std::string substitute_includes(std::string_view source) {
    auto replacement = embedded_shader_file("alpha_correction.hlsl");
    std::string out;
    out.reserve(source.size() + replacement.size());
    std::size_t at = 0;
    while (true) {
        auto found = source.find(alpha_correction_include, at);
        if (found == std::string_view::npos) break;
        out.append(source.substr(at, found - at));
        out.append(replacement);
        at = found + alpha_correction_include.size();
    }
    out.append(source.substr(at));
    return out;
}

std::string shader_source(std::uint32_t index) {
    return substitute_includes(embedded_shader_file(shader_file_name(index)));
}

// Copies up to the first zero byte, or the full size if there is none: "abc" plus a zero, size 4,
// gives "abc".
std::string compiler_message(const void* data, std::size_t size) {
    if (data == nullptr) return {};
    const char* text = static_cast<const char*>(data);
    const void* nul = std::memchr(text, '\0', size);
    return std::string(text, nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : size);
}

}  // namespace vela
