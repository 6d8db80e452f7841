/*
 * Turns the state the D3D context holds at a draw into a key of words, and adds it to the warm-up
 * list or checks it against that list. Marks travel among the draws: run_mark sets what is
 * listened for, and rvg_draw_states_note then reads a key and hands it on. In a warm-up,
 * rvg_draw_states_twin_begin notes a second state with the other choice of depth buffer; each true
 * return needs one rvg_draw_states_twin_end, which binds the draw's own views again. The list, the
 * check and the twin are globals without a lock, so order among the context's calls is what
 * protects them.
 */
#include "engine/d3d/rvg_draw_state_reader.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/d3d/rvg_call_route.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_slot_fill.h"

namespace {

// Where each part of the state sits among the key's words.
enum Word : int {
    kVertexProgram = 0,
    kGeometryProgram,
    kPixelProgram,
    kLayout,
    kTopology,
    kBlend,
    kDepthState,
    kRaster,
    kStreams,
    kTarget,
    kDepthTarget,
    kPixelViews,  // 18 slots, t0..t17
    kSamplers = kPixelViews + 18,  // 16 slots, s0..s15
    kVertexViews = kSamplers + 16,  // 7 slots, t0..t6
    // 11 single words, then 18 + 16 + 7 slots: 52 of the key's 64. The other 12 stay zero, as they
    // must, since keys are compared and hashed over all their words.
    kWordsUsed = kVertexViews + 7,
};
static_assert(kWordsUsed <= RvgDrawStateKey::kWords, "the key has room for every part");

// What rvg_draw_states_note does with a draw: nothing, add its key to the warm-up list, or check
// the key against that list.
enum Listening { kNone, kWarmUp, kCheck };

// Touched only by the thread making the context's calls (one at a time).
Listening g_listening = kNone;
// Goes into the check beside each missing state. Any mark below kRvgStatesSection puts it back to
// 0.
uint32_t g_section = 0;
RvgDrawStateList g_warm_up;
RvgDrawStateCheck g_check;

// The warm-up's depth buffer for a twin draw whose target had none, of that target's size and
// samples, in the format of every depth buffer of the renderer's; the draw's own views meanwhile.
struct Twin {
    ID3D11Texture2D* depth_texture = nullptr;
    ID3D11DepthStencilView* depth = nullptr;
    // The colour target's description, not the depth texture's: twin_depth compares the next
    // target with it to see whether the buffer still fits.
    D3D11_TEXTURE2D_DESC made{};
    // These two hold references from a successful twin_begin until twin_end, and are null
    // otherwise.
    ID3D11RenderTargetView* own_colour = nullptr;
    ID3D11DepthStencilView* own_depth = nullptr;
};
Twin g_twin;

// The key takes no reference, so a word stays meaningful only while its object lives. Null gives
// 0.
uint64_t identity(const void* p) { return uint64_t(reinterpret_cast<uintptr_t>(p)); }

template <class T>
void drop_reference(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Null, buffers and other resources that are not 2D textures report 0 by 0 with one sample.
void texture_size(ID3D11Resource* resource, uint32_t* width, uint32_t* height, uint32_t* samples) {
    *width = *height = 0;
    *samples = 1;
    if (!resource) return;
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    resource->GetType(&dimension);
    if (dimension != D3D11_RESOURCE_DIMENSION_TEXTURE2D) return;
    D3D11_TEXTURE2D_DESC desc{};
    static_cast<ID3D11Texture2D*>(resource)->GetDesc(&desc);
    *width = desc.Width;
    *height = desc.Height;
    *samples = desc.SampleDesc.Count;
}

// The levels a view shows: a target's one; a texture's from its first, as many as it names or all
// the texture has.
uint32_t view_levels(const D3D11_RENDER_TARGET_VIEW_DESC&, ID3D11Resource*) { return 1; }
uint32_t view_levels(const D3D11_DEPTH_STENCIL_VIEW_DESC&, ID3D11Resource*) { return 1; }
uint32_t view_levels(const D3D11_SHADER_RESOURCE_VIEW_DESC& desc, ID3D11Resource* resource) {
    // Views of other dimensions count as one level. The test also makes the cast below valid,
    // since a TEXTURE2D view is always of a 2D texture.
    if (desc.ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2D || !resource) return 1;
    D3D11_TEXTURE2D_DESC texture{};
    static_cast<ID3D11Texture2D*>(resource)->GetDesc(&texture);
    const UINT first = desc.Texture2D.MostDetailedMip;
    // Guards the unsigned subtraction. With 10 levels and a first of 2, 8 are left: a view naming
    // UINT(-1) or 12 gets 8, one naming 3 gets 3.
    const UINT left = texture.MipLevels > first ? texture.MipLevels - first : 0;
    return desc.Texture2D.MipLevels == UINT(-1) || desc.Texture2D.MipLevels > left ? left : desc.Texture2D.MipLevels;
}

// The kind of a bound view: its format, dimension, size, samples and levels (0: nothing bound).
template <class Desc, class View>
uint64_t view_kind(View* view) {
    if (!view) return 0;
    Desc desc{};
    view->GetDesc(&desc);
    ID3D11Resource* resource = nullptr;
    // GetResource adds a reference, which is dropped as soon as the size and the levels are read.
    view->GetResource(&resource);
    uint32_t width, height, samples;
    texture_size(resource, &width, &height, &samples);
    const uint32_t levels = view_levels(desc, resource);
    drop_reference(resource);
    return rvg_view_kind(desc.Format, desc.ViewDimension, width, height, samples, levels);
}

uint64_t texture_kind(ID3D11ShaderResourceView* view) { return view_kind<D3D11_SHADER_RESOURCE_VIEW_DESC>(view); }
uint64_t target_kind(ID3D11RenderTargetView* view) { return view_kind<D3D11_RENDER_TARGET_VIEW_DESC>(view); }
uint64_t depth_kind(ID3D11DepthStencilView* view) { return view_kind<D3D11_DEPTH_STENCIL_VIEW_DESC>(view); }

// Only what the bound programs read enters the key: a slot another draw left bound changes
// nothing the driver compiles.
RvgDrawStateKey read_key(ID3D11DeviceContext* c) {
    // Words start at zero and stay so for parts that are not bound or not read. Each Get call on
    // the context adds a reference to what it returns, so everything fetched here is dropped
    // again; the programs and the layout go last because the slot reads still need them.
    RvgDrawStateKey key;
    uint64_t* w = key.words;
    ID3D11VertexShader* vs = nullptr;
    ID3D11GeometryShader* gs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ID3D11InputLayout* layout = nullptr;
    c->VSGetShader(&vs, nullptr, nullptr);
    c->GSGetShader(&gs, nullptr, nullptr);
    c->PSGetShader(&ps, nullptr, nullptr);
    c->IAGetInputLayout(&layout);
    w[kVertexProgram] = identity(vs);
    w[kGeometryProgram] = identity(gs);
    w[kPixelProgram] = identity(ps);
    w[kLayout] = identity(layout);
    D3D11_PRIMITIVE_TOPOLOGY topology = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    c->IAGetPrimitiveTopology(&topology);
    w[kTopology] = uint64_t(topology);

    // The blend factor, sample mask and stencil reference are fetched but left out of the key:
    // draws that differ only in those count as one state.
    ID3D11BlendState* blend = nullptr;
    FLOAT factor[4];
    UINT mask = 0;
    c->OMGetBlendState(&blend, factor, &mask);
    ID3D11DepthStencilState* depth = nullptr;
    UINT reference = 0;
    c->OMGetDepthStencilState(&depth, &reference);
    ID3D11RasterizerState* raster = nullptr;
    c->RSGetState(&raster);
    w[kBlend] = identity(blend);
    w[kDepthState] = identity(depth);
    w[kRaster] = identity(raster);
    drop_reference(blend);
    drop_reference(depth);
    drop_reference(raster);

    // The vertex streams the layout reads, by whether each has a stride (a stride of 0 is a
    // constant to some drivers).
    const int streams = layout == rvg_pipeline.vu1_layout.get() ? 3 : layout == rvg_pipeline.gs_layout.get() ? 1 : 0;
    // Any other layout, or none, leaves the streams word 0.
    if (streams) {
        ID3D11Buffer* buffers[3] = {};
        UINT strides[3] = {}, offsets[3] = {};
        c->IAGetVertexBuffers(0, 3, buffers, strides, offsets);
        // Runs over all three buffers even when the layout reads one, since the call returned a
        // reference for each bound one.
        for (int i = 0; i < 3; ++i) {
            // Two bits a stream: the low one for bound, the high one for a stride. Strides of 16,
            // 0 and 16 give 3 + (1 << 2) + (3 << 4) = 55.
            if (i < streams && buffers[i]) w[kStreams] |= uint64_t(strides[i] ? 3 : 1) << (2 * i);
            drop_reference(buffers[i]);
        }
    }

    ID3D11RenderTargetView* target = nullptr;
    ID3D11DepthStencilView* depth_target = nullptr;
    c->OMGetRenderTargets(1, &target, &depth_target);
    w[kTarget] = target_kind(target);
    w[kDepthTarget] = depth_kind(depth_target);
    drop_reference(target);
    drop_reference(depth_target);

    const RvgSlotReads reads = rvg_pixel_slot_reads(ps);
    // Bit i stands for slot i. A slot the program reads but finds empty gives 0, like a slot it
    // does not read; the program's own word in the key tells those cases apart.
    if (reads.textures) {
        ID3D11ShaderResourceView* bound[18] = {};
        c->PSGetShaderResources(0, 18, bound);
        for (int i = 0; i < 18; ++i) {
            if (reads.textures >> i & 1) w[kPixelViews + i] = texture_kind(bound[i]);
            drop_reference(bound[i]);
        }
    }
    if (reads.samplers) {
        ID3D11SamplerState* sampler_states[16] = {};
        c->PSGetSamplers(0, 16, sampler_states);
        for (int i = 0; i < 16; ++i) {
            if (reads.samplers >> i & 1) w[kSamplers + i] = identity(sampler_states[i]);
            drop_reference(sampler_states[i]);
        }
    }
    // Of the vertex program only the textures count; the key has no words for vertex samplers.
    if (const uint32_t vertex = rvg_vertex_slot_reads(vs).textures) {
        ID3D11ShaderResourceView* bound[7] = {};
        c->VSGetShaderResources(0, 7, bound);
        for (int i = 0; i < 7; ++i) {
            if (vertex >> i & 1) w[kVertexViews + i] = texture_kind(bound[i]);
            drop_reference(bound[i]);
        }
    }
    drop_reference(vs);
    drop_reference(gs);
    drop_reference(ps);
    drop_reference(layout);
    return key;
}

// The twin's depth buffer for a target of the texture's size and samples; null if none can be made.
ID3D11DepthStencilView* twin_depth(ID3D11RenderTargetView* colour) {
    ID3D11Resource* resource = nullptr;
    colour->GetResource(&resource);
    D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
    if (resource) resource->GetType(&dimension);
    D3D11_TEXTURE2D_DESC desc{};
    if (dimension == D3D11_RESOURCE_DIMENSION_TEXTURE2D) static_cast<ID3D11Texture2D*>(resource)->GetDesc(&desc);
    drop_reference(resource);
    // The width is still 0 when the target is not a 2D texture, so there is no size to match.
    if (!desc.Width) return nullptr;
    Twin& t = g_twin;
    // One buffer is kept, and it stays g_twin's: callers must not release it. Warm-up draws that
    // alternate between two target sizes make it anew at each change.
    if (t.depth && t.made.Width == desc.Width && t.made.Height == desc.Height &&
        t.made.SampleDesc.Count == desc.SampleDesc.Count && t.made.SampleDesc.Quality == desc.SampleDesc.Quality)
        return t.depth;
    drop_reference(t.depth);
    drop_reference(t.depth_texture);
    D3D11_TEXTURE2D_DESC want{};
    want.Width = desc.Width;
    want.Height = desc.Height;
    want.MipLevels = want.ArraySize = 1;
    want.Format = DXGI_FORMAT_R32G8X24_TYPELESS;
    want.SampleDesc = desc.SampleDesc;
    want.Usage = D3D11_USAGE_DEFAULT;
    want.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    D3D11_DEPTH_STENCIL_VIEW_DESC view{};
    view.Format = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    // The view's dimension has to agree with the texture's sample count, or its creation fails.
    view.ViewDimension = desc.SampleDesc.Count > 1 ? D3D11_DSV_DIMENSION_TEXTURE2DMS : D3D11_DSV_DIMENSION_TEXTURE2D;
    ID3D11Device* device = rvg_device();
    // If only the view fails, the texture is dropped too. t.depth is then null, so the next call
    // tries again instead of reusing half a pair.
    if (!device || FAILED(device->CreateTexture2D(&want, nullptr, &t.depth_texture)) ||
        FAILED(device->CreateDepthStencilView(t.depth_texture, &view, &t.depth))) {
        drop_reference(t.depth_texture);
        return nullptr;
    }
    t.made = desc;
    return t.depth;
}

// Frees the kept buffer only; own_colour and own_depth belong to the twin_begin and twin_end pair.
void twin_release() {
    drop_reference(g_twin.depth);
    drop_reference(g_twin.depth_texture);
    g_twin.made = D3D11_TEXTURE2D_DESC{};
}

void run_mark(const RvgDrawStatesMark& mark, const uint8_t*) {
    // Section marks are taken first, as they share the number range: 19 is section 19 - 16 = 3.
    // They leave g_listening as it was.
    if (mark >= kRvgStatesSection) {
        g_section = mark - kRvgStatesSection;
        return;
    }
    g_section = 0;
    // The check starts at frame 1, so the first of these marks makes it 2.
    if (mark == kRvgStatesCheckNextFrame) {
        ++g_check.frame;
        return;
    }
    switch (mark) {
    case kRvgStatesWarmUpBegin:
        g_warm_up.clear();
        g_listening = kWarmUp;
        break;
    // Unlike the begin mark it keeps the list, so a warm-up can go on after an end mark.
    case kRvgStatesWarmUpMore:
        g_listening = kWarmUp;
        break;
    case kRvgStatesCheckBegin:
        // clear() sets `against` to 0, so the list's size has to be stored after it.
        g_check.clear();
        g_check.against = g_warm_up.size();
        g_listening = kCheck;
        break;
    // Both end marks come here. Only the end of a warm-up frees the twin's depth buffer, since no
    // other frame draws twins.
    default:
        if (g_listening == kWarmUp) twin_release();
        g_listening = kNone;
        break;
    }
}

// Appends to the text, never past its size.
void append(char* text, size_t size, size_t* used, const char* format, ...) {
    // Written as a sum so that a size of 0 cannot wrap around; with room for the terminator alone
    // there is nothing to add.
    if (*used + 1 >= size) return;
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text + *used, size - *used, format, args);
    va_end(args);
    // vsnprintf returns the length it wanted, not what it wrote. With size 100 and 90 used, a
    // piece of 30 sets used to 99, and later calls return at once.
    if (n > 0) *used = std::min(size - 1, *used + size_t(n));
}

const char* vertex_name(uint64_t program) {
    const struct {
        const RvgHolder<ID3D11VertexShader>& holder;
        const char* name;
    } names[] = {{rvg_pipeline.vs_gs, "gs"},           {rvg_pipeline.vs_vu1, "vu1"},
                 {rvg_pipeline.vs_vu1_direct, "vu1 direct"}, {rvg_pipeline.vs_full, "full"},
                 {rvg_pipeline.vs_flare_pt, "flare points"}, {rvg_pipeline.vs_flare_conv, "flare sums"}};
    // Tested ahead of the table, so that 0 cannot match a holder whose pointer is null.
    if (!program) return "none";
    for (const auto& n : names)
        if (identity(n.holder.get()) == program) return n.name;
    return "other";
}

// Writes for instance " t0 28/4 npot mips": format 28, view dimension 4, a side that is no power
// of two, several levels. An unbound view adds nothing.
void append_kind(char* text, size_t size, size_t* used, const char* name, uint64_t kind) {
    const RvgViewKindParts p = rvg_view_kind_parts(kind);
    if (!p.bound) return;
    append(text, size, used, " %s %u/%u%s%s%s", name, unsigned(p.format), unsigned(p.dimension),
           p.samples > 1 ? " ms" : "", p.powers_of_two ? "" : " npot", p.levels ? " mips" : "");
}

}  // namespace

void rvg_draw_states_note() {
    // Comes before the listening test and so runs at every draw; the key is read after it and sees
    // the bindings it leaves.
    rvg_draw_slots_fill();
    if (g_listening == kNone) return;
    ID3D11DeviceContext* c = rvg_context();
    if (!c) return;
    const RvgDrawStateKey key = read_key(c);
    if (g_listening == kWarmUp) g_warm_up.add(key);
    else g_check.note(key, g_warm_up, g_section);
}

bool rvg_draw_states_twin_begin() {
    if (g_listening != kWarmUp) return false;
    ID3D11DeviceContext* c = rvg_context();
    if (!c) return false;
    ID3D11DepthStencilState* state = nullptr;
    UINT reference = 0;
    c->OMGetDepthStencilState(&state, &reference);
    if (!state) return false;  // the default state, which tests depth
    D3D11_DEPTH_STENCIL_DESC d{};
    state->GetDesc(&d);
    drop_reference(state);
    // With DepthEnable off D3D11 writes no depth either, so DepthWriteMask needs no look.
    if (d.DepthEnable || d.StencilEnable) return false;
    Twin& t = g_twin;
    c->OMGetRenderTargets(1, &t.own_colour, &t.own_depth);
    // A draw with its own depth buffer gets a twin with none, so `other` is null; a draw without
    // one gets the buffer from twin_depth. Null in the second case means no twin, which the next
    // test tells apart by own_depth.
    ID3D11DepthStencilView* other = !t.own_colour ? nullptr : t.own_depth ? nullptr : twin_depth(t.own_colour);
    if (!t.own_colour || (!t.own_depth && !other)) {
        drop_reference(t.own_colour);
        drop_reference(t.own_depth);
        return false;
    }
    c->OMSetRenderTargets(1, &t.own_colour, other);
    // Follows each change of targets in this pair of functions, here ahead of the note that reads
    // the bindings.
    rvg_slot_views_targets_bound();
    rvg_draw_states_note();
    return true;
}

// Only for after a true twin_begin: otherwise both views are null and the call would unbind the
// draw's targets. The references are dropped even when there is no context.
void rvg_draw_states_twin_end() {
    Twin& t = g_twin;
    if (ID3D11DeviceContext* c = rvg_context()) c->OMSetRenderTargets(1, &t.own_colour, t.own_depth);
    rvg_slot_views_targets_bound();
    drop_reference(t.own_colour);
    drop_reference(t.own_depth);
}

// Listening changes when run_mark runs, not when this returns.
void rvg_d3d_draw_states_mark(RvgDrawStatesMark mark) { rvg_route::d3d_call<RvgDrawStatesMark, run_mark>(mark); }

size_t rvg_draw_states_warm_up_count() { return g_warm_up.size(); }

// The live list, not a copy: the next begin mark empties it.
const RvgDrawStateList& rvg_draw_states_warm_up() { return g_warm_up; }

const RvgDrawStateCheck& rvg_draw_states_check() { return g_check; }

void rvg_draw_state_describe(const RvgDrawStateKey& key, char* text, size_t size) {
    if (!text || !size) return;
    text[0] = 0;
    size_t used = 0;
    const uint64_t* w = key.words;
    const int row = rvg_pixel_program_row(reinterpret_cast<const void*>(uintptr_t(w[kPixelProgram])));
    append(text, size, &used, "vs %s%s, ps %s (row %d)", vertex_name(w[kVertexProgram]),
           w[kGeometryProgram] ? " + clipper" : "", row >= 0 ? rvg_pixel_program_rows[row].kind : "none", row);
    // The words are turned back into pointers and called, so the key's objects must still be
    // alive. A null state, D3D's default, is simply not mentioned.
    if (auto* blend = reinterpret_cast<ID3D11BlendState*>(uintptr_t(w[kBlend]))) {
        D3D11_BLEND_DESC d{};
        blend->GetDesc(&d);
        const D3D11_RENDER_TARGET_BLEND_DESC& t = d.RenderTarget[0];
        if (t.BlendEnable)
            append(text, size, &used, ", blend %d %d %d alpha %d %d mask %d", int(t.SrcBlend), int(t.DestBlend),
                   int(t.BlendOp), int(t.SrcBlendAlpha), int(t.DestBlendAlpha), int(t.RenderTargetWriteMask));
        else append(text, size, &used, ", blend off mask %d", int(t.RenderTargetWriteMask));
    }
    if (auto* depth = reinterpret_cast<ID3D11DepthStencilState*>(uintptr_t(w[kDepthState]))) {
        D3D11_DEPTH_STENCIL_DESC d{};
        depth->GetDesc(&d);
        append(text, size, &used, ", depth %s %d%s", d.DepthEnable ? "test" : "off", int(d.DepthFunc),
               d.DepthWriteMask ? " write" : "");
        // The back face and the front face's StencilFailOp are not printed, so two different keys
        // can read the same in the log.
        if (d.StencilEnable)
            append(text, size, &used, " stencil %d/%d %d %d %d", int(d.StencilReadMask), int(d.StencilWriteMask),
                   int(d.FrontFace.StencilFunc), int(d.FrontFace.StencilDepthFailOp), int(d.FrontFace.StencilPassOp));
    }
    if (auto* raster = reinterpret_cast<ID3D11RasterizerState*>(uintptr_t(w[kRaster]))) {
        D3D11_RASTERIZER_DESC d{};
        raster->GetDesc(&d);
        append(text, size, &used, ", cull %d%s", int(d.CullMode), d.ScissorEnable ? " scissor" : "");
    }
    // Streams print as the packed word: 63 is three bound streams that each have a stride.
    append(text, size, &used, ", topology %u, streams %u", unsigned(w[kTopology]), unsigned(w[kStreams]));
    append_kind(text, size, &used, "target", w[kTarget]);
    append_kind(text, size, &used, "depth", w[kDepthTarget]);
    char name[16];
    // The bounds 18, 16 and 7 in these loops repeat the slot ranges of Word and read_key, and have
    // to change with them.
    for (int i = 0; i < 18; ++i) {
        std::snprintf(name, sizeof name, "t%d", i);
        append_kind(text, size, &used, name, w[kPixelViews + i]);
    }
    for (int i = 0; i < 16; ++i) {
        auto* sampler = reinterpret_cast<ID3D11SamplerState*>(uintptr_t(w[kSamplers + i]));
        if (!sampler) continue;
        D3D11_SAMPLER_DESC d{};
        sampler->GetDesc(&d);
        append(text, size, &used, " s%d %d/%d/%d", i, int(d.Filter), int(d.AddressU), int(d.AddressV));
    }
    for (int i = 0; i < 7; ++i) {
        std::snprintf(name, sizeof name, "vs t%d", i);
        append_kind(text, size, &used, name, w[kVertexViews + i]);
    }
}
