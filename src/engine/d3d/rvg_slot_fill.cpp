#include "engine/d3d/rvg_slot_fill.h"

#include <cstring>

#include "engine/d3d/rvg_d3d.h"

namespace {

bool row_has(int row, const char* variant) {
    for (const char* v : rvg_pixel_program_rows[row].variants)
        if (v && std::strcmp(v, variant) == 0) return true;
    return false;
}

RvgSlotReads row_reads(int row) {
    RvgSlotReads r;
    if (row < 0) return r;
    const RvgPixelProgramRow& p = rvg_pixel_program_rows[row];
    const auto entry = [&](const char* name) { return std::strcmp(p.entry, name) == 0; };
    if (entry("ps_main") || entry("ps_main_flat")) {
        r.textures = 1u << 0 | 1u << 1;  // its texture, the target's copy
        r.samplers = 1u << 0;
        if (row_has(row, "MERGED_PS")) {
            r.textures |= 0x1FFFCu;  // t2..t16, the merged parts' textures
            r.samplers |= 0xFFFEu;   // s1..s15
        }
        if (row_has(row, "FOLD_PS")) r.textures |= 1u << 17;  // the depth read
    } else if (entry("ps_mirror_sync")) {
        r.textures = 1u << 1;
    } else if (entry("ps_depth_copy") || entry("ps_present") || entry("ps_fxaa")) {
        r.textures = 1u << 0;
        r.samplers = 1u << 0;
    } else if (entry("ps_pfx_color") || entry("ps_plane")) {
        r.textures = 1u << 0 | 1u << 1;
    } else if (entry("ps_flare")) {
        r.textures = 1u << 0;
    } else if (entry("ps_depth_resolve") || entry("ps_color_resolve")) {
        r.textures = 1u << 0;
        return r;  // a multisampled texture: the zero texture is no such view
    }
    r.plain = r.textures;
    return r;
}

// The last program asked about and its slots: draws mostly keep their program.
const void* g_last_pixel = nullptr;
RvgSlotReads g_last_pixel_reads;

constexpr uint32_t kSlots = 18;

// The views the renderer bound at each stage's slots (bit n of `known`: slot n's entry holds).
// Only their identity is kept, never used: the context holds the views it has bound, not this.
// The context binds no view of a resource it draws into, and unbinds one when its resource
// becomes a target, so a view newly bound, and every view held when the targets change, is
// `unchecked`: the first draw that reads its slot asks the context for it (once per bind, not
// at every draw).
struct StageViews {
    ID3D11ShaderResourceView* views[kSlots] = {};
    uint32_t known = 0, unchecked = 0;
};
StageViews g_stage_views[2];  // the pixel stage's, the vertex stage's

// `asked`: views the context gave back (or the zero texture), which need no check.
void note(StageViews& s, uint32_t first, uint32_t count, ID3D11ShaderResourceView* const* views, bool asked) {
    for (uint32_t i = 0; i < count && first + i < kSlots; ++i) {
        const uint32_t bit = 1u << (first + i);
        s.views[first + i] = views[i];
        s.known |= bit;
        if (views[i] && !asked) s.unchecked |= bit;
        else s.unchecked &= ~bit;
    }
}

// Calls `each(first, count)` for every run of set bits of `bits`.
template <class Each>
void for_runs(uint32_t bits, Each each) {
    for (uint32_t first = 0; first < kSlots && bits >> first; ++first) {
        if (!(bits >> first & 1)) continue;
        uint32_t end = first + 1;
        while (end < kSlots && (bits >> end & 1)) ++end;
        each(first, end - first);
        first = end;
    }
}

void set_views(ID3D11DeviceContext* c, bool pixel, uint32_t first, uint32_t count,
               ID3D11ShaderResourceView* const* views, bool asked) {
    if (pixel) c->PSSetShaderResources(first, count, views);
    else c->VSSetShaderResources(first, count, views);
    note(g_stage_views[pixel ? 0 : 1], first, count, views, asked);
}

void fill(ID3D11DeviceContext* c, bool pixel, uint32_t plain, ID3D11ShaderResourceView* zero) {
    StageViews& s = g_stage_views[pixel ? 0 : 1];
    // Slots bound past the record, or whose view the context may have refused, are asked for.
    for_runs(plain & (~s.known | s.unchecked), [&](uint32_t first, uint32_t count) {
        ID3D11ShaderResourceView* bound[kSlots] = {};
        if (pixel) c->PSGetShaderResources(first, count, bound);
        else c->VSGetShaderResources(first, count, bound);
        note(s, first, count, bound, true);
        for (uint32_t i = 0; i < count; ++i)
            if (bound[i]) bound[i]->Release();
    });
    uint32_t empty = 0;
    for (uint32_t i = 0; i < kSlots; ++i)
        if ((plain >> i & 1) && !s.views[i]) empty |= 1u << i;
    for_runs(empty, [&](uint32_t first, uint32_t count) {
        ID3D11ShaderResourceView* zeros[kSlots];
        for (uint32_t i = 0; i < count; ++i) zeros[i] = zero;
        set_views(c, pixel, first, count, zeros, true);
    });
}

}  // namespace

int rvg_pixel_program_row(const void* program) {
    if (!program) return -1;
    for (int i = 0; i < kRvgPixelPrograms; ++i)
        if (rvg_pipeline.ps[i].get() == program) return i;
    return -1;
}

RvgSlotReads rvg_pixel_slot_reads(const void* program) {
    if (program != g_last_pixel || !program) {
        g_last_pixel_reads = row_reads(rvg_pixel_program_row(program));
        g_last_pixel = program;
    }
    return g_last_pixel_reads;
}

RvgSlotReads rvg_vertex_slot_reads(const void* program) {
    RvgSlotReads r;
    if (!program) return r;
    if (program == rvg_pipeline.vs_vu1.get() || program == rvg_pipeline.vs_vu1_direct.get()) {
        r.textures = 0x7;  // t0 the flares' strip; t1, t2 buffers
        r.plain = 0x1;
    } else if (program == rvg_pipeline.vs_flare_pt.get()) {
        r.textures = 0x38;  // t3 the batch's depth; t4, t5 buffers
        r.plain = 0x8;
    } else if (program == rvg_pipeline.vs_flare_conv.get()) {
        r.textures = 0x60;  // t5 a buffer; t6 the sums
        r.plain = 0x40;
    }
    return r;
}

void rvg_draw_slots_fill() {
    ID3D11DeviceContext* c = rvg_context();
    ID3D11ShaderResourceView* zero = rvg_pipeline.zero_view.get();
    if (!c || !zero) return;
    ID3D11PixelShader* ps = nullptr;
    ID3D11VertexShader* vs = nullptr;
    c->PSGetShader(&ps, nullptr, nullptr);
    c->VSGetShader(&vs, nullptr, nullptr);
    const uint32_t pixel = rvg_pixel_slot_reads(ps).plain, vertex = rvg_vertex_slot_reads(vs).plain;
    if (ps) ps->Release();
    if (vs) vs->Release();
    if (pixel) fill(c, true, pixel, zero);
    if (vertex) fill(c, false, vertex, zero);
}

void rvg_ps_set_views(uint32_t first, uint32_t count, ID3D11ShaderResourceView* const* views) {
    if (ID3D11DeviceContext* c = rvg_context()) set_views(c, true, first, count, views, false);
}

void rvg_vs_set_views(uint32_t first, uint32_t count, ID3D11ShaderResourceView* const* views) {
    if (ID3D11DeviceContext* c = rvg_context()) set_views(c, false, first, count, views, false);
}

void rvg_slot_views_forget() {
    g_stage_views[0].known = 0;
    g_stage_views[1].known = 0;
}

void rvg_slot_views_targets_bound() {
    for (StageViews& s : g_stage_views) {
        for (uint32_t i = 0; i < kSlots; ++i)
            if (s.views[i]) s.unchecked |= 1u << i;
    }
}
