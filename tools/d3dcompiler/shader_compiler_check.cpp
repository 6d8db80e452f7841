#include "shader_compiler_check.h"

#include <windows.h>

#include <d3dcompiler.h>

std::string shader_compiler_unavailable() {
    static const std::string reason = [] {
        static const char source[] = "float4 main() : SV_Target { return 0; }";
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        HRESULT hr = D3DCompile(source, sizeof source - 1, "probe.hlsl", nullptr, nullptr, "main", "ps_4_0", 0, 0, &code,
                                &errors);
        std::string why;
        // Only a compiler that is not set up is a reason to skip; any other failure is left
        // for the tests to report.
        if (hr == HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)) {
            why = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "the shader compiler is missing";
            while (!why.empty() && why.back() == '\n') why.pop_back();
        }
        if (code) code->Release();
        if (errors) errors->Release();
        return why;
    }();
    return reason;
}
