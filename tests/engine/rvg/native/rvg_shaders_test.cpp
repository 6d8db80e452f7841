// The shader source and the pipeline set-up on a Direct3D 11 device under Wine: every program
// compiles, the set-up reports its paths, a full-target pass draws the expected pixels through
// the D3D thread, and the main pixel program agrees with a CPU model on a table of states.
#include <gtest/gtest.h>

#include <windows.h>

#include <d3d11.h>
#include <d3dcompiler.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "engine/rvg/native/rvg_d3d.h"
#include "engine/rvg/native/rvg_d3d_calls.h"
#include "engine/rvg/native/rvg_queue.h"
#include "engine/rvg/native/rvg_rings.h"
#include "platform/gpu.h"
#include "rvg_pixel_model.h"
#include "shader_compiler_check.h"
#include "support/log_capture.h"

namespace {

bool ends_with_sample_refusal(const std::string& log) { return log.find("Unknown modifier \"sample\"") != std::string::npos; }

class ShaderSource : public testing::Test {
protected:
    void SetUp() override {
        if (auto why = shader_compiler_unavailable(); !why.empty()) GTEST_SKIP() << why;
    }
};

struct Entry {
    const char* section;
    const char* entry;
    const char* profile;
};

TEST_F(ShaderSource, EveryVertexGeometryAndPixelProgramCompiles) {
    const Entry vertex[] = {{"SEC_GS", "vs_gs", "vs_4_0"},           {"SEC_VU1", "vs_vu1", "vs_4_0"},
                            {"SEC_VU1", "vs_vu1_direct", "vs_4_0"},  {"SEC_VU1", "gs_vu1", "gs_4_0"},
                            {"SEC_FULL", "vs_full", "vs_4_0"},       {"SEC_FLARE", "vs_flare_pt", "vs_4_0"},
                            {"SEC_FLARE", "vs_flare_conv", "vs_4_0"}};
    LogCapture log;
    for (const Entry& e : vertex) {
        ID3D10Blob* code = rvg_shader_compile(e.section, e.entry, e.profile, nullptr, nullptr, nullptr, false);
        EXPECT_NE(code, nullptr) << e.entry << "\n" << log.text();
        if (code) code->Release();
    }
    for (const RvgPixelProgramRow& row : rvg_pixel_program_rows) {
        if (row.optional) continue;
        ID3D10Blob* code = rvg_shader_compile(row.section, row.entry, row.profile, row.variants[0], row.variants[1],
                                              row.variants[2], false);
        EXPECT_NE(code, nullptr) << row.entry << " " << (row.variants[0] ? row.variants[0] : "") << " "
                                 << (row.variants[1] ? row.variants[1] : "") << "\n" << log.text();
        if (code) code->Release();
    }
}

TEST_F(ShaderSource, PerSampleProgramsCompile) {
    LogCapture log;
    for (const RvgPixelProgramRow& row : rvg_pixel_program_rows) {
        if (!row.optional) continue;
        log.clear();
        ID3D10Blob* code = rvg_shader_compile(row.section, row.entry, row.profile, row.variants[0], row.variants[1],
                                              row.variants[2], false);
        if (!code && ends_with_sample_refusal(log.text())) {
            GTEST_SKIP() << "the test shader compiler refuses the per-sample interpolation modifier";
        }
        EXPECT_NE(code, nullptr) << row.entry << "\n" << log.text();
        if (code) code->Release();
    }
}

TEST_F(ShaderSource, ACompileErrorIsLoggedWithTheCompilersTextOrEndsTheProgram) {
    LogCapture log;
    EXPECT_EQ(rvg_shader_compile("SEC_PS", "no_such_entry", "ps_4_0", "MERGED_PS", "FOLD_PS", "MIRROR_PS", false),
              nullptr);
    std::string text = log.text();
    // One line: every variant, then the first line of the compiler's text.
    EXPECT_NE(text.find("rvg: shader no_such_entry (MERGED_PS FOLD_PS MIRROR_PS) does not compile: rvg_shaders.hlsl"),
              std::string::npos)
        << text;
    EXPECT_EQ(log.lines().size(), 1u) << text;
    try {
        rvg_shader_compile("SEC_GS", "no_such_entry", "vs_4_0", nullptr, nullptr, nullptr, true);
        FAIL() << "a fatal compile returned";
    } catch (const struct FatalExit&) {
    }
    EXPECT_TRUE(log.contains("rvg: shader no_such_entry does not compile:\n"));
}

// One device for the whole program, on a window of its own.
bool device_ready() {
    static int ready = -1;
    if (ready < 0) {
        HWND window = CreateWindowExW(0, L"STATIC", L"rvg test", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr, nullptr,
                                      nullptr, nullptr);
        ready = window && gpu_init(window) ? 1 : 0;
    }
    return ready == 1;
}

class Pipeline : public testing::Test {
protected:
    static void SetUpTestSuite() {
        static bool done = false;
        if (done || !shader_compiler_unavailable().empty() || !device_ready()) return;
        done = true;
        LogCapture log;
        rvg_pipeline_init();
        g_setup_log = log.text();
    }
    void SetUp() override {
        if (auto why = shader_compiler_unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(device_ready()) << "no Direct3D 11 device";
        ASSERT_NE(rvg_context(), nullptr);
    }
    void TearDown() override { rvg_d3d_thread_stop(); }
    static std::string g_setup_log;
};
std::string Pipeline::g_setup_log;

TEST_F(Pipeline, SetUpMakesEveryObjectAndReportsItsPaths) {
    const RvgPipeline& p = rvg_pipeline;
    for (const auto* holder : {&p.vs_gs, &p.vs_vu1, &p.vs_vu1_direct, &p.vs_full, &p.vs_flare_pt, &p.vs_flare_conv}) {
        EXPECT_TRUE(*holder);
    }
    EXPECT_TRUE(p.gs_vu1);
    for (int i = 0; i < 23; ++i) EXPECT_TRUE(p.ps[i]) << "pixel program " << i;
    EXPECT_TRUE(p.gs_layout && p.vu1_layout && p.vu1_constants && p.ps_constants && p.flare_constants);
    EXPECT_TRUE(p.mirror_keep[0] && p.mirror_keep[1] && p.zero_vertex_buffer);
    EXPECT_EQ(p.vu1_constants_size, 464u);
    EXPECT_EQ(p.ps_constants_size, 256u);
    EXPECT_EQ(rvg_mirror_keep_buffer(0x100), p.mirror_keep[0].get());
    EXPECT_EQ(rvg_mirror_keep_buffer(1), p.mirror_keep[1].get());
    EXPECT_EQ(rvg_mirror_pass_program(true, true, false), p.ps[7].get());

    const std::string& log = g_setup_log;
    const char* agss = rvg_agss_available() ? "rvg: AGSS (per-sample shading) available"
                       : rvg_device()->GetFeatureLevel() < D3D_FEATURE_LEVEL_10_1
                           ? "rvg: AGSS (per-sample shading) not available (no ps_4_1: feature level below 10.1)"
                           : "rvg: AGSS (per-sample shading) not available (the per-sample pixel programs could not be made)";
    EXPECT_NE(log.find(agss), std::string::npos) << log;
    // A refused per-sample program is one line, not the compiler's whole text.
    EXPECT_EQ(log.find("\nrvg_shaders.hlsl"), std::string::npos) << log;
    EXPECT_NE(log.find(rvg_records_readable() ? "rvg: VU1 draws merged where they may be" : "rvg: VU1 draws not merged"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("rvg: the VU1 draws' lighting blocks in"), std::string::npos) << log;
    EXPECT_NE(log.find("rvg: shader constants in"), std::string::npos) << log;
}

TEST_F(Pipeline, TheLightRingSwitchTurnsTheRingOffForAThreadSetUpAfterIt) {
    if (!rvg_pipeline.records_ring_readable) GTEST_SKIP() << "the device cannot map a buffer a shader reads";
    _putenv("KZ8PC_RVG_LIGHT_RING=0");
    LogCapture log;
    std::thread other([] { rvg_pipeline_init(); });
    other.join();
    _putenv("KZ8PC_RVG_LIGHT_RING=");
    EXPECT_TRUE(log.contains("rvg: the VU1 draws' lighting blocks in the constants (no ring)")) << log.text();
    EXPECT_FALSE(rvg_pipeline.light_ring_wanted);
    LogCapture again;
    std::thread third([] { rvg_pipeline_init(); });
    third.join();
    EXPECT_TRUE(rvg_pipeline.light_ring_wanted);
}

// A render target with a staging twin for reading it back.
struct Target {
    RvgHolder<ID3D11Texture2D> texture, staging;
    RvgHolder<ID3D11RenderTargetView> view;
    UINT width, height;
    Target(UINT w, UINT h) : width(w), height(h) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = w;
        desc.Height = h;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_RENDER_TARGET;
        rvg_device()->CreateTexture2D(&desc, nullptr, rvg_holder_reset(texture));
        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        rvg_device()->CreateTexture2D(&desc, nullptr, rvg_holder_reset(staging));
        rvg_device()->CreateRenderTargetView(texture.get(), nullptr, rvg_holder_reset(view));
    }
    std::vector<uint32_t> read() {
        ID3D11DeviceContext* context = gpu_context();  // waits for the D3D thread
        context->CopyResource(staging.get(), texture.get());
        D3D11_MAPPED_SUBRESOURCE mapped{};
        std::vector<uint32_t> pixels;
        if (FAILED(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped))) return pixels;
        for (UINT y = 0; y < height; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(mapped.pData) +
                                                                size_t(y) * mapped.RowPitch);
            pixels.insert(pixels.end(), row, row + width);
        }
        context->Unmap(staging.get(), 0);
        return pixels;
    }
};

RvgHolder<ID3D11SamplerState>& point_sampler() {
    static RvgHolder<ID3D11SamplerState> sampler;
    if (!sampler) {
        D3D11_SAMPLER_DESC desc{};
        desc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
        desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        desc.MaxLOD = D3D11_FLOAT32_MAX;
        rvg_device()->CreateSamplerState(&desc, rvg_holder_reset(sampler));
    }
    return sampler;
}

TEST_F(Pipeline, AFullTargetPassDrawsThroughTheD3DThread) {
    rvg_d3d_thread_start();
    ASSERT_TRUE(rvg_d3d_thread_runs());
    uint32_t source[16];
    for (uint32_t i = 0; i < 16; ++i) source[i] = 0xFF000000u | (i * 16) | (255 - i * 16) << 8 | (i * 5) << 16;
    RvgHolder<ID3D11Texture2D> texture;
    RvgHolder<ID3D11ShaderResourceView> view;
    ASSERT_TRUE(rvg_make_texture_rgba8(4, 4, source, texture, view));
    Target target(4, 4);
    RvgHolder<ID3D11Buffer> constants;
    constants.object = rvg_make_constant_buffer(32);
    const float present[8] = {0, 0, 1, 1, 0, 0, 1, 1};  // whole picture, one tap

    rvg_d3d_set_shaders(rvg_pipeline.vs_full.get(), nullptr, nullptr, nullptr);
    rvg_d3d_buffer_write(constants.get(), present, sizeof present);
    rvg_d3d_set_pixel_shader(rvg_pipeline.ps[14].get(), constants.get());
    rvg_d3d_pass_bind(target.view.get(), RvgViewport{0, 0, 4, 4, 0, 1}, nullptr, nullptr, nullptr, false, nullptr,
                      nullptr, false);
    rvg_d3d_pass_draw(view.get(), nullptr, point_sampler().get(), 0);
    rvg_d3d_pass_unbind();
    // The objects may go at once: their releases wait behind the queued calls.
    rvg_holder_clear(constants);
    rvg_holder_clear(view);
    std::vector<uint32_t> pixels = target.read();
    ASSERT_EQ(pixels.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], source[i]) << "pixel " << i;
}

TEST_F(Pipeline, TheColourCorrectionWithAnIdentityCurveAndMatrixKeepsThePicture) {
    uint32_t source[16], curve[256];
    for (uint32_t i = 0; i < 16; ++i) source[i] = 0xFF000000u | (i * 16 + 3) | (250 - i * 9) << 8 | (i * 7) << 16;
    for (uint32_t i = 0; i < 256; ++i) curve[i] = i | 0xFF000000u;
    RvgHolder<ID3D11Texture2D> picture, curve_texture;
    RvgHolder<ID3D11ShaderResourceView> picture_view, curve_view;
    ASSERT_TRUE(rvg_make_texture_rgba8(4, 4, source, picture, picture_view));
    ASSERT_TRUE(rvg_make_texture_rgba8(256, 1, curve, curve_texture, curve_view));
    Target target(4, 4);
    RvgHolder<ID3D11Buffer> constants;
    constants.object = rvg_make_constant_buffer(64);
    const float pfx[16] = {128, 0, 0, 0, 0, 128, 0, 0, 0, 0, 128, 0, 1, 1, 0, 0};

    rvg_d3d_set_shaders(rvg_pipeline.vs_full.get(), nullptr, nullptr, nullptr);
    rvg_d3d_buffer_write(constants.get(), pfx, sizeof pfx);
    rvg_d3d_set_pixel_shader(rvg_pipeline.ps[15].get(), constants.get());
    rvg_d3d_pass_bind(target.view.get(), RvgViewport{0, 0, 4, 4, 0, 1}, nullptr, nullptr, nullptr, false, nullptr,
                      nullptr, false);
    rvg_d3d_pass_draw(picture_view.get(), curve_view.get(), nullptr, 0);
    rvg_d3d_pass_unbind();
    std::vector<uint32_t> pixels = target.read();
    ASSERT_EQ(pixels.size(), 16u);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], source[i] & 0x00FFFFFFu) << "pixel " << i;
}

TEST_F(Pipeline, PresentationAveragesItsTaps) {
    // Two columns: black and white; two taps across, one texel apart, meet in grey.
    uint32_t source[4] = {0xFF000000u, 0xFFFFFFFFu, 0xFF000000u, 0xFFFFFFFFu};
    RvgHolder<ID3D11Texture2D> texture;
    RvgHolder<ID3D11ShaderResourceView> view;
    ASSERT_TRUE(rvg_make_texture_rgba8(2, 2, source, texture, view));
    Target target(1, 1);
    RvgHolder<ID3D11Buffer> constants;
    constants.object = rvg_make_constant_buffer(32);
    const float present[8] = {0, 0, 1, 1, 0.5f, 0, 2, 1};
    rvg_d3d_set_shaders(rvg_pipeline.vs_full.get(), nullptr, nullptr, nullptr);
    rvg_d3d_buffer_write(constants.get(), present, sizeof present);
    rvg_d3d_set_pixel_shader(rvg_pipeline.ps[14].get(), constants.get());
    rvg_d3d_pass_bind(target.view.get(), RvgViewport{0, 0, 1, 1, 0, 1}, nullptr, nullptr, nullptr, false, nullptr,
                      nullptr, false);
    rvg_d3d_pass_draw(view.get(), nullptr, point_sampler().get(), 0);
    rvg_d3d_pass_unbind();
    std::vector<uint32_t> pixels = target.read();
    ASSERT_EQ(pixels.size(), 1u);
    EXPECT_EQ(pixels[0], 0xFF808080u) << std::hex << pixels[0];
}

// The model path: vs_vu1 and its clipper with the main pixel program, untextured.
struct Vu1Vertex {
    float pos[3], pos2[3], nrm[3], nrm2[3], st[2], st2[2];
    uint8_t rgba[4], rgba2[4];
};
static_assert(sizeof(Vu1Vertex) == 72);

struct CbVu1 {
    float C[4][4];
    float view_scale[4], view_center[4], limits[4], ndc_map[4];
    float morph, z_norm, flare_o, flare_gpu;
    int32_t format;
    float flare_x, flare_y;
    int32_t pad0;
    float hide_c[4], hide_h[4];
    int32_t program, spec_exp, pad1, pad2;
    float L[16][4];
};
static_assert(sizeof(CbVu1) == 464);

class ModelPath : public Pipeline {
protected:
    // Draws one triangle (clip-space positions, w in the fourth) and counts the pixels of each
    // colour on an 8 x 8 target cleared to black.
    int draw_triangle(const float (&corners)[3][4], uint32_t colour, bool direct) {
        Target target(8, 8);
        Vu1Vertex v[3] = {};
        // The model position is (x, y, w); the clip matrix makes it (x, y, z_per_w * w - 0.5, w),
        // so the near plane (w + z >= 0) lies in front of the camera.
        for (int i = 0; i < 3; ++i) {
            v[i].pos[0] = corners[i][0];
            v[i].pos[1] = corners[i][1];
            v[i].pos[2] = corners[i][3];
            std::memcpy(v[i].rgba, &colour, 4);
        }
        CbVu1 cb{};
        cb.C[0][0] = 1;
        cb.C[1][1] = 1;
        cb.C[2][3] = 1;
        cb.C[2][2] = z_per_w;
        cb.C[3][2] = -0.5f;
        cb.view_scale[2] = 1;
        cb.ndc_map[0] = 1;
        cb.ndc_map[1] = 1;
        cb.ndc_map[2] = -1;
        cb.ndc_map[3] = 1;
        cb.z_norm = 1;
        cb.program = 0;
        cb.limits[3] = 1e30f;
        float inst[16] = {1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, -1, 0, 0, 0};

        RvgHolder<ID3D11Buffer> vertices, instances, constants;
        make_buffer(v, sizeof v, D3D11_BIND_VERTEX_BUFFER, vertices);
        make_buffer(inst, sizeof inst, D3D11_BIND_VERTEX_BUFFER, instances);
        constants.object = rvg_make_constant_buffer(sizeof cb);
        rvg_d3d_buffer_write(constants.get(), &cb, sizeof cb);
        uint32_t ps_flags[16] = {};
        rvg_d3d_buffer_write(rvg_pipeline.ps_constants.get(), ps_flags, sizeof ps_flags);
        const float black[4] = {0, 0, 0, 0};
        rvg_d3d_clear_colour(target.view.get(), black, 0);
        rvg_d3d_pass_bind(target.view.get(), RvgViewport{0, 0, 8, 8, 0, 1}, nullptr, nullptr, nullptr, false, nullptr,
                          nullptr, false);
        rvg_d3d_set_shaders(direct ? rvg_pipeline.vs_vu1_direct.get() : rvg_pipeline.vs_vu1.get(),
                            direct ? nullptr : rvg_pipeline.gs_vu1.get(), rvg_pipeline.vu1_layout.get(),
                            constants.get());
        rvg_d3d_set_vertex_buffer(vertices.get(), sizeof(Vu1Vertex));
        rvg_d3d_set_instance_stream(instances.get(), nullptr, nullptr);
        rvg_d3d_set_batch_stream(rvg_pipeline.zero_vertex_buffer.get(), 0);
        rvg_d3d_set_topology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        rvg_d3d_set_pixel_shader(rvg_pipeline.ps[0].get(), rvg_pipeline.ps_constants.get());
        rvg_d3d_draw_vertices(3, 0, 1, 0);
        rvg_d3d_pass_unbind();
        rvg_d3d_clear_stage();
        int count = 0;
        for (uint32_t pixel : target.read()) {
            if (pixel == 0) continue;
            EXPECT_EQ(pixel & 0x00FFFFFFu, colour & 0x00FFFFFFu);
            count++;
        }
        return count;
    }
    static void make_buffer(const void* bytes, UINT size, UINT bind, RvgHolder<ID3D11Buffer>& holder) {
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = size;
        desc.Usage = D3D11_USAGE_IMMUTABLE;
        desc.BindFlags = bind;
        D3D11_SUBRESOURCE_DATA data{bytes, 0, 0};
        ASSERT_EQ(rvg_device()->CreateBuffer(&desc, &data, rvg_holder_reset(holder)), S_OK);
    }
    float z_per_w = 1;
};

TEST_F(ModelPath, TheClipperKeepsWhatIsInsideAndDropsWhatIsBeyondAPlane) {
    // Colours are GS bytes: 128 is written as 128 / 255.
    const uint32_t colour = 0x80102030u;
    const float inside[3][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}};
    int full = draw_triangle(inside, colour, false);
    EXPECT_GT(full, 20);
    EXPECT_EQ(draw_triangle(inside, colour, true), full) << "the direct program takes the wholly-inside path";

    z_per_w = 2;  // every corner beyond the far plane (w - z < 0)
    EXPECT_EQ(draw_triangle(inside, colour, false), 0);
    z_per_w = 1;

    // A corner beyond a side of the guard band is cut there.
    const float wide[3][4] = {{-1, 1, 0, 1}, {5, 1, 0, 1}, {-1, -1, 0, 1}};
    EXPECT_GT(draw_triangle(wide, colour, false), full);
    // One corner behind the camera: the clipper cuts it off in clip space and the rest, from the
    // bottom edge up to the middle, shows in the vertex colour.
    const float behind[3][4] = {{1, -1, 0, 1}, {-1, -1, 0, 1}, {0, 3, 0, -1}};
    int cut = draw_triangle(behind, colour, false);
    EXPECT_GT(cut, 0);
    EXPECT_LT(cut, 64);
}

// The 48-byte GS-space vertex.
struct GsVertex {
    float pos[4];
    float uv[2];
    uint8_t colour[4];
    float fog;
    float range[4];
};
static_assert(sizeof(GsVertex) == 48);

struct CbPs {
    float tex_rect[4];
    uint32_t flags;
    float aref, fix, row_scale;
    float fog_ta0[4];
    float ta1[4];
};
static_assert(sizeof(CbPs) == 64);

class PixelProgram : public Pipeline {};

uint32_t pack(const uint8_t b[4]) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }

TEST_F(PixelProgram, AgreesWithTheModelOnATableOfRegisterStates) {
    struct Case {
        const char* what;
        PixelState s;
    };
    auto state = [](uint32_t flags, std::initializer_list<int> colour, std::initializer_list<int> texel) {
        PixelState s;
        s.flags = flags;
        int i = 0;
        for (int v : colour) s.colour[i++] = uint8_t(v);
        i = 0;
        for (int v : texel) s.texel[i++] = uint8_t(v);
        s.destination[0] = 40;
        s.destination[1] = 90;
        s.destination[2] = 200;
        s.destination[3] = 0x90;
        s.ta0 = 0x30;
        s.ta1 = 0xA0;
        s.fog_colour[0] = 255;
        s.fog_colour[1] = 0;
        s.fog_colour[2] = 64;
        s.fix = 64;
        s.aref = 100;
        return s;
    };
    using namespace pf;
    std::vector<Case> cases = {
        {"no texture", state(0, {10, 20, 30, 40}, {})},
        {"modulate 128 x 128", state(TME | TCC, {128, 128, 128, 128}, {128, 128, 128, 128})},
        {"modulate", state(TME | TCC, {200, 100, 50, 80}, {255, 77, 9, 200})},
        {"full-range modulate", state(TME | TCC | FULL_MODULATE, {255, 128, 3, 255}, {255, 255, 200, 255})},
        {"decal", state(TME | TCC | tfx(1), {200, 100, 50, 80}, {11, 22, 33, 44})},
        {"highlight adds the vertex alpha", state(TME | TCC | tfx(2), {200, 100, 50, 80}, {255, 77, 9, 200})},
        {"highlight 2", state(TME | TCC | tfx(3), {200, 100, 50, 80}, {255, 77, 9, 200})},
        {"no texture alpha", state(TME | tfx(0), {200, 100, 50, 80}, {255, 77, 9, 200})},
        {"alpha TA0", state(TME | TCC | alpha_mode(1), {128, 128, 128, 128}, {50, 60, 70, 255})},
        {"alpha TA1 by the top bit", state(TME | TCC | alpha_mode(2), {128, 128, 128, 128}, {50, 60, 70, 200})},
        {"alpha TA0 by the top bit", state(TME | TCC | alpha_mode(2), {128, 128, 128, 128}, {50, 60, 70, 100})},
        {"replacement alpha", state(TME | TCC | alpha_mode(3), {128, 128, 128, 128}, {50, 60, 70, 255})},
        {"fog", state(FGE, {200, 100, 50, 80}, {})},
        {"alpha test less passes", state(gate(1) | atst(2), {1, 2, 3, 99}, {})},
        {"alpha test less fails", state(gate(1) | atst(2), {1, 2, 3, 100}, {})},
        {"gate 2 keeps the failing", state(gate(2) | atst(2), {1, 2, 3, 100}, {})},
        {"gate 2 drops the passing", state(gate(2) | atst(2), {1, 2, 3, 99}, {})},
        {"alpha test never", state(gate(1) | atst(0), {1, 2, 3, 99}, {})},
        {"alpha test not equal", state(gate(1) | atst(7), {1, 2, 3, 100}, {})},
        {"FBA raises 0x40", state(FBA, {1, 2, 3, 0x40}, {})},
        {"FBA leaves 0x90", state(FBA, {1, 2, 3, 0x90}, {})},
        {"output times 1 + coefficient", state(output_mode(1), {100, 150, 200, 64}, {})},
        {"output times 2", state(output_mode(2), {100, 150, 20, 64}, {})},
        {"output the coefficient", state(output_mode(3) | FIX, {100, 150, 20, 64}, {})},
        {"output zero", state(output_mode(4), {100, 150, 20, 64}, {})},
        {"output times FIX truncated", state(output_mode(5) | FIX, {101, 151, 21, 64}, {})},
        {"DATE keeps a set bit", state(pf::DATE | DATM, {1, 2, 3, 4}, {})},
        {"DATE drops a set bit", state(pf::DATE, {1, 2, 3, 4}, {})},
    };
    for (uint32_t selectors : {0u | 1u << 2 | 1u << 6, 1u | 0u << 2 | 0u << 6, 0u | 2u << 2 | 2u << 6}) {
        Case c{"C = Ad in the program", state(BLEND_AD, {120, 60, 250, 80}, {})};
        c.s.blend_selectors = selectors;
        cases.push_back(c);
    }
    {
        Case c{"fog at 100", state(FGE | TME | TCC, {128, 128, 128, 128}, {200, 100, 0, 128})};
        c.s.fog = 100;
        cases.push_back(c);
    }

    ID3D11DeviceContext* context = rvg_context();
    Target target(4, 4);
    RvgHolder<ID3D11Buffer> vertices, gs_constants;
    D3D11_BUFFER_DESC desc{};
    desc.ByteWidth = 6 * sizeof(GsVertex);
    desc.Usage = D3D11_USAGE_DYNAMIC;
    desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ASSERT_EQ(rvg_device()->CreateBuffer(&desc, nullptr, rvg_holder_reset(vertices)), S_OK);
    gs_constants.object = rvg_make_constant_buffer(16);
    const float vp[4] = {4, 4, 0, 0};
    rvg_d3d_buffer_write(gs_constants.get(), vp, sizeof vp);

    int checked = 0;
    for (const Case& c : cases) {
        const PixelState& s = c.s;
        RvgHolder<ID3D11Texture2D> texel_texture, dst_texture;
        RvgHolder<ID3D11ShaderResourceView> texel_view, dst_view;
        uint32_t texels[4], dst[16];
        for (uint32_t& t : texels) t = pack(s.texel);
        for (uint32_t& d : dst) d = pack(s.destination);
        ASSERT_TRUE(rvg_make_texture_rgba8(2, 2, texels, texel_texture, texel_view));
        ASSERT_TRUE(rvg_make_texture_rgba8(4, 4, dst, dst_texture, dst_view));

        GsVertex quad[6];
        const float corners[6][2] = {{0, 0}, {4, 0}, {0, 4}, {0, 4}, {4, 0}, {4, 4}};
        for (int i = 0; i < 6; ++i) {
            GsVertex& v = quad[i];
            v = GsVertex{{corners[i][0], corners[i][1], 0.5f, 1}, {1, 1}, {}, s.fog, {-1e30f, -1e30f, 1e30f, 1e30f}};
            std::memcpy(v.colour, s.colour, 4);
        }
        rvg_d3d_stream_write(vertices.get(), D3D11_MAP_WRITE_DISCARD, 0, quad, sizeof quad, false);
        CbPs cb{{0, 0, 0.5f, 0.5f},
                s.flags,
                s.aref,
                s.fix,
                1,
                {s.fog_colour[0], s.fog_colour[1], s.fog_colour[2], s.ta0},
                {s.ta1, float(s.blend_selectors), 0, 1}};
        rvg_d3d_buffer_write(rvg_pipeline.ps_constants.get(), &cb, sizeof cb);

        const float clear[4] = {0, 0, 1, 0};  // blue, alpha 0: a discarded pixel
        rvg_d3d_clear_colour(target.view.get(), clear, 0);
        rvg_d3d_pass_bind(target.view.get(), RvgViewport{0, 0, 4, 4, 0, 1}, nullptr, nullptr, nullptr, false, nullptr,
                          nullptr, false);
        rvg_d3d_set_shaders(rvg_pipeline.vs_gs.get(), nullptr, rvg_pipeline.gs_layout.get(), gs_constants.get());
        rvg_d3d_set_vertex_buffer(vertices.get(), sizeof(GsVertex));
        rvg_d3d_set_topology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        rvg_d3d_set_pixel_shader(rvg_pipeline.ps[0].get(), rvg_pipeline.ps_constants.get());
        rvg_d3d_set_texture_0(texel_view.get());
        rvg_d3d_set_texture_1(dst_view.get());
        rvg_d3d_set_sampler(point_sampler().get());
        rvg_d3d_draw_vertices(6, 0, 1, 0);
        rvg_d3d_pass_unbind();
        (void)context;

        std::vector<uint32_t> pixels = target.read();
        ASSERT_EQ(pixels.size(), 16u);
        std::optional<uint32_t> expected = model_pixel(s);
        uint32_t want = expected ? *expected : 0x00FF0000u;
        char text[64];
        std::snprintf(text, sizeof text, "drawn %08X, model %08X", pixels[5], want);
        EXPECT_EQ(pixels[5], want) << c.what << ": " << text;
        checked++;
    }
    EXPECT_EQ(checked, int(cases.size()));
}

}  // namespace
