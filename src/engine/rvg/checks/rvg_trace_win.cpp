// The trace lines of the Direct3D path's draws, the probes' read-back and the stale-target notes.
// A traced frame keeps its draws on the executor, in order; a probe is read on the thread that
// owns the immediate context once the draw before it has been made there, and the executor waits
// for it so that its line follows the draw's.
#include <d3d11.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "base/log/log.h"
#include "engine/d3d/rvg_d3d.h"
#include "engine/d3d/rvg_queue.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_gs_file.h"
#include "engine/rvg/exec/rvg_trace.h"
#include "engine/rvg/exec/rvg_trace_exec.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/targets/rvg_targets.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "engine/rvg/textures/rvg_vram_report.h"

namespace {

// The texture text of the executor's state: TEX0 of the drawing context and where it came from.
std::string texture_text(const RvgDrawState& s) {
    // TEX0 comes from the register file as it stands now, not from the draw state, so the text is
    // right only while the registers still hold what the draw used. The low and high halves are
    // handed on as two 32-bit words.
    const uint64_t tex0 = rvg_gs_file().context[rvg_gs_drawing_context()][GS_TEX0];
    RvgTraceSource source;
    char owners[512] = "";
    const NativeTarget* from = static_cast<const NativeTarget*>(s.texture.target);
    if (from) {
        source.from_target = true;
        source.target_block = from->block;
    } else {
        // Only a texture that is not a target gets its owners looked up. `source.owners` points
        // into the local buffer, so the text has to be built before this function returns.
        rvg_texture_source_text(uint32_t(tex0), uint32_t(tex0 >> 32), TextureLookupResult{}, owners, sizeof owners);
        source.owners = owners;
    }
    char text[800];
    rvg_texture_text(text, sizeof text, uint32_t(tex0), uint32_t(tex0 >> 32), s.textured ? &source : nullptr);
    return text;
}

// The part of a trace line that whole draws and parts of draws share. Vertex count, bounds,
// rectangles and the texture text are left to the callers. Without a colour target the block and
// all sizes are written as 0.
RvgTraceDraw registers_of(const RvgDrawState& s) {
    RvgTraceDraw d;
    const GsDrawState& g = s.gs;
    const NativeTarget* t = s.colour;
    d.frame_block = t ? t->block : 0;
    d.frame_psm = g.frame_psm;
    d.gs_width = t ? uint32_t(t->gsWidth) : 0;
    d.gs_height = t ? uint32_t(t->gsHeight) : 0;
    d.native_width = t ? t->nativeWidth : 0;
    d.native_height = t ? t->nativeHeight : 0;
    d.fbmsk = g.fbmsk;
    d.has_zbuf = s.depth != nullptr;
    d.zbuf_block = s.depth ? s.depth->block : 0;
    d.prim = s.prim_word & 0x7FF;
    d.alpha = s.alpha_byte;
    d.fix = g.blend.fix;
    d.blend_off = !g.blend.blend_on;
    d.atst = g.alpha_function;
    d.aref = g.aref;
    d.afail = g.afail;
    d.date = g.date;
    d.datm = g.datm;
    d.ztst = g.depth_test;
    d.zfunc = g.depth_function;
    d.zwrite = g.depth_write;
    d.passes = g.passes;
    // The scissor is kept in native pixels and the trace speaks in GS units, so each edge is
    // divided by its axis's scale: a right edge of 1280 at scale 2 is traced as 640.
    d.scissor[0] = float(s.scissor.x0) / s.scale_x;
    d.scissor[1] = float(s.scissor.y0) / s.scale_y;
    d.scissor[2] = float(s.scissor.x1) / s.scale_x;
    d.scissor[3] = float(s.scissor.y1) / s.scale_y;
    d.fog = g.fog != 0;
    d.fog_rgb[0] = uint8_t(g.fogcol.r);
    d.fog_rgb[1] = uint8_t(g.fogcol.g);
    d.fog_rgb[2] = uint8_t(g.fogcol.b);
    d.textured = s.textured;
    return d;
}

// The probes' one-pixel staging texture; made on first use.
RvgHolder<ID3D11Texture2D> g_probe_staging;

// One probe request as it travels through the call queue. The call record must stay the first
// member, because the replay casts the queue's pointer back to this type. The three arrays run in
// parallel and only the first `count` entries count; `index` keeps a point's number in the
// configured list, as points outside the target are left out.
struct ProbeRecord {
    RvgCallRecord head;
    const void* target;
    // A plain pointer without a reference of its own: it stays usable because rvg_probe_read waits
    // for the queue before it returns.
    ID3D11Texture2D* texture;
    uint32_t block;
    int32_t gs_width, gs_height;
    int32_t count;
    int32_t index[4];
    uint32_t x[4], y[4];
};

// On the context's thread: each point's pixel copied into the staging texture and read.
void probe_now(const ProbeRecord& r) {
    ID3D11DeviceContext* context = rvg_context();
    // One 1x1 texture serves every point and every target in turn, so each pixel has to be read
    // out before the next one is copied over it.
    if (!g_probe_staging) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = desc.Height = 1;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Device* device = rvg_device();
        if (!device || FAILED(device->CreateTexture2D(&desc, nullptr, rvg_holder_reset(g_probe_staging)))) {
            log_printf("rvg: KZ8PC_RVG_PROBE: no staging texture: probes off");
            rvg_probe_off();
            return;
        }
    }
    for (int32_t i = 0; i < r.count; ++i) {
        // The box's far edges are exclusive, so pixel (10, 20) needs 10 to 11 and 20 to 21, with
        // depth 0 to 1. An empty box would copy nothing.
        const D3D11_BOX box{r.x[i], r.y[i], 0, r.x[i] + 1, r.y[i] + 1, 1};
        context->CopySubresourceRegion(g_probe_staging.get(), 0, 0, 0, 0, r.texture, 0, &box);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // Map without flags waits until the GPU has finished the copy. If it fails, only this
        // point goes without a line.
        if (FAILED(context->Map(g_probe_staging.get(), 0, D3D11_MAP_READ, 0, &mapped))) continue;
        uint32_t rgba;
        // The pixel is taken before Unmap, after which `pData` may no longer be read. With an
        // R8G8B8A8 texture red ends up in the lowest byte.
        std::memcpy(&rgba, mapped.pData, 4);
        context->Unmap(g_probe_staging.get(), 0);
        const std::string line = rvg_probe_value(r.target, r.block, r.gs_width, r.gs_height, r.index[i], rgba);
        if (!line.empty()) log_printf("%s", line.c_str());
    }
}

}  // namespace

void rvg_trace_gs_draw(const RvgDrawState& s, const RvgPendingVertex* v, uint32_t count) {
    RvgTraceDraw d = registers_of(s);
    d.count = count;
    if (count) {
        // Both boxes start from the first vertex, so no sentinel values are needed; a draw without
        // vertices skips the block and sets no bounds.
        float b[4] = {v[0].x, v[0].y, v[0].x, v[0].y}, uv[4] = {v[0].s, v[0].t, v[0].s, v[0].t};
        for (uint32_t i = 1; i < count; ++i) {
            b[0] = std::min(b[0], v[i].x), b[1] = std::min(b[1], v[i].y);
            b[2] = std::max(b[2], v[i].x), b[3] = std::max(b[3], v[i].y);
            uv[0] = std::min(uv[0], v[i].s), uv[1] = std::min(uv[1], v[i].t);
            uv[2] = std::max(uv[2], v[i].s), uv[3] = std::max(uv[3], v[i].t);
        }
        d.has_bounds = true;
        // Undoes the vertex conversion: the centre offset goes first, then the scale. With a
        // centre of 0.5 and a scale of 2, a native 640.5 becomes GS 320.
        d.gs[0] = (b[0] - s.centre) / s.scale_x;
        d.gs[1] = (b[1] - s.centre) / s.scale_y;
        d.gs[2] = (b[2] - s.centre) / s.scale_x;
        d.gs[3] = (b[3] - s.centre) / s.scale_y;
        std::copy(uv, uv + 4, d.uv);
    }
    // `d.texture` only points at the characters, so the string needs a name that lives until the
    // line has been formatted.
    const std::string texture = s.textured ? texture_text(s) : std::string();
    d.texture = texture.c_str();
    log_printf("%s", rvg_trace_draw_line(d).c_str());
}

// Traces one part of a draw. `rect` is in native pixels and is converted to GS units here;
// `vertex_mean`, when given, must hold four floats. Either may be null, and its field is then not
// marked as present.
void rvg_trace_part(const RvgDrawState& s, uint32_t count, int32_t program, const RvgRect* rect, int32_t depth_mode,
                    const float* vertex_mean) {
    RvgTraceDraw d = registers_of(s);
    d.part = true;
    if (vertex_mean) {
        d.has_mean = true;
        std::copy(vertex_mean, vertex_mean + 4, d.mean);
    }
    d.count = count;
    d.program = program;
    d.depth_mode = depth_mode;
    if (rect) {
        d.has_rect = true;
        d.rect[0] = float(rect->x0) / s.scale_x;
        d.rect[1] = float(rect->y0) / s.scale_y;
        d.rect[2] = float(rect->x1) / s.scale_x;
        d.rect[3] = float(rect->y1) / s.scale_y;
    }
    const std::string texture = s.textured ? texture_text(s) : std::string();
    d.texture = texture.c_str();
    log_printf("%s", rvg_trace_draw_line(d).c_str());
}

// A skipped draw has no draw state to rely on, so everything is taken from the registers of the
// drawing context. The texture text gets no source for the same reason.
void rvg_trace_skipped(const char* reason, bool textured) {
    const int context = rvg_gs_drawing_context();
    const uint64_t* regs = rvg_gs_file().context[context];
    const uint64_t frame = regs[GS_FRAME];
    char texture[800] = "";
    if (textured) {
        rvg_texture_text(texture, sizeof texture, uint32_t(regs[GS_TEX0]), uint32_t(regs[GS_TEX0] >> 32), nullptr);
    }
    log_printf("%s", rvg_trace_skipped_line(reason, uint32_t(frame), uint32_t(frame >> 32), uint32_t(frame >> 32),
                                            rvg_gs_file().prim & 0x7FF, textured, texture)
                         .c_str());
}

void rvg_probe_read(NativeTarget* t) {
    if (!rvg_probe_init() || !t || !t->rtv) return;
    const RvgProbePoints& points = rvg_probe_points();
    ProbeRecord r{};
    r.target = t;
    r.block = t->block;
    r.gs_width = t->gsWidth;
    r.gs_height = t->gsHeight;
    for (int32_t i = 0; i < points.count; ++i) {
        const int32_t x = points.x[i], y = points.y[i];
        // The same points are tried on every target, whatever its size, so those outside this one
        // are passed over.
        if (x < 0 || y < 0 || x >= t->gsWidth || y >= t->gsHeight) continue;
        // Takes the native pixel under the centre of the GS pixel: x = 10 gives floor(10.5 * 2) =
        // 21 at scale 2 and floor(15.75) = 15 at scale 1.5. The clamp keeps rounding from stepping
        // past the last column.
        const int32_t nx = std::clamp(int32_t(std::floor((float(x) + 0.5f) * t->scaleX)), 0, t->nativeWidth - 1);
        const int32_t ny = std::clamp(int32_t(std::floor((float(y) + 0.5f) * t->scaleY)), 0, t->nativeHeight - 1);
        r.index[r.count] = i;
        r.x[r.count] = uint32_t(nx);
        r.y[r.count] = uint32_t(ny);
        ++r.count;
    }
    if (r.count == 0) return;
    // Direct3D cannot copy a box out of a multisampled texture, so the probe reads the
    // single-sample one.
    r.texture = rvg_target_single_sample(t);
    if (!r.texture) return;
    // Here the caller may use the immediate context itself, so the points are read at once and
    // nothing is queued.
    if (!rvg_d3d_thread_runs() || rvg_on_d3d_thread()) {
        probe_now(r);
        return;
    }
    // Room for the whole ProbeRecord is requested, although the pointer is typed as its header. If
    // the queue gives none, this probe is dropped without a line.
    RvgCallRecord* record = rvg_d3d_alloc(sizeof(ProbeRecord));
    if (!record) return;
    // The header the queue wrote stays; the rest is the probe's.
    std::memcpy(reinterpret_cast<uint8_t*>(record) + sizeof(RvgCallRecord),
                reinterpret_cast<const uint8_t*>(&r) + sizeof(RvgCallRecord), sizeof r - sizeof(RvgCallRecord));
    // Set after the copy, which left the header alone. The lambda captures nothing, so it converts
    // to a plain function pointer, and all its data comes from the record.
    record->replay = [](RvgCallRecord* q) { probe_now(*reinterpret_cast<ProbeRecord*>(q)); };
    rvg_d3d_commit(record);
    // The line belongs after the draw's: wait until the context's thread has read it.
    rvg_d3d_flush();
}

void rvg_stale_note(const void* target, const char* label, int32_t program) {
    if (!target || !rvg_stale_log_on()) return;
    // Resolved runs are not replayed yet: no run's work is ever open.
    rvg_stale_note_checked(target, rvg_target_alive(static_cast<const NativeTarget*>(target)), label,
                           rvg_targets_frame_number(), program, false);
}
