// The bound-state cache, the constant writers and the streams against a call-logging context,
// and the state-object caches and the consistency check on a Direct3D 11 device.
#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "engine/d3d/rvg_bound_state.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/d3d/rvg_state_cache.h"
#include "logging_context.h"
#include "devices/gpu/gpu.h"
#include "shader_compiler_check.h"

namespace {

using Calls = std::vector<std::string>;

// The result is an address with no object behind it. It can be stored, compared and named in the
// log, but a call through it would touch memory the test doesn't own, so the holders are emptied
// by hand before they can act on it.
template <class T>
T* fake(uintptr_t id) {
    return reinterpret_cast<T*>(id);
}

// Fixture that puts a logging context and made-up object addresses into the global pipeline, so a
// test can compare the exact list of calls the setters make. Since rvg_pipeline is shared by the
// whole process, SetUp moves its real contents aside and TearDown must put them back, even when a
// test stopped early on a failed assertion.
class Bound : public testing::Test {
public:
    LoggingContext ctx;
    // Each id is distinct, because both the cache's comparisons and the log's names go by the
    // address alone.
    ID3D11BlendState* blend = fake<ID3D11BlendState>(0x1100);
    ID3D11BlendState* blend2 = fake<ID3D11BlendState>(0x1200);
    ID3D11DepthStencilState* depth_state = fake<ID3D11DepthStencilState>(0x1300);
    ID3D11RasterizerState* raster = fake<ID3D11RasterizerState>(0x1400);
    ID3D11SamplerState* sampler = fake<ID3D11SamplerState>(0x1500);
    ID3D11Buffer* vb = fake<ID3D11Buffer>(0x1600);
    ID3D11Buffer* ib = fake<ID3D11Buffer>(0x1700);
    ID3D11Buffer* cb = fake<ID3D11Buffer>(0x1800);
    ID3D11Buffer* pcb = fake<ID3D11Buffer>(0x1900);
    ID3D11Buffer* ring = fake<ID3D11Buffer>(0x1A00);
    ID3D11RenderTargetView* rtv = fake<ID3D11RenderTargetView>(0x2000);
    ID3D11RenderTargetView* rtv2 = fake<ID3D11RenderTargetView>(0x2100);
    ID3D11DepthStencilView* dsv = fake<ID3D11DepthStencilView>(0x2200);
    ID3D11DepthStencilView* dsv2 = fake<ID3D11DepthStencilView>(0x2300);
    ID3D11ShaderResourceView* tex = fake<ID3D11ShaderResourceView>(0x2400);
    ID3D11ShaderResourceView* tex2 = fake<ID3D11ShaderResourceView>(0x2500);
    ID3D11PixelShader* ps_main = fake<ID3D11PixelShader>(0x3000);
    ID3D11PixelShader* ps_flat = fake<ID3D11PixelShader>(0x3100);
    ID3D11VertexShader* vs_vu1 = fake<ID3D11VertexShader>(0x3200);
    ID3D11GeometryShader* gs_vu1 = fake<ID3D11GeometryShader>(0x3300);
    ID3D11InputLayout* vu1_layout = fake<ID3D11InputLayout>(0x3400);

    ID3D11DeviceContext* saved_context = nullptr;
    // Holds the real objects while the fakes are in use. Its own holders start out empty, so the
    // first swap also leaves the pipeline's slots empty for the fakes.
    RvgPipeline saved;
    RvgThreadRings* saved_rings = nullptr;

    // The order matters: the context is replaced first, then the rings, then the objects, and the
    // cache is cleared last, once nothing more will be changed.
    void SetUp() override {
        saved_context = rvg_pipeline.context;
        rvg_pipeline.context = &ctx;
        // Without rings installed the constant writers map the plain buffers, logged as vu1cb and
        // pscb. Tests that want a ring install their own. The call returns the previous rings,
        // which TearDown needs.
        saved_rings = rvg_thread_rings_install(nullptr);
        swap_objects();
        rvg_pipeline.ps[0].object = ps_main;
        rvg_pipeline.ps[1].object = ps_flat;
        rvg_pipeline.vs_vu1.object = vs_vu1;
        rvg_pipeline.gs_vu1.object = gs_vu1;
        rvg_pipeline.vu1_layout.object = vu1_layout;
        rvg_pipeline.vu1_constants.object = cb;
        rvg_pipeline.ps_constants.object = pcb;
        rvg_pipeline.zero_vertex_buffer.object = fake<ID3D11Buffer>(0x1B00);
        // The log prints these names in place of addresses, so the expected strings in the tests
        // depend on this table.
        const std::pair<const void*, const char*> names[] = {
            {blend, "blend"},   {blend2, "blend2"}, {depth_state, "ds"}, {raster, "raster"}, {sampler, "smp"},
            {vb, "vb"},         {ib, "ib"},         {cb, "vu1cb"},       {pcb, "pscb"},      {ring, "ring"},
            {rtv, "rtv"},       {rtv2, "rtv2"},     {dsv, "dsv"},        {dsv2, "dsv2"},     {tex, "tex"},
            {tex2, "tex2"},     {ps_main, "ps_main"}, {ps_flat, "ps_flat"}, {vs_vu1, "vs_vu1"}, {gs_vu1, "gs_vu1"},
            {vu1_layout, "vu1_layout"}, {rvg_pipeline.zero_vertex_buffer.object, "zeros"}, {&ctx, "ctx1"},
        };
        for (const auto& n : names) ctx.name_object(n.first, n.second);
        // Forgetting is used here rather than a reset because it makes no context calls. Each test
        // then starts with a cache that knows of no binding, and its first bind goes out.
        rvg_bound_state_forget();
        ctx.clear();
    }
    // The routing is turned off and both threads are stopped before any object or the context is
    // replaced, because queued work still runs against them. The submit thread stops first, since
    // it is the one that queues work for the D3D thread.
    void TearDown() override {
        rvg_submit_active.store(0);
        rvg_set_route_via_submit(false);
        rvg_submit_thread_stop();
        rvg_d3d_thread_stop();
        rvg_bound_state_forget();
        // The fakes must be gone before the swap below. Otherwise they would move into `saved` and
        // still be held there when the fixture is destroyed.
        for (auto* holder : {&rvg_pipeline.ps[0], &rvg_pipeline.ps[1]}) holder->object = nullptr;
        rvg_pipeline.vs_vu1.object = nullptr;
        rvg_pipeline.gs_vu1.object = nullptr;
        rvg_pipeline.vu1_layout.object = nullptr;
        rvg_pipeline.vu1_constants.object = nullptr;
        rvg_pipeline.ps_constants.object = nullptr;
        rvg_pipeline.zero_vertex_buffer.object = nullptr;
        swap_objects();
        rvg_thread_rings_install(saved_rings);
        rvg_pipeline.context = saved_context;
    }
    // Moves the real pipeline's objects aside (and back) so that fakes can stand in.
    void swap_objects() {
        // Only programs 0 and 1 are exchanged here. A test that replaces other slots has to save
        // and restore them itself.
        for (int i = 0; i < 2; ++i) std::swap(rvg_pipeline.ps[i].object, saved.ps[i].object);
        std::swap(rvg_pipeline.vs_vu1.object, saved.vs_vu1.object);
        std::swap(rvg_pipeline.gs_vu1.object, saved.gs_vu1.object);
        std::swap(rvg_pipeline.vu1_layout.object, saved.vu1_layout.object);
        std::swap(rvg_pipeline.vu1_constants.object, saved.vu1_constants.object);
        std::swap(rvg_pipeline.ps_constants.object, saved.ps_constants.object);
        std::swap(rvg_pipeline.zero_vertex_buffer.object, saved.zero_vertex_buffer.object);
    }
};

// A setter compares all of its arguments with what it last bound and calls the context only on a
// difference. The vertex buffer shows this: the same vb with stride 48 is skipped, but with stride
// 32 it goes out again.
TEST_F(Bound, ARepeatedBindMakesOneCall) {
    rvg_bind_blend_state(blend);
    rvg_bind_blend_state(blend);
    // The reference value 1 reaches the context as 2. The next call passes 0x100, whose low byte
    // is 0, so it goes out as 0 and the plain 0 after it is a repeat.
    rvg_bind_depth_state(depth_state, 1);
    rvg_bind_depth_state(depth_state, 0x100);  // only the low byte counts: 0
    rvg_bind_depth_state(depth_state, 0);
    rvg_bind_texture(tex);
    rvg_bind_texture(tex);
    rvg_bind_vertex_buffer(vb, 48);
    rvg_bind_vertex_buffer(vb, 48);
    rvg_bind_vertex_buffer(vb, 32);
    // Seven of the ten...
    EXPECT_EQ(ctx.calls(), (Calls{"OMSetBlendState(blend,none,4294967295)", "OMSetDepthStencilState(ds,2)",
                                  "OMSetDepthStencilState(ds,0)", "PSSetShaderResources(0,1,[tex])",
                                  "IASetVertexBuffers(0,1,[vb],[48],[0])", "IASetVertexBuffers(0,1,[vb],[32],[0])"}));
}

TEST_F(Bound, AfterAResetEverySetterBindsAgain) {
    rvg_bind_raster_state(raster);
    rvg_bind_sampler(sampler);
    rvg_bind_index_buffer(ib);
    rvg_bind_topology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    rvg_bind_scissor(0, 0, 64, 64);
    // The reset makes two context calls of its own, so the log is cleared after it to leave just
    // the rebinding.
    rvg_bound_state_reset();
    ctx.clear();
    rvg_bind_raster_state(raster);
    rvg_bind_sampler(sampler);
    rvg_bind_index_buffer(ib);
    rvg_bind_topology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    rvg_bind_scissor(-1, -1, -1, -1);  // the reset's own value: taken as bound
    rvg_bind_raster_state(nullptr);    // likewise
    // Four of the six binds go out. The missing ones are the scissor of -1 and the null raster
    // state, which equal what the cache holds after a reset. A caller that really needs one of
    // these values on the device can't get it through the setter at that point.
    EXPECT_EQ(ctx.calls(), (Calls{"RSSetState(raster)", "PSSetSamplers(0,1,[smp])", "IASetIndexBuffer(ib,42,0)",
                                  "IASetPrimitiveTopology(5)", "RSSetState(none)"}));
}

TEST_F(Bound, ResetUnbindsWhatOutsideCodeMayHaveLeftAndForgetDoesNot) {
    // A reset does more than clear the cache: it also unbinds the geometry shader and pixel
    // texture slot 17, so it needs a working context. Forgetting touches only the cache.
    rvg_bound_state_reset();
    EXPECT_EQ(ctx.calls(), (Calls{"GSSetShader(none,null,0)", "PSSetShaderResources(17,1,[none])"}));
    ctx.clear();
    rvg_bound_state_forget();
    EXPECT_TRUE(ctx.calls().empty());
}

// Direct3D 11 doesn't allow a resource to be read by a shader while it is bound for output, so the
// texture slots are emptied before OMSetRenderTargets. Slot 0 is emptied whenever the views
// change, slot 17 only when the depth view changes while something is bound there.
TEST_F(Bound, Targets) {
    rvg_bind_depth_texture(tex2);
    rvg_bind_texture(tex);
    ctx.clear();
    rvg_bind_targets(rtv, dsv, 640, 480);
    // t17 was bound and the depth view changes: it goes, and t0 is forgotten.
    EXPECT_EQ(ctx.calls(), (Calls{"PSSetShaderResources(0,1,[none])", "PSSetShaderResources(17,1,[none])",
                                  "OMSetRenderTargets(1,[rtv],dsv)", "RSSetViewports(1,[0 0 640 480 0 1])"}));
    ctx.clear();
    rvg_bind_targets(rtv, dsv, 320, 240);  // same views: only the viewport
    EXPECT_EQ(ctx.calls(), (Calls{"RSSetViewports(1,[0 0 320 240 0 1])"}));
    ctx.clear();
    rvg_bind_texture(tex);  // cleared by the target bind, so bound again
    rvg_bind_depth_texture(tex2);
    rvg_bind_targets(rtv2, dsv, 320, 240);  // t17 stays: the depth view is unchanged
    rvg_bind_targets(nullptr, dsv2, 320, 240);
    // Slot 0 is emptied a second time although it was already empty, since a change of views does
    // this without checking. A null colour view is passed as a count of 0. No viewport call
    // appears because 320 x 240 was already set.
    EXPECT_EQ(ctx.calls(), (Calls{"PSSetShaderResources(0,1,[tex])", "PSSetShaderResources(17,1,[tex2])",
                                  "PSSetShaderResources(0,1,[none])", "OMSetRenderTargets(1,[rtv2],dsv)",
                                  "PSSetShaderResources(0,1,[none])", "PSSetShaderResources(17,1,[none])",
                                  "OMSetRenderTargets(0,null,dsv2)"}));
}

TEST_F(Bound, PixelProgramKinds) {
    rvg_set_pixel_shader(0);  // first after a reset: the pixel constants come with it
    rvg_set_pixel_shader(0);
    rvg_set_pixel_shader(1);
    rvg_set_pixel_shader(15);  // outside the table: unbinds
    rvg_set_pixel_shader(-1);
    // Five calls give three shader changes: the repeated 0 is skipped, 15 unbinds the program, and
    // -1 then asks for the null program that is already bound. The constant buffer goes out with
    // the first program only.
    EXPECT_EQ(ctx.calls(), (Calls{"PSSetShader(ps_main,null,0)", "PSSetConstantBuffers(0,1,[pscb])",
                                  "PSSetShader(ps_flat,null,0)", "PSSetShader(none,null,0)"}));
    EXPECT_EQ(rvg_bound_pixel_program(), nullptr);
}

// Covers when an upload of vertex constants may be skipped: only when the stage is known and the
// bytes and the length both match the last upload. In the expected list the first three calls come
// from the upload with an unknown stage, the next five from setting the stage, and the last three
// from the changed byte.
TEST_F(Bound, VertexStageAndConstantsWithoutTheRing) {
    uint8_t constants[464];
    for (int i = 0; i < 464; ++i) constants[i] = uint8_t(i);
    rvg_set_constants_vs(constants, 464);  // stage unknown: never skipped
    rvg_set_vertex_stage(1);
    rvg_set_vertex_stage(1);
    rvg_set_constants_vs(constants, 464);  // the stage holds these bytes
    rvg_set_constants_vs(constants, 464);
    EXPECT_TRUE(rvg_vs_constants_current(constants, 464));
    // The first 448 bytes are equal, but a different length alone makes the constants count as not
    // current.
    EXPECT_FALSE(rvg_vs_constants_current(constants, 448));
    // Just the last of the 464 bytes changes, so a comparison that stopped short of the end would
    // wrongly skip the next upload.
    constants[463] ^= 1;
    rvg_set_constants_vs(constants, 600);  // cut to 464
    EXPECT_EQ(ctx.calls(), (Calls{"Map(vu1cb,0,4,0)", "Unmap(vu1cb,0)", "VSSetConstantBuffers(0,1,[vu1cb])",
                                  "VSSetShader(vs_vu1,null,0)", "GSSetShader(gs_vu1,null,0)",
                                  "IASetInputLayout(vu1_layout)", "VSSetConstantBuffers(0,1,[vu1cb])",
                                  "GSSetConstantBuffers(0,1,[vu1cb])", "Map(vu1cb,0,4,0)", "Unmap(vu1cb,0)",
                                  "VSSetConstantBuffers(0,1,[vu1cb])"}));
    // 463 ^ 1 is 462, which is 206 as a byte. Finding it at the last offset shows that the whole
    // block was copied.
    EXPECT_EQ(ctx.mapped[463], uint8_t(463 ^ 1));
}

// The flare constants take over pixel constant slot 0, the slot the ordinary pixel constants use.
// The cached pixel bytes must therefore stop counting as current: the second upload of `pixel` is
// skipped, but the same bytes after the flare upload are mapped and bound again.
TEST_F(Bound, FlareConstantsMakeTheNextPixelUploadGoOut) {
    rvg_pipeline.flare_constants.object = fake<ID3D11Buffer>(0x1C00);
    ctx.name_object(rvg_pipeline.flare_constants.object, "flarecb");
    uint8_t pixel[64] = {1};
    uint8_t flare[688] = {2};
    rvg_set_pixel_shader(1);
    rvg_set_constants_ps(pixel, 64);
    rvg_set_constants_ps(pixel, 64);
    rvg_set_constants_flare(flare);
    rvg_set_constants_ps(pixel, 64);
    // TearDown doesn't clear this holder, so the test has to do it before it ends.
    rvg_pipeline.flare_constants.object = nullptr;
    EXPECT_EQ(ctx.calls(), (Calls{"PSSetShader(ps_flat,null,0)", "PSSetConstantBuffers(0,1,[pscb])",
                                  "Map(pscb,0,4,0)", "Unmap(pscb,0)", "PSSetConstantBuffers(0,1,[pscb])",
                                  "Map(flarecb,0,4,0)", "Unmap(flarecb,0)", "PSSetConstantBuffers(0,1,[flarecb])",
                                  "Map(pscb,0,4,0)", "Unmap(pscb,0)", "PSSetConstantBuffers(0,1,[pscb])"}));
}

// The offsets and sizes in the SetConstantBuffers1 calls count 16-byte constants and must be
// multiples of 16, that is 256 bytes. The 464 vertex bytes thus take 512 (32 constants) and the
// 200 pixel bytes take 256 (16 constants), which places the pixel block at constant 32.
TEST_F(Bound, TheConstantRingWrapsAndCarriesThePixelConstants) {
    RvgThreadRings rings;
    rings.constant_buffer.object = ring;
    rings.constant_context1 = &ctx;
    // The rings now hold this context pointer as well, so a reference is taken for them.
    ctx.AddRef();
    rings.constant_usable = true;
    rvg_thread_rings_install(&rings);
    uint8_t vs[464], ps[200];
    std::memset(vs, 0x11, sizeof vs);
    std::memset(ps, 0x22, sizeof ps);
    rvg_set_vertex_stage(1);
    rvg_set_constants_vs(vs, 464);  // the first write discards the ring
    rvg_set_constants_ps(ps, 200);
    // Map type 4 is write-discard and 5 is write-no-overwrite. The second write uses 5 because the
    // GPU may still be reading the vertex block written just before it.
    EXPECT_EQ(ctx.calls(), (Calls{"VSSetShader(vs_vu1,null,0)", "GSSetShader(gs_vu1,null,0)",
                                  "IASetInputLayout(vu1_layout)", "Map(ring,0,4,0)", "Unmap(ring,0)",
                                  "VSSetConstantBuffers1(0,1,[ring],[0],[32])",
                                  "GSSetConstantBuffers1(0,1,[ring],[0],[32])", "Map(ring,0,5,0)", "Unmap(ring,0)",
                                  "PSSetConstantBuffers1(0,1,[ring],[32],[16])"}));
    ctx.clear();
    // Leaves 256 bytes at the end, too few for the 512 the vertex block takes, so the next write
    // has to start the ring over.
    rings.constants.position = kRvgRingBytes - 256;
    vs[0] = 0x33;
    rvg_set_constants_vs(vs, 464);  // wraps: the pixel constants go first, at offset 0
    // A discard loses the old contents, including the pixel constants still in use. They are
    // written again under the same map, at offset 0, and the vertex block follows at constant 16,
    // byte 256. Both stages are then bound to their new places.
    EXPECT_EQ(ctx.calls(), (Calls{"Map(ring,0,4,0)", "Unmap(ring,0)", "VSSetConstantBuffers1(0,1,[ring],[16],[32])",
                                  "GSSetConstantBuffers1(0,1,[ring],[16],[32])",
                                  "PSSetConstantBuffers1(0,1,[ring],[0],[16])"}));
    // Bytes 0 to 199 are the carried pixel constants, and the vertex block starts at 256 with its
    // changed first byte, 0x33, followed by the old 0x11.
    EXPECT_EQ(ctx.mapped[0], 0x22);
    EXPECT_EQ(ctx.mapped[199], 0x22);
    EXPECT_EQ(ctx.mapped[256], 0x33);
    EXPECT_EQ(ctx.mapped[257], 0x11);
    // `rings` is a local, so it is uninstalled before it goes out of scope, and its made-up buffer
    // is taken out of the holder first.
    rvg_thread_rings_install(nullptr);
    rings.constant_buffer.object = nullptr;
}

// The stream of zeros has the real streams' shape, a 16-bit batch number (2 bytes) a vertex: a
// stream of stride 0 is a constant to some drivers, which then make the vertex program again.
TEST_F(Bound, BatchStreamWithoutABufferReadsZeros) {
    rvg_bind_batch_stream(nullptr);
    rvg_bind_batch_stream(vb);
    EXPECT_EQ(ctx.calls(), (Calls{"IASetVertexBuffers(2,1,[zeros],[2],[0])", "IASetVertexBuffers(2,1,[vb],[2],[0])"}));
}

// Every bound-state operation handed to the submit thread runs there against the submit thread's
// own cache: the second of two equal binds makes no call.
struct TwinCase {
    // Printed with a failure, to tell which row of the table it came from.
    const char* what;
    // Run twice in a row by the test, so one entry covers both the first bind and the repeat.
    std::function<void(Bound&)> call;
    // The calls of both runs together. An operation that the cache can skip lists its calls once;
    // the flare upload and the reset, which are never skipped here, list theirs twice.
    Calls expected;
};

TEST_F(Bound, EveryOperationRoutesToTheSubmitThread) {
    uint8_t bytes[64] = {5};
    uint8_t flare[688] = {};
    rvg_pipeline.flare_constants.object = fake<ID3D11Buffer>(0x1C00);
    ctx.name_object(rvg_pipeline.flare_constants.object, "flarecb");
    // The lambdas that use `bytes` and `flare` capture them by reference, which holds because both
    // arrays outlive the loop and each case is flushed before the next one starts.
    const TwinCase cases[] = {
        {"blend", [](Bound& t) { rvg_bind_blend_state(t.blend); }, {"OMSetBlendState(blend,none,4294967295)"}},
        {"depth", [](Bound& t) { rvg_bind_depth_state(t.depth_state, 1); }, {"OMSetDepthStencilState(ds,2)"}},
        {"index buffer", [](Bound& t) { rvg_bind_index_buffer(t.ib); }, {"IASetIndexBuffer(ib,42,0)"}},
        {"raster", [](Bound& t) { rvg_bind_raster_state(t.raster); }, {"RSSetState(raster)"}},
        {"sampler", [](Bound& t) { rvg_bind_sampler(t.sampler); }, {"PSSetSamplers(0,1,[smp])"}},
        {"scissor", [](Bound&) { rvg_bind_scissor(1, 2, 3, 4); }, {"RSSetScissorRects(1,[1 2 3 4])"}},
        {"texture 0", [](Bound& t) { rvg_bind_texture(t.tex); }, {"PSSetShaderResources(0,1,[tex])"}},
        {"texture 1", [](Bound& t) { rvg_bind_texture1(t.tex); }, {"PSSetShaderResources(1,1,[tex])"}},
        {"texture 17", [](Bound& t) { rvg_bind_depth_texture(t.tex); }, {"PSSetShaderResources(17,1,[tex])"}},
        {"targets", [](Bound& t) { rvg_bind_targets(t.rtv, t.dsv, 8, 8); },
         {"PSSetShaderResources(0,1,[none])", "OMSetRenderTargets(1,[rtv],dsv)", "RSSetViewports(1,[0 0 8 8 0 1])"}},
        {"topology", [](Bound&) { rvg_bind_topology(D3D11_PRIMITIVE_TOPOLOGY_LINELIST); },
         {"IASetPrimitiveTopology(2)"}},
        {"vertex buffer", [](Bound& t) { rvg_bind_vertex_buffer(t.vb, 48); }, {"IASetVertexBuffers(0,1,[vb],[48],[0])"}},
        {"batch stream", [](Bound& t) { rvg_bind_batch_stream(t.vb); }, {"IASetVertexBuffers(2,1,[vb],[2],[0])"}},
        {"pixel shader", [](Bound&) { rvg_set_pixel_shader(0); },
         {"PSSetShader(ps_main,null,0)", "PSSetConstantBuffers(0,1,[pscb])"}},
        {"vertex stage", [](Bound&) { rvg_set_vertex_stage(1); },
         {"VSSetShader(vs_vu1,null,0)", "GSSetShader(gs_vu1,null,0)", "IASetInputLayout(vu1_layout)",
          "VSSetConstantBuffers(0,1,[vu1cb])", "GSSetConstantBuffers(0,1,[vu1cb])"}},
        {"pixel constants", [&](Bound&) { rvg_set_pixel_shader(0); rvg_set_constants_ps(bytes, 64); },
         {"PSSetShader(ps_main,null,0)", "PSSetConstantBuffers(0,1,[pscb])", "Map(pscb,0,4,0)", "Unmap(pscb,0)",
          "PSSetConstantBuffers(0,1,[pscb])"}},
        {"vertex constants", [&](Bound&) { rvg_set_vertex_stage(3); rvg_set_constants_vs(bytes, 64); },
         {"VSSetShader(none,null,0)", "GSSetShader(none,null,0)", "IASetInputLayout(vu1_layout)",
          "VSSetConstantBuffers(0,1,[vu1cb])", "Map(vu1cb,0,4,0)", "Unmap(vu1cb,0)",
          "VSSetConstantBuffers(0,1,[vu1cb])"}},
        {"flare constants", [&](Bound&) { rvg_set_constants_flare(flare); },
         {"Map(flarecb,0,4,0)", "Unmap(flarecb,0)", "PSSetConstantBuffers(0,1,[flarecb])",
          "Map(flarecb,0,4,0)", "Unmap(flarecb,0)", "PSSetConstantBuffers(0,1,[flarecb])"}},
        {"reset", [](Bound&) { rvg_bound_state_reset(); },
         {"GSSetShader(none,null,0)", "PSSetShaderResources(17,1,[none])", "GSSetShader(none,null,0)",
          "PSSetShaderResources(17,1,[none])"}},
        {"forget", [](Bound&) { rvg_bound_state_forget(); }, {}},
    };
    for (const TwinCase& c : cases) {
        // Both threads start anew for each case, so the submit thread's cache carries nothing
        // over. The "targets" case depends on this: it expects no unbinding of slot 17, although
        // the "texture 17" case bound that slot earlier.
        rvg_d3d_thread_start();
        rvg_submit_thread_start();
        // Without a running submit thread the case would prove nothing about the routing. If this
        // fails the test returns at once, and TearDown stops whatever was started.
        ASSERT_TRUE(rvg_submit_thread_runs());
        rvg_submit_active.store(1);
        rvg_set_route_via_submit(true);
        ctx.clear();
        uint64_t d3d_before = rvg_d3d_queue.write;
        c.call(*this);
        c.call(*this);
        EXPECT_EQ(rvg_d3d_queue.write, d3d_before) << c.what;  // nothing queued by this thread itself
        // The routing ends before the flush, so the flush is issued by this thread itself, while
        // the active flag stays up until the queued work has been run.
        rvg_set_route_via_submit(false);
        rvg_d3d_flush();  // the submit queue first, then what it queued for the D3D thread
        rvg_submit_active.store(0);
        // The log is read only after the flush, when the calls of both runs have arrived in it.
        EXPECT_EQ(ctx.calls(), c.expected) << c.what;
        // None of the logged calls may come from the test's own thread, or the operation was run
        // directly instead of being handed over.
        for (DWORD thread : ctx.threads()) EXPECT_NE(thread, GetCurrentThreadId()) << c.what;
        rvg_submit_thread_stop();
        rvg_d3d_thread_stop();
    }
    rvg_pipeline.flare_constants.object = nullptr;
    // This thread's own cache was never touched.
    EXPECT_EQ(rvg_bound_blend(), nullptr);
}

// The write position is rounded up to a multiple of the vertex size: 100 becomes 144, which is 3 x
// 48, and after 480 bytes it stands at 624. With 100 bytes left, the next 480 don't fit, so the
// write goes to offset 0 with a discarding map.
TEST_F(Bound, StreamsAlignDiscardAndGrow) {
    RvgStream stream;
    stream.buffer.object = vb;
    stream.capacity = 0x400000;
    stream.position = 100;
    uint8_t vertices[480] = {7};
    EXPECT_EQ(rvg_stream_map(stream, vertices, 480, 48), 144u);
    EXPECT_EQ(stream.position, 624u);
    stream.position = 0x400000 - 100;
    EXPECT_EQ(rvg_stream_map(stream, vertices, 480, 48), 0u);
    EXPECT_EQ(ctx.calls(), (Calls{"Map(vb,0,5,0)", "Unmap(vb,0)", "Map(vb,0,4,0)", "Unmap(vb,0)"}));
    EXPECT_EQ(ctx.mapped[0], 7);
    stream.buffer.object = nullptr;
}

// Writing a record or a lighting block makes no context call: the data waits in the shadow memory,
// and the draw uploads whatever isn't on the GPU yet. Several writes thus share one map of each
// ring.
TEST_F(Bound, RecordsAndLightingBlocksAreUploadedJustBeforeTheDraw) {
    std::vector<uint8_t> records_shadow(kRvgRingBytes), light_shadow(kRvgRingBytes);
    RvgThreadRings rings;
    rings.records_buffer.object = fake<ID3D11Buffer>(0x1D00);
    rings.records_view.object = fake<ID3D11ShaderResourceView>(0x1D10);
    // The shadow memory belongs to the local vectors; the ring just points to it. That is why the
    // pointers are cleared again at the end.
    rings.records.shadow = records_shadow.data();
    rings.light_buffer.object = fake<ID3D11Buffer>(0x1E00);
    rings.light_view.object = fake<ID3D11ShaderResourceView>(0x1E10);
    rings.light.shadow = light_shadow.data();
    // Blocks are looked up by content through this table, so it must be put in its empty state
    // before the first lookup.
    rvg_light_ring_clear_table(rings.light);
    ctx.name_object(rings.records_buffer.object, "records");
    ctx.name_object(rings.records_view.object, "records_view");
    ctx.name_object(rings.light_buffer.object, "light");
    ctx.name_object(rings.light_view.object, "light_view");
    rvg_thread_rings_install(&rings);

    float record[16] = {1, 2, 3, 4};
    uint8_t block_a[256] = {9}, block_b[256] = {8};
    // The second argument takes up two places, 0 and 1, which is why the next write returns 2.
    EXPECT_EQ(rvg_inst_write(record, 2), 0u);
    record[0] = 5;
    EXPECT_EQ(rvg_inst_write(record, 1), 2u);
    EXPECT_EQ(rvg_light_block(block_a), 0);
    EXPECT_EQ(rvg_light_block(block_b), 1);
    // The same 256 bytes as in the first call give back index 0, and the count stays at 2.
    EXPECT_EQ(rvg_light_block(block_a), 0);
    EXPECT_EQ(rvg_light_count(), 2u);
    // The draw that reads record 2 and two blocks: one discard map of each ring, then the draw.
    rvg_d3d_draw_part(&rings, 36, 0, 0, 2, int32_t(rvg_light_count()), 1, 0);
    rvg_d3d_draw_part(&rings, 36, 0, 0, 0, int32_t(rvg_light_count()), 2, 0);  // all uploaded already
    // The second draw adds no map and no bind, since records and blocks up to its needs were
    // uploaded by the first one.
    EXPECT_EQ(ctx.calls(), (Calls{"IASetVertexBuffers(1,1,[records],[64],[0])",
                                  "VSSetShaderResources(1,1,[records_view])", "VSSetShaderResources(2,1,[light_view])",
                                  "Map(records,0,4,0)", "Unmap(records,0)", "Map(light,0,4,0)", "Unmap(light,0)",
                                  "DrawIndexedInstanced(36,1,0,0,2)", "DrawIndexedInstanced(36,2,0,0,0)"}));
    // The last map was the light ring's: blocks 0 and 1 at their slots.
    EXPECT_EQ(ctx.mapped[0], 9);
    // Each lighting block takes 256 bytes, so block 1 starts here.
    EXPECT_EQ(ctx.mapped[256], 8);
    // Counted in records, not bytes: two from the first write and one from the second.
    EXPECT_EQ(rings.records.published_uploaded.load(), 3u);
    // The rings are uninstalled before they are taken apart, so that nothing reaches them with
    // null shadow pointers.
    rvg_thread_rings_install(nullptr);
    rings.records.shadow = rings.light.shadow = nullptr;
    for (auto* holder : {&rings.records_view, &rings.light_view}) holder->object = nullptr;
    for (auto* holder : {&rings.records_buffer, &rings.light_buffer}) holder->object = nullptr;
}

// Kind 1 is drawn with the program at index 3, merged_flat, and ps_flat is bound again afterwards,
// so later draws find the ordinary program in place. The null first entry of both arrays isn't
// bound: the other two views go to texture slots 2 and 3 and their samplers to slots 1 and 2.
TEST_F(Bound, AMergedDrawTakesTheMergedProgramAndRestoresTheOneBound) {
    ID3D11PixelShader* merged = fake<ID3D11PixelShader>(0x3500);
    ID3D11PixelShader* merged_flat = fake<ID3D11PixelShader>(0x3600);
    ctx.name_object(merged, "merged");
    ctx.name_object(merged_flat, "merged_flat");
    // swap_objects leaves slots 2 and 3 alone, so their real programs are moved aside here and
    // brought back at the end of the test.
    std::swap(rvg_pipeline.ps[2].object, saved.ps[2].object);
    std::swap(rvg_pipeline.ps[3].object, saved.ps[3].object);
    rvg_pipeline.ps[2].object = merged;
    rvg_pipeline.ps[3].object = merged_flat;
    rvg_d3d_forget_slots();
    ID3D11ShaderResourceView* views[3] = {nullptr, tex, tex2};
    ID3D11SamplerState* samplers[3] = {nullptr, sampler, sampler};
    rvg_draw_vu1_merged(views, samplers, 3, 1, 12, 0, 0, 0, 0, 1, 0);
    EXPECT_EQ(ctx.calls(), (Calls{"PSSetShaderResources(2,2,[tex,tex2])", "PSSetSamplers(1,2,[smp,smp])",
                                  "PSSetShader(merged_flat,null,0)", "DrawIndexedInstanced(12,1,0,0,0)",
                                  "PSSetShader(ps_flat,null,0)"}));
    // The made-up programs are dropped first, so the swaps leave only null pointers in `saved`.
    rvg_pipeline.ps[2].object = rvg_pipeline.ps[3].object = nullptr;
    std::swap(rvg_pipeline.ps[2].object, saved.ps[2].object);
    std::swap(rvg_pipeline.ps[3].object, saved.ps[3].object);
}

// A submit worker's records run only after it finishes, so it waits for the uploader by
// spinning rather than by flushing the D3D queue.
TEST_F(Bound, ASubmitWorkerSpinsUntilTheUploaderCatchesUp) {
    // While a record buffer is set, this thread counts as a submit worker, which is what selects
    // the spinning wait.
    RvgRecordBuffer buffer;
    rvg_set_record_buffer(&buffer);
    // The counter is about to wrap. The awaited value, 0xFFFFFFF0 + 20, is 4 in 32 bits, and a
    // plain comparison would take 0xFFFFFFF0 as already past it. Taken as a signed difference it
    // is 20 short; once the uploader stores 24, it is 20 past.
    std::atomic<uint32_t> progress{0xFFFFFFF0u};
    std::atomic<bool> waiting{false};
    std::thread uploader([&] {
        while (!waiting.load()) std::this_thread::yield();
        progress.store(0xFFFFFFF0u + 40);  // past the value, across the 32-bit wrap
    });
    // Releases the uploader only now, so the progress can't have moved before this thread is about
    // to wait.
    waiting.store(true);
    rvg_ring_wait(progress, 0xFFFFFFF0u + 20);
    uploader.join();
    rvg_set_record_buffer(nullptr);
    EXPECT_EQ(progress.load(), 0xFFFFFFF0u + 40);
    // The wait must not have recorded anything: a record would run only after the worker finishes,
    // too late to help.
    EXPECT_EQ(buffer.count, 0u);
    rvg_ring_wait(progress, 5);  // already reached: returns at once
}

// --- on a device -----------------------------------------------------------------------------

bool device_ready() {
    // -1 means not tried yet, 0 failed, 1 ready. The one result is kept for the whole process, so
    // a failure isn't tried again for each test.
    static int ready = -1;
    if (ready < 0) {
        // The window is never shown; it exists to give the device a window handle. It is left open
        // on purpose of later tests that go on using the device.
        HWND window = CreateWindowExW(0, L"STATIC", L"rvg bound test", WS_OVERLAPPEDWINDOW, 0, 0, 64, 64, nullptr,
                                      nullptr, nullptr, nullptr);
        ready = window && gpu_init(window) ? 1 : 0;
    }
    return ready == 1;
}

// A missing shader compiler skips the test, while a missing device fails it. Either way SetUp
// returns early and the test body doesn't run.
class OnDevice : public testing::Test {
protected:
    void SetUp() override {
        if (auto why = shader_compiler_unavailable(); !why.empty()) GTEST_SKIP() << why;
        ASSERT_TRUE(device_ready()) << "no Direct3D 11 device";
        static bool done = false;
        if (!done) {
            // Set before the call, so the pipeline is built at most once in the process. If that
            // didn't work, the context check below fails for each later test too.
            done = true;
            rvg_pipeline_init();
        }
        ASSERT_NE(rvg_context(), nullptr);
    }
};

TEST_F(OnDevice, StateObjectsAreMadeOncePerKey) {
    // Other tests may have left entries in the cache, so the check counts from here rather than
    // from zero.
    size_t before = rvg_state_cache_entries();
    ID3D11DepthStencilState* a = rvg_depth_state(1, 3, 1, 2, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(rvg_depth_state(1, 3, 1, 2, 0), a);
    ID3D11DepthStencilState* b = rvg_depth_state(1, 3, 1, 2, 1);  // the extra flag: a key of its own
    // Three requests add two entries: the repeated key finds the first object.
    EXPECT_EQ(rvg_state_cache_entries(), before + 2);
    D3D11_DEPTH_STENCIL_DESC da, db;
    a->GetDesc(&da);
    b->GetDesc(&db);
    EXPECT_EQ(da.DepthFunc, D3D11_COMPARISON_LESS_EQUAL);
    EXPECT_EQ(da.FrontFace.StencilFunc, D3D11_COMPARISON_EQUAL);
    EXPECT_EQ(db.DepthFunc, da.DepthFunc);

    ID3D11BlendState* on = rvg_blend_state({1, 2, 3, 0}, 15, true);
    EXPECT_EQ(rvg_blend_state({1, 2, 3, 0}, 15, true), on);
    // The write mask is part of the key even with blending off.
    EXPECT_NE(rvg_blend_state_off(15), rvg_blend_state_off(0));
    // With blending off the equation doesn't matter: a different one still gives the shared object
    // for mask 15.
    EXPECT_EQ(rvg_blend_state({0, 2, 3, 1}, 15, false), rvg_blend_state_off(15));
    D3D11_BLEND_DESC bd;
    on->GetDesc(&bd);
    // This factor reads the alpha of the pixel shader's second output, so a program drawn with
    // this state has to write that output.
    EXPECT_EQ(bd.RenderTarget[0].SrcBlend, D3D11_BLEND_SRC1_ALPHA);
    EXPECT_EQ(bd.RenderTarget[0].DestBlendAlpha, D3D11_BLEND_INV_SRC1_ALPHA);

    D3D11_RASTERIZER_DESC rd;
    rvg_raster_state(3, 1)->GetDesc(&rd);
    EXPECT_EQ(rd.CullMode, D3D11_CULL_NONE);
    EXPECT_TRUE(rd.ScissorEnable);
    EXPECT_TRUE(rd.FrontCounterClockwise);

    D3D11_SAMPLER_DESC sd;
    rvg_sampler_state_aniso(1, 0, 0)->GetDesc(&sd);
    EXPECT_EQ(sd.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    EXPECT_EQ(sd.AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
    rvg_sampler_state_aniso(0, 0, 40)->GetDesc(&sd);
    EXPECT_EQ(sd.Filter, D3D11_FILTER_ANISOTROPIC);
    // The 40 asked for is cut to 16, the highest value Direct3D 11 accepts.
    EXPECT_EQ(sd.MaxAnisotropy, 16u);
    EXPECT_EQ(rvg_sampler_state(1, 1, 0, 0), rvg_sampler_state(1, 1, 0, 0));
}

// The check compares what the cache believes is bound with what the device reports. It returns one
// bit for each kind of state that differs and writes their names to the text. To prove it, the
// test binds state through the setters and then changes one piece directly on the context.
TEST_F(OnDevice, TheConsistencyCheckFindsAPlantedDifference) {
    rvg_bound_state_reset();
    ID3D11RasterizerState* raster = rvg_raster_state(1, 0);
    ID3D11BlendState* blend = rvg_blend_state_off(15);
    rvg_bind_raster_state(raster);
    rvg_bind_blend_state(blend);
    rvg_bind_topology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    rvg_bind_scissor(0, 0, 0, 0);
    // Takes the viewport off the device without telling the cache, which gives the check a known
    // starting result.
    rvg_context()->RSSetViewports(0, nullptr);
    char text[512];
    uint32_t clean = rvg_state_names(text, sizeof text);
    // Nothing bound to compare but the viewport, which no setter has bound yet.
    EXPECT_EQ(clean, uint32_t(kRvgBindViewport)) << text;

    rvg_context()->RSSetState(rvg_raster_state(2, 0));  // behind the cache's back
    uint32_t found = rvg_state_names(text, sizeof text);
    EXPECT_EQ(found, uint32_t(kRvgBindViewport | kRvgBindRaster)) << text;
    EXPECT_NE(std::string(text).find(", raster state "), std::string::npos) << text;
    // There is room for the terminator alone. The text is cut to nothing, but the returned bits
    // must still be complete.
    char tiny[1];
    EXPECT_EQ(rvg_state_names(tiny, sizeof tiny), found);
    EXPECT_EQ(tiny[0], 0);
    // The cache still believes in the first raster state while the device has another. The reset
    // makes the next bind go out instead of being skipped as a repeat.
    rvg_bound_state_reset();
}

}  // namespace
