// The shader source and the pipeline set-up on a Direct3D 11 device under Wine: every program
// compiles, the set-up reports its paths, a full-target pass draws the expected pixels through
// the D3D thread, and the main pixel program agrees with a CPU model on a table of states.
#include <gtest/gtest.h>

#include <windows.h>

#include <d3d11.h>
#include <d3dcompiler.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "devices/gpu/gpu.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_draw_state_reader.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/d3d/rvg_slot_fill.h"
#include "engine/d3d/rvg_state_cache.h"
#include "engine/rvg/exec/rvg_vu_path.h"
#include "rvg_pixel_model.h"
#include "shader_compiler_check.h"
#include "support/bench_stats.h"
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

// The draw states a warm-up lists are those its draws had bound; a check names a later draw's
// state that differs in a texture's kind (its sides, its levels), a sampler or a blend, but not in
// a slot its program does not read.
TEST_F(Pipeline, AWarmUpListsItsDrawStatesAndACheckNamesOnlyThoseItDidNotDraw) {
    uint32_t pixels[16] = {};
    RvgHolder<ID3D11Texture2D> square, odd;
    RvgHolder<ID3D11ShaderResourceView> square_view, odd_view;
    ASSERT_TRUE(rvg_make_texture_rgba8(4, 4, pixels, square, square_view));
    ASSERT_TRUE(rvg_make_texture_rgba8(3, 3, pixels, odd, odd_view));
    RvgHolder<ID3D11Texture2D> mipped;
    RvgHolder<ID3D11ShaderResourceView> mipped_view;
    D3D11_TEXTURE2D_DESC levels{};
    levels.Width = levels.Height = 4;
    levels.MipLevels = 3;
    levels.ArraySize = 1;
    levels.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    levels.SampleDesc.Count = 1;
    levels.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    ASSERT_HRESULT_SUCCEEDED(rvg_device()->CreateTexture2D(&levels, nullptr, rvg_holder_reset(mipped)));
    ASSERT_HRESULT_SUCCEEDED(rvg_device()->CreateShaderResourceView(mipped.get(), nullptr, rvg_holder_reset(mipped_view)));
    Target target(4, 4);
    RvgHolder<ID3D11Buffer> constants;
    constants.object = rvg_make_constant_buffer(32);
    const float present[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    rvg_d3d_buffer_write(constants.get(), present, sizeof present);
    ID3D11SamplerState* point = rvg_sampler_state(0, 0, 1, 1);
    ID3D11SamplerState* linear = rvg_sampler_state(1, 1, 1, 1);
    // The presentation program (t0 and s0) over the target.
    auto pass = [&](ID3D11ShaderResourceView* view, ID3D11SamplerState* sampler, ID3D11BlendState* blend) {
        rvg_d3d_set_shaders(rvg_pipeline.vs_full.get(), nullptr, nullptr, nullptr);
        rvg_d3d_set_pixel_shader(rvg_pipeline.ps[14].get(), constants.get());
        rvg_d3d_pass_bind(target.view.get(), RvgViewport{0, 0, 4, 4, 0, 1}, nullptr, blend, nullptr, false, nullptr,
                          nullptr, false);
        rvg_d3d_pass_draw(view, nullptr, sampler, 0);
        rvg_d3d_pass_unbind();
    };

    rvg_d3d_draw_states_mark(kRvgStatesWarmUpBegin);
    pass(square_view.get(), point, nullptr);
    pass(square_view.get(), point, nullptr);
    rvg_d3d_draw_states_mark(kRvgStatesWarmUpEnd);
    EXPECT_EQ(rvg_draw_states_warm_up_count(), 1u);
    pass(odd_view.get(), linear, nullptr);  // neither listed nor checked
    EXPECT_EQ(rvg_draw_states_warm_up_count(), 1u);

    rvg_d3d_draw_states_mark(kRvgStatesCheckBegin);
    pass(square_view.get(), point, nullptr);
    // A texture at a slot presentation does not read changes nothing the driver compiles.
    ID3D11ShaderResourceView* stray = odd_view.get();
    rvg_context()->PSSetShaderResources(5, 1, &stray);
    pass(square_view.get(), point, nullptr);
    pass(odd_view.get(), point, nullptr);                      // a texture whose sides are not powers of two
    pass(square_view.get(), linear, nullptr);                  // another sampler
    pass(square_view.get(), point, rvg_blend_state_off(7));  // another blend
    pass(mipped_view.get(), point, nullptr);                   // a texture of more than one level
    rvg_d3d_draw_states_mark(kRvgStatesCheckEnd);
    ID3D11ShaderResourceView* none = nullptr;
    rvg_context()->PSSetShaderResources(5, 1, &none);

    const RvgDrawStateCheck& check = rvg_draw_states_check();
    EXPECT_EQ(check.drawn.size(), 5u);
    ASSERT_EQ(check.missing.size(), 4u);
    EXPECT_EQ(check.against, 1u);
    char text[600];
    rvg_draw_state_describe(check.missing[0], text, sizeof text);
    EXPECT_NE(std::string(text).find("ps present"), std::string::npos) << text;
    EXPECT_NE(std::string(text).find("t0 28/4 npot"), std::string::npos) << text;
    rvg_draw_state_describe(check.missing[2], text, sizeof text);
    EXPECT_NE(std::string(text).find("blend off mask 7"), std::string::npos) << text;
    rvg_draw_state_describe(check.missing[3], text, sizeof text);
    EXPECT_NE(std::string(text).find("t0 28/4 mips"), std::string::npos) << text;
    rvg_draw_state_describe(check.missing[1], text, sizeof text);
    EXPECT_EQ(std::string(text).find("mips"), std::string::npos) << text;
}

// Whether a draw that neither tests nor writes depth has a depth buffer bound depends on the
// draws before it, and a driver makes a program for each: a warm-up draws such a draw with and
// without one, and the frames after it find both among its states. A draw that tests depth is
// listed as drawn alone, and each twin leaves the draw's own targets bound.
TEST_F(Pipeline, AWarmUpDrawsADrawWithoutDepthTestWithAndWithoutADepthBuffer) {
    uint32_t pixels[16] = {};
    RvgHolder<ID3D11Texture2D> square, depth_texture;
    RvgHolder<ID3D11ShaderResourceView> square_view;
    RvgHolder<ID3D11DepthStencilView> depth;
    ASSERT_TRUE(rvg_make_texture_rgba8(4, 4, pixels, square, square_view));
    Target target(4, 4);
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = 4;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R32G8X24_TYPELESS;
    desc.SampleDesc.Count = 1;
    desc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    ASSERT_HRESULT_SUCCEEDED(rvg_device()->CreateTexture2D(&desc, nullptr, rvg_holder_reset(depth_texture)));
    D3D11_DEPTH_STENCIL_VIEW_DESC view{};
    view.Format = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    ASSERT_HRESULT_SUCCEEDED(rvg_device()->CreateDepthStencilView(depth_texture.get(), &view, rvg_holder_reset(depth)));
    RvgHolder<ID3D11Buffer> constants;
    constants.object = rvg_make_constant_buffer(32);
    const float present[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    rvg_d3d_buffer_write(constants.get(), present, sizeof present);
    ID3D11DepthStencilState* untested = rvg_depth_state(0, 0, 0, 0, 0);
    ID3D11DepthStencilState* tested = rvg_depth_state(1, 1, 1, 0, 0);
    ID3D11SamplerState* point = rvg_sampler_state(0, 0, 1, 1);
    // One pass; gives the depth buffer bound after its draw.
    auto pass = [&](ID3D11DepthStencilState* state, ID3D11DepthStencilView* bound) {
        rvg_d3d_set_shaders(rvg_pipeline.vs_full.get(), nullptr, nullptr, nullptr);
        rvg_d3d_set_pixel_shader(rvg_pipeline.ps[14].get(), constants.get());
        rvg_d3d_pass_bind(target.view.get(), RvgViewport{0, 0, 4, 4, 0, 1}, nullptr, nullptr, nullptr, false, state,
                          bound, false);
        rvg_d3d_pass_draw(square_view.get(), nullptr, point, 0);
        rvg_d3d_flush();
        ID3D11RenderTargetView* colour = nullptr;
        ID3D11DepthStencilView* after = nullptr;
        rvg_context()->OMGetRenderTargets(1, &colour, &after);
        EXPECT_EQ(colour, target.view.get());
        if (colour) colour->Release();
        if (after) after->Release();
        rvg_d3d_pass_unbind();
        return after;
    };
    const struct {
        const char* what;
        ID3D11DepthStencilState* state;
        ID3D11DepthStencilView* bound;
        size_t listed;
    } warm_ups[] = {
        {"untested, no depth buffer", untested, nullptr, 2},
        {"untested, a depth buffer", untested, depth.get(), 2},
        {"tested", tested, depth.get(), 1},
    };
    for (const auto& w : warm_ups) {
        rvg_d3d_draw_states_mark(kRvgStatesWarmUpBegin);
        EXPECT_EQ(pass(w.state, w.bound), w.bound) << w.what;
        rvg_d3d_draw_states_mark(kRvgStatesWarmUpEnd);
        rvg_d3d_flush();
        EXPECT_EQ(rvg_draw_states_warm_up_count(), w.listed) << w.what;
    }
    // A warm-up's later frame adds its states to the list; the first warm-up's draw with it.
    rvg_d3d_draw_states_mark(kRvgStatesWarmUpMore);
    pass(untested, nullptr);
    rvg_d3d_draw_states_mark(kRvgStatesWarmUpEnd);
    rvg_d3d_flush();
    EXPECT_EQ(rvg_draw_states_warm_up_count(), 3u);
    // Then its draws with a depth buffer and without, each among its states.
    rvg_d3d_draw_states_mark(kRvgStatesCheckBegin);
    EXPECT_EQ(pass(untested, depth.get()), depth.get());  // a frame after the warm-up draws no twin
    pass(untested, nullptr);
    rvg_d3d_draw_states_mark(kRvgStatesCheckEnd);
    rvg_d3d_flush();
    const RvgDrawStateCheck& check = rvg_draw_states_check();
    EXPECT_EQ(check.drawn.size(), 2u);
    EXPECT_TRUE(check.missing.empty());
    int with_depth_buffer = 0;
    for (size_t i = 0; i < check.drawn.size(); ++i) {
        char text[600];
        rvg_draw_state_describe(check.drawn.at(i), text, sizeof text);
        EXPECT_NE(std::string(text).find(", depth off"), std::string::npos) << text;
        with_depth_buffer += std::string(text).find(" depth 20/3") != std::string::npos;
    }
    EXPECT_EQ(with_depth_buffer, 1);
}

// A slot a draw's program reads and the draw leaves empty holds the zero texture at the draw: the
// driver sees one kind of texture there (1x1, one level), never one an earlier draw left on its
// texture unit. It reads as an empty slot does, zero. A slot that holds a view keeps it, and a
// slot of a multisampled texture is left empty (the zero texture is no such view).
TEST_F(Pipeline, AnEmptySlotADrawReadsHoldsTheZeroTextureAndReadsAsZero) {
    uint32_t colour[9];
    for (uint32_t& c : colour) c = 0xFF3366CCu;
    RvgHolder<ID3D11Texture2D> texture;
    RvgHolder<ID3D11ShaderResourceView> view;
    ASSERT_TRUE(rvg_make_texture_rgba8(3, 3, colour, texture, view));
    Target target(4, 4);
    RvgHolder<ID3D11Buffer> constants;
    constants.object = rvg_make_constant_buffer(32);
    const float present[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    rvg_d3d_buffer_write(constants.get(), present, sizeof present);
    ID3D11SamplerState* point = rvg_sampler_state(0, 0, 1, 1);
    auto pass = [&](int program, ID3D11ShaderResourceView* texture_view) {
        rvg_d3d_set_shaders(rvg_pipeline.vs_full.get(), nullptr, nullptr, nullptr);
        rvg_d3d_set_pixel_shader(rvg_pipeline.ps[program].get(), constants.get());
        rvg_d3d_pass_bind(target.view.get(), RvgViewport{0, 0, 4, 4, 0, 1}, nullptr, nullptr, nullptr, false, nullptr,
                          nullptr, false);
        rvg_d3d_pass_draw(texture_view, nullptr, point, 0);
        rvg_d3d_pass_unbind();
    };
    const int presentation = 14, colour_resolve = 22, mirror_sync = 8, plane = 16, main = 0, fold = 9;
    ASSERT_STREQ(rvg_pixel_program_rows[main].entry, "ps_main");
    ASSERT_STREQ(rvg_pixel_program_rows[fold].variants[0], "FOLD_PS");
    ASSERT_STREQ(rvg_pixel_program_rows[presentation].entry, "ps_present");
    ASSERT_STREQ(rvg_pixel_program_rows[colour_resolve].entry, "ps_color_resolve");
    ASSERT_STREQ(rvg_pixel_program_rows[mirror_sync].entry, "ps_mirror_sync");
    ASSERT_STREQ(rvg_pixel_program_rows[plane].entry, "ps_plane");

    rvg_d3d_draw_states_mark(kRvgStatesWarmUpBegin);
    pass(presentation, view.get());
    const std::vector<uint32_t> textured = target.read();
    pass(presentation, nullptr);
    const std::vector<uint32_t> empty = target.read();
    pass(colour_resolve, nullptr);
    pass(mirror_sync, nullptr);
    pass(plane, nullptr);
    pass(main, nullptr);
    pass(fold, nullptr);
    rvg_d3d_draw_states_mark(kRvgStatesWarmUpEnd);
    rvg_d3d_flush();

    ASSERT_EQ(textured.size(), 16u);
    ASSERT_EQ(empty.size(), 16u);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(textured[i], 0xFF3366CCu) << "pixel " << i;
        // The presentation writes the colour it reads with an alpha of one: black from an empty slot.
        EXPECT_EQ(empty[i], 0xFF000000u) << "pixel " << i << ": an empty slot reads zero";
    }
    const RvgDrawStateList& list = rvg_draw_states_warm_up();
    ASSERT_EQ(list.size(), 7u);
    const auto described = [&](size_t i) {
        char text[600];
        rvg_draw_state_describe(list.at(i), text, sizeof text);
        return std::string(text);
    };
    EXPECT_NE(described(0).find(" t0 28/4 npot s0"), std::string::npos) << described(0);
    EXPECT_NE(described(1).find(" t0 28/4 s0"), std::string::npos) << described(1);
    EXPECT_EQ(described(2).find(" t0 "), std::string::npos) << described(2);
    // Each program's own slots: the target's copy alone; a picture and its palette.
    EXPECT_NE(described(3).find(" t1 28/4"), std::string::npos) << described(3);
    EXPECT_EQ(described(3).find(" t0 "), std::string::npos) << described(3);
    EXPECT_NE(described(4).find(" t0 28/4 t1 28/4"), std::string::npos) << described(4);
    // The draw program: its texture and the target's copy; folded, the depth read at t17 too, and
    // without merged parts none of theirs (t2 to t16).
    for (size_t i : {5u, 6u}) {
        EXPECT_NE(described(i).find(" t0 28/4 t1 28/4"), std::string::npos) << described(i);
        EXPECT_EQ(described(i).find(" t2 "), std::string::npos) << described(i);
        EXPECT_EQ(described(i).find(" t16 "), std::string::npos) << described(i);
    }
    EXPECT_EQ(described(5).find(" t17 "), std::string::npos) << described(5);
    EXPECT_NE(described(6).find(" t17 28/4"), std::string::npos) << described(6);
}

// A draw given a view of its own target finds that slot empty (the context binds no view of a
// resource it draws into) and gets the zero texture there, also after a draw that read the same view
// into another target.
TEST_F(Pipeline, ASlotTheContextLeftEmptyHoldsTheZeroTextureAtTheDraw) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = 3;  // not a power of two: told apart from the zero texture
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    RvgHolder<ID3D11Texture2D> own;
    RvgHolder<ID3D11RenderTargetView> own_target;
    RvgHolder<ID3D11ShaderResourceView> own_view;
    ASSERT_TRUE(SUCCEEDED(rvg_device()->CreateTexture2D(&desc, nullptr, rvg_holder_reset(own))));
    ASSERT_TRUE(SUCCEEDED(rvg_device()->CreateRenderTargetView(own.get(), nullptr, rvg_holder_reset(own_target))));
    ASSERT_TRUE(SUCCEEDED(rvg_device()->CreateShaderResourceView(own.get(), nullptr, rvg_holder_reset(own_view))));
    Target other(4, 4);
    RvgHolder<ID3D11Buffer> constants;
    constants.object = rvg_make_constant_buffer(32);
    const float present[8] = {0, 0, 1, 1, 0, 0, 1, 1};
    rvg_d3d_buffer_write(constants.get(), present, sizeof present);
    ID3D11SamplerState* point = rvg_sampler_state(0, 0, 1, 1);
    const int presentation = 14;
    ASSERT_STREQ(rvg_pixel_program_rows[presentation].entry, "ps_present");
    auto pass = [&](ID3D11RenderTargetView* target, ID3D11ShaderResourceView* view) {
        rvg_d3d_set_shaders(rvg_pipeline.vs_full.get(), nullptr, nullptr, nullptr);
        rvg_d3d_set_pixel_shader(rvg_pipeline.ps[presentation].get(), constants.get());
        rvg_d3d_pass_bind(target, RvgViewport{0, 0, 3, 3, 0, 1}, nullptr, nullptr, nullptr, false, nullptr, nullptr,
                          false);
        rvg_d3d_pass_draw(view, nullptr, point, 0);
        rvg_d3d_pass_unbind();
    };
    const struct {
        const char* what;
        bool own_target;
        const char* found;  // in the draw's state
    } cases[] = {
        {"its own target's view", true, " t0 28/4 s0"},
        {"the same view drawn into another target", false, " t0 28/4 npot s0"},
        {"its own target's view once more", true, " t0 28/4 s0"},
    };
    for (const auto& c : cases) {
        rvg_d3d_draw_states_mark(kRvgStatesWarmUpBegin);
        pass(c.own_target ? own_target.get() : other.view.get(), own_view.get());
        rvg_d3d_draw_states_mark(kRvgStatesWarmUpEnd);
        rvg_d3d_flush();
        const RvgDrawStateList& list = rvg_draw_states_warm_up();
        ASSERT_EQ(list.size(), 1u) << c.what;
        char text[600];
        rvg_draw_state_describe(list.at(0), text, sizeof text);
        EXPECT_NE(std::string(text).find(c.found), std::string::npos) << c.what << ": " << text;
    }
}

// Not a timed test: a draw's empty-slot fill under the program that reads the most slots (and the
// vector-unit program), one view bound, against a context call in the same run (t0's view bound
// again). Printed: the median of the pairs' ratios (the fill's time over the call's) and their
// middle half.
TEST_F(Pipeline, TheEmptySlotFillIsMeasuredAgainstAContextCall) {
    rvg_d3d_thread_stop();
    uint32_t texel = 0xFF808080u;
    RvgHolder<ID3D11Texture2D> texture;
    RvgHolder<ID3D11ShaderResourceView> view;
    ASSERT_TRUE(rvg_make_texture_rgba8(1, 1, &texel, texture, view));
    int widest = -1, widest_slots = 0;
    for (int i = 0; i < kRvgPixelPrograms; ++i) {
        const int slots = __builtin_popcount(rvg_pixel_slot_reads(rvg_pipeline.ps[i].get()).plain);
        if (rvg_pipeline.ps[i] && slots > widest_slots) widest = i, widest_slots = slots;
    }
    ASSERT_GE(widest, 0);
    ID3D11DeviceContext* c = rvg_context();
    c->PSSetShader(rvg_pipeline.ps[widest].get(), nullptr, 0);
    c->VSSetShader(rvg_pipeline.vs_vu1.get(), nullptr, 0);
    ID3D11ShaderResourceView* bound = view.get();
    c->PSSetShaderResources(0, 1, &bound);
    rvg_draw_slots_fill();
    constexpr int kCalls = 4000, kPairs = 15;
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    auto seconds = [&](auto&& body) {
        LARGE_INTEGER start, end;
        QueryPerformanceCounter(&start);
        for (int i = 0; i < kCalls; ++i) body();
        QueryPerformanceCounter(&end);
        return double(end.QuadPart - start.QuadPart) / double(frequency.QuadPart);
    };
    std::vector<double> ratios;
    double fill_us = 0;
    for (int pair = 0; pair < kPairs; ++pair) {
        double fill = 0, call = 0;
        // In turn first: neither always follows the other.
        for (bool fill_first : {pair % 2 == 0, pair % 2 == 1}) {
            if (fill_first) fill = seconds([] { rvg_draw_slots_fill(); });
            else call = seconds([&] { c->PSSetShaderResources(0, 1, &bound); });
        }
        ratios.push_back(fill / call);
        fill_us += 1e6 * fill / kCalls / kPairs;
    }
    std::printf("the empty-slot fill (%d pixel slots read): %.2f us a draw, %.2f x a context call (the median of the "
                "pairs' ratios; their middle half %.2f..%.2f)\n",
                widest_slots, fill_us, bench_ratio::quantile(ratios, 0.5), bench_ratio::quantile(ratios, 0.25),
                bench_ratio::quantile(ratios, 0.75));
    ID3D11ShaderResourceView* none[18] = {};
    c->PSSetShaderResources(0, 18, none);
    rvg_slot_views_forget();
}

TEST_F(Pipeline, TheColourCorrectionWithAnIdentityCurveAndMatrixKeepsThePicture) {
    uint32_t source[16], curve[256];
    for (uint32_t i = 0; i < 16; ++i) source[i] = 0xFF000000u | (i * 16 + 3) | (250 - i * 9) << 8 | (i * 7) << 16;
    for (uint32_t i = 0; i < 256; ++i) curve[i] = i | i << 8 | i << 16 | 0xFF000000u;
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

class ModelPath : public Pipeline {
protected:
    // Draws one triangle (clip-space positions, w in the fourth) and counts the pixels of each
    // colour on an 8 x 8 target cleared to black.
    int draw_triangle(const float (&corners)[3][4], uint32_t colour, bool direct) {
        int count = 0;
        for (uint32_t pixel : draw_model(corners, colour, direct)) {
            if (pixel == 0) continue;
            EXPECT_EQ(pixel & 0x00FFFFFFu, colour & 0x00FFFFFFu);
            count++;
        }
        return count;
    }
    // The same draw, giving the target's pixels; `light` may set the lighting program and block
    // and the normal every corner gets.
    std::vector<uint32_t> draw_model(const float (&corners)[3][4], uint32_t colour, bool direct) {
        Target target(8, 8);
        RvgVuVertex v[3] = {};
        // The model position is (x, y, w); the clip matrix makes it (x, y, z_per_w * w - 0.5, w),
        // so the near plane (w + z >= 0) lies in front of the camera.
        for (int i = 0; i < 3; ++i) {
            v[i].pos[0] = corners[i][0];
            v[i].pos[1] = corners[i][1];
            v[i].pos[2] = corners[i][3];
            std::memcpy(v[i].nrm, normal, sizeof normal);
            v[i].rgba = colour;
        }
        RvgVu1Constants cb{};
        cb.clip[0][0] = 1;
        cb.clip[1][1] = 1;
        cb.clip[2][3] = 1;
        cb.clip[2][2] = z_per_w;
        cb.clip[3][2] = -0.5f;
        cb.view_scale[2] = 1;
        cb.ndc_map[0] = 1;
        cb.ndc_map[1] = 1;
        cb.ndc_map[2] = -1;
        cb.ndc_map[3] = 1;
        cb.z_norm = 1;
        cb.program = 0;
        cb.limits[3] = 1e30f;
        if (light) light(cb);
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
        rvg_d3d_pass_bind(target.view.get(), RvgViewport{0, 0, 8, 8, 0, 1}, raster(), nullptr, nullptr, false, nullptr,
                          nullptr, false);
        rvg_d3d_set_shaders(direct ? rvg_pipeline.vs_vu1_direct.get() : rvg_pipeline.vs_vu1.get(),
                            direct ? nullptr : rvg_pipeline.gs_vu1.get(), rvg_pipeline.vu1_layout.get(),
                            constants.get());
        rvg_d3d_set_vertex_buffer(vertices.get(), sizeof(RvgVuVertex));
        rvg_d3d_set_instance_stream(instances.get(), nullptr, nullptr);
        rvg_d3d_set_batch_stream(rvg_pipeline.zero_vertex_buffer.get(), kRvgBatchStride);
        rvg_d3d_set_topology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        rvg_d3d_set_pixel_shader(rvg_pipeline.ps[0].get(), rvg_pipeline.ps_constants.get());
        rvg_d3d_draw_vertices(3, 0, 1, 0);
        rvg_d3d_pass_unbind();
        rvg_d3d_clear_stage();
        return target.read();
    }
    // No culling and no depth clip: what is drawn is what the clipper gives.
    static ID3D11RasterizerState* raster() {
        static RvgHolder<ID3D11RasterizerState> state;
        if (!state) {
            D3D11_RASTERIZER_DESC desc{};
            desc.FillMode = D3D11_FILL_SOLID;
            desc.CullMode = D3D11_CULL_NONE;
            desc.DepthClipEnable = FALSE;
            rvg_device()->CreateRasterizerState(&desc, rvg_holder_reset(state));
        }
        return state.get();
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
    float normal[3] = {0, 0, 1};
    std::function<void(RvgVu1Constants&)> light;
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
    // The far corner in front but outside the guard band above: cut at 2w - y = 0, where the
    // edges reach screen (1.33, -4) and (6.67, -4); rows 0..3 keep pixels 1..6 (the centre at
    // 7.5 on row 3 lies on the right edge), rows 4..7 are whole: 56 pixels.
    const float near_cut[3][4] = {{1, -1, 0, 1}, {-1, -1, 0, 1}, {0, 3, 0, 0.375f}};
    EXPECT_EQ(draw_triangle(near_cut, colour, false), 56);
    // A triangle beyond the guard band on three sides: cut by four planes into a polygon of
    // several triangles that still covers the whole target.
    const float big[3][4] = {{-5, -5, 0, 1}, {5, -5, 0, 1}, {0, 6, 0, 1}};
    EXPECT_EQ(draw_triangle(big, colour, false), 64);
}

// The corner behind the camera pinned, in each order of the corners: clipped against 2w +- x,
// 2w +- y and w + z (z = w - 0.5, so w >= 0.25) the rest is a hexagon from screen (8, 8) and
// (0, 8) out to (-4, -4) and (12, -4), which covers the whole target. Its fan's triangles reach
// past two of the target's edges with corners at different w: a device that loses such
// triangles (Wine's software one did, by the order of the corners) gets them cut to the target.
TEST_F(ModelPath, ACornerBehindTheCameraLeavesTheWholeVisiblePart) {
    const uint32_t colour = 0x80102030u;
    const float a[4] = {1, -1, 0, 1}, b[4] = {-1, -1, 0, 1}, behind[4] = {0, 3, 0, -1};
    const float* orders[6][3] = {{a, b, behind}, {a, behind, b}, {behind, a, b},
                                 {b, a, behind}, {b, behind, a}, {behind, b, a}};
    for (const auto& order : orders) {
        float corners[3][4];
        for (int i = 0; i < 3; ++i) std::memcpy(corners[i], order[i], sizeof corners[i]);
        const int at = order[0] == behind ? 0 : order[1] == behind ? 1 : 2;
        EXPECT_EQ(draw_triangle(corners, colour, false), 64) << "the corner behind at " << at;
    }
}

// The vertex stage's lighting programs, with the block in the constants (no ring, index -1): the
// lit colour reaches the pixels (the pixel program's untextured colour is the vertex colour).
TEST_F(ModelPath, TheLightingProgramsColourTheVertices) {
    const float inside[3][4] = {{-1, 1, 0, 1}, {1, 1, 0, 1}, {-1, -1, 0, 1}};
    struct Case {
        const char* what;
        int program;
        std::function<void(RvgVu1Constants&)> block;
        uint32_t lit;  // R, G, B, A from the low byte
    };
    auto set = [](RvgVu1Constants& cb, int k, float x, float y, float z, float w) {
        cb.lighting[k][0] = x;
        cb.lighting[k][1] = y;
        cb.lighting[k][2] = z;
        cb.lighting[k][3] = w;
    };
    const std::vector<Case> cases = {
        // d = max(LB0 N.x + LB1 N.y + LB2 N.z, 0) = (0.5, 0.25, 0, 0) for N = (0, 0, 1);
        // c = LB3 + LB4 d.x + LB5 d.y = (10 + 50, 20 + 10, 30, 128), at most LB8.
        {"diffuse", 1,
         [&](RvgVu1Constants& cb) {
             set(cb, 2, 0.5f, 0.25f, 0, 0);
             set(cb, 3, 10, 20, 30, 128);
             set(cb, 4, 100, 0, 0, 0);
             set(cb, 5, 0, 40, 0, 0);
             set(cb, 8, 255, 255, 255, 255);
         },
         0x801E1E3Cu},
        // The same, clamped by LB8.
        {"diffuse clamped", 1,
         [&](RvgVu1Constants& cb) {
             set(cb, 2, 0.5f, 0.25f, 0, 0);
             set(cb, 3, 10, 20, 30, 128);
             set(cb, 4, 100, 0, 0, 0);
             set(cb, 5, 0, 40, 0, 0);
             set(cb, 8, 40, 255, 255, 96);
         },
         0x601E1E28u},
        // c = clamp(c x LB0 + LB2, 0, LB1) on the vertex colour (16, 32, 48, 128): (42, 32, 24, 100).
        {"constant", 7,
         [&](RvgVu1Constants& cb) {
             set(cb, 0, 2, 1, 0.5f, 1);
             set(cb, 1, 255, 255, 255, 100);
             set(cb, 2, 10, 0, 0, 0);
         },
         0x6418202Au},
        // No program: the vertex colour as it is.
        {"none", 0, [](RvgVu1Constants&) {}, 0x80302010u},
    };
    for (const Case& c : cases) {
        light = [&](RvgVu1Constants& cb) {
            cb.program = c.program;
            c.block(cb);
        };
        std::vector<uint32_t> pixels = draw_model(inside, 0x80302010u, false);
        light = nullptr;
        int lit = 0;
        for (uint32_t pixel : pixels) {
            if (pixel == 0) continue;
            EXPECT_EQ(pixel, c.lit) << c.what << std::hex << ": " << pixel;
            lit++;
        }
        EXPECT_EQ(lit, 28) << c.what;
    }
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

uint32_t pack(const uint8_t b[4]) { return b[0] | b[1] << 8 | b[2] << 16 | uint32_t(b[3]) << 24; }

// Draws of the main pixel program over a 4 x 4 target through vs_gs, with both of its outputs
// read back.
class PixelProgram : public Pipeline {
protected:
    // A value interpolated over the target: c + x * px + y * py in native pixels.
    struct Affine {
        double c, x, y;
        double at(double px, double py) const { return c + x * px + y * py; }
    };
    struct Quad {
        Affine s{0, 1, 0}, t{0, 0, 1}, q{1, 0, 0};  // texel coordinates times q, and q
        float range[4] = {-1e30f, -1e30f, 1e30f, 1e30f};
        uint8_t colour[4] = {128, 128, 128, 128};
        float fog = 255;
    };
    struct Drawn {
        std::vector<uint32_t> target0, target1;
    };
    struct Bound {
        ID3D11ShaderResourceView* texture = nullptr;
        ID3D11SamplerState* sampler = nullptr;
        ID3D11ShaderResourceView* destination = nullptr;  // the target copy (DATE, C = Ad)
        ID3D11PixelShader* program = nullptr;              // ps_main when null
        ID3D11BlendState* blend = nullptr;
        uint32_t instances = 1;
        ID3D11Buffer* mirror = nullptr;                  // CbMirror (b1), for the mirror pass
        ID3D11ShaderResourceView* depth_copy = nullptr;  // t17, for the folded mirror pass
        bool target1 = true;  // bind output 1 as a target of its own (no dual-source blending)
        float clear0[4] = {0, 0, 1, 0};  // blue, alpha 0: a discarded pixel
    };

    Drawn draw(const Quad& quad, const CbPs& cb, const Bound& bound) {
        Drawn drawn;
        Target target0(4, 4), target1(4, 4);
        RvgHolder<ID3D11Buffer> vertices, gs_constants;
        GsVertex corners[6];
        const float at[6][2] = {{0, 0}, {4, 0}, {0, 4}, {0, 4}, {4, 0}, {4, 4}};
        for (int i = 0; i < 6; ++i) {
            const double x = at[i][0], y = at[i][1];
            GsVertex& v = corners[i];
            v = GsVertex{{float(x), float(y), 0.5f, float(quad.q.at(x, y))},
                         {float(quad.s.at(x, y)), float(quad.t.at(x, y))},
                         {},
                         quad.fog,
                         {quad.range[0], quad.range[1], quad.range[2], quad.range[3]}};
            std::memcpy(v.colour, quad.colour, 4);
        }
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = sizeof corners;
        desc.Usage = D3D11_USAGE_IMMUTABLE;
        desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        D3D11_SUBRESOURCE_DATA data{corners, 0, 0};
        if (rvg_device()->CreateBuffer(&desc, &data, rvg_holder_reset(vertices)) != S_OK) {
            ADD_FAILURE() << "no vertex buffer";
            return drawn;
        }
        gs_constants.object = rvg_make_constant_buffer(16);
        const float vp[4] = {4, 4, 0, 0};
        rvg_d3d_buffer_write(gs_constants.get(), vp, sizeof vp);
        rvg_d3d_buffer_write(rvg_pipeline.ps_constants.get(), &cb, sizeof cb);

        const float clear1[4] = {0, 0, 0, 0.5f};
        rvg_d3d_clear_colour(target0.view.get(), bound.clear0, 0);
        rvg_d3d_clear_colour(target1.view.get(), clear1, 0);
        rvg_d3d_pass_bind(target0.view.get(), RvgViewport{0, 0, 4, 4, 0, 1}, nullptr, bound.blend, nullptr, false,
                          nullptr, nullptr, false);
        if (bound.target1) {
            // No D3D thread runs here: the context takes the second target at once.
            ID3D11RenderTargetView* views[2] = {target0.view.get(), target1.view.get()};
            rvg_context()->OMSetRenderTargets(2, views, nullptr);
        }
        rvg_d3d_set_shaders(rvg_pipeline.vs_gs.get(), nullptr, rvg_pipeline.gs_layout.get(), gs_constants.get());
        rvg_d3d_set_vertex_buffer(vertices.get(), sizeof(GsVertex));
        rvg_d3d_set_topology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
        rvg_d3d_set_pixel_shader(bound.program ? bound.program : rvg_pipeline.ps[0].get(),
                                 rvg_pipeline.ps_constants.get());
        rvg_d3d_set_texture_0(bound.texture);
        rvg_d3d_set_texture_1(bound.destination);
        rvg_d3d_set_sampler(bound.sampler ? bound.sampler : point_sampler().get());
        if (bound.mirror) rvg_context()->PSSetConstantBuffers(1, 1, &bound.mirror);
        if (bound.depth_copy) rvg_d3d_set_texture_17(bound.depth_copy);
        rvg_d3d_draw_vertices(6, 0, bound.instances, 0);
        if (bound.depth_copy) rvg_d3d_set_texture_17(nullptr);
        rvg_d3d_pass_unbind();
        drawn.target0 = target0.read();
        drawn.target1 = target1.read();
        return drawn;
    }

    static CbPs constants(const PixelState& s, const float tex_rect[4]) {
        return CbPs{{tex_rect[0], tex_rect[1], tex_rect[2], tex_rect[3]},
                    s.flags,
                    s.aref,
                    s.fix,
                    1,
                    {s.fog_colour[0], s.fog_colour[1], s.fog_colour[2], s.ta0},
                    {s.ta1, float(s.blend_selectors), 0, 1}};
    }

    static RvgHolder<ID3D11SamplerState>& sampler(bool repeat) {
        static RvgHolder<ID3D11SamplerState> samplers[2];
        RvgHolder<ID3D11SamplerState>& held = samplers[repeat];
        if (!held) {
            D3D11_SAMPLER_DESC desc{};
            desc.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
            desc.AddressU = desc.AddressV = desc.AddressW =
                repeat ? D3D11_TEXTURE_ADDRESS_WRAP : D3D11_TEXTURE_ADDRESS_CLAMP;
            desc.MaxLOD = D3D11_FLOAT32_MAX;
            rvg_device()->CreateSamplerState(&desc, rvg_holder_reset(held));
        }
        return held;
    }
};

TEST_F(PixelProgram, AgreesWithTheModelOnATableOfRegisterStates) {
    struct Case {
        const char* what;
        PixelState s;
        uint32_t instances = 1;  // without blending the last instance's outputs stay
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
    {
        Case c{"a coefficient above 1 is saturated in output 1", state(FIX | output_mode(1), {40, 50, 60, 70}, {})};
        c.s.fix = 200;
        cases.push_back(c);
    }
    for (uint32_t instances : {1u, 2u}) {
        Case c{"C = Ad as two instances", state(AD_INST | output_mode(5), {120, 60, 250, 0x50}, {}), instances};
        c.s.instance = instances - 1;
        cases.push_back(c);
    }

    int checked = 0;
    for (const Case& c : cases) {
        const PixelState& s = c.s;
        RvgHolder<ID3D11Texture2D> texel_texture, dst_texture;
        RvgHolder<ID3D11ShaderResourceView> texel_view, dst_view;
        // The case's texel at (1, 1), its complement in the other three, so that only the right
        // coordinate finds it.
        uint32_t texels[4], dst[16];
        for (uint32_t& t : texels) t = ~pack(s.texel);
        texels[3] = pack(s.texel);
        for (uint32_t& d : dst) d = pack(s.destination);
        ASSERT_TRUE(rvg_make_texture_rgba8(2, 2, texels, texel_texture, texel_view));
        ASSERT_TRUE(rvg_make_texture_rgba8(4, 4, dst, dst_texture, dst_view));

        Quad quad;
        quad.s = quad.t = Affine{1.5, 0, 0};  // texel 1.5 of 2: the centre of texel 1
        quad.fog = s.fog;
        std::memcpy(quad.colour, s.colour, 4);
        const float tex_rect[4] = {0, 0, 0.5f, 0.5f};
        Bound bound;
        bound.texture = texel_view.get();
        bound.destination = dst_view.get();
        bound.instances = c.instances;
        Drawn drawn = draw(quad, constants(s, tex_rect), bound);
        ASSERT_EQ(drawn.target0.size(), 16u);
        ASSERT_EQ(drawn.target1.size(), 16u);
        std::optional<PixelOutputs> expected = model_pixel_outputs(s);
        // A discarded pixel keeps both clear values.
        uint32_t want0 = expected ? expected->target0 : 0x00FF0000u;
        uint32_t want1 = expected ? expected->coefficient << 24 : 0x80000000u;
        char text[96];
        std::snprintf(text, sizeof text, "drawn %08X %08X, model %08X %08X", drawn.target0[5], drawn.target1[5], want0,
                      want1);
        EXPECT_EQ(drawn.target0[5], want0) << c.what << ": " << text;
        EXPECT_EQ(drawn.target1[5], want1) << c.what << ": " << text;
        checked++;
    }
    EXPECT_EQ(checked, int(cases.size()));
}


// A 4 x 4 texture whose texels all differ, so that a wrong coordinate reads a wrong colour.
uint32_t distinct_texel(int i, int j) {
    const uint32_t n = uint32_t(i + 4 * j);
    return (20u + 60u * uint32_t(i)) | (30u + 60u * uint32_t(j)) << 8 | (5u + 7u * n) << 16 | (100u + 9u * n) << 24;
}

TEST_F(PixelProgram, TexelCoordinatesAgreeWithTheModel) {
    uint32_t texels[16];
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) texels[j * 4 + i] = distinct_texel(i, j);
    }
    RvgHolder<ID3D11Texture2D> texture;
    RvgHolder<ID3D11ShaderResourceView> view;
    ASSERT_TRUE(rvg_make_texture_rgba8(4, 4, texels, texture, view));

    using namespace pf;
    // Decal with the texture's alpha: the pixel is the texel.
    const uint32_t decal = TME | TCC | tfx(1);
    struct Case {
        const char* what;
        uint32_t flags;
        Affine s, t, q;
        float range[4];
        float rect[4];
        bool repeat;
    };
    const float none[4] = {-1e30f, -1e30f, 1e30f, 1e30f};
    auto make = [&](const char* what, uint32_t flags, Affine s, Affine t, Affine q, const float* range,
                    std::initializer_list<float> rect, bool repeat) {
        Case c{what, flags, s, t, q, {}, {}, repeat};
        std::memcpy(c.range, range, sizeof c.range);
        std::copy(rect.begin(), rect.end(), c.rect);
        return c;
    };
    const float range[4] = {1.2f, 0.6f, 2.5f, 3.4f};
    const std::vector<Case> cases = {
        make("one texel a pixel", decal, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, none, {0, 0, 0.25f, 0.25f}, false),
        make("divided by a constant q", decal, {0, 2, 0}, {0, 0, 2}, {2, 0, 0}, none, {0, 0, 0.25f, 0.25f}, false),
        make("divided by a q that varies over the draw", decal, {0.7, 1.8, 0}, {0.2, 0, 1.2}, {1, 0.1, 0.05}, none,
             {0, 0, 0.25f, 0.25f}, false),
        make("clamped to the texel range", decal, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, range, {0, 0, 0.25f, 0.25f},
             false),
        make("moved and scaled by the texture rectangle, clamped", decal, {0.3, 2, 0}, {2.4, 0, 2}, {1, 0, 0}, none,
             {-1, 2, 0.125f, 0.125f}, false),
        make("moved and scaled by the texture rectangle, repeated", decal, {0.3, 2, 0}, {2.4, 0, 2}, {1, 0, 0}, none,
             {-1, 2, 0.125f, 0.125f}, true),
        make("past both edges, clamped", decal, {-2, 1, 0}, {2, 0, 1}, {1, 0, 0}, none, {0, 0, 0.25f, 0.25f}, false),
        make("past both edges, repeated", decal, {-2, 1, 0}, {2, 0, 1}, {1, 0, 0}, none, {0, 0, 0.25f, 0.25f}, true),
        make("modulated", TME | TCC, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, none, {0, 0, 0.25f, 0.25f}, false),
        make("replacement texture alpha", decal | alpha_mode(3), {0.7, 1.8, 0}, {0.2, 0, 1.2}, {1, 0.1, 0.05}, none,
             {0, 0, 0.25f, 0.25f}, true),
        // vs_gs gives no draw rectangle (0, 0, 0, 0): every pixel reads the first texel.
        make("the draw record's rectangle instead of the constants'", decal | INST_RECT, {0, 1, 0}, {0, 0, 1},
             {1, 0, 0}, none, {0, 0, 0.25f, 0.25f}, false),
    };
    for (const Case& c : cases) {
        Quad quad;
        quad.s = c.s;
        quad.t = c.t;
        quad.q = c.q;
        std::memcpy(quad.range, c.range, sizeof quad.range);
        const uint8_t colour[4] = {200, 100, 64, 128};
        std::memcpy(quad.colour, colour, 4);
        PixelState state;
        state.flags = c.flags;
        std::memcpy(state.colour, colour, 4);
        Bound bound;
        bound.texture = view.get();
        bound.sampler = sampler(c.repeat).get();
        Drawn drawn = draw(quad, constants(state, c.rect), bound);
        ASSERT_EQ(drawn.target0.size(), 16u);
        const TextureModel model{4, 4, texels, c.repeat};
        const float no_rect[4] = {0, 0, 0, 0};
        for (int py = 0; py < 4; ++py) {
            for (int px = 0; px < 4; ++px) {
                const double x = px + 0.5, y = py + 0.5;
                TexelLookup lookup = model_texel(model, c.s.at(x, y), c.t.at(x, y), c.q.at(x, y), c.range,
                                                 (c.flags & INST_RECT) ? no_rect : c.rect);
                if (!(c.flags & INST_RECT)) {
                    ASSERT_GT(lookup.margin, 0.05) << c.what << ": pixel " << px << ", " << py << " samples too near a texel edge";
                }
                std::memcpy(state.texel, &lookup.texel, 4);
                const uint32_t want = *model_pixel(state);
                const uint32_t got = drawn.target0[size_t(py * 4 + px)];
                char text[64];
                std::snprintf(text, sizeof text, "drawn %08X, model %08X", got, want);
                EXPECT_EQ(got, want) << c.what << ": pixel " << px << ", " << py << ": " << text;
            }
        }
    }
}

// The two-instance C = Ad draw with the blend the executor gives it (source colour times the
// target's alpha added, alpha kept as dst x (1 - output 1's alpha) + src): the first instance
// adds Cs x Ad and leaves the alpha, the second adds as much again and writes its alpha, which
// together make the console's Cs x Ad / 128.
TEST_F(PixelProgram, TwoInstancesAddTheSourceTimesTheTargetAlphaTwice) {
    D3D11_BLEND_DESC desc{};
    desc.RenderTarget[0].BlendEnable = TRUE;
    desc.RenderTarget[0].SrcBlend = D3D11_BLEND_DEST_ALPHA;
    desc.RenderTarget[0].DestBlend = D3D11_BLEND_ONE;
    desc.RenderTarget[0].BlendOp = D3D11_BLEND_OP_ADD;
    desc.RenderTarget[0].SrcBlendAlpha = D3D11_BLEND_ONE;
    desc.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_INV_SRC1_ALPHA;
    desc.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    desc.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    RvgHolder<ID3D11BlendState> blend;
    ASSERT_EQ(rvg_device()->CreateBlendState(&desc, rvg_holder_reset(blend)), S_OK);

    PixelState s;
    s.flags = pf::AD_INST;
    const uint8_t colour[4] = {102, 51, 204, 0x30};
    std::memcpy(s.colour, colour, 4);
    Quad quad;
    std::memcpy(quad.colour, colour, 4);
    const float rect[4] = {0, 0, 1, 1};
    Bound bound;
    bound.blend = blend.get();
    bound.target1 = false;
    bound.instances = 2;
    // The target: (20, 40, 60) with alpha 0x40.
    const uint8_t target[4] = {20, 40, 60, 0x40};
    for (int k = 0; k < 4; ++k) bound.clear0[k] = target[k] / 255.0f;
    Drawn drawn = draw(quad, constants(s, rect), bound);
    ASSERT_EQ(drawn.target0.size(), 16u);
    // Each instance adds c / 255 x 0x40 / 255 of full scale, c x 64 / 255 bytes, and the target
    // keeps whole bytes between the two.
    uint32_t want = 0;
    for (int k = 0; k < 3; ++k) {
        double added = colour[k] * 64.0 / 255.0;
        double once = double(std::lround(target[k] + added));
        want |= uint32_t(std::lround(std::min(255.0, once + added))) << (8 * k);
    }
    want |= uint32_t(colour[3]) << 24;
    for (uint32_t pixel : drawn.target0) EXPECT_EQ(pixel, want) << std::hex << pixel << " " << want;
}


// The separate mirror pass keeps only the pixels whose written alpha bit differs from the bit the
// mirror holds.
TEST_F(PixelProgram, TheMirrorPassKeepsThePixelsWhoseBitDiffers) {
    for (bool flat : {false, true}) {
        for (int held = 0; held < 2; ++held) {
            for (uint8_t alpha : {uint8_t(0x40), uint8_t(0x90)}) {
                PixelState s;
                const uint8_t colour[4] = {10, 20, 30, alpha};
                std::memcpy(s.colour, colour, 4);
                Quad quad;
                std::memcpy(quad.colour, colour, 4);
                const float rect[4] = {0, 0, 1, 1};
                Bound bound;
                bound.program = rvg_mirror_pass_program(flat, false, false);
                bound.mirror = rvg_mirror_keep_buffer(uint32_t(held));
                bound.target1 = false;  // the pass draws into one target (its stencil, in the renderer)
                Drawn drawn = draw(quad, constants(s, rect), bound);
                ASSERT_EQ(drawn.target0.size(), 16u);
                const bool kept = (alpha >= 128) != (held != 0);
                const uint32_t want = kept ? *model_pixel(s) : 0x00FF0000u;
                for (uint32_t pixel : drawn.target0) {
                    EXPECT_EQ(pixel, want) << "flat " << flat << ", held " << held << ", alpha " << int(alpha);
                }
            }
        }
    }
}

// The mirror pass folded into the draw: every instance does the draw's depth test in the program
// against the depth copy, and the mirror instance (the second) survives only where the written
// bit differs from the held one. Drawn with an adding blend, a pixel both instances reach shows
// twice the colour.
TEST_F(PixelProgram, TheFoldedMirrorPassTestsDepthAndTheHeldBit) {
    // The depth copy: 0.25 in the left half, 0.75 in the right; the quad lies at 0.5.
    float stored[16];
    for (int i = 0; i < 16; ++i) stored[i] = i % 4 < 2 ? 0.25f : 0.75f;
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = 4;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R32_FLOAT;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_IMMUTABLE;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA data{stored, 16, 0};
    RvgHolder<ID3D11Texture2D> depth;
    RvgHolder<ID3D11ShaderResourceView> depth_view;
    ASSERT_EQ(rvg_device()->CreateTexture2D(&desc, &data, rvg_holder_reset(depth)), S_OK);
    ASSERT_EQ(rvg_device()->CreateShaderResourceView(depth.get(), nullptr, rvg_holder_reset(depth_view)), S_OK);

    D3D11_BLEND_DESC blend_desc{};
    blend_desc.RenderTarget[0].BlendEnable = TRUE;
    blend_desc.RenderTarget[0].SrcBlend = blend_desc.RenderTarget[0].DestBlend = D3D11_BLEND_ONE;
    blend_desc.RenderTarget[0].SrcBlendAlpha = blend_desc.RenderTarget[0].DestBlendAlpha = D3D11_BLEND_ONE;
    blend_desc.RenderTarget[0].BlendOp = blend_desc.RenderTarget[0].BlendOpAlpha = D3D11_BLEND_OP_ADD;
    blend_desc.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    RvgHolder<ID3D11BlendState> add;
    ASSERT_EQ(rvg_device()->CreateBlendState(&blend_desc, rvg_holder_reset(add)), S_OK);

    struct Case {
        uint32_t depth_function;  // codes as the alpha test's
        bool test;
        int held;
        uint8_t alpha;
    };
    const Case cases[] = {
        {2, true, 0, 0x90},   // less: the right half passes; the bit (1) differs from the held 0
        {2, true, 1, 0x90},   // the same bit as held: the mirror instance drops out
        {5, true, 1, 0x40},   // greater or equal: the left half passes
        {0, false, 0, 0x40},  // no test in the program: every pixel, the same bit as held
    };
    for (const Case& c : cases) {
        PixelState s;
        const uint8_t colour[4] = {40, 50, 60, c.alpha};
        std::memcpy(s.colour, colour, 4);
        s.flags = (c.test ? 1u << 31 : 0) | c.depth_function << 28 | uint32_t(c.held) << 27;
        Quad quad;
        std::memcpy(quad.colour, colour, 4);
        const float rect[4] = {0, 0, 1, 1};
        Bound bound;
        bound.program = rvg_pipeline.ps[9].get();
        bound.depth_copy = depth_view.get();
        bound.blend = add.get();
        bound.target1 = false;
        bound.instances = 2;
        for (float& k : bound.clear0) k = 0;
        Drawn drawn = draw(quad, constants(s, rect), bound);
        ASSERT_EQ(drawn.target0.size(), 16u);
        const uint32_t once = *model_pixel(s);
        const bool mirror_kept = (c.alpha >= 128) != (c.held != 0);
        for (int i = 0; i < 16; ++i) {
            const float at = i % 4 < 2 ? 0.25f : 0.75f;
            bool passes = true;
            if (c.test) passes = c.depth_function == 2 ? 0.5f < at : 0.5f >= at;
            uint32_t want = 0;
            if (passes) {
                for (int k = 0; k < 4; ++k) {
                    const uint32_t byte = once >> (8 * k) & 0xFF;
                    want |= std::min<uint32_t>(255, mirror_kept ? 2 * byte : byte) << (8 * k);
                }
            }
            EXPECT_EQ(drawn.target0[size_t(i)], want)
                << "function " << c.depth_function << ", held " << c.held << ", alpha " << int(c.alpha)
                << ", pixel " << i << std::hex << ": " << drawn.target0[size_t(i)];
        }
    }
}

// The mirror sync, a full-target pass: where the target copy's alpha bit is set the pixel is
// written 0, elsewhere it is left.
TEST_F(Pipeline, TheMirrorSyncPassClearsThePixelsWithTheBitSet) {
    uint32_t copy[16];
    for (uint32_t i = 0; i < 16; ++i) copy[i] = 0x00404040u | (i % 3 == 0 ? 0x80u : 0x7Fu) << 24;
    RvgHolder<ID3D11Texture2D> texture;
    RvgHolder<ID3D11ShaderResourceView> view;
    ASSERT_TRUE(rvg_make_texture_rgba8(4, 4, copy, texture, view));
    Target target(4, 4);
    const float white[4] = {1, 1, 1, 1};
    rvg_d3d_clear_colour(target.view.get(), white, 0);
    rvg_d3d_set_shaders(rvg_pipeline.vs_full.get(), nullptr, nullptr, nullptr);
    rvg_d3d_set_pixel_shader(rvg_pipeline.ps[8].get(), nullptr);
    rvg_d3d_pass_bind(target.view.get(), RvgViewport{0, 0, 4, 4, 0, 1}, nullptr, nullptr, nullptr, false, nullptr,
                      nullptr, false);
    rvg_d3d_pass_draw(nullptr, view.get(), nullptr, 0);
    rvg_d3d_pass_unbind();
    std::vector<uint32_t> pixels = target.read();
    ASSERT_EQ(pixels.size(), 16u);
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], i % 3 == 0 ? 0u : 0xFFFFFFFFu) << "pixel " << i;
}

}  // namespace
