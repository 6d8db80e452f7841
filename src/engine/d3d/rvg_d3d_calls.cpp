/*
 * Turns each renderer call into a small record of arguments plus a run_ function that replays it
 * on the Direct3D context. The public functions near the end build the record and hand both to the
 * routing templates, which decide where and when the run_ function is called; data too large or
 * variable for a record travels beside it as a byte block. The run_ functions set pipeline state,
 * write mapped buffers, draw, clear, copy and bracket queries. They share the context and a mirror
 * of the texture and sampler slots, which lets vector-unit draws skip bindings that have not
 * changed. Pipeline state stays on the context between calls, so state must be set before the draw
 * that uses it.
 */
#include "engine/d3d/rvg_d3d_calls.h"

#include <cstring>

#include "base/log/log.h"
#include "engine/d3d/rvg_call_route.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_services.h"
#include "engine/d3d/rvg_draw_state_reader.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/d3d/rvg_slot_fill.h"

using namespace rvg_route;

namespace {

// The run_ functions fetch the context here instead of carrying it in their records. The constant
// range calls are the exception: they need the ID3D11DeviceContext1 interface, which their record
// holds.
ID3D11DeviceContext* ctx() { return rvg_context(); }

// Stands in for the record of sequences without arguments, so that they keep the same
// two-parameter signature as the rest and fit the same routing templates.
struct None {};

// The slot mirror: entries 1..15 of the last vector-unit draws, on the context's thread.
ID3D11ShaderResourceView* g_mirror_textures[16];
// These pointers are only compared with those of the next draw, never followed, and no reference
// is held on them. Element 0 stays unused because run_draw_vu1 starts at entry 1.
ID3D11SamplerState* g_mirror_samplers[16];

// Makes no Direct3D call: what is bound stays bound. With the mirror at null, the next vector-unit
// draw binds again each entry that has a texture or a sampler. This is needed after other code
// changes pixel view slots 2 to 16 or sampler slots 1 to 15, or run_draw_vu1 would skip an entry
// on an outdated match.
void forget_mirror() {
    std::memset(g_mirror_textures, 0, sizeof g_mirror_textures);
    std::memset(g_mirror_samplers, 0, sizeof g_mirror_samplers);
}

// The format must take exactly one unsigned long, the HRESULT, since nothing else is passed to it.
// The key is the one given to log_once, so each kind of failure needs its own.
void map_failed(const char* key, const char* format, HRESULT hr) {
    if (log_once(key, "")) log_printf(format, static_cast<unsigned long>(hr));
}

// --- call sequences --------------------------------------------------------------------------

struct Topology {
    D3D11_PRIMITIVE_TOPOLOGY topology;
};
void run_topology(const Topology& a, const uint8_t*) { ctx()->IASetPrimitiveTopology(a.topology); }

// Shared by the pixel constant, vertex constant and index buffer calls; which slot the buffer goes
// to depends only on the run_ function paired with it.
struct OneBuffer {
    ID3D11Buffer* buffer;
};
void run_ps_constant_buffer(const OneBuffer& a, const uint8_t*) { ctx()->PSSetConstantBuffers(0, 1, &a.buffer); }
void run_vs_constant_buffer(const OneBuffer& a, const uint8_t*) { ctx()->VSSetConstantBuffers(0, 1, &a.buffer); }
// Indices are 32 bits wide and the binding offset is 0, so a place within the buffer is chosen by
// the draw's first index, counted in indices and not in bytes: data at byte 4096 starts at index
// 1024.
void run_index_buffer(const OneBuffer& a, const uint8_t*) {
    ctx()->IASetIndexBuffer(a.buffer, DXGI_FORMAT_R32_UINT, 0);
}

struct Sampler {
    ID3D11SamplerState* sampler;
};
void run_sampler(const Sampler& a, const uint8_t*) { ctx()->PSSetSamplers(0, 1, &a.sampler); }

void run_viewport(const RvgViewport& a, const uint8_t*) {
    // Filled by position, so the field order of RvgViewport has to stay that of D3D11_VIEWPORT.
    D3D11_VIEWPORT viewport{a.left, a.top, a.width, a.height, a.min_depth, a.max_depth};
    ctx()->RSSetViewports(1, &viewport);
}

struct BufferStride {
    ID3D11Buffer* buffer;
    uint32_t stride;
};
void run_vertex_buffer(const BufferStride& a, const uint8_t*) {
    UINT stride = a.stride, offset = 0;
    ctx()->IASetVertexBuffers(0, 1, &a.buffer, &stride, &offset);
}
// Input slot 2. Slot 0 holds the vertices (run_vertex_buffer) and slot 1 the instance stream
// (run_instance_stream), so the three can be changed independently of each other.
void run_batch_stream(const BufferStride& a, const uint8_t*) {
    UINT stride = a.stride, offset = 0;
    ctx()->IASetVertexBuffers(2, 1, &a.buffer, &stride, &offset);
}

void run_scissor(const D3D11_RECT& a, const uint8_t*) { ctx()->RSSetScissorRects(1, &a); }

struct Targets {
    // May be null for a depth-only pass; run_targets then binds no colour target at all.
    ID3D11RenderTargetView* colour;
    ID3D11DepthStencilView* depth;
    uint8_t unbind_17;
};
// The order matters: Direct3D 11 does not let a resource be read through a view while it is bound
// as a target. Pixel slot 0, and slot 17 on request, are therefore emptied before the new targets
// go in, as either may still show a texture about to be drawn to. rvg_slot_views_targets_bound is
// told only once the new targets are in place.
void run_targets(const Targets& a, const uint8_t*) {
    ID3D11ShaderResourceView* none = nullptr;
    rvg_ps_set_views(0, 1, &none);
    if (a.unbind_17) rvg_ps_set_views(17, 1, &none);
    if (a.colour) {
        ctx()->OMSetRenderTargets(1, &a.colour, a.depth);
    } else {
        ctx()->OMSetRenderTargets(0, nullptr, a.depth);
    }
    rvg_slot_views_targets_bound();
}

void run_forget_slots(const None&, const uint8_t*) { forget_mirror(); }

// Views are bound through rvg_ps_set_views and rvg_vs_set_views throughout, never straight on the
// context, whereas samplers are set directly. A new view binding should take the same way, or
// those helpers will not see it.
struct View {
    ID3D11ShaderResourceView* view;
};
void run_texture_0(const View& a, const uint8_t*) { rvg_ps_set_views(0, 1, &a.view); }
void run_texture_1(const View& a, const uint8_t*) { rvg_ps_set_views(1, 1, &a.view); }
void run_texture_17(const View& a, const uint8_t*) { rvg_ps_set_views(17, 1, &a.view); }
void run_vs_texture(const View& a, const uint8_t*) { rvg_vs_set_views(0, 1, &a.view); }
void run_unbind_vs_texture(const None&, const uint8_t*) {
    ID3D11ShaderResourceView* none = nullptr;
    rvg_vs_set_views(0, 1, &none);
}

// Switches the geometry stage off and empties pixel slot 17. The views and samplers of the
// mirrored entries stay bound; only the memory of them goes, so the next vector-unit draw sets its
// own again.
void run_clear_stage(const None&, const uint8_t*) {
    ctx()->GSSetShader(nullptr, nullptr, 0);
    forget_mirror();
    ID3D11ShaderResourceView* none = nullptr;
    rvg_ps_set_views(17, 1, &none);
}

struct Shaders {
    ID3D11VertexShader* vertex;
    ID3D11GeometryShader* geometry;
    ID3D11InputLayout* layout;
    ID3D11Buffer* constants;
};
// A null geometry shader turns that stage off, while null constants leave the constant buffers as
// they were. When constants are given, the geometry stage gets the same buffer in its slot 0, but
// only if it has a shader.
void run_shaders(const Shaders& a, const uint8_t*) {
    ctx()->VSSetShader(a.vertex, nullptr, 0);
    ctx()->GSSetShader(a.geometry, nullptr, 0);
    ctx()->IASetInputLayout(a.layout);
    if (a.constants) {
        ctx()->VSSetConstantBuffers(0, 1, &a.constants);
        if (a.geometry) ctx()->GSSetConstantBuffers(0, 1, &a.constants);
    }
}

// A window into a larger constant buffer. Direct3D counts first and count in constants of 16 bytes
// and wants both to be multiples of 16, so windows start on 256-byte steps: bytes 512 to 767 are
// first 32, count 16. context1 is used without a null check, so the caller must have the interface
// before choosing this form.
struct ConstantRange {
    ID3D11Buffer* buffer;
    ID3D11DeviceContext1* context1;
    uint32_t first;
    uint32_t count;
    // Used by the vertex form only; the pixel form's record sets it to 0.
    uint8_t also_geometry;
};
void run_ps_constant_range(const ConstantRange& a, const uint8_t*) {
    UINT first = a.first, count = a.count;
    a.context1->PSSetConstantBuffers1(0, 1, &a.buffer, &first, &count);
}
void run_vs_constant_range(const ConstantRange& a, const uint8_t*) {
    UINT first = a.first, count = a.count;
    a.context1->VSSetConstantBuffers1(0, 1, &a.buffer, &first, &count);
    if (a.also_geometry) a.context1->GSSetConstantBuffers1(0, 1, &a.buffer, &first, &count);
}

struct PixelShader {
    ID3D11PixelShader* shader;
    ID3D11Buffer* constants;
};
// Null constants keep the buffer already in slot 0, so a program can be changed without binding
// its constants again.
void run_pixel_shader(const PixelShader& a, const uint8_t*) {
    ctx()->PSSetShader(a.shader, nullptr, 0);
    if (a.constants) ctx()->PSSetConstantBuffers(0, 1, &a.constants);
}

// A draw made; in a warm-up frame made once more with the depth buffer's other choice where its
// state lets that be (rvg_draw_states_twin_begin).
template <class Draw>
void noted_draw(uint32_t slot, const Draw& draw) {
    // The draw may be issued twice, so the callable passed in must do nothing but draw: a state
    // change or a counter inside it would happen twice too. The capture calls enclose the first
    // draw alone, which keeps the repeat out of the slot's bracket.
    rvg_draw_states_note();
    rvg_capture_call_begin(slot);
    draw();
    rvg_capture_call_end(slot);
    if (!rvg_draw_states_twin_begin()) return;
    draw();
    rvg_draw_states_twin_end();
}

void indexed_draw(void* ring_key, uint32_t index_count, uint32_t first_index, int32_t base_vertex,
                  uint32_t start_instance, int32_t lighting_block, uint32_t instance_count, uint32_t slot) {
    // Both ring calls come before the draw, which reads what they make ready. The first gets the
    // number of the last instance drawn, not one past it: start 70000 with 3 instances gives
    // 70002. The draw itself takes only the low 16 bits of the start, here 70000 - 65536 = 4464,
    // so the two numbers differ once the start passes 65535.
    rvg_inst_ring_map(ring_key, start_instance + instance_count - 1);
    rvg_light_ring_map(ring_key, lighting_block);
    noted_draw(slot, [&] {
        ctx()->DrawIndexedInstanced(index_count, instance_count, first_index, base_vertex, start_instance & 0xFFFF);
    });
}

void run_draw_vu1(const RvgVu1Draw& a, const uint8_t*) {
    // Limits the loop to the 16 elements of the record's arrays and of the mirror.
    uint32_t count = a.entry_count > 16 ? 16 : a.entry_count;
    // Entry 0 is not handled here; slot 0 has its own calls, run_texture_0 and run_sampler. The
    // loop skips entries that match the mirror and gathers neighbouring changed ones into a run,
    // so each run costs one view call and one sampler call. An entry counts as changed if either
    // its texture or its sampler differs.
    for (uint32_t i = 1; i < count;) {
        if (a.textures[i] == g_mirror_textures[i] && a.samplers[i] == g_mirror_samplers[i]) {
            ++i;
            continue;
        }
        uint32_t end = i + 1;
        while (end < count && (a.textures[end] != g_mirror_textures[end] || a.samplers[end] != g_mirror_samplers[end])) {
            ++end;
        }
        // Entry i has its texture in view slot i + 1 but its sampler in slot i, because view slot
        // 1 belongs to run_texture_1. If only entries 2 and 3 of 5 changed, i is 2 and end is 4:
        // two views go to slots 3 and 4, and two samplers to slots 2 and 3.
        rvg_ps_set_views(i + 1, end - i, &a.textures[i]);
        ctx()->PSSetSamplers(i, end - i, &a.samplers[i]);
        // The mirror must follow at once whatever was bound, as the next draw relies on it to
        // decide what to skip.
        for (uint32_t k = i; k < end; ++k) {
            g_mirror_textures[k] = a.textures[k];
            g_mirror_samplers[k] = a.samplers[k];
        }
        i = end;
    }
    ctx()->PSSetShader(a.draw_shader, nullptr, 0);
    indexed_draw(a.ring_key, a.index_count, a.first_index, a.base_vertex, a.start_instance, a.lighting_block,
                 a.instance_count, a.capture_slot);
    // Leaves the program that later draws expect, since draw_shader is meant for this draw alone.
    // A draw_part that follows sets no program and uses this one.
    ctx()->PSSetShader(a.shader_after, nullptr, 0);
}

struct InstanceStream {
    ID3D11Buffer* buffer;
    ID3D11ShaderResourceView* texture_1;
    ID3D11ShaderResourceView* texture_2;
};
// Input slot 1, at 64 bytes an instance. A null texture leaves its vertex slot as it is, unlike
// run_vs_texture, where null empties the slot.
void run_instance_stream(const InstanceStream& a, const uint8_t*) {
    UINT stride = 64, offset = 0;
    ctx()->IASetVertexBuffers(1, 1, &a.buffer, &stride, &offset);
    if (a.texture_1) rvg_vs_set_views(1, 1, &a.texture_1);
    if (a.texture_2) rvg_vs_set_views(2, 1, &a.texture_2);
}

struct Raster {
    ID3D11RasterizerState* state;
};
void run_raster(const Raster& a, const uint8_t*) { ctx()->RSSetState(a.state); }

struct Blend {
    ID3D11BlendState* state;
};
// A null factor means 1 for each channel in Direct3D, and the full mask lets every sample be
// written.
void run_blend(const Blend& a, const uint8_t*) { ctx()->OMSetBlendState(a.state, nullptr, 0xFFFFFFFF); }

struct Depth {
    ID3D11DepthStencilState* state;
    uint8_t reference;
};
void run_depth(const Depth& a, const uint8_t*) { ctx()->OMSetDepthStencilState(a.state, a.reference); }

// Describes up to two pieces of one packed block. The first piece goes to the start of the ring
// and the second to second_offset; in the block itself the second follows directly after the
// first.
struct RingWrite {
    ID3D11Buffer* ring;
    uint8_t discard;
    uint32_t first_length;
    uint32_t second_offset;
    uint32_t second_length;
};
// One mapping serves both pieces, as for a write that wraps round the ring's end. With
// first_length 256, second_offset 512 and second_length 128, block bytes 0 to 255 land at ring
// byte 0 and block bytes 256 to 383 at ring byte 512. Without discard the caller promises that the
// GPU is not using the ranges written. If mapping fails, nothing is written and later draws still
// run.
void run_ring_write(const RingWrite& a, const uint8_t* block) {
    D3D11_MAPPED_SUBRESOURCE mapped;
    HRESULT hr = ctx()->Map(a.ring, 0, a.discard ? D3D11_MAP_WRITE_DISCARD : D3D11_MAP_WRITE_NO_OVERWRITE, 0, &mapped);
    if (FAILED(hr)) {
        map_failed("rvg-ring-map", "rvg: the constants' ring could not be mapped (0x%08lX): draws used old constants",
                   hr);
        return;
    }
    auto* to = static_cast<uint8_t*>(mapped.pData);
    if (a.first_length) std::memcpy(to, block, a.first_length);
    if (a.second_length) std::memcpy(to + a.second_offset, block + a.first_length, a.second_length);
    ctx()->Unmap(a.ring, 0);
}

struct BufferWrite {
    ID3D11Buffer* buffer;
    uint32_t length;
};
// Discarding gives up the buffer's whole former content, so bytes beyond the length written are
// undefined afterwards. The caller has to send everything the shaders will read, not just what
// changed.
void run_buffer_write(const BufferWrite& a, const uint8_t* block) {
    D3D11_MAPPED_SUBRESOURCE mapped;
    HRESULT hr = ctx()->Map(a.buffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
    if (FAILED(hr)) {
        map_failed("rvg-cb-map", "rvg: a constant buffer could not be mapped (0x%08lX): the draw used its old contents",
                   hr);
        return;
    }
    std::memcpy(mapped.pData, block, a.length);
    ctx()->Unmap(a.buffer, 0);
}

struct StreamWrite {
    ID3D11Buffer* buffer;
    D3D11_MAP map_type;
    uint32_t offset;
    uint32_t length;
    // Only picks the word in the failure message; vertex and index streams are written alike.
    uint8_t index;
};
// The caller chooses the map type, and offset counts bytes from the start of the buffer. With
// no-overwrite, the range from offset on for length bytes must not be in use by draws already
// issued.
void run_stream_write(const StreamWrite& a, const uint8_t* block) {
    D3D11_MAPPED_SUBRESOURCE mapped;
    HRESULT hr = ctx()->Map(a.buffer, 0, a.map_type, 0, &mapped);
    if (FAILED(hr)) {
        if (log_once("rvg-stream-map", "")) {
            log_printf("rvg: a %s stream could not be mapped (0x%08lX)", a.index ? "index" : "vertex",
                       static_cast<unsigned long>(hr));
        }
        return;
    }
    std::memcpy(static_cast<uint8_t*>(mapped.pData) + a.offset, block, a.length);
    ctx()->Unmap(a.buffer, 0);
}

struct PassDraw {
    ID3D11ShaderResourceView* textures[2];
    ID3D11SamplerState* sampler;
    uint32_t capture_slot;
};
// Draws a single triangle from three vertices. The topology stays a triangle list afterwards, so a
// caller that draws otherwise must set its own again. A null sampler keeps the one in slot 0, but
// a null texture empties its slot.
void run_pass_draw(const PassDraw& a, const uint8_t*) {
    rvg_ps_set_views(0, 2, a.textures);
    if (a.sampler) ctx()->PSSetSamplers(0, 1, &a.sampler);
    ctx()->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    noted_draw(a.capture_slot, [] { ctx()->Draw(3, 0); });
    // Both inputs are released after the draw, so that either texture can become a target of the
    // next pass.
    ID3D11ShaderResourceView* none[2] = {};
    rvg_ps_set_views(0, 2, none);
}

struct PassBind {
    ID3D11RenderTargetView* colour;
    RvgViewport viewport;
    ID3D11RasterizerState* raster;
    ID3D11BlendState* blend;
    // Has an effect only when use_blend_factor is set; otherwise run_pass_bind passes null and
    // Direct3D takes 1 for each channel.
    float blend_factor[4];
    uint8_t use_blend_factor;
    ID3D11DepthStencilState* depth_state;
    ID3D11DepthStencilView* depth;
    uint8_t stencil;
};
// Sets targets, viewport, raster, blend and depth state for a pass in one go. View slots 0 and 1
// are emptied first, since the new target may still be bound there for reading. Unlike
// run_targets, it binds one colour view in all cases.
void run_pass_bind(const PassBind& a, const uint8_t*) {
    ID3D11ShaderResourceView* none[2] = {};
    rvg_ps_set_views(0, 2, none);
    ctx()->OMSetRenderTargets(1, &a.colour, a.depth);
    rvg_slot_views_targets_bound();
    run_viewport(a.viewport, nullptr);
    ctx()->RSSetState(a.raster);
    ctx()->OMSetBlendState(a.blend, a.use_blend_factor ? a.blend_factor : nullptr, 0xFFFFFFFF);
    // The stencil reference is 2 for a pass that uses stencil and 0 otherwise;
    // run_draw_with_states follows the same rule, so the two must change together.
    ctx()->OMSetDepthStencilState(a.depth_state, a.stencil ? 2 : 0);
}

// Takes away the inputs and all targets, so that what the pass drew can then be bound for reading.
void run_pass_unbind(const None&, const uint8_t*) {
    ID3D11ShaderResourceView* none[2] = {};
    rvg_ps_set_views(0, 2, none);
    ctx()->OMSetRenderTargets(0, nullptr, nullptr);
}

struct DrawVertices {
    uint32_t count, first, instances, capture_slot;
};
// One instance goes out as a plain Draw, which gives the same result as an instanced draw of one.
// Zero instances take the other branch and draw nothing.
void run_draw_vertices(const DrawVertices& a, const uint8_t*) {
    noted_draw(a.capture_slot, [&] {
        if (a.instances == 1) {
            ctx()->Draw(a.count, a.first);
        } else {
            ctx()->DrawInstanced(a.count, a.instances, a.first, 0);
        }
    });
}

// The indexed draw of RvgVu1Draw without its textures, samplers and programs: run_draw_part uses
// whatever is bound at the time, so it has to follow calls that have set these up.
struct DrawPart {
    void* ring_key;
    uint32_t index_count, first_index;
    int32_t base_vertex;
    uint32_t start_instance;
    int32_t lighting_block;
    uint32_t instance_count, capture_slot;
};
void run_draw_part(const DrawPart& a, const uint8_t*) {
    indexed_draw(a.ring_key, a.index_count, a.first_index, a.base_vertex, a.start_instance, a.lighting_block,
                 a.instance_count, a.capture_slot);
}

// Borrows blend, depth and pixel program for one draw, then sets the states the caller names for
// afterwards; nothing is read back from the context. The repeat that noted_draw may make falls
// before that restoring, so it sees the borrowed states too. The constants go to pixel slot 1 and
// stay there, which leaves the buffer in slot 0 untouched.
void run_draw_with_states(const RvgStatesDraw& a, const uint8_t*) {
    ctx()->OMSetBlendState(a.blend, nullptr, 0xFFFFFFFF);
    ctx()->OMSetDepthStencilState(a.depth_state, a.stencil ? 2 : 0);
    ctx()->PSSetShader(a.shader, nullptr, 0);
    ctx()->PSSetConstantBuffers(1, 1, &a.constants);
    noted_draw(a.capture_slot, [&] {
        if (a.indexed) {
            // Always a single instance. The start is cut to its low 16 bits as in indexed_draw,
            // but no ring is mapped here, so the data the draw reads must be ready beforehand.
            ctx()->DrawIndexedInstanced(a.count, 1, a.first, a.base_vertex, a.start_instance & 0xFFFF);
        } else {
            ctx()->Draw(a.count, a.first);
        }
    });
    ctx()->PSSetShader(a.shader_after, nullptr, 0);
    ctx()->OMSetDepthStencilState(a.depth_state_after, a.stencil_after ? 2 : 0);
    ctx()->OMSetBlendState(a.blend_after, nullptr, 0xFFFFFFFF);
}

struct ClearColour {
    ID3D11RenderTargetView* view;
    // Held by value, so the caller's array need not outlive the call when the clear is queued.
    float colour[4];
    uint32_t capture_slot;
};
void run_clear_colour(const ClearColour& a, const uint8_t*) {
    rvg_capture_call_begin(a.capture_slot);
    ctx()->ClearRenderTargetView(a.view, a.colour);
    rvg_capture_call_end(a.capture_slot);
}

struct ClearDepth {
    ID3D11DepthStencilView* view;
    uint32_t flags;
    float depth;
    uint8_t stencil;
    uint32_t capture_slot;
};
// Only the parts named in flags are cleared. The stencil-only forms below pass D3D11_CLEAR_STENCIL
// with a depth of 0.0, which is ignored because the depth flag is not set.
void run_clear_depth(const ClearDepth& a, const uint8_t*) {
    rvg_capture_call_begin(a.capture_slot);
    ctx()->ClearDepthStencilView(a.view, a.flags, a.depth, a.stencil);
    rvg_capture_call_end(a.capture_slot);
}

struct Copy {
    ID3D11Resource* destination;
    ID3D11Resource* source;
};
void run_copy(const Copy& a, const uint8_t*) { ctx()->CopyResource(a.destination, a.source); }

struct Query {
    ID3D11Asynchronous* query;
};
void run_begin_query(const Query& a, const uint8_t*) { ctx()->Begin(a.query); }
void run_end_query(const Query& a, const uint8_t*) { ctx()->End(a.query); }

}  // namespace

// Each pair routes one call sequence: D3D-level form, then its submit-level twin.
#define RVG_PAIR(name, Args, Run, params, ...)                                     \
    void rvg_d3d_##name params { d3d_call<Args, Run>(__VA_ARGS__); }               \
    void rvg_via_submit_##name params { submit_call<Args, Run>(__VA_ARGS__); }

// The record expression comes last because its braces contain commas: the preprocessor splits it
// there and __VA_ARGS__ joins it again. Records hold plain pointers without taking a reference, so
// the objects must stay alive until a queued call has run.
RVG_PAIR(set_topology, Topology, run_topology, (D3D11_PRIMITIVE_TOPOLOGY topology), Topology{topology})
RVG_PAIR(set_ps_constant_buffer, OneBuffer, run_ps_constant_buffer, (ID3D11Buffer * buffer), OneBuffer{buffer})
RVG_PAIR(set_sampler, Sampler, run_sampler, (ID3D11SamplerState * sampler), Sampler{sampler})
RVG_PAIR(set_viewport, RvgViewport, run_viewport, (const RvgViewport& viewport), viewport)
RVG_PAIR(set_vertex_buffer, BufferStride, run_vertex_buffer, (ID3D11Buffer * buffer, uint32_t stride),
         BufferStride{buffer, stride})
RVG_PAIR(set_scissor, D3D11_RECT, run_scissor, (const D3D11_RECT& rectangle), rectangle)
RVG_PAIR(set_targets, Targets, run_targets,
         (ID3D11RenderTargetView * colour, ID3D11DepthStencilView * depth, bool unbind_17),
         Targets{colour, depth, uint8_t(unbind_17)})
RVG_PAIR(forget_slots, None, run_forget_slots, (), None{})
RVG_PAIR(set_texture_0, View, run_texture_0, (ID3D11ShaderResourceView * view), View{view})
RVG_PAIR(clear_stage, None, run_clear_stage, (), None{})
RVG_PAIR(set_shaders, Shaders, run_shaders,
         (ID3D11VertexShader * vertex, ID3D11GeometryShader * geometry, ID3D11InputLayout * layout,
          ID3D11Buffer * constants),
         Shaders{vertex, geometry, layout, constants})
RVG_PAIR(set_texture_1, View, run_texture_1, (ID3D11ShaderResourceView * view), View{view})
RVG_PAIR(set_batch_stream, BufferStride, run_batch_stream, (ID3D11Buffer * buffer, uint32_t stride),
         BufferStride{buffer, stride})
RVG_PAIR(set_ps_constant_range, ConstantRange, run_ps_constant_range,
         (ID3D11Buffer * buffer, ID3D11DeviceContext1 * context1, uint32_t first, uint32_t count),
         ConstantRange{buffer, context1, first, count, 0})
RVG_PAIR(set_index_buffer, OneBuffer, run_index_buffer, (ID3D11Buffer * buffer), OneBuffer{buffer})
RVG_PAIR(set_texture_17, View, run_texture_17, (ID3D11ShaderResourceView * view), View{view})
RVG_PAIR(set_vs_constant_range, ConstantRange, run_vs_constant_range,
         (ID3D11Buffer * buffer, ID3D11DeviceContext1 * context1, uint32_t first, uint32_t count, bool also_geometry),
         ConstantRange{buffer, context1, first, count, uint8_t(also_geometry)})
RVG_PAIR(set_pixel_shader, PixelShader, run_pixel_shader, (ID3D11PixelShader * shader, ID3D11Buffer * constants),
         PixelShader{shader, constants})
RVG_PAIR(draw_vu1, RvgVu1Draw, run_draw_vu1, (const RvgVu1Draw& draw), draw)
RVG_PAIR(set_vs_constant_buffer, OneBuffer, run_vs_constant_buffer, (ID3D11Buffer * buffer), OneBuffer{buffer})
RVG_PAIR(set_instance_stream, InstanceStream, run_instance_stream,
         (ID3D11Buffer * buffer, ID3D11ShaderResourceView * texture_1, ID3D11ShaderResourceView * texture_2),
         InstanceStream{buffer, texture_1, texture_2})
RVG_PAIR(set_raster, Raster, run_raster, (ID3D11RasterizerState * state), Raster{state})
RVG_PAIR(set_blend, Blend, run_blend, (ID3D11BlendState * state), Blend{state})
RVG_PAIR(set_depth, Depth, run_depth, (ID3D11DepthStencilState * state, uint8_t reference), Depth{state, reference})
RVG_PAIR(pass_draw, PassDraw, run_pass_draw,
         (ID3D11ShaderResourceView * texture_0, ID3D11ShaderResourceView * texture_1, ID3D11SamplerState * sampler,
          uint32_t capture_slot),
         PassDraw{{texture_0, texture_1}, sampler, capture_slot})
RVG_PAIR(pass_unbind, None, run_pass_unbind, (), None{})
RVG_PAIR(draw_vertices, DrawVertices, run_draw_vertices,
         (uint32_t count, uint32_t first, uint32_t instances, uint32_t capture_slot),
         DrawVertices{count, first, instances, capture_slot})
RVG_PAIR(draw_part, DrawPart, run_draw_part,
         (void* ring_key, uint32_t index_count, uint32_t first_index, int32_t base_vertex, uint32_t start_instance,
          int32_t lighting_block, uint32_t instance_count, uint32_t capture_slot),
         DrawPart{ring_key, index_count, first_index, base_vertex, start_instance, lighting_block, instance_count,
                  capture_slot})
RVG_PAIR(draw_with_states, RvgStatesDraw, run_draw_with_states, (const RvgStatesDraw& draw), draw)
RVG_PAIR(clear_colour, ClearColour, run_clear_colour,
         (ID3D11RenderTargetView * view, const float colour[4], uint32_t capture_slot),
         ClearColour{view, {colour[0], colour[1], colour[2], colour[3]}, capture_slot})
RVG_PAIR(clear_depth_stencil, ClearDepth, run_clear_depth,
         (ID3D11DepthStencilView * view, uint32_t flags, float depth, uint8_t stencil, uint32_t capture_slot),
         ClearDepth{view, flags, depth, stencil, capture_slot})
RVG_PAIR(clear_stencil, ClearDepth, run_clear_depth, (ID3D11DepthStencilView * view, uint32_t capture_slot),
         ClearDepth{view, D3D11_CLEAR_STENCIL, 0.0f, 0, capture_slot})
RVG_PAIR(clear_stencil_value, ClearDepth, run_clear_depth,
         (ID3D11DepthStencilView * view, uint8_t value, uint32_t capture_slot),
         ClearDepth{view, D3D11_CLEAR_STENCIL, 0.0f, value, capture_slot})
RVG_PAIR(copy_resource, Copy, run_copy, (ID3D11Resource * destination, ID3D11Resource * source),
         Copy{destination, source})
RVG_PAIR(set_vs_texture, View, run_vs_texture, (ID3D11ShaderResourceView * view), View{view})
RVG_PAIR(unbind_vs_texture, None, run_unbind_vs_texture, (), None{})
RVG_PAIR(begin_query, Query, run_begin_query, (ID3D11Asynchronous * query), Query{query})
RVG_PAIR(end_query, Query, run_end_query, (ID3D11Asynchronous * query), Query{query})

#undef RVG_PAIR

void rvg_d3d_pass_bind(ID3D11RenderTargetView* colour, const RvgViewport& viewport, ID3D11RasterizerState* raster,
                       ID3D11BlendState* blend, const float blend_factor[4], bool use_blend_factor,
                       ID3D11DepthStencilState* depth_state, ID3D11DepthStencilView* depth, bool stencil) {
    // The factor starts as zeros and is copied only if given, so blend_factor may be null. The
    // copy also frees the caller from keeping its array until the pass is bound.
    PassBind a{colour, viewport, raster, blend, {}, uint8_t(use_blend_factor), depth_state, depth, uint8_t(stencil)};
    if (blend_factor) std::memcpy(a.blend_factor, blend_factor, sizeof a.blend_factor);
    d3d_call<PassBind, run_pass_bind>(a);
}

void rvg_via_submit_pass_bind(ID3D11RenderTargetView* colour, const RvgViewport& viewport,
                              ID3D11RasterizerState* raster, ID3D11BlendState* blend, const float blend_factor[4],
                              bool use_blend_factor, ID3D11DepthStencilState* depth_state,
                              ID3D11DepthStencilView* depth, bool stencil) {
    PassBind a{colour, viewport, raster, blend, {}, uint8_t(use_blend_factor), depth_state, depth, uint8_t(stencil)};
    if (blend_factor) std::memcpy(a.blend_factor, blend_factor, sizeof a.blend_factor);
    submit_call<PassBind, run_pass_bind>(a);
}

// The blocks travel as one: the first block, then the second.
namespace {
template <void (*Route)(const RingWrite&, const uint8_t*, uint32_t)>
void ring_write(ID3D11Buffer* ring, bool discard, const void* first_block, uint32_t first_length,
                uint32_t second_offset, const void* second_block, uint32_t second_length) {
    // Totals up to 1024 bytes are joined on the stack and larger ones on the heap. The joined
    // bytes go away as soon as Route returns, so Route has to use or copy them before then.
    uint8_t stack[1024];
    uint32_t total = first_length + second_length;
    uint8_t* joined = total <= sizeof stack ? stack : new uint8_t[total];
    if (first_length) std::memcpy(joined, first_block, first_length);
    // The second block starts right after the first, where run_ring_write looks for it. With an
    // empty first block it starts at byte 0; with both empty, Route gets a null block and length
    // 0.
    if (second_length) std::memcpy(joined + first_length, second_block, second_length);
    Route(RingWrite{ring, uint8_t(discard), first_length, second_offset, second_length}, total ? joined : nullptr,
          total);
    if (joined != stack) delete[] joined;
}
void route_ring_d3d(const RingWrite& a, const uint8_t* block, uint32_t length) {
    d3d_call<RingWrite, run_ring_write>(a, block, length);
}
void route_ring_submit(const RingWrite& a, const uint8_t* block, uint32_t length) {
    submit_call<RingWrite, run_ring_write>(a, block, length);
}
}  // namespace

void rvg_d3d_ring_write(ID3D11Buffer* ring, bool discard, const void* first_block, uint32_t first_length,
                        uint32_t second_offset, const void* second_block, uint32_t second_length) {
    ring_write<route_ring_d3d>(ring, discard, first_block, first_length, second_offset, second_block, second_length);
}
void rvg_via_submit_ring_write(ID3D11Buffer* ring, bool discard, const void* first_block, uint32_t first_length,
                               uint32_t second_offset, const void* second_block, uint32_t second_length) {
    ring_write<route_ring_submit>(ring, discard, first_block, first_length, second_offset, second_block,
                                  second_length);
}

void rvg_d3d_buffer_write(ID3D11Buffer* buffer, const void* bytes, uint32_t length) {
    d3d_call<BufferWrite, run_buffer_write>(BufferWrite{buffer, length}, static_cast<const uint8_t*>(bytes), length);
}
void rvg_via_submit_buffer_write(ID3D11Buffer* buffer, const void* bytes, uint32_t length) {
    submit_call<BufferWrite, run_buffer_write>(BufferWrite{buffer, length}, static_cast<const uint8_t*>(bytes),
                                               length);
}

namespace {
// A stream write that does not start its stream over (no discard) leaves the writing thread's
// pending call (an open merged draw) to come: the draw reads only what was written before it.
void stream_write_keeping(const StreamWrite& a, const uint8_t* block) {
    // The pending call is taken out for the duration of the write and put back after it, so it is
    // still pending when the write returns. For other map types kept stays null and the pending
    // call is left for the call below to find.
    rvg_pending_fn kept = a.map_type == D3D11_MAP_WRITE_NO_OVERWRITE ? rvg_take_pending_call() : nullptr;
    d3d_call_unrouted<StreamWrite, run_stream_write>(a, block, a.length);
    if (kept) rvg_set_pending_call(kept);
}
}  // namespace

void rvg_d3d_stream_write(ID3D11Buffer* buffer, D3D11_MAP map_type, uint32_t offset, const void* bytes,
                          uint32_t length, bool index) {
    const StreamWrite a{buffer, map_type, offset, length, uint8_t(index)};
    // Routing is settled here once, which is why stream_write_keeping uses the unrouted call. On
    // the submit route the whole function is queued, so that the pending call is taken and put
    // back by the thread that runs the write and not by this one.
    if (rvg_route_via_submit()) {
        op_call<StreamWrite, stream_write_keeping>(a, static_cast<const uint8_t*>(bytes), length);
        return;
    }
    stream_write_keeping(a, static_cast<const uint8_t*>(bytes));
}
void rvg_via_submit_stream_write(ID3D11Buffer* buffer, D3D11_MAP map_type, uint32_t offset, const void* bytes,
                                 uint32_t length, bool index) {
    op_call<StreamWrite, stream_write_keeping>(StreamWrite{buffer, map_type, offset, length, uint8_t(index)},
                                               static_cast<const uint8_t*>(bytes), length);
}

// An executor operation with a submit form only: with submission inactive it runs at once.
namespace {
// Adapts rvg_run_pending_call to the record and block signature, so that it can be queued like any
// other operation and keeps its place among them.
void run_pending(const None&, const uint8_t*) { rvg_run_pending_call(); }
}  // namespace
void rvg_via_submit_run_pending() { op_call<None, run_pending>(None{}); }
