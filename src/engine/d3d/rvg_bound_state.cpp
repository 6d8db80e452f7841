/*
 * Skips redundant Direct3D 11 binds by remembering, for each thread, what it last bound. A setter
 * made by RVG_BOUND_OP either hands the whole call to the submit thread or runs its body here,
 * which compares the request with the thread's record and calls the device only on a difference.
 * The record is right only while binds go through these setters, so code that changes the context
 * directly has to be followed by a reset or forget. rvg_state_names checks the record against what
 * the context reports.
 */
#include "engine/d3d/rvg_bound_state.h"

#include <vector>

#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

#include "engine/d3d/rvg_call_route.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_d3d_calls.h"
#include "engine/d3d/rvg_d3d_services.h"
#include "engine/d3d/rvg_rings.h"
#include "engine/d3d/rvg_state_cache.h"

namespace {

// stage_kind means something only while stage_known is true. The pair lies outside the record, so
// resetting the record does not touch it and reset and forget clear stage_known themselves.
struct ThreadBound {
    RvgBoundRecord record;
    bool stage_known = false;
    int stage_kind = 0;
};

// Every setter reads this thread's record first, so it is reached through a Windows TLS slot:
// the toolchain's own thread_local goes through an emulation that costs more than the
// redundant bind it is meant to save.
DWORD bound_slot() {
    // The first caller allocates the one slot that all threads share; the language makes this
    // initialisation run once even when threads race to it.
    static const DWORD slot = TlsAlloc();
    return slot;
}

// The thread_local pointer owns the object and frees it when the thread ends; the TLS slot holds
// only a plain pointer for the quick lookup in tb.
ThreadBound& make_thread_bound() {
    thread_local std::unique_ptr<ThreadBound> owner;
    owner.reset(new ThreadBound());
    TlsSetValue(bound_slot(), owner.get());
    return *owner;
}

// A slot reads as null on a thread that has not stored to it, so the first use on each thread
// takes the slow path and later ones do not.
inline ThreadBound& tb() {
    if (void* p = TlsGetValue(bound_slot())) return *static_cast<ThreadBound*>(p);
    return make_thread_bound();
}

RvgBoundRecord& rec() { return tb().record; }

// Pixel program kinds: rows of the pipeline's program table; -1 unbinds the pixel stage.
constexpr int kPixelRows[15] = {0, 1, 13, 14, 15, 16, 17, 20, 21, 22, 8, 9, 10, 23, 24};

bool route() { return rvg_route_via_submit(); }

// Each operation packs its arguments into one small struct, so that every body has the same
// signature whether it is called directly or through op_call.
struct Ptr {
    const void* p;
};
struct PtrFlag {
    const void* p;
    uint32_t flag;
};
struct Four {
    int32_t v[4];
};
struct TargetsArgs {
    ID3D11RenderTargetView* colour;
    ID3D11DepthStencilView* depth;
    int32_t width, height;
};
struct Kind {
    int32_t kind;
};
struct NoArgs {};

// The record and the argument structs keep const void pointers, while Direct3D takes typed,
// non-const ones; the caller must name the type that was stored.
template <class T>
T* as(const void* p) {
    return static_cast<T*>(const_cast<void*>(p));
}

// States are compared by address, not by content, so two equal blend states at different addresses
// still cause a bind. The other setters of a single pointer work the same way.
void do_blend(const Ptr& a, const uint8_t*) {
    if (!rvg_bound_take(rec().blend, a.p)) return;
    rvg_capture_bind_mark(kRvgBindBlend);
    rvg_d3d_set_blend(as<ID3D11BlendState>(a.p));
}

// Only the low byte of the flag counts, reduced to 0 or 1: 0x100 gives 0, while 1 and 0x80 both
// give 1 and do not cause a second bind. State and flag are tested together because the same state
// with another flag needs a new call.
void do_depth(const PtrFlag& a, const uint8_t*) {
    uint8_t flag = (a.flag & 0xFF) ? 1 : 0;
    if (rec().depth_state == a.p && rec().stencil_flag == flag) return;
    rec().depth_state = a.p;
    rec().stencil_flag = flag;
    rvg_capture_bind_mark(kRvgBindDepthState);
    rvg_d3d_set_depth(as<ID3D11DepthStencilState>(a.p), flag ? 2 : 0);
}

void do_index_buffer(const Ptr& a, const uint8_t*) {
    if (!rvg_bound_take(rec().index_buffer, a.p)) return;
    rvg_capture_bind_mark(kRvgBindIndexBuffer);
    rvg_d3d_set_index_buffer(as<ID3D11Buffer>(a.p));
}

void do_raster(const Ptr& a, const uint8_t*) {
    if (!rvg_bound_take(rec().raster, a.p)) return;
    rvg_capture_bind_mark(kRvgBindRaster);
    rvg_d3d_set_raster(as<ID3D11RasterizerState>(a.p));
}

void do_sampler(const Ptr& a, const uint8_t*) {
    if (!rvg_bound_take(rec().sampler0, a.p)) return;
    rvg_capture_bind_mark(kRvgBindSampler0);
    rvg_d3d_set_sampler(as<ID3D11SamplerState>(a.p));
}

// A reset leaves -1 in all four fields, so the first ordinary rectangle after it differs and is
// set.
void do_scissor(const Four& a, const uint8_t*) {
    if (std::memcmp(rec().scissor, a.v, sizeof a.v) == 0) return;
    std::memcpy(rec().scissor, a.v, sizeof a.v);
    rvg_capture_bind_mark(kRvgBindScissor);
    rvg_d3d_set_scissor(D3D11_RECT{a.v[0], a.v[1], a.v[2], a.v[3]});
}

void do_texture_0(const Ptr& a, const uint8_t*) {
    if (!rvg_bound_take(rec().texture0, a.p)) return;
    rvg_capture_bind_mark(kRvgBindTexture0);
    rvg_d3d_set_texture_0(as<ID3D11ShaderResourceView>(a.p));
}

void do_texture_1(const Ptr& a, const uint8_t*) {
    if (!rvg_bound_take(rec().texture1, a.p)) return;
    rvg_capture_bind_mark(kRvgBindTexture1);
    rvg_d3d_set_texture_1(as<ID3D11ShaderResourceView>(a.p));
}

void do_texture_17(const Ptr& a, const uint8_t*) {
    if (!rvg_bound_take(rec().depth_texture, a.p)) return;
    rvg_d3d_set_texture_17(as<ID3D11ShaderResourceView>(a.p));
}

void do_targets(const TargetsArgs& a, const uint8_t*) {
    RvgBoundRecord& r = rec();
    // targets_known is needed because null is also the reset value of both views: without it, a
    // first request for no targets would look already done and be skipped.
    if (!r.targets_known || r.render_target != a.colour || r.depth_view != a.depth) {
        // A new target may be the texture bound at t0 or, for the depth view, at t17.
        bool unbind_17 = r.depth_texture && r.depth_view != a.depth;
        rvg_capture_bind_mark(kRvgBindRenderTarget | kRvgBindDepthTarget);
        rvg_d3d_set_targets(a.colour, a.depth, unbind_17);
        // Recording t0 as empty makes the next request for the same texture a real bind instead of
        // a skipped one.
        r.texture0 = nullptr;
        if (unbind_17) r.depth_texture = nullptr;
        r.render_target = a.colour;
        r.depth_view = a.depth;
        r.targets_known = 1;
    }
    // The viewport is tested apart from the views: new targets of the same size keep it, and the
    // same targets with a new size set only the viewport.
    if (r.viewport_width == a.width && r.viewport_height == a.height) return;
    rvg_capture_bind_mark(kRvgBindViewport);
    rvg_d3d_set_viewport(RvgViewport{0, 0, float(a.width), float(a.height), 0, 1});
    r.viewport_width = a.width;
    r.viewport_height = a.height;
}

void do_topology(const Kind& a, const uint8_t*) {
    if (!rvg_bound_take(rec().topology, uint32_t(a.kind))) return;
    rvg_capture_bind_mark(kRvgBindTopology);
    rvg_d3d_set_topology(D3D11_PRIMITIVE_TOPOLOGY(a.kind));
}

// The stride is part of the binding, so the same buffer with another stride is bound again.
void do_vertex_buffer(const PtrFlag& a, const uint8_t*) {
    if (rec().vertex_buffer == a.p && rec().vertex_stride == a.flag) return;
    rec().vertex_buffer = a.p;
    rec().vertex_stride = a.flag;
    rvg_capture_bind_mark(kRvgBindVertexBuffer);
    rvg_d3d_set_vertex_buffer(as<ID3D11Buffer>(a.p), a.flag);
}

// Null is replaced by the zero buffer before the comparison, so repeated draws without batch
// numbers cost one bind. With no device the pointer stays null, which equals the reset value, and
// a later call tries again.
void do_batch_stream(const Ptr& a, const uint8_t*) {
    const void* buffer = a.p;
    if (!buffer) {
        // Draws without batch numbers read zeros from a buffer of their own, as a stream like the
        // real ones: a stream of stride 0 is a constant to some drivers, which then make the vertex
        // program again for each kind of draw.
        if (!rvg_pipeline.zero_vertex_buffer && rvg_device()) {
            // The zeros need to live only until CreateBuffer returns. An immutable buffer takes
            // its contents at creation and cannot be written afterwards.
            const std::vector<uint8_t> zeros(kRvgZeroBatchBytes);
            D3D11_BUFFER_DESC desc{};
            desc.ByteWidth = kRvgZeroBatchBytes;
            desc.Usage = D3D11_USAGE_IMMUTABLE;
            desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
            D3D11_SUBRESOURCE_DATA data{zeros.data(), 0, 0};
            rvg_device()->CreateBuffer(&desc, &data, rvg_holder_reset(rvg_pipeline.zero_vertex_buffer));
        }
        buffer = rvg_pipeline.zero_vertex_buffer.get();
    }
    if (!rvg_bound_take(rec().batch_stream, buffer)) return;
    rvg_d3d_set_batch_stream(as<ID3D11Buffer>(buffer), kRvgBatchStride);
}

// A kind outside 0 to 14 gives a null program, which unbinds the pixel stage. Straight after a
// reset the record is null too, so that request does nothing.
void do_pixel_shader(const Kind& a, const uint8_t*) {
    ID3D11PixelShader* program = rvg_pixel_program_of_kind(a.kind);
    RvgBoundRecord& r = rec();
    if (r.pixel_program == program) return;
    // The first program after a reset brings the pixel constant buffer to b0 with it.
    ID3D11Buffer* constants = nullptr;
    // The cached program is also null after an unbind, so the next real program brings the buffer
    // again then too. With the constant ring usable, no buffer is passed here.
    if (!r.pixel_program && !rvg_constant_ring_usable()) constants = rvg_pipeline.ps_constants.get();
    rvg_capture_bind_mark(kRvgBindPixelProgram);
    rvg_d3d_set_pixel_shader(program, constants);
    r.pixel_program = program;
}

// Selects vertex program, geometry program and input layout together, so that a draw does not mix
// parts of two kinds. Kinds 0, 1 and 3 have their own sets; another value, such as 2, keeps
// vs_full with no geometry program and no layout. The same choice is repeated in rvg_state_names
// and has to change with this one.
void do_vertex_stage(const Kind& a, const uint8_t*) {
    ThreadBound& t = tb();
    if (t.stage_known && t.stage_kind == a.kind) return;
    t.stage_known = true;
    t.stage_kind = a.kind;
    rvg_capture_bind_mark(kRvgBindVertexStage);
    RvgPipeline& p = rvg_pipeline;
    ID3D11VertexShader* vertex = p.vs_full.get();
    ID3D11GeometryShader* geometry = nullptr;
    ID3D11InputLayout* layout = nullptr;
    if (a.kind == 0) {
        vertex = p.vs_gs.get();
        layout = p.gs_layout.get();
    } else if (a.kind == 1) {
        vertex = p.vs_vu1.get();
        geometry = p.gs_vu1.get();
        layout = p.vu1_layout.get();
    } else if (a.kind == 3) {
        vertex = p.vs_vu1_direct.get();
        layout = p.vu1_layout.get();
    }
    bool ring = rvg_constant_ring_usable();
    rvg_d3d_set_shaders(vertex, geometry, layout, ring ? nullptr : p.vu1_constants.get());
    // With the ring, set_shaders gets no constant buffer, so constants already recorded are bound
    // again for the new stage. A size of 0 means none are recorded since the last reset, so there
    // is nothing to bind.
    if (ring && t.record.vs_constants_size != 0) rvg_bind_vs_constants();
}

// Unlike reset, this does not call rvg_d3d_clear_stage. In both, later requests for real objects
// are made again, while null for most slots counts as already bound; t1 is marked unknown, so even
// null is bound there.
void forget(const NoArgs&, const uint8_t*) {
    rvg_bound_record_reset(rec());
    tb().stage_known = false;
    rvg_d3d_forget_slots();
}

void reset(const NoArgs&, const uint8_t*) {
    // Code outside the cache may have left a geometry program or t17 bound.
    rvg_d3d_clear_stage();
    rvg_bound_record_reset(rec());
    tb().stage_known = false;
}

}  // namespace

// The reference belongs to the calling thread and ends with it. Writing through it changes which
// later binds are skipped.
RvgBoundRecord& rvg_bound_record() { return tb().record; }
bool rvg_vertex_stage_known() { return tb().stage_known; }
// The value is left over from before a reset when rvg_vertex_stage_known is false, so ask that
// first.
int rvg_vertex_stage_kind() { return tb().stage_kind; }

// Kinds are not table rows: kind 2 gives row 13 and kind 10 gives row 8. The range test comes
// first because -1 is an ordinary request for no program.
ID3D11PixelShader* rvg_pixel_program_of_kind(int kind) {
    if (kind < 0 || kind >= 15) return nullptr;
    return rvg_pipeline.ps[kPixelRows[kind]].get();
}

// Each operation: routed whole to the submit thread, or run against this thread's cache.
#define RVG_BOUND_OP(setter, twin, params, Args, args, body) \
    void setter params {                                     \
        if (route()) {                                       \
            twin args;                                       \
            return;                                          \
        }                                                    \
        body(Args, nullptr);                                 \
    }                                                        \
    void twin params { rvg_route::op_call<decltype(Args), body>(Args); }

// The packed arguments stand in parentheses because braces do not stop the preprocessor from
// splitting at commas. When a call is routed, the setter returns without looking at the calling
// thread's record.
RVG_BOUND_OP(rvg_bind_blend_state, rvg_via_submit_bind_blend, (ID3D11BlendState * state), (Ptr{state}), (state),
             do_blend)
RVG_BOUND_OP(rvg_bind_depth_state, rvg_via_submit_bind_depth, (ID3D11DepthStencilState * state, uint32_t flag),
             (PtrFlag{state, flag}), (state, flag), do_depth)
RVG_BOUND_OP(rvg_bind_index_buffer, rvg_via_submit_bind_index_buffer, (ID3D11Buffer * buffer), (Ptr{buffer}),
             (buffer), do_index_buffer)
RVG_BOUND_OP(rvg_bind_raster_state, rvg_via_submit_bind_raster, (ID3D11RasterizerState * state), (Ptr{state}),
             (state), do_raster)
RVG_BOUND_OP(rvg_bind_sampler, rvg_via_submit_bind_sampler, (ID3D11SamplerState * sampler), (Ptr{sampler}),
             (sampler), do_sampler)
RVG_BOUND_OP(rvg_bind_scissor, rvg_via_submit_bind_scissor, (int left, int top, int right, int bottom),
             (Four{{left, top, right, bottom}}), (left, top, right, bottom), do_scissor)
RVG_BOUND_OP(rvg_bind_texture, rvg_via_submit_bind_texture_0, (ID3D11ShaderResourceView * view), (Ptr{view}),
             (view), do_texture_0)
RVG_BOUND_OP(rvg_bind_texture1, rvg_via_submit_bind_texture_1, (ID3D11ShaderResourceView * view), (Ptr{view}),
             (view), do_texture_1)
RVG_BOUND_OP(rvg_bind_depth_texture, rvg_via_submit_bind_texture_17, (ID3D11ShaderResourceView * view),
             (Ptr{view}), (view), do_texture_17)
RVG_BOUND_OP(rvg_bind_targets, rvg_via_submit_bind_targets,
             (ID3D11RenderTargetView * colour, ID3D11DepthStencilView * depth, int width, int height),
             (TargetsArgs{colour, depth, width, height}), (colour, depth, width, height), do_targets)
RVG_BOUND_OP(rvg_bind_topology, rvg_via_submit_bind_topology, (D3D11_PRIMITIVE_TOPOLOGY topology),
             (Kind{int32_t(topology)}), (topology), do_topology)
RVG_BOUND_OP(rvg_bind_vertex_buffer, rvg_via_submit_bind_vertex_buffer, (ID3D11Buffer * buffer, uint32_t stride),
             (PtrFlag{buffer, stride}), (buffer, stride), do_vertex_buffer)
RVG_BOUND_OP(rvg_bind_batch_stream, rvg_via_submit_bind_batch_stream, (ID3D11Buffer * buffer), (Ptr{buffer}),
             (buffer), do_batch_stream)
RVG_BOUND_OP(rvg_set_pixel_shader, rvg_via_submit_select_pixel_shader, (int kind), (Kind{kind}), (kind),
             do_pixel_shader)
RVG_BOUND_OP(rvg_set_vertex_stage, rvg_via_submit_select_vertex_stage, (int kind), (Kind{kind}), (kind),
             do_vertex_stage)
RVG_BOUND_OP(rvg_bound_state_reset, rvg_via_submit_bound_state_reset, (), (NoArgs{}), (), reset)
RVG_BOUND_OP(rvg_bound_state_forget, rvg_via_submit_bound_state_forget, (), (NoArgs{}), (), forget)

#undef RVG_BOUND_OP

void rvg_bind_untextured() {
    // Both steps use the ordinary setters, so each is routed or skipped like any other bind.
    rvg_bind_texture(nullptr);
    rvg_bind_sampler(rvg_sampler_state(0, 0, 1, 1));
}

void rvg_bind_rings() {
    RvgBoundRecord& r = rec();
    if (r.rings_bound) return;
    // Set before the rings are fetched, so a thread that has none is not asked again until its
    // record is reset. This function does not test route and acts on the calling thread.
    r.rings_bound = 1;
    RvgThreadRings* rings = rvg_thread_rings();
    if (!rings) return;
    rvg_d3d_set_instance_stream(rings->records_buffer.get(), rings->records_view.get(), rings->light_view.get());
}

// True means the recorded copy already holds these bytes and they need not be sent again. The
// length is tested against the 464-byte copy before memcmp reads it, so a longer block is reported
// as not current. An unknown vertex stage also gives false, even when the bytes match.
bool rvg_vs_constants_current(const void* bytes, uint32_t length) {
    const RvgBoundRecord& r = rec();
    return tb().stage_known && r.vs_constants_size == length && length <= sizeof r.vs_constants &&
           std::memcmp(r.vs_constants, bytes, length) == 0;
}

// These return what the record holds without asking the context, and add no reference, so the
// caller must not release the result.
ID3D11BlendState* rvg_bound_blend() { return as<ID3D11BlendState>(rec().blend); }
ID3D11PixelShader* rvg_bound_pixel_program() { return as<ID3D11PixelShader>(rec().pixel_program); }

// Searches the program table by address. Null gives "none" and a program outside the table gives
// "other".
const char* rvg_pixel_program_name(ID3D11PixelShader* program) {
    if (!program) return "none";
    for (int i = 0; i < kRvgPixelPrograms; ++i) {
        if (rvg_pipeline.ps[i].get() == program) return rvg_pixel_program_rows[i].kind;
    }
    return "other";
}

// --- consistency check -----------------------------------------------------------------------

namespace {

// Collects the differences twice: as bits in mask and as text cut to the caller's buffer. With no
// buffer the mask is still complete.
struct Names {
    char* text;
    size_t size;
    size_t used = 0;
    uint32_t mask = 0;
    void add(uint32_t bit, const char* name, const void* actual, const void* cached) {
        mask |= bit;
        if (!text || size == 0) return;
        char line[160];
        int n = std::snprintf(line, sizeof line, "%s%s %p (cached %p)", used ? ", " : "", name, actual, cached);
        if (n <= 0) return;
        // One byte is kept for the closing zero: with size 16 and 10 used, 5 more characters fit.
        // used therefore never passes size - 1 and the subtraction cannot go below zero; once the
        // text is full, nothing more is copied.
        size_t room = size - 1 - used;
        size_t take = size_t(n) < room ? size_t(n) : room;
        std::memcpy(text + used, line, take);
        used += take;
        text[used] = 0;
    }
};

// The context's Get calls add a reference to each object they return, so every one fetched below
// is released here after its comparison; unbound slots come back null.
template <class T>
void release(T* object) {
    if (object) object->Release();
}

}  // namespace

// Returns one bit for each kind of state that differs between the context and the calling thread's
// record, or 0 when all that is compared agrees. It only queries the context and repairs nothing,
// and text may be null when just the mask is wanted.
uint32_t rvg_state_names(char* text, size_t size) {
    Names names{text, size};
    if (text && size) text[0] = 0;
    ID3D11DeviceContext* ctx = rvg_context();
    const RvgBoundRecord& r = rec();

    ID3D11RenderTargetView* target = nullptr;
    ID3D11DepthStencilView* depth = nullptr;
    ctx->OMGetRenderTargets(1, &target, &depth);
    if (target != r.render_target) names.add(kRvgBindRenderTarget, "render target", target, r.render_target);
    if (depth != r.depth_view) names.add(kRvgBindDepthTarget, "depth target", depth, r.depth_view);
    release(target);
    release(depth);

    // count goes in as the room in the array and comes back as the number bound. It is set again
    // before the scissor query, which would otherwise be limited to the number of viewports.
    UINT count = D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
    D3D11_VIEWPORT viewports[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
    ctx->RSGetViewports(&count, viewports);
    if (count != 1 || viewports[0].TopLeftX != 0 || viewports[0].TopLeftY != 0 ||
        viewports[0].Width != float(r.viewport_width) || viewports[0].Height != float(r.viewport_height)) {
        // Sizes are passed as pointers to fit the common format, so a width of 640 shows as
        // hexadecimal 280. Only the width is listed, so a wrong height can show two equal values.
        names.add(kRvgBindViewport, "viewport", reinterpret_cast<const void*>(uintptr_t(viewports[0].Width)),
                  reinterpret_cast<const void*>(uintptr_t(r.viewport_width)));
    }

    count = D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE;
    D3D11_RECT rects[D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE] = {};
    ctx->RSGetScissorRects(&count, rects);
    if (count != 1 || rects[0].left != r.scissor[0] || rects[0].top != r.scissor[1] ||
        rects[0].right != r.scissor[2] || rects[0].bottom != r.scissor[3]) {
        names.add(kRvgBindScissor, "scissor (left)", reinterpret_cast<const void*>(intptr_t(rects[0].left)),
                  reinterpret_cast<const void*>(intptr_t(r.scissor[0])));
    }

    ID3D11RasterizerState* raster = nullptr;
    ctx->RSGetState(&raster);
    if (raster != r.raster) names.add(kRvgBindRaster, "raster state", raster, r.raster);
    release(raster);

    ID3D11BlendState* blend = nullptr;
    FLOAT factor[4];
    UINT mask = 0;
    ctx->OMGetBlendState(&blend, factor, &mask);
    // A sample mask other than all ones counts as a difference even when the state object agrees.
    if (blend != r.blend || mask != 0xFFFFFFFF) names.add(kRvgBindBlend, "blend state", blend, r.blend);
    release(blend);

    ID3D11DepthStencilState* depth_state = nullptr;
    UINT reference = 0;
    ctx->OMGetDepthStencilState(&depth_state, &reference);
    if (depth_state != r.depth_state) names.add(kRvgBindDepthState, "depth state", depth_state, r.depth_state);
    release(depth_state);

    ID3D11PixelShader* pixel = nullptr;
    ctx->PSGetShader(&pixel, nullptr, nullptr);
    if (pixel != r.pixel_program) names.add(kRvgBindPixelProgram, "pixel shader", pixel, r.pixel_program);
    release(pixel);

    RvgThreadRings* rings = rvg_thread_rings();
    bool ring = rvg_constant_ring_usable();
    // With no known stage there is nothing to compare the vertex program or its constants with, so
    // both are passed over.
    if (tb().stage_known) {
        int kind = tb().stage_kind;
        RvgPipeline& p = rvg_pipeline;
        ID3D11VertexShader* expected = kind == 0   ? p.vs_gs.get()
                                       : kind == 1 ? p.vs_vu1.get()
                                       : kind == 3 ? p.vs_vu1_direct.get()
                                                   : p.vs_full.get();
        ID3D11VertexShader* vertex = nullptr;
        ctx->VSGetShader(&vertex, nullptr, nullptr);
        if (vertex != expected) names.add(kRvgBindVertexStage, "vertex shader", vertex, expected);
        release(vertex);
        ID3D11Buffer* constants = nullptr;
        ctx->VSGetConstantBuffers(0, 1, &constants);
        // With the ring, b0 holds this thread's ring buffer; otherwise it holds the fixed buffer
        // from the pipeline. rings is read only when the ring is usable.
        ID3D11Buffer* want = ring ? rings->constant_buffer.get() : p.vu1_constants.get();
        if (constants != want) names.add(kRvgBindVertexConstants, "VS constants", constants, want);
        release(constants);
    }
    // A size of 0 means no pixel constants are recorded since the last reset, so what b0 holds is
    // not judged.
    if (r.ps_constants_size != 0) {
        ID3D11Buffer* constants = nullptr;
        ctx->PSGetConstantBuffers(0, 1, &constants);
        ID3D11Buffer* want = ring ? rings->constant_buffer.get() : rvg_pipeline.ps_constants.get();
        if (constants != want) names.add(kRvgBindPixelConstants, "PS constants", constants, want);
        release(constants);
    }

    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    ctx->IAGetPrimitiveTopology(&topology);
    if (uint32_t(topology) != r.topology) {
        names.add(kRvgBindTopology, "topology", reinterpret_cast<const void*>(uintptr_t(topology)),
                  reinterpret_cast<const void*>(uintptr_t(r.topology)));
    }

    ID3D11Buffer* vertex_buffer = nullptr;
    UINT stride = 0, offset = 0;
    ctx->IAGetVertexBuffers(0, 1, &vertex_buffer, &stride, &offset);
    // Stride and offset are compared only when a buffer is bound, since they mean nothing for an
    // empty slot.
    if (vertex_buffer != r.vertex_buffer || (vertex_buffer && (stride != r.vertex_stride || offset != 0))) {
        names.add(kRvgBindVertexBuffer, "vertex buffer", vertex_buffer, r.vertex_buffer);
    }
    release(vertex_buffer);

    ID3D11Buffer* index_buffer = nullptr;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    ctx->IAGetIndexBuffer(&index_buffer, &format, &offset);
    // The record keeps no index format, so 32-bit indices at offset 0 are taken as the rule and
    // anything else is reported.
    if (index_buffer != r.index_buffer || (index_buffer && (format != DXGI_FORMAT_R32_UINT || offset != 0))) {
        names.add(kRvgBindIndexBuffer, "index buffer", index_buffer, r.index_buffer);
    }
    release(index_buffer);

    ID3D11ShaderResourceView* views[2] = {};
    ctx->PSGetShaderResources(0, 2, views);
    if (views[0] != r.texture0) names.add(kRvgBindTexture0, "texture 0", views[0], r.texture0);
    ID3D11SamplerState* sampler = nullptr;
    ctx->PSGetSamplers(0, 1, &sampler);
    if (sampler != r.sampler0) names.add(kRvgBindSampler0, "sampler 0", sampler, r.sampler0);
    release(sampler);
    // The unknown marker is address 1, which no real view has; comparing with it would report a
    // difference every time. The view fetched from t1 is still released below.
    if (r.texture1 != kRvgBoundUnknown && views[1] != r.texture1) names.add(kRvgBindTexture1, "texture 1", views[1], r.texture1);
    release(views[0]);
    release(views[1]);
    return names.mask;
}
