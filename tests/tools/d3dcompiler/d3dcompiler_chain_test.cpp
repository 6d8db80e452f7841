// The whole chain the renderer relies on under Wine: HLSL through D3DCompile (the test
// d3dcompiler_47.dll beside this program), programs made by a Direct3D 11 device (Wine on
// Mesa's software driver), a draw, and the pixels read back.
#include <gtest/gtest.h>

#include <windows.h>

#include <d3d11.h>
#include <d3dcompiler.h>
#include <wrl/client.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "shader_compiler_check.h"
#include "support/log_capture.h"

using Microsoft::WRL::ComPtr;

namespace {

// A vertex program reading a Buffer in a loop, a geometry program turning the point into a
// quad, and a pixel program with switch and discard: the shader model 4 forms Wine's own
// compiler refuses.
const char kSource[] = R"(
#if SEC_DRAW
Buffer<float4> parts : register(t0);
cbuffer Counts : register(b0) { uint partCount; };

struct VsOut { float4 pos : SV_Position; };
struct GsOut { float4 pos : SV_Position; noperspective float4 color : COLOR0; };

VsOut vs_main(uint id : SV_VertexID) {
    VsOut o;
    float4 sum = 0;
    for (uint i = 0; i < partCount; i++) sum += parts.Load(id * partCount + i);
    o.pos = sum;
    return o;
}

[maxvertexcount(4)]
void gs_main(point VsOut p[1], inout TriangleStream<GsOut> strip) {
    const float2 corners[4] = { float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1) };
    for (int i = 0; i < 4; i++) {
        GsOut o;
        o.pos = float4(p[0].pos.xy + corners[i] * p[0].pos.z, 0.5, 1);
        o.color = float4(1, 1, 1, 1);
        strip.Append(o);
    }
}

float4 ps_main(GsOut i) : SV_Target {
    uint band = (uint(i.pos.x) / 8) % 4;
    switch (band) {
    case 0: return float4(1, 0, 0, 1) * i.color;
    case 1: return float4(0, 1, 0, 1) * i.color;
    case 2: discard; return 0;
    default: return float4(0, 0, 1, 1) * i.color;
    }
}
#endif
)";

// The outcome of one compile, holding its own references to both blobs.
struct Compiled {
    HRESULT hr = E_FAIL;
    ComPtr<ID3DBlob> code, errors;
    // Reads up to the NUL, so it relies on the blob's text being terminated; without an error blob
    // it gives an empty string.
    std::string error_text() const {
        return errors ? std::string(static_cast<const char*>(errors->GetBufferPointer())) : std::string();
    }
};

// D3DCompile gets the macros as a bare pointer, so each list must end with the null pair. The
// default defines SEC_DRAW because all of kSource lies inside that #if and would otherwise be
// empty.
Compiled compile(const std::string& source, const char* entry, const char* profile,
                 const std::vector<D3D_SHADER_MACRO>& defines = {{"SEC_DRAW", "1"}, {nullptr, nullptr}},
                 const char* name = "chain.hlsl") {
    Compiled c;
    c.hr = D3DCompile(source.data(), source.size(), name, defines.data(), nullptr, entry, profile,
                      D3DCOMPILE_OPTIMIZATION_LEVEL3, 0, c.code.GetAddressOf(), c.errors.GetAddressOf());
    return c;
}

// Copies the blob's contents so that two compiles can be compared by value; the blob must not be
// null.
std::vector<uint8_t> bytes_of(ID3DBlob* blob) {
    const auto* p = static_cast<const uint8_t*>(blob->GetBufferPointer());
    return std::vector<uint8_t>(p, p + blob->GetBufferSize());
}

// Widens char by char without decoding, which is right for ASCII text.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// A cache of this test's own (the build folder's is shared with every test program running at
// the same time), removed with its folder afterwards.
class OwnCache {
public:
    // cache_entries joins its pattern straight onto this folder, so the path has to end with a
    // separator.
    OwnCache() : folder_(widen(make_temp_folder("shader_cache"))) {
        SetEnvironmentVariableW(L"KZ8_SHADERCC_CACHE", folder_.c_str());
    }
    // A null value removes the variable, so tests that run later in this process do not point at
    // this folder; a value set before the constructor is not put back.
    ~OwnCache() { SetEnvironmentVariableW(L"KZ8_SHADERCC_CACHE", nullptr); }
    const std::wstring& folder() const { return folder_; }

private:
    std::wstring folder_;
};

// The names of the cache's files, as a set so that two listings compare equal whatever order the
// system returns them in. Empty when nothing matches.
std::set<std::wstring> cache_entries(const std::wstring& folder) {
    std::set<std::wstring> names;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((folder + L"*.bin").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return names;
    // FindFirstFileW has already delivered the first match, so it is stored before the next is
    // asked for.
    do names.insert(found.cFileName);
    while (FindNextFileW(find, &found));
    FindClose(find);
    return names;
}

// Tests that need a working shader compiler: where there is none, SetUp skips them with the reason
// instead of letting them fail.
class ShaderChain : public testing::Test {
protected:
    void SetUp() override {
        std::string why = shader_compiler_unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
    }
};

// Compiles the three programs, draws one point that the geometry program widens into a quad,
// copies the target to a texture the CPU can read, and compares every pixel with a colour worked
// out from its place.
TEST_F(ShaderChain, CompiledProgramsDrawTheExpectedPixels) {
    Compiled vs = compile(kSource, "vs_main", "vs_4_0"), gs = compile(kSource, "gs_main", "gs_4_0"),
             ps = compile(kSource, "ps_main", "ps_4_0");
    ASSERT_EQ(vs.hr, S_OK) << vs.error_text();
    ASSERT_EQ(gs.hr, S_OK) << gs.error_text();
    ASSERT_EQ(ps.hr, S_OK) << ps.error_text();

    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;
    // Only the levels of shader models 4.1 and 4.0 are asked for, matching the 4_0 profiles above.
    const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, levels, 2, D3D11_SDK_VERSION,
                                device.GetAddressOf(), nullptr, context.GetAddressOf()),
              S_OK);

    ComPtr<ID3D11VertexShader> vertex;
    ComPtr<ID3D11GeometryShader> geometry;
    ComPtr<ID3D11PixelShader> pixel;
    ASSERT_EQ(device->CreateVertexShader(vs.code->GetBufferPointer(), vs.code->GetBufferSize(), nullptr,
                                         vertex.GetAddressOf()), S_OK);
    ASSERT_EQ(device->CreateGeometryShader(gs.code->GetBufferPointer(), gs.code->GetBufferSize(), nullptr,
                                           geometry.GetAddressOf()), S_OK);
    ASSERT_EQ(device->CreatePixelShader(ps.code->GetBufferPointer(), ps.code->GetBufferSize(), nullptr,
                                        pixel.GetAddressOf()), S_OK);

    // Two parts add up to the centre (0, 0) and the half size 0.5: a quad over pixels 16..47.
    const float parts[8] = {0.25f, -0.25f, 0.2f, 1.0f, -0.25f, 0.25f, 0.3f, 0.0f};
    D3D11_BUFFER_DESC bd{};
    bd.ByteWidth = sizeof parts;
    bd.Usage = D3D11_USAGE_IMMUTABLE;
    bd.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA init{parts, 0, 0};
    ComPtr<ID3D11Buffer> part_buffer;
    ASSERT_EQ(device->CreateBuffer(&bd, &init, part_buffer.GetAddressOf()), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC vd{};
    vd.Format = DXGI_FORMAT_R32G32B32A32_FLOAT;
    vd.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
    vd.Buffer.FirstElement = 0;
    // Two elements of four floats each: the eight floats of parts.
    vd.Buffer.NumElements = 2;
    ComPtr<ID3D11ShaderResourceView> part_view;
    ASSERT_EQ(device->CreateShaderResourceView(part_buffer.Get(), &vd, part_view.GetAddressOf()), S_OK);
    // Only the first value is read, as partCount; the zeros fill the buffer to 16 bytes, since a
    // constant buffer's size must be a multiple of that.
    const uint32_t counts[4] = {2, 0, 0, 0};
    // The description is reused: the usage stays immutable, and only the size and the binding
    // change.
    bd.ByteWidth = sizeof counts;
    bd.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    init.pSysMem = counts;
    ComPtr<ID3D11Buffer> count_buffer;
    ASSERT_EQ(device->CreateBuffer(&bd, &init, count_buffer.GetAddressOf()), S_OK);

    const UINT size = 64;
    D3D11_TEXTURE2D_DESC td{};
    td.Width = td.Height = size;
    td.MipLevels = td.ArraySize = 1;
    td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_DEFAULT;
    td.BindFlags = D3D11_BIND_RENDER_TARGET;
    ComPtr<ID3D11Texture2D> target, staging;
    ASSERT_EQ(device->CreateTexture2D(&td, nullptr, target.GetAddressOf()), S_OK);
    // The CPU cannot map the render target itself. The second texture has the same size and
    // format, as CopyResource needs, and no bind flags, which staging textures do not allow.
    td.Usage = D3D11_USAGE_STAGING;
    td.BindFlags = 0;
    td.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ASSERT_EQ(device->CreateTexture2D(&td, nullptr, staging.GetAddressOf()), S_OK);
    ComPtr<ID3D11RenderTargetView> rtv;
    ASSERT_EQ(device->CreateRenderTargetView(target.Get(), nullptr, rtv.GetAddressOf()), S_OK);

    // 0.5 x 255 is 127.5, expected in the target as 0x80; alpha 1 becomes 0xff.
    const float grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    context->ClearRenderTargetView(rtv.Get(), grey);
    context->OMSetRenderTargets(1, rtv.GetAddressOf(), nullptr);
    D3D11_VIEWPORT viewport{0, 0, float(size), float(size), 0, 1};
    context->RSSetViewports(1, &viewport);
    // No input layout or vertex buffer is set: the vertex program takes nothing but SV_VertexID
    // and fetches its data from the Buffer.
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    context->VSSetShader(vertex.Get(), nullptr, 0);
    context->VSSetShaderResources(0, 1, part_view.GetAddressOf());
    context->VSSetConstantBuffers(0, 1, count_buffer.GetAddressOf());
    context->GSSetShader(geometry.Get(), nullptr, 0);
    context->PSSetShader(pixel.Get(), nullptr, 0);
    // One vertex, with id 0, so the loop loads elements 0 x 2 + 0 and 0 x 2 + 1 and adds them up
    // to (0, 0, 0.5, 1).
    context->Draw(1, 0);
    context->CopyResource(staging.Get(), target.Get());

    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Without the do-not-wait flag, Map returns only once the draw and the copy are done.
    ASSERT_EQ(context->Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    int wrong = 0;
    for (UINT y = 0; y < size; y++) {
        for (UINT x = 0; x < size; x++) {
            uint32_t expected = 0xff808080;  // A8B8G8R8 as read little-endian: the grey clear
            // The quad runs from -0.5 to 0.5 in clip space: (-0.5 + 1) / 2 x 64 = 16 and (0.5 + 1)
            // / 2 x 64 = 48, the same on both axes.
            if (x >= 16 && x < 48 && y >= 16 && y < 48) {
                // The pixel program's own bands, 8 pixels wide. Inside the quad, x 16..23 gives 2
                // (discarded), 24..31 gives 3 (blue), 32..39 gives 0 (red) and 40..47 gives 1
                // (green).
                switch ((x / 8) % 4) {
                case 0: expected = 0xff0000ff; break;
                case 1: expected = 0xff00ff00; break;
                case 2: break;  // discarded: the clear shows
                default: expected = 0xffff0000; break;
                }
            }
            uint32_t got;
            // Rows are stepped by RowPitch because the driver may pad them beyond 64 x 4 bytes.
            memcpy(&got, static_cast<const uint8_t*>(mapped.pData) + y * mapped.RowPitch + x * 4, 4);
            // Every wrong pixel is counted, but only the first five are printed, so a wholly wrong
            // picture does not flood the log.
            if (got != expected && wrong++ < 5)
                ADD_FAILURE() << "pixel " << x << "," << y << ": " << std::hex << got << " instead of " << expected;
        }
    }
    context->Unmap(staging.Get(), 0);
    EXPECT_EQ(wrong, 0);
}

TEST_F(ShaderChain, ErrorsComeBackInTheErrorBlobAtTheCallersLines) {
    const std::string source = "float4 ps_main() : SV_Target {\n    return 1;\n}\nfloat4 bad() : SV_Target { return nothing; }\n";
    Compiled c = compile(source, "ps_main", "ps_4_0", {{"SEC_A", "1"}, {"SEC_B", "1"}, {nullptr, nullptr}},
                         "dir\\errors.hlsl");
    EXPECT_EQ(c.hr, E_FAIL);
    EXPECT_FALSE(c.code);
    ASSERT_TRUE(c.errors);
    const std::string text = c.error_text();
    EXPECT_EQ(c.errors->GetBufferSize(), text.size() + 1) << "the text is NUL-terminated";
    EXPECT_NE(text.find("dir\\errors.hlsl:4:"), std::string::npos) << text;

    // Source that is sound but lacks the entry point must also fail with a message, not just a
    // code.
    Compiled unknown_entry = compile(kSource, "no_such_entry", "ps_4_0");
    EXPECT_EQ(unknown_entry.hr, E_FAIL);
    EXPECT_FALSE(unknown_entry.error_text().empty());
}

// Equal inputs must reuse the one entry, and another macro must add a second, even though the
// source never mentions EXTRA.
TEST_F(ShaderChain, ASecondCompileOfTheSameInputsComesFromTheCache) {
    OwnCache cache;
    const std::string source = "float4 main(float4 p : SV_Position) : SV_Target { return p; }\n";
    Compiled first = compile(source, "main", "ps_4_1", {{nullptr, nullptr}});
    ASSERT_EQ(first.hr, S_OK) << first.error_text();
    const std::set<std::wstring> after_first = cache_entries(cache.folder());
    ASSERT_EQ(after_first.size(), 1u);
    Compiled second = compile(source, "main", "ps_4_1", {{nullptr, nullptr}});
    ASSERT_EQ(second.hr, S_OK) << second.error_text();
    // An unchanged set shows that the second compile stored nothing under a new name; the byte
    // comparison below shows that it gave the same program.
    EXPECT_EQ(cache_entries(cache.folder()), after_first);
    EXPECT_EQ(bytes_of(first.code.Get()), bytes_of(second.code.Get()));
    const auto* dxbc = static_cast<const char*>(first.code->GetBufferPointer());
    // A compiled program's container begins with these four characters.
    EXPECT_EQ(std::string(dxbc, 4), "DXBC");

    Compiled other_define = compile(source, "main", "ps_4_1", {{"EXTRA", "1"}, {nullptr, nullptr}});
    ASSERT_EQ(other_define.hr, S_OK) << other_define.error_text();
    EXPECT_EQ(cache_entries(cache.folder()).size(), 2u);
}

// A damaged entry must neither fail the compile nor reach the caller: the result has to equal the
// first compile's code.
TEST_F(ShaderChain, ADamagedCacheEntryIsCompiledAgain) {
    OwnCache cache;
    const std::string source = "float4 main() : SV_Target { return float4(1, 0, 0, 1); }\n";
    Compiled first = compile(source, "main", "ps_4_0", {{nullptr, nullptr}});
    ASSERT_EQ(first.hr, S_OK) << first.error_text();
    const std::set<std::wstring> entries = cache_entries(cache.folder());
    ASSERT_EQ(entries.size(), 1u);
    const std::wstring entry = cache.folder() + *entries.begin();

    // One byte of the code flipped on disc: the sizes still agree, only the checksum tells.
    HANDLE f = CreateFileW(entry.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(f, INVALID_HANDLE_VALUE);
    std::vector<uint8_t> bytes(size_t(GetFileSize(f, nullptr)));
    DWORD done = 0;
    ASSERT_TRUE(ReadFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr));
    bytes.back() ^= 0x40;
    // Reading left the file position at the end; without the move back, the write would append a
    // second copy instead of replacing the bytes.
    SetFilePointer(f, 0, nullptr, FILE_BEGIN);
    ASSERT_TRUE(WriteFile(f, bytes.data(), DWORD(bytes.size()), &done, nullptr));
    // The file was opened without sharing, so it must be closed before the next compile can open
    // it.
    CloseHandle(f);

    Compiled again = compile(source, "main", "ps_4_0", {{nullptr, nullptr}});
    ASSERT_EQ(again.hr, S_OK) << again.error_text();
    EXPECT_EQ(bytes_of(again.code.Get()), bytes_of(first.code.Get()));
}

// Not a ShaderChain test, so it also runs where the compiler is unavailable: each of these calls
// is to be refused.
TEST(ShaderCompilerCalls, RefusesWhatItCannotHonour) {
    const char source[] = "float4 main() : SV_Target { return 0; }";
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    EXPECT_EQ(D3DCompile(source, sizeof source - 1, "a.hlsl", nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, "main",
                         "ps_4_0", 0, 0, &code, &errors),
              E_NOTIMPL);
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(errors, nullptr);
    errors->Release();
    // Cleared so that the release further down touches only a blob the next call returned.
    errors = nullptr;
    const D3D_SHADER_MACRO bad[] = {{"TWO WORDS", "1"}, {nullptr, nullptr}};
    EXPECT_EQ(D3DCompile(source, sizeof source - 1, "a.hlsl", bad, nullptr, "main", "ps_4_0", 0, 0, &code, &errors),
              E_INVALIDARG);
    // Whether a refused macro also gives a message is left open; only the result code is required.
    if (errors) errors->Release();
    // With no place to put the code, the call itself is invalid.
    EXPECT_EQ(D3DCompile(source, sizeof source - 1, "a.hlsl", nullptr, nullptr, "main", "ps_4_0", 0, 0, nullptr, nullptr),
              E_INVALIDARG);
}

}  // namespace
