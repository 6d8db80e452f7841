// HLSL compilation for the overlays and the movie player.
#include <windows.h>

#include <d3d11.h>
#include <d3dcompiler.h>

#include <cstring>

#include "base/log/log.h"
#include "devices/gpu/gpu.h"

// The caller owns the blob. The functions below use it unchecked, relying on a failed compilation
// ending in fatal_error.
ID3D10Blob* gpu_shader_compile(const char* name, const char* source, const char* entry, const char* profile) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    HRESULT hr = D3DCompile(source, std::strlen(source), name, nullptr, nullptr, entry, profile,
                            D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, &code, &errors);
    if (FAILED(hr) || !code) {
        const char* message = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "?";
        fatal_error("shader %s (%s) does not compile:\n%s", name, entry, message);
    }
    // Warnings can fill this blob even when compilation succeeds.
    if (errors) errors->Release();
    return code;
}

// The bytecode is needed only while the shader is created, so it is released at once. The result
// stays null if creation fails.
ID3D11PixelShader* gpu_pixel_shader(const char* name, const char* source, const char* entry) {
    ID3DBlob* code = gpu_shader_compile(name, source, entry, "ps_4_0");
    ID3D11PixelShader* shader = nullptr;
    gpu_device()->CreatePixelShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader);
    code->Release();
    return shader;
}

ID3D11VertexShader* gpu_vertex_shader(const char* name, const char* source, const char* entry, ID3D10Blob** code_out) {
    ID3DBlob* code = gpu_shader_compile(name, source, entry, "vs_4_0");
    ID3D11VertexShader* shader = nullptr;
    gpu_device()->CreateVertexShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &shader);
    // An input layout is created against the vertex shader's bytecode, so a caller that needs one
    // can take the blob and must then release it.
    if (code_out) *code_out = code;
    else code->Release();
    return shader;
}
