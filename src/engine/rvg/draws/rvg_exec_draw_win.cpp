// The executor's draw side on Direct3D 11: the draw state from the registers, the primitives the
// vertex queue completes, the pending draws' flush (the vector-unit parts gathered into one draw,
// then the GS vertices), the "prim" and "gif" commands and the vector-unit "strip", "tri16" and
// "model" commands, the flare queries and the post effects. The kinds whose units are not built yet are walked and
// logged once.
#include <atomic>
#include <cstdio>
#include <cstring>

#include "engine/rvg/draws/rvg_exec_draw.h"
#include "engine/rvg/draws/rvg_flare_exec.h"
#include "engine/rvg/draws/rvg_post_effects.h"
#include "engine/rvg/draws/rvg_vu_draw.h"
#include "engine/rvg/exec/rvg_draw_exec.h"
#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/exec/rvg_gif.h"
#include "engine/rvg/exec/rvg_gs_file.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "engine/rvg/record/rvg_services.h"
#include "engine/rvg/record/rvg_util.h"
#include "engine/rvg/textures/rvg_planes.h"

namespace {

constexpr int kStageUploads = 4;
constexpr int kCountUploads = 6;

uint32_t draw_u32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// The IMAGE part of a GIF packet: gathered until the transfer's size, then uploaded.
void rvg_image_data(const uint8_t* bytes, size_t length) {
    RvgGsTransfer& x = rvg_gs_transfer();
    // Image bytes that arrive with no transfer active are dropped. While one is active, data stays
    // shorter than x.bytes between calls, because reaching that size uploads, empties the buffer
    // and ends the transfer.
    if (!x.active) return;
    // One transfer may come in several packets, and a packet may hold more than the transfer
    // needs. With x.bytes 1024 and 1000 gathered, a packet of 100 bytes gives its first 24 and the
    // other 76 are ignored.
    size_t room = x.bytes - x.data.size();
    x.data.insert(x.data.end(), bytes, bytes + (length < room ? length : room));
    if (x.data.size() < x.bytes) return;
    // The pending draws were issued before this upload, so they have to go out while video memory
    // still holds what they were meant to read.
    rvg_gs_flush();
    RvgExecCounters& counters = rvg_exec_counters();
    counters.counts[kCountUploads]++;
    // A mark of 0 means profiling is off, and the test after the upload then skips the timing.
    uint64_t mark = rvg_exec_frame().profile ? rvg_cycle_counter() : 0;
    rvg_vram_image_upload(x.dbp, x.dbw, x.dpsm, int32_t(x.dsax), int32_t(x.dsay), int32_t(x.rrw), int32_t(x.rrh),
                          x.data.data(), x.bytes);
    if (mark) counters.stage_ticks[kStageUploads] += rvg_cycle_counter() - mark;
    x.active = false;
    x.data.clear();
    // The upload may have replaced the texels of the current texture, so the draw state has to be
    // worked out again before the next draw.
    rvg_gs_flags().state_dirty = true;
}

// Forwards what rvg_gif_walk finds in a packet to the register file and the image gatherer. It
// keeps no state of its own, so one on the stack for each packet is enough.
class GifToRegisters : public RvgGifSink {
public:
    void prim(uint32_t prim) override { rvg_prim_write(prim); }
    void packed(uint32_t descriptor, const uint32_t qword[4]) override { rvg_gif_packed(descriptor, qword); }
    void reg(uint32_t descriptor, uint32_t low, uint32_t high) override { rvg_gs_write(descriptor, low, high); }
    void image(const uint8_t* bytes, size_t length) override { rvg_image_data(bytes, length); }
};

void rvg_exec_prim(const RvgCommand& c) {
    // The payload opens with 12 bytes, the PRIM value at 0 and the vertex count at 8, and the
    // vertices follow.
    if (c.size < 12) return;
    uint32_t count = draw_u32(c.payload + 8);
    // The product is taken in 64 bits: in 32 bits a huge count could wrap to a small size and
    // pass, and the loop would read past the payload.
    if (uint64_t(count) * sizeof(RvgPrimVertex) > c.size - 12) return;
    rvg_prim_write(draw_u32(c.payload));
    RvgGsFile& file = rvg_gs_file();
    for (uint32_t i = 0; i < count; ++i) {
        RvgPrimVertex pv;
        std::memcpy(&pv, c.payload + 12 + sizeof(RvgPrimVertex) * i, sizeof pv);
        file.rgba = pv.rgba;
        // The command carries u and v but no s, t or q, so these get neutral values in place of
        // what an earlier packet left in the registers.
        file.q = 1.0f;
        file.s = file.t = 0.0f;
        file.u = pv.u;
        file.v = pv.v;
        file.fog = pv.fog;
        // rvg_gs_vertex is handed position and fog alone, so colour and texture coordinates must
        // be in the register file before the call.
        const RvgGsVertex v = rvg_gs_vertex(pv.x, pv.y, pv.z, pv.fog);
        file.kicked = v;
        rvg_vertex_kick(v, pv.kick != 0);
    }
}

void rvg_exec_gif(const RvgCommand& c) {
    if (c.size < 8) return;
    uint32_t count = draw_u32(c.payload + 4);
    // Above 0x0FFFFFFF the count times 16 wraps in 32 bits and the pointer would have been asked
    // for with too short a length; the next line drops such a packet whatever pointer came back.
    const uint8_t* data = rvg_game_ptr(draw_u32(c.payload), count * 16u);
    if (!data || count > 0x0FFFFFFFu) return;
    GifToRegisters sink;
    rvg_gif_walk(data, size_t(count) * 16, sink);
}

class D3dDraw : public RvgExecDraw {
public:
    void registers() override { rvg_gs_registers(); }
    bool textureOnly() override { return rvg_texture_only(); }
    bool pending() override { return !rvg_pending_vertices().empty(); }
    void flush() override { rvg_gs_flush(); }
    void texflush() override { rvg_gs_texflush(); }
    void primitive(uint32_t type, const RvgGsVertex* vertices, int count) override {
        rvg_gs_primitive(type, vertices, count);
    }
    void command(const RvgCommand& c) override {
        switch (c.kind) {
        case RVG_PRIM: rvg_exec_prim(c); return;
        case RVG_GIF: rvg_exec_gif(c); return;
        case RVG_STRIP: rvg_exec_strip(c); return;
        case RVG_TRI16: rvg_exec_tri16(c); return;
        case RVG_MODEL: rvg_exec_model(c); return;
        case RVG_FLARE_QUERY: exec_flare_query(c); return;
        case RVG_PFX_COLOUR: rvg_pfx_colour(c); return;
        case RVG_PFX_SPLIT: rvg_pfx_split(c); return;
        case RVG_HALF_BLEND: rvg_half_strength(c); return;
        case RVG_POST_AA: rvg_post_fxaa(c); return;
        default: break;
        }
        // Checked first: a frame holds thousands of such commands.
        std::atomic<bool>& logged = logged_[c.kind & 31];
        // The plain load keeps the usual case free of a write; the exchange then lets a single
        // thread through to log. Kinds are masked to five bits, so two kinds 32 apart would share
        // a flag.
        if (logged.load(std::memory_order_relaxed) || logged.exchange(true, std::memory_order_relaxed)) return;
        char key[48];
        std::snprintf(key, sizeof key, "rvg-not-drawn-%u", unsigned(c.kind));
        rvg_log_once(key, "rvg: \"%s\" commands are walked but not drawn yet", rvg_kind_name(c.kind));
    }
    bool flareBatchPending() override { return flare_batch_pending(); }
    void flareBatchFlush() override { flare_queries_flush(); }
    void frameReset() override {
        rvg_gs_frame_reset();
        rvg_glow_note_flush();
    }
    uint32_t stateSize() override { return rvg_gs_state_size(); }
    const char* stateSave(uint8_t* out, RvgRunTarget* target) override { return rvg_gs_state_save(out, target); }
    bool stateLoad(const uint8_t* saved, uint64_t replay) override { return rvg_gs_state_load(saved, replay); }
    uint32_t textureSize() override { return rvg_gs_texture_size(); }
    void textureSave(uint8_t* out, bool texture_only) override { rvg_gs_texture_save(out, texture_only); }
    bool textureLoad(const uint8_t* saved) override { return rvg_gs_texture_load(saved); }

private:
    std::atomic<bool> logged_[32] = {};
};

D3dDraw g_d3d_draw;
// Starts at the built-in draw side, and rvg_exec_draw_set replaces null with it, so rvg_exec_draw
// has an object to return at any time.
std::atomic<RvgExecDraw*> g_draw{&g_d3d_draw};

}  // namespace

RvgExecDraw& rvg_exec_draw() { return *g_draw.load(std::memory_order_relaxed); }
void rvg_exec_draw_set(RvgExecDraw* draw) { g_draw.store(draw ? draw : &g_d3d_draw); }
