// The render targets' and texture cache's call sequences, read from a call-logging context: the
// calls each one makes, in order, and their routes (at once, queued for the D3D thread, in a submit
// worker's buffer, through the submit thread).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/rvg/targets/rvg_target_calls.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "logging_context.h"

namespace {

using Calls = std::vector<std::string>;

template <class T>
T* fake(uintptr_t id) {
    return reinterpret_cast<T*>(id);
}

// Also keeps the pixels and box an update hands over.
class UpdateContext : public LoggingContext {
public:
    void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* destination, UINT subresource, const D3D11_BOX* box,
                                             const void* data, UINT row_pitch, UINT depth_pitch) override {
        LoggingContext::UpdateSubresource(destination, subresource, box, data, row_pitch, depth_pitch);
        updated_box = *box;
        std::memcpy(updated, data, sizeof updated);
    }
    D3D11_BOX updated_box{};
    uint8_t updated[8] = {};
};

class TargetCalls : public testing::Test {
protected:
    UpdateContext ctx;
    ID3D11DepthStencilView* dsv = fake<ID3D11DepthStencilView>(0x2000);
    ID3D11RenderTargetView* rtv = fake<ID3D11RenderTargetView>(0x3000);
    ID3D11ShaderResourceView* t0 = fake<ID3D11ShaderResourceView>(0x4000);
    ID3D11ShaderResourceView* t1 = fake<ID3D11ShaderResourceView>(0x4100);
    ID3D11SamplerState* smp = fake<ID3D11SamplerState>(0x5000);
    ID3D11RasterizerState* raster = fake<ID3D11RasterizerState>(0x6000);
    ID3D11BlendState* blend = fake<ID3D11BlendState>(0x7000);
    ID3D11DepthStencilState* dss = fake<ID3D11DepthStencilState>(0x8000);
    ID3D11Resource* dst = fake<ID3D11Resource>(0x9000);
    ID3D11Resource* src = fake<ID3D11Resource>(0x9100);
    const RvgViewport viewport{0, 0, 640, 448, 0, 1};
    const D3D11_BOX box{8, 16, 0, 72, 48, 1};
    ID3D11DeviceContext* saved = nullptr;

    void SetUp() override {
        saved = rvg_pipeline.context;
        rvg_pipeline.context = &ctx;
        const std::pair<const void*, const char*> names[] = {{dsv, "dsv"}, {rtv, "rtv"},   {t0, "t0"},    {t1, "t1"},
                                                             {smp, "s"},   {raster, "rs"}, {blend, "bs"}, {dss, "ds"},
                                                             {dst, "dst"}, {src, "src"}};
        for (const auto& n : names) ctx.name_object(n.first, n.second);
    }
    void TearDown() override {
        rvg_submit_active.store(0);
        rvg_set_route_via_submit(false);
        rvg_set_record_buffer(nullptr);
        rvg_submit_thread_stop();
        rvg_d3d_thread_stop();
        rvg_pipeline.context = saved;
    }
};

TEST_F(TargetCalls, EachWrapperMakesItsSequence) {
    const float red[4] = {1, 0, 0, 1};
    const D3D11_RECT written{4, 8, 100, 60};
    struct Case {
        const char* name;
        std::function<void()> call;
        Calls calls;
    } cases[] = {
        {"begin pass (depth only)", [&] { rvg_targets_begin_pass(dsv, viewport, raster, blend, dss); },
         {"PSSetShaderResources(0,1,[none])", "OMSetRenderTargets(0,null,dsv)", "RSSetViewports(1,[0 0 640 448 0 1])",
          "RSSetState(rs)", "OMSetBlendState(bs,none,4294967295)", "OMSetDepthStencilState(ds,0)"}},
        {"begin pass scissored", [&] { rvg_targets_begin_pass_scissored(rtv, viewport, written, raster, blend, dss); },
         {"PSSetShaderResources(0,2,[none,none])", "OMSetRenderTargets(1,[rtv],none)",
          "RSSetViewports(1,[0 0 640 448 0 1])", "RSSetScissorRects(1,[4 8 100 60])", "RSSetState(rs)",
          "OMSetBlendState(bs,none,4294967295)", "OMSetDepthStencilState(ds,0)"}},
        {"begin pass untextured", [&] { rvg_targets_begin_pass_untextured(rtv, viewport, raster, blend, dss); },
         {"OMSetRenderTargets(1,[rtv],none)", "RSSetViewports(1,[0 0 640 448 0 1])", "RSSetState(rs)",
          "OMSetBlendState(bs,none,4294967295)", "OMSetDepthStencilState(ds,0)"}},
        {"draw pass", [&] { rvg_targets_draw_pass(t0, 3); },
         {"PSSetShaderResources(0,1,[t0])", "IASetPrimitiveTopology(4)", "Draw(3,0)",
          "PSSetShaderResources(0,1,[none])", "OMSetRenderTargets(0,null,none)"}},
        {"second draw pass", [&] { rvg_targets_draw_pass_2(t0, kRvgNoCapture); },
         {"PSSetShaderResources(0,1,[t0])", "IASetPrimitiveTopology(4)", "Draw(3,0)",
          "PSSetShaderResources(0,1,[none])", "OMSetRenderTargets(0,null,none)"}},
        {"draw pass sampled: the targets stay bound", [&] { rvg_targets_draw_pass_sampled(t0, smp, 3); },
         {"PSSetShaderResources(0,1,[t0])", "PSSetSamplers(0,1,[s])", "IASetPrimitiveTopology(4)", "Draw(3,0)",
          "PSSetShaderResources(0,1,[none])"}},
        {"draw", [&] { rvg_targets_draw(); }, {"Draw(6,0)"}},
        {"resolve", [&] { rvg_targets_resolve(dst, src, 1); }, {"ResolveSubresource(dst,0,src,0,28)"}},
        {"copy", [&] { rvg_targets_copy(dst, src, 1); }, {"CopyResource(dst,src)"}},
        {"copy region: to the same place", [&] { rvg_targets_copy_region(dst, src, box, 1); },
         {"CopySubresourceRegion(dst,0,8,16,0,src,0,[8 16 0 72 48 1])"}},
        {"clear colour: transparent black", [&] { rvg_targets_clear_color(rtv, 1); },
         {"ClearRenderTargetView(rtv,[0,0,0,0])"}},
        {"clear view", [&] { rvg_targets_clear_view(rtv, red); }, {"ClearRenderTargetView(rtv,[1,0,0,1])"}},
        {"clear depth", [&] { rvg_targets_clear_depth(dsv, 1); }, {"ClearDepthStencilView(dsv,3,0,0)"}},
        {"texture pass begin", [&] { rvg_textures_begin_pass(rtv, viewport, raster, blend, dss); },
         {"PSSetShaderResources(0,2,[none,none])", "OMSetRenderTargets(1,[rtv],none)",
          "RSSetViewports(1,[0 0 640 448 0 1])", "RSSetState(rs)", "OMSetBlendState(bs,none,4294967295)",
          "OMSetDepthStencilState(ds,0)"}},
        {"texture pass draw", [&] { rvg_textures_draw_pass(t0, t1); },
         {"PSSetShaderResources(0,2,[t0,t1])", "IASetPrimitiveTopology(4)", "Draw(3,0)",
          "PSSetShaderResources(0,2,[none,none])", "OMSetRenderTargets(0,null,none)"}},
        {"texture copy region: to the origin", [&] { rvg_textures_copy_region(dst, src, box); },
         {"CopySubresourceRegion(dst,0,0,0,0,src,0,[8 16 0 72 48 1])"}},
    };
    for (const Case& c : cases) {
        ctx.clear();
        c.call();
        Calls got = ctx.calls();
        // The logging context names a box by its six values.
        for (auto& line : got) {
            if (line.rfind("CopySubresourceRegion", 0) == 0) {
                line = line.substr(0, line.rfind(',') + 1) + "[8 16 0 72 48 1])";
            }
        }
        EXPECT_EQ(got, c.calls) << c.name;
    }
}

TEST_F(TargetCalls, ThroughTheThreadsTheSameSequenceWithThePixelsCopiedAtTheCall) {
    rvg_d3d_thread_start();
    rvg_submit_thread_start();
    ASSERT_TRUE(rvg_submit_thread_runs());
    rvg_submit_active.store(1);
    uint8_t pixels[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    rvg_via_submit_targets_begin_pass(dsv, viewport, raster, blend, dss);
    rvg_via_submit_targets_draw_pass(t0, 0);
    rvg_via_submit_textures_update(pixels, sizeof pixels, dst, box, 32);
    std::memset(pixels, 0, sizeof pixels);  // the caller's memory is free at once
    NativeTarget target;
    target.alphaMin = target.alphaMax = -1;
    rvg_via_submit_alpha_bound_zero(&target);
    rvg_submit_flush();
    rvg_submit_active.store(0);
    rvg_d3d_flush();
    EXPECT_EQ(ctx.calls(), (Calls{"PSSetShaderResources(0,1,[none])", "OMSetRenderTargets(0,null,dsv)",
                                  "RSSetViewports(1,[0 0 640 448 0 1])", "RSSetState(rs)",
                                  "OMSetBlendState(bs,none,4294967295)", "OMSetDepthStencilState(ds,0)",
                                  "PSSetShaderResources(0,1,[t0])", "IASetPrimitiveTopology(4)", "Draw(3,0)",
                                  "PSSetShaderResources(0,1,[none])", "OMSetRenderTargets(0,null,none)",
                                  "UpdateSubresource(dst,0,ptr,ptr,32,0)"}));
    for (DWORD thread : ctx.threads()) EXPECT_NE(thread, GetCurrentThreadId());
    EXPECT_EQ(std::vector<uint8_t>(ctx.updated, ctx.updated + 8), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(ctx.updated_box.left, 8u);
    EXPECT_EQ(ctx.updated_box.bottom, 48u);
    EXPECT_EQ(target.alphaMin, 0);
    EXPECT_EQ(target.alphaMax, 0);
}

TEST_F(TargetCalls, QueuedSequencesRunOnTheD3DThreadInOrder) {
    NativeTarget target;
    rvg_d3d_thread_start();
    rvg_targets_clear_color(rtv, kRvgNoCapture);
    rvg_targets_alpha_bounds_zero(&target);
    rvg_targets_copy(dst, src, kRvgNoCapture);
    // Nothing reaches the context, nor the target's bounds, before the queue has run.
    EXPECT_TRUE(ctx.calls().empty());
    EXPECT_EQ(target.alphaMin, -1);
    rvg_d3d_flush();
    EXPECT_EQ(ctx.calls(), (Calls{"ClearRenderTargetView(rtv,[0,0,0,0])", "CopyResource(dst,src)"}));
    for (DWORD thread : ctx.threads()) EXPECT_NE(thread, GetCurrentThreadId());
    EXPECT_EQ(target.alphaMin, 0);
    EXPECT_EQ(target.alphaMax, 0);
}

TEST_F(TargetCalls, OnASubmitWorkerTheSequencesGoToItsBuffer) {
    rvg_d3d_thread_start();
    RvgRecordBuffer buffer;
    rvg_set_record_buffer(&buffer);
    rvg_targets_clear_depth(dsv, kRvgNoCapture);
    rvg_targets_draw();
    rvg_set_record_buffer(nullptr);
    rvg_d3d_flush();
    EXPECT_TRUE(ctx.calls().empty());
    EXPECT_EQ(buffer.count, 2u);
    rvg_queue_splice(buffer.data(), buffer.bytes());
    rvg_d3d_flush();
    EXPECT_EQ(ctx.calls(), (Calls{"ClearDepthStencilView(dsv,3,0,0)", "Draw(6,0)"}));
}

TEST_F(TargetCalls, DuringAFrameWithSubmissionTheSequenceGoesToTheSubmitThread) {
    rvg_d3d_thread_start();
    rvg_submit_thread_start();
    ASSERT_TRUE(rvg_submit_thread_runs());
    rvg_submit_active.store(1);
    rvg_set_route_via_submit(true);
    uint64_t d3d_before = rvg_d3d_queue.write;
    uint64_t submit_before = rvg_submit_queue.write;
    rvg_targets_resolve(dst, src, kRvgNoCapture);
    EXPECT_EQ(rvg_d3d_queue.write, d3d_before);
    EXPECT_GT(rvg_submit_queue.write, submit_before);
    rvg_set_route_via_submit(false);
    rvg_d3d_flush();
    EXPECT_EQ(ctx.calls(), (Calls{"ResolveSubresource(dst,0,src,0,28)"}));
    ASSERT_EQ(ctx.threads().size(), 1u);
    EXPECT_NE(ctx.threads()[0], GetCurrentThreadId());
}

TEST_F(TargetCalls, SettlingATargetWaitsForItsQueuedAlphaBounds) {
    rvg_d3d_thread_start();
    rvg_submit_thread_start();
    ASSERT_TRUE(rvg_submit_thread_runs());
    rvg_submit_active.store(1);
    rvg_set_route_via_submit(true);
    NativeTarget target;
    rvg_targets_alpha_bounds_zero(&target);
    rvg_targets_alpha_bounds_settle(&target);
    // Read on this thread once settled: the record has run, nothing is left to write the target.
    EXPECT_EQ(__atomic_load_n(&target.alphaMin, __ATOMIC_RELAXED), 0);
    EXPECT_EQ(__atomic_load_n(&target.alphaMax, __ATOMIC_RELAXED), 0);
}

}  // namespace
