// The targets unit's call sequences read from a call-logging context: the calls each one makes,
// in order, and their routes (at once, queued for the D3D thread, in a submit worker's buffer).
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/rvg/native/rvg_d3d.h"
#include "engine/rvg/native/rvg_queue.h"
#include "engine/rvg/native/rvg_target_calls.h"
#include "engine/rvg/native/rvg_targets.h"
#include "logging_context.h"

namespace {

using Calls = std::vector<std::string>;

template <class T>
T* fake(uintptr_t id) {
    return reinterpret_cast<T*>(id);
}

class TargetCalls : public testing::Test {
public:
    LoggingContext ctx;
    ID3D11DepthStencilView* dsv = fake<ID3D11DepthStencilView>(0x2000);
    ID3D11RenderTargetView* rtv = fake<ID3D11RenderTargetView>(0x3000);
    ID3D11ShaderResourceView* srv = fake<ID3D11ShaderResourceView>(0x4000);
    ID3D11SamplerState* sampler = fake<ID3D11SamplerState>(0x5000);
    ID3D11Resource* destination = fake<ID3D11Resource>(0x6000);
    ID3D11Resource* source = fake<ID3D11Resource>(0x6100);
    ID3D11DeviceContext* saved_context = nullptr;

    void SetUp() override {
        saved_context = rvg_pipeline.context;
        rvg_pipeline.context = &ctx;
        ctx.name_object(dsv, "dsv");
        ctx.name_object(rtv, "rtv");
        ctx.name_object(srv, "srv");
        ctx.name_object(sampler, "smp");
        ctx.name_object(destination, "dst");
        ctx.name_object(source, "src");
    }
    void TearDown() override {
        rvg_submit_active.store(0);
        rvg_set_route_via_submit(false);
        rvg_set_record_buffer(nullptr);
        rvg_submit_thread_stop();
        rvg_d3d_thread_stop();
        rvg_pipeline.context = saved_context;
    }
};

struct Case {
    const char* what;
    std::function<void(TargetCalls&)> call;
    Calls expected;
};

TEST_F(TargetCalls, EachSequenceMakesItsCallsInOrder) {
    const RvgViewport viewport{0, 0, 64, 32, 0, 1};
    const Case cases[] = {
        {"depth pass",
         [&](TargetCalls& t) { rvg_targets_begin_pass(t.dsv, viewport, nullptr, nullptr, nullptr); },
         {"PSSetShaderResources(0,1,[none])", "OMSetRenderTargets(0,null,dsv)", "RSSetViewports(1,[0 0 64 32 0 1])",
          "RSSetState(none)", "OMSetBlendState(none,none,4294967295)", "OMSetDepthStencilState(none,0)"}},
        {"scissored pass",
         [&](TargetCalls& t) {
             rvg_targets_begin_pass_scissored(t.rtv, viewport, D3D11_RECT{1, 2, 30, 40}, nullptr, nullptr, nullptr);
         },
         {"PSSetShaderResources(0,2,[none,none])", "OMSetRenderTargets(1,[rtv],none)",
          "RSSetViewports(1,[0 0 64 32 0 1])", "RSSetScissorRects(1,[1 2 30 40])", "RSSetState(none)",
          "OMSetBlendState(none,none,4294967295)", "OMSetDepthStencilState(none,0)"}},
        {"untextured pass",
         [&](TargetCalls& t) { rvg_targets_begin_pass_untextured(t.rtv, viewport, nullptr, nullptr, nullptr); },
         {"OMSetRenderTargets(1,[rtv],none)", "RSSetViewports(1,[0 0 64 32 0 1])", "RSSetState(none)",
          "OMSetBlendState(none,none,4294967295)", "OMSetDepthStencilState(none,0)"}},
        {"draw pass", [](TargetCalls& t) { rvg_targets_draw_pass(t.srv, kRvgNoCapture); },
         {"PSSetShaderResources(0,1,[srv])", "IASetPrimitiveTopology(4)", "Draw(3,0)",
          "PSSetShaderResources(0,1,[none])", "OMSetRenderTargets(0,null,none)"}},
        {"second draw pass", [](TargetCalls& t) { rvg_targets_draw_pass_2(t.srv, kRvgNoCapture); },
         {"PSSetShaderResources(0,1,[srv])", "IASetPrimitiveTopology(4)", "Draw(3,0)",
          "PSSetShaderResources(0,1,[none])", "OMSetRenderTargets(0,null,none)"}},
        {"sampled draw pass", [](TargetCalls& t) { rvg_targets_draw_pass_sampled(t.srv, t.sampler, kRvgNoCapture); },
         {"PSSetShaderResources(0,1,[srv])", "PSSetSamplers(0,1,[smp])", "IASetPrimitiveTopology(4)", "Draw(3,0)",
          "PSSetShaderResources(0,1,[none])"}},
        {"quad", [](TargetCalls&) { rvg_targets_draw(); }, {"Draw(6,0)"}},
        {"colour clear", [](TargetCalls& t) { rvg_targets_clear_color(t.rtv, kRvgNoCapture); },
         {"ClearRenderTargetView(rtv,[0,0,0,0])"}},
        {"view clear",
         [](TargetCalls& t) {
             const float black[4] = {0, 0, 0, 1};
             rvg_targets_clear_view(t.rtv, black);
         },
         {"ClearRenderTargetView(rtv,[0,0,0,1])"}},
        {"depth clear", [](TargetCalls& t) { rvg_targets_clear_depth(t.dsv, kRvgNoCapture); },
         {"ClearDepthStencilView(dsv,3,0,0)"}},
        {"copy", [](TargetCalls& t) { rvg_targets_copy(t.destination, t.source, kRvgNoCapture); },
         {"CopyResource(dst,src)"}},
        {"resolve", [](TargetCalls& t) { rvg_targets_resolve(t.destination, t.source, kRvgNoCapture); },
         {"ResolveSubresource(dst,0,src,0,28)"}},
    };
    for (const Case& c : cases) {
        ctx.clear();
        c.call(*this);
        EXPECT_EQ(ctx.calls(), c.expected) << c.what;
    }
    // The region lands where it was taken from.
    ctx.clear();
    rvg_targets_copy_region(destination, source, D3D11_BOX{4, 6, 0, 20, 30, 1}, kRvgNoCapture);
    Calls calls = ctx.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("CopySubresourceRegion(dst,0,4,6,0,src,0,", 0), 0u) << calls[0];
}

TEST_F(TargetCalls, QueuedSequencesRunOnTheD3DThreadInOrder) {
    NativeTarget target;
    rvg_d3d_thread_start();
    rvg_targets_clear_color(rtv, kRvgNoCapture);
    rvg_targets_alpha_bounds_zero(&target);
    rvg_targets_copy(destination, source, kRvgNoCapture);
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
    rvg_targets_resolve(destination, source, kRvgNoCapture);
    EXPECT_EQ(rvg_d3d_queue.write, d3d_before);
    EXPECT_GT(rvg_submit_queue.write, submit_before);
    rvg_set_route_via_submit(false);
    rvg_d3d_flush();
    EXPECT_EQ(ctx.calls(), (Calls{"ResolveSubresource(dst,0,src,0,28)"}));
    ASSERT_EQ(ctx.threads().size(), 1u);
    EXPECT_NE(ctx.threads()[0], GetCurrentThreadId());
}

}  // namespace
