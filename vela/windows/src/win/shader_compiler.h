#pragma once
// Compiles the embedded shaders with D3DCompile (Windows only). The compiler library,
// d3dcompiler_47.dll, is loaded once from the system folder.

#include "vela/error.h"
#include "vela/windows/shader_sources.h"

#include <d3dcommon.h>
#include <wrl/client.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace vela {

struct ShaderBytecode {
    Microsoft::WRL::ComPtr<ID3DBlob> blob;
    const void* data() const { return blob->GetBufferPointer(); }
    std::size_t size() const { return blob->GetBufferSize(); }
};

// The shader of the index for the stage, from its embedded source.
Result<ShaderBytecode> compile_shader(std::uint32_t index, ShaderStage stage);
// Any source text; `name` is the name shown in the compiler's messages. A compile error
// is logged ("Shader compile error: " and the compiler's text) and answered
// ("Compile error: " and the same text).
Result<ShaderBytecode> compile_shader_text(std::string_view text, const char* name, const std::string& entry,
                                           std::string_view target);

}  // namespace vela
