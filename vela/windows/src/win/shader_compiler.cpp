// Compiling the embedded shaders with the system's compiler library.

#include "shader_compiler.h"

#include "vela/log.h"
#include "win_error.h"

#include <d3dcompiler.h>
#include <windows.h>

#include <mutex>
#include <optional>

namespace vela {

namespace {

using D3DCompileFunction = decltype(&D3DCompile);

// Loaded once per process, from the system folder only: a library of that name beside
// the program is never the one used.
Result<D3DCompileFunction> d3d_compile() {
    // The outcome is kept for the life of the process, a failure included, so a missing library is
    // looked for once and each later compile gets the same error. Concurrent first callers wait in
    // call_once until the value is set.
    static std::once_flag once;
    static std::optional<Result<D3DCompileFunction>> loaded;
    std::call_once(once, [] {
        HMODULE module = LoadLibraryExW(L"d3dcompiler_47.dll", nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
        if (module == nullptr) {
            loaded = fail(last_error().context("Loading dll: d3dcompiler_47.dll"));
            return;
        }
        // The module handle is not freed after this, so the function pointer stays valid while the
        // process runs.
        auto function = reinterpret_cast<D3DCompileFunction>(
            reinterpret_cast<void*>(GetProcAddress(module, "D3DCompile")));
        if (function == nullptr) {
            loaded = fail(last_error().context("Loading dll: d3dcompiler_47.dll"));
            return;
        }
        loaded = function;
    });
    // Each path through the lambda above assigns the optional, so it holds a value here.
    return *loaded;
}

}  // namespace

Result<ShaderBytecode> compile_shader_text(std::string_view text, const char* name, const std::string& entry,
                                           std::string_view target) {
    auto compile = d3d_compile();
    if (!compile) return fail(compile.error());
    Microsoft::WRL::ComPtr<ID3DBlob> code;
    Microsoft::WRL::ComPtr<ID3DBlob> messages;
    // A string_view need not end in a NUL, but the compiler takes the target as a C string, hence
    // the copy.
    std::string target_text(target);
    // The text goes in with its length and needs no terminator. The two null arguments mean no
    // macros and no include handler, so source text with an #include directive does not compile.
    HRESULT hr = (*compile)(text.data(), text.size(), name, nullptr, nullptr, entry.c_str(),
                            target_text.c_str(), D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &messages);
    if (FAILED(hr)) {
        // The compiler's own text says more than the HRESULT, so it is preferred. The HRESULT is
        // reported only when no message blob came back.
        if (messages) {
            // The blob may come without a terminating NUL.
            std::string message = compiler_message(messages->GetBufferPointer(), messages->GetBufferSize());
            VELA_LOG_ERROR("vela_windows::directx_renderer::shader_resources",
                           "Shader compile error: " + message);
            return fail("Compile error: " + message);
        }
        return fail(hresult_error(hr));
    }
    // ShaderBytecode's data() and size() dereference the blob unchecked, so a null one must not
    // get past this point.
    if (!code) return fail("D3DCompile returned no code");
    return ShaderBytecode{std::move(code)};
}

Result<ShaderBytecode> compile_shader(std::uint32_t index, ShaderStage stage) {
    std::string source = shader_source(index);
    std::string name(shader_file_name(index));
    return compile_shader_text(source, name.c_str(), shader_entry_point(index, stage), shader_target(stage));
}

}  // namespace vela
