// The call wrappers' routes (at once, recorded, queued for the D3D thread, handed to the submit
// thread) and their call sequences, read from a call-logging context.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_queue.h"
#include "logging_context.h"

namespace {

using Calls = std::vector<std::string>;

// Makes a distinct non-null pointer from a number. No object exists behind it, so it serves as an
// identity to bind and to log by name; calling a method through it would access invalid memory.
template <class T>
T* fake(uintptr_t id) {
    return reinterpret_cast<T*>(id);
}

// Swaps the pipeline's context for a logging one, so the wrappers' D3D calls become strings that
// tests compare, along with the ids of the threads that made them. Members are public because the
// case tables reach them through a CallRoutes& from lambdas outside the class.
class CallRoutes : public testing::Test {
public:
    LoggingContext ctx;
    ID3D11Buffer* buffer = fake<ID3D11Buffer>(0x1000);
    ID3D11DepthStencilView* depth = fake<ID3D11DepthStencilView>(0x2000);
    ID3D11RenderTargetView* colour = fake<ID3D11RenderTargetView>(0x3000);
    ID3D11ShaderResourceView* tex[4] = {fake<ID3D11ShaderResourceView>(0x4000), fake<ID3D11ShaderResourceView>(0x4100),
                                        fake<ID3D11ShaderResourceView>(0x4200), fake<ID3D11ShaderResourceView>(0x4300)};
    ID3D11SamplerState* smp[4] = {fake<ID3D11SamplerState>(0x5000), fake<ID3D11SamplerState>(0x5100),
                                  fake<ID3D11SamplerState>(0x5200), fake<ID3D11SamplerState>(0x5300)};
    ID3D11PixelShader* shader = fake<ID3D11PixelShader>(0x6000);
    ID3D11PixelShader* shader2 = fake<ID3D11PixelShader>(0x6100);

    ID3D11DeviceContext* saved_context = nullptr;

    void SetUp() override {
        saved_context = rvg_pipeline.context;
        rvg_pipeline.context = &ctx;
        ctx.name_object(buffer, "buf");
        ctx.name_object(depth, "dsv");
        ctx.name_object(colour, "rtv");
        for (int i = 0; i < 4; ++i) {
            ctx.name_object(tex[i], "t" + std::to_string(i));
            ctx.name_object(smp[i], "s" + std::to_string(i));
        }
        ctx.name_object(shader, "ps");
        ctx.name_object(shader2, "ps2");
        // The record of bound slots outlives a test. Without clearing it, a vector unit draw could
        // find the same fake pointers still noted as bound from an earlier test and skip its
        // binding calls.
        rvg_d3d_forget_slots();
    }
    void TearDown() override {
        // The order matters. Routing is switched off first, then the submit thread stops, and the
        // D3D thread that it feeds stops after it. The context is restored last, once the threads
        // that make calls on the LoggingContext have been stopped.
        rvg_submit_active.store(0);
        rvg_set_route_via_submit(false);
        rvg_set_record_buffer(nullptr);
        rvg_submit_thread_stop();
        rvg_d3d_thread_stop();
        rvg_pipeline.context = saved_context;
    }
};

TEST_F(CallRoutes, WithoutAD3DThreadTheCallsAreMadeAtOnce) {
    // A null colour view gives a target count of 0, and the depth view alone is bound. Texture
    // slots are emptied before the targets are set, because D3D11 does not let a resource be bound
    // as input and output at once; the true argument adds slot 17 to the emptied ones.
    rvg_d3d_set_targets(nullptr, depth, true);
    EXPECT_EQ(ctx.calls(), (Calls{"PSSetShaderResources(0,1,[none])", "PSSetShaderResources(17,1,[none])",
                                  "OMSetRenderTargets(0,null,dsv)"}));
    EXPECT_EQ(ctx.threads(), std::vector<DWORD>(3, GetCurrentThreadId()));
}

TEST_F(CallRoutes, WithTheD3DThreadTheCallsAreQueuedUntilItRunsThem) {
    rvg_d3d_thread_start();
    rvg_d3d_set_topology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    rvg_d3d_set_depth(nullptr, 2);
    rvg_d3d_publish();
    // Reading the log before this flush would race with the D3D thread that writes it.
    rvg_d3d_flush();
    EXPECT_EQ(ctx.calls(), (Calls{"IASetPrimitiveTopology(5)", "OMSetDepthStencilState(none,2)"}));
    for (DWORD thread : ctx.threads()) EXPECT_NE(thread, GetCurrentThreadId());
}

TEST_F(CallRoutes, OnASubmitWorkerTheCallsOnlyGoToItsBuffer) {
    rvg_d3d_thread_start();
    RvgRecordBuffer buffer;
    rvg_set_record_buffer(&buffer);
    rvg_d3d_set_texture_0(tex[1]);
    // The temporary vector is gone at the end of this statement, so the record has to hold the
    // four floats themselves; the [1,0,0,1] expected after the splice depends on that copy.
    rvg_d3d_clear_colour(colour, std::vector<float>{1, 0, 0, 1}.data(), 3);
    rvg_set_record_buffer(nullptr);
    rvg_d3d_flush();
    EXPECT_TRUE(ctx.calls().empty());
    EXPECT_EQ(buffer.count, 2u);
    rvg_queue_splice(buffer.data(), buffer.bytes());
    rvg_d3d_flush();
    EXPECT_EQ(ctx.calls(), (Calls{"PSSetShaderResources(0,1,[t1])", "ClearRenderTargetView(rtv,[1,0,0,1])"}));
}

TEST_F(CallRoutes, DuringAFrameWithSubmissionTheExecutorOnlyWritesASubmitRecord) {
    rvg_d3d_thread_start();
    rvg_submit_thread_start();
    ASSERT_TRUE(rvg_submit_thread_runs());
    rvg_submit_active.store(1);
    rvg_set_route_via_submit(true);
    // A record put into a queue moves its write position forward, so comparing the positions
    // around the call tells which queue the wrapper wrote to.
    uint64_t d3d_before = rvg_d3d_queue.write;
    uint64_t submit_before = rvg_submit_queue.write;
    rvg_d3d_set_vertex_buffer(buffer, 48);
    EXPECT_EQ(rvg_d3d_queue.write, d3d_before);
    EXPECT_GT(rvg_submit_queue.write, submit_before);
    rvg_set_route_via_submit(false);
    // The call passes through two threads, first submit and then D3D, and must have reached the
    // context when this returns.
    rvg_d3d_flush();
    EXPECT_EQ(ctx.calls(), (Calls{"IASetVertexBuffers(0,1,[buf],[48],[0])"}));
    EXPECT_NE(ctx.threads()[0], GetCurrentThreadId());
}

TEST_F(CallRoutes, ATwinWithSubmissionInactiveMakesTheD3DLevelCall) {
    // No D3D thread has been started, so the twin ends in a direct call. After the start below, a
    // twin's call is queued instead: with submission inactive it follows whatever route the D3D
    // level has.
    rvg_via_submit_set_scissor(D3D11_RECT{1, 2, 30, 40});
    EXPECT_EQ(ctx.calls(), (Calls{"RSSetScissorRects(1,[1 2 30 40])"}));
    ctx.clear();
    rvg_d3d_thread_start();
    rvg_via_submit_set_raster(nullptr);  // queued for the D3D thread
    EXPECT_TRUE(ctx.calls().empty());
    rvg_d3d_flush();
    EXPECT_EQ(ctx.calls(), (Calls{"RSSetState(none)"}));
}

// A plain int is enough, since no worker thread is started in the test and pending runs on the
// test's own thread.
int g_pending_runs = 0;
void pending() { g_pending_runs++; }

TEST_F(CallRoutes, APendingCallRunsBeforeTheThreadsNextCall) {
    g_pending_runs = 0;
    rvg_set_pending_call(pending);
    rvg_d3d_set_blend(nullptr);
    EXPECT_EQ(g_pending_runs, 1);
    rvg_set_pending_call(pending);
    rvg_via_submit_run_pending();  // submission inactive: at once
    EXPECT_EQ(g_pending_runs, 2);
}

// expected is the complete log of the call in order, so an extra, missing or moved D3D call fails
// the case. what names the case in the failure message.
struct SequenceCase {
    const char* what;
    std::function<void(CallRoutes&)> call;
    Calls expected;
};

TEST_F(CallRoutes, CallSequences) {
    const float factor[4] = {0.5f, 0.25f, 0, 1};
    // Numbers in the expected strings are raw D3D11 values: 4294967295 is the full sample mask
    // 0xFFFFFFFF, topology 4 is a triangle list, index format 42 is DXGI_FORMAT_R32_UINT and clear
    // flag 2 is D3D11_CLEAR_STENCIL. A null object prints as none.
    const SequenceCase cases[] = {
        {"pass bind without blend factor or stencil",
         [&](CallRoutes& t) {
             // The flag after factor is false here, so the factor is passed but must not reach the
             // blend call. The last flag picks the stencil reference: 0 here, 2 in the next case.
             rvg_d3d_pass_bind(t.colour, RvgViewport{0, 0, 64, 32, 0, 1}, nullptr, nullptr, factor, false, nullptr,
                               t.depth, false);
         },
         {"PSSetShaderResources(0,2,[none,none])", "OMSetRenderTargets(1,[rtv],dsv)", "RSSetViewports(1,[0 0 64 32 0 1])",
          "RSSetState(none)", "OMSetBlendState(none,none,4294967295)", "OMSetDepthStencilState(none,0)"}},
        {"pass bind with blend factor and stencil",
         [&](CallRoutes& t) {
             rvg_d3d_pass_bind(t.colour, RvgViewport{0, 0, 64, 32, 0, 1}, nullptr, nullptr, factor, true, nullptr,
                               nullptr, true);
         },
         {"PSSetShaderResources(0,2,[none,none])", "OMSetRenderTargets(1,[rtv],none)",
          "RSSetViewports(1,[0 0 64 32 0 1])", "RSSetState(none)", "OMSetBlendState(none,[0.5,0.25,0,1],4294967295)",
          "OMSetDepthStencilState(none,2)"}},
        {"pass draw without a sampler leaves the sampler alone",
         [](CallRoutes& t) { rvg_d3d_pass_draw(t.tex[0], t.tex[1], nullptr, 0); },
         {"PSSetShaderResources(0,2,[t0,t1])", "IASetPrimitiveTopology(4)", "Draw(3,0)",
          "PSSetShaderResources(0,2,[none,none])"}},
        {"pass draw with a sampler",
         [](CallRoutes& t) { rvg_d3d_pass_draw(t.tex[0], nullptr, t.smp[0], 0); },
         {"PSSetShaderResources(0,2,[t0,none])", "PSSetSamplers(0,1,[s0])", "IASetPrimitiveTopology(4)", "Draw(3,0)",
          "PSSetShaderResources(0,2,[none,none])"}},
        {"one instance draws plainly", [](CallRoutes&) { rvg_d3d_draw_vertices(6, 10, 1, 0); }, {"Draw(6,10)"}},
        {"two instances start at instance 0", [](CallRoutes&) { rvg_d3d_draw_vertices(6, 10, 2, 0); },
         {"DrawInstanced(6,2,10,0)"}},
        {"draw with states sets its own and then the after values in reverse",
         [](CallRoutes& t) {
             // With stencil set, the depth state goes in with reference 2 and returns to 0
             // afterwards. Undoing runs in reverse order, shader, depth, blend, while constant
             // buffer 1 stays bound.
             RvgStatesDraw d{};
             d.stencil = true;
             d.shader = t.shader;
             d.constants = t.buffer;
             d.shader_after = t.shader2;
             d.indexed = true;
             d.count = 12;
             d.first = 3;
             d.base_vertex = -2;
             // Just the low 16 bits reach the draw: 0x12345 & 0xFFFF is 0x2345, the 9029 in the
             // expected call.
             d.start_instance = 0x12345;
             rvg_d3d_draw_with_states(d);
         },
         {"OMSetBlendState(none,none,4294967295)", "OMSetDepthStencilState(none,2)", "PSSetShader(ps,null,0)",
          "PSSetConstantBuffers(1,1,[buf])", "DrawIndexedInstanced(12,1,3,-2,9029)", "PSSetShader(ps2,null,0)",
          "OMSetDepthStencilState(none,0)", "OMSetBlendState(none,none,4294967295)"}},
        {"stencil clear", [](CallRoutes& t) { rvg_d3d_clear_stencil(t.depth, 0); },
         {"ClearDepthStencilView(dsv,2,0,0)"}},
        {"stencil clear to a value", [](CallRoutes& t) { rvg_d3d_clear_stencil_value(t.depth, 7, 0); },
         {"ClearDepthStencilView(dsv,2,0,7)"}},
        {"shaders without constants", [](CallRoutes&) { rvg_d3d_set_shaders(nullptr, nullptr, nullptr, nullptr); },
         {"VSSetShader(none,null,0)", "GSSetShader(none,null,0)", "IASetInputLayout(none)"}},
        {"shaders with constants and no geometry program",
         [](CallRoutes& t) { rvg_d3d_set_shaders(nullptr, nullptr, nullptr, t.buffer); },
         {"VSSetShader(none,null,0)", "GSSetShader(none,null,0)", "IASetInputLayout(none)",
          "VSSetConstantBuffers(0,1,[buf])"}},
        {"instance stream", [](CallRoutes& t) { rvg_d3d_set_instance_stream(t.buffer, nullptr, t.tex[2]); },
         {"IASetVertexBuffers(1,1,[buf],[64],[0])", "VSSetShaderResources(2,1,[t2])"}},
        {"pixel shader with constants", [](CallRoutes& t) { rvg_d3d_set_pixel_shader(t.shader, t.buffer); },
         {"PSSetShader(ps,null,0)", "PSSetConstantBuffers(0,1,[buf])"}},
        {"clear stage", [](CallRoutes&) { rvg_d3d_clear_stage(); },
         {"GSSetShader(none,null,0)", "PSSetShaderResources(17,1,[none])"}},
        {"targets with a colour view", [](CallRoutes& t) { rvg_d3d_set_targets(t.colour, nullptr, false); },
         {"PSSetShaderResources(0,1,[none])", "OMSetRenderTargets(1,[rtv],none)"}},
        {"pass unbind", [](CallRoutes&) { rvg_d3d_pass_unbind(); },
         {"PSSetShaderResources(0,2,[none,none])", "OMSetRenderTargets(0,null,none)"}},
        {"index buffer", [](CallRoutes& t) { rvg_d3d_set_index_buffer(t.buffer); },
         {"IASetIndexBuffer(buf,42,0)"}},
        {"vertex constants window with the geometry stage",
         [](CallRoutes& t) { rvg_d3d_set_vs_constant_range(t.buffer, &t.ctx, 32, 16, true); },
         {"VSSetConstantBuffers1(0,1,[buf],[32],[16])", "GSSetConstantBuffers1(0,1,[buf],[32],[16])"}},
    };
    for (const SequenceCase& c : cases) {
        ctx.clear();
        c.call(*this);
        EXPECT_EQ(ctx.calls(), c.expected) << c.what;
    }
}

// Fills the first count entries and leaves both shaders null, so a caller that wants shader calls
// sets them itself. count must not exceed the length of either array, 4 for the fixture's tex and
// smp.
RvgVu1Draw vu1_draw(ID3D11ShaderResourceView* const* textures, ID3D11SamplerState* const* samplers, uint32_t count) {
    RvgVu1Draw d{};
    for (uint32_t i = 0; i < count; ++i) {
        d.textures[i] = textures[i];
        d.samplers[i] = samplers[i];
    }
    d.entry_count = count;
    d.index_count = 30;
    d.instance_count = 1;
    return d;
}

TEST_F(CallRoutes, AVectorUnitDrawBindsOnlyTheEntriesThatChanged) {
    // Entry i uses texture slot i + 1 and sampler slot i. Entry 0 is not bound by the draw, so
    // four entries give one call for texture slots 2 to 4 and one for sampler slots 1 to 3.
    RvgVu1Draw first = vu1_draw(tex, smp, 4);
    first.draw_shader = shader;
    first.shader_after = shader2;
    rvg_d3d_draw_vu1(first);
    EXPECT_EQ(ctx.calls(), (Calls{"PSSetShaderResources(2,3,[t1,t2,t3])", "PSSetSamplers(1,3,[s1,s2,s3])",
                                  "PSSetShader(ps,null,0)", "DrawIndexedInstanced(30,1,0,0,0)",
                                  "PSSetShader(ps2,null,0)"}));
    ctx.clear();
    rvg_d3d_draw_vu1(first);  // all entries as bound
    EXPECT_EQ(ctx.calls(), (Calls{"PSSetShader(ps,null,0)", "DrawIndexedInstanced(30,1,0,0,0)",
                                  "PSSetShader(ps2,null,0)"}));
    ctx.clear();
    // Differs from the bound set in entry 2 alone. Its new texture goes to slot 3, and its sampler
    // s2 is bound again along with it although the sampler has not changed.
    ID3D11ShaderResourceView* changed[4] = {tex[0], tex[1], tex[0], tex[3]};
    rvg_d3d_draw_vu1(vu1_draw(changed, smp, 4));
    EXPECT_EQ(ctx.calls()[0], "PSSetShaderResources(3,1,[t0])");
    EXPECT_EQ(ctx.calls()[1], "PSSetSamplers(2,1,[s2])");
    ctx.clear();
    rvg_d3d_forget_slots();
    rvg_d3d_draw_vu1(vu1_draw(changed, smp, 4));
    EXPECT_EQ(ctx.calls()[0], "PSSetShaderResources(2,3,[t1,t0,t3])");
}

TEST_F(CallRoutes, WrittenBlocksAreCopiedAtTheCall) {
    rvg_d3d_thread_start();
    uint8_t bytes[64];
    for (int i = 0; i < 64; ++i) bytes[i] = uint8_t(i);
    rvg_d3d_buffer_write(buffer, bytes, sizeof bytes);
    // Overwrites the source while the write may still be waiting in the queue. The mapped bytes
    // must be 0 to 63 all the same, so the wrapper has to copy the block instead of keeping the
    // pointer.
    std::memset(bytes, 0xEE, sizeof bytes);
    rvg_d3d_flush();
    EXPECT_EQ(ctx.calls(), (Calls{"Map(buf,0,4,0)", "Unmap(buf,0)"}));
    for (int i = 0; i < 64; ++i) ASSERT_EQ(ctx.mapped[i], i);

    ctx.clear();
    uint8_t carried[32], fresh[48];
    std::memset(carried, 0x11, sizeof carried);
    std::memset(fresh, 0x22, sizeof fresh);
    // One map covers both blocks: carried lands in bytes 0 to 31 and fresh in bytes 256 to 303.
    // The true flag goes with map type 4, D3D11_MAP_WRITE_DISCARD, after which the buffer's old
    // content is undefined.
    rvg_d3d_ring_write(buffer, true, carried, sizeof carried, 256, fresh, sizeof fresh);
    std::memset(fresh, 0, sizeof fresh);
    rvg_d3d_flush();
    EXPECT_EQ(ctx.calls(), (Calls{"Map(buf,0,4,0)", "Unmap(buf,0)"}));
    EXPECT_EQ(ctx.mapped[31], 0x11);
    EXPECT_EQ(ctx.mapped[256], 0x22);
    EXPECT_EQ(ctx.mapped[256 + 47], 0x22);

    ctx.clear();
    rvg_d3d_stream_write(buffer, D3D11_MAP_WRITE_NO_OVERWRITE, 100, carried, 8, false);
    rvg_d3d_flush();
    EXPECT_EQ(ctx.calls(), (Calls{"Map(buf,0,5,0)", "Unmap(buf,0)"}));
    EXPECT_EQ(ctx.mapped[100], 0x11);
}

// Every wrapper of the pipeline and draw units, each as its D3D-level form or its twin.
struct WrapperCase {
    const char* name;
    void (*call)(CallRoutes& t, bool twin);
};
// Builds both forms from one name and one argument list, so they are given the same arguments.
// Commas inside a braced argument such as RvgViewport{1, 2, 640, 448, 0, 1} split it for the
// preprocessor, but __VA_ARGS__ puts them back. The cast to void covers entries whose arguments do
// not mention t, such as forget_slots.
#define RVG_BOTH(name, ...)                                     \
    {#name, [](CallRoutes& t, bool twin) {                      \
         (void)t;                                               \
         if (twin) rvg_via_submit_##name(__VA_ARGS__);          \
         else rvg_d3d_##name(__VA_ARGS__);                      \
     }}

const float kFactor[4] = {0.5f, 0.25f, 0, 1};
const uint8_t kBytes[40] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20};

RvgVu1Draw every_entry(CallRoutes& t) {
    RvgVu1Draw d = vu1_draw(t.tex, t.smp, 4);
    d.draw_shader = t.shader;
    d.shader_after = t.shader2;
    d.start_instance = 0x10002;
    return d;
}

// indexed stays false, so this covers the draw without indices, while the sequence case above
// covers the indexed one.
RvgStatesDraw states_draw(CallRoutes& t) {
    RvgStatesDraw d{};
    d.stencil = true;
    d.shader = t.shader;
    d.constants = t.buffer;
    d.shader_after = t.shader2;
    d.count = 9;
    d.first = 3;
    return d;
}

// The order carries meaning. forget_slots comes first so that a run starts with no known bindings;
// without it a later run could skip bindings that the run before had made, and the logs would
// differ. The repeated draw_vu1 checks that the routes also agree on what they leave out.
const WrapperCase kWrappers[] = {
    RVG_BOTH(forget_slots),
    RVG_BOTH(set_topology, D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP),
    RVG_BOTH(set_ps_constant_buffer, t.buffer),
    RVG_BOTH(set_sampler, t.smp[1]),
    RVG_BOTH(set_viewport, RvgViewport{1, 2, 640, 448, 0, 1}),
    RVG_BOTH(set_vertex_buffer, t.buffer, 48),
    RVG_BOTH(set_scissor, D3D11_RECT{1, 2, 30, 40}),
    RVG_BOTH(set_targets, t.colour, t.depth, true),
    RVG_BOTH(set_texture_0, t.tex[0]),
    RVG_BOTH(set_shaders, nullptr, nullptr, nullptr, t.buffer),
    RVG_BOTH(set_texture_1, t.tex[1]),
    RVG_BOTH(set_batch_stream, t.buffer, 16),
    RVG_BOTH(set_ps_constant_range, t.buffer, &t.ctx, 16, 4),
    RVG_BOTH(set_index_buffer, t.buffer),
    RVG_BOTH(set_texture_17, t.tex[2]),
    RVG_BOTH(set_vs_constant_range, t.buffer, &t.ctx, 32, 16, true),
    RVG_BOTH(set_pixel_shader, t.shader, t.buffer),
    RVG_BOTH(draw_vu1, every_entry(t)),
    RVG_BOTH(draw_vu1, every_entry(t)),  // the same entries again: nothing bound
    RVG_BOTH(set_vs_constant_buffer, t.buffer),
    RVG_BOTH(set_instance_stream, t.buffer, t.tex[1], nullptr),
    RVG_BOTH(set_raster, nullptr),
    RVG_BOTH(set_blend, nullptr),
    RVG_BOTH(set_depth, nullptr, 2),
    RVG_BOTH(ring_write, t.buffer, true, kBytes, 8, 64, kBytes + 8, 16),
    RVG_BOTH(buffer_write, t.buffer, kBytes, 40),
    RVG_BOTH(stream_write, t.buffer, D3D11_MAP_WRITE_NO_OVERWRITE, 8, kBytes, 12, true),
    RVG_BOTH(clear_stage),
    RVG_BOTH(pass_draw, t.tex[0], t.tex[1], t.smp[0], 0),
    RVG_BOTH(pass_bind, t.colour, RvgViewport{0, 0, 64, 32, 0, 1}, nullptr, nullptr, kFactor, true, nullptr, t.depth,
             true),
    RVG_BOTH(pass_unbind),
    RVG_BOTH(draw_vertices, 6, 10, 2, 0),
    RVG_BOTH(draw_part, nullptr, 36, 6, -3, 0x20001, 0, 2, 0),
    RVG_BOTH(draw_with_states, states_draw(t)),
    RVG_BOTH(clear_colour, t.colour, kFactor, 0),
    RVG_BOTH(clear_depth_stencil, t.depth, 3, 1.0f, 5, 0),
    RVG_BOTH(clear_stencil, t.depth, 0),
    RVG_BOTH(clear_stencil_value, t.depth, 7, 0),
    RVG_BOTH(copy_resource, nullptr, nullptr),
    RVG_BOTH(set_vs_texture, t.tex[3]),
    RVG_BOTH(unbind_vs_texture),
    RVG_BOTH(begin_query, nullptr),
    RVG_BOTH(end_query, nullptr),
};
#undef RVG_BOTH

TEST_F(CallRoutes, EveryWrapperMakesTheSameCallsWithTheSubmitThreadOnAndOff) {
    // Each wrapper alone, so that a difference names it.
    auto run = [&](bool twin) {
        std::vector<Calls> logs;
        for (const WrapperCase& w : kWrappers) {
            ctx.clear();
            w.call(*this, twin);
            // Work that a wrapper left pending would otherwise run with the next wrapper and
            // appear in that one's log.
            rvg_via_submit_run_pending();
            // The submit thread feeds the D3D queue, so it is drained first; the D3D flush then
            // waits for the calls it passed on.
            if (rvg_submit_active.load()) rvg_submit_flush();
            rvg_d3d_flush();
            logs.push_back(ctx.calls());
        }
        return logs;
    };
    const std::vector<Calls> at_once = run(false);
    // Two empty logs would compare equal and prove nothing, so a wrapper other than forget_slots,
    // at index 0, must log something.
    for (size_t i = 0; i < at_once.size(); ++i) EXPECT_FALSE(at_once[i].empty() && i != 0) << kWrappers[i].name;
    EXPECT_EQ(run(true), at_once);  // twins with submission inactive: the D3D-level calls, at once

    rvg_d3d_thread_start();
    rvg_submit_thread_start();
    ASSERT_TRUE(rvg_submit_thread_runs());
    // From here the twins go through the submit thread. Setting the route below sends the
    // D3D-level forms the same way, and both runs must reproduce the logs of the direct calls.
    rvg_submit_active.store(1);
    const std::vector<Calls> twins = run(true);
    for (DWORD thread : ctx.threads()) EXPECT_NE(thread, GetCurrentThreadId());
    rvg_set_route_via_submit(true);
    const std::vector<Calls> routed = run(false);
    rvg_set_route_via_submit(false);
    for (size_t i = 0; i < at_once.size(); ++i) {
        EXPECT_EQ(twins[i], at_once[i]) << kWrappers[i].name << " by its twin";
        EXPECT_EQ(routed[i], at_once[i]) << kWrappers[i].name << " routed through the submit thread";
    }
}

}  // namespace
