// The executor's copy of the graphics synthesiser's registers: both drawing contexts, the general
// registers, the vertex registers and the transfer registers, kept by the one write path every
// "regs", "ad" and GIF write goes through. A write marks what it invalidates (the whole draw
// state or only its texture side), starts palette loads and transfers, and turns vertex kicks
// into primitives for the draw side. Executor thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gs/rvg_gs_state.h"

// GS register addresses the write path handles by number.
enum : uint32_t {
    GS_REG_PRIM = 0x00,
    GS_REG_RGBAQ = 0x01,
    GS_REG_ST = 0x02,
    GS_REG_UV = 0x03,
    GS_REG_XYZF2 = 0x04,
    GS_REG_XYZ2 = 0x05,
    GS_REG_FOG = 0x0A,
    GS_REG_XYZF3 = 0x0C,
    GS_REG_XYZ3 = 0x0D,
    GS_REG_PRMODE = 0x1B,
    GS_REG_BITBLTBUF = 0x50,
    GS_REG_TRXPOS = 0x51,
    GS_REG_TRXREG = 0x52,
    GS_REG_TRXDIR = 0x53,
};

// The register slot tables of the "regs" command: a context register's slot (0..12) and
// context (0, 1) by address, a general register's slot (0..9); 0xFF for other addresses.
struct RvgRegSlots {
    uint8_t rvg_ctx_reg_slot[256];  // bytes 0..127 the slot, 128..255 the context
    uint8_t rvg_general_reg_slot[128];
};
const RvgRegSlots& rvg_reg_slots();

// One vertex as the vertex registers give it.
struct RvgGsVertex {
    uint16_t x, y;  // 12.4 fixed point
    uint32_t z;
    uint8_t fog;
    uint32_t rgba;
    float q, s, t;
    uint16_t u, v;  // 14 bits each
};

// The queue that turns kicked vertices into primitives by the PRIM type.
class RvgVertexQueue {
public:
    // Queues one vertex; returns the vertex count of the primitive it completes (0 when none)
    // with the primitive's vertices in `out`.
    int kick(uint32_t type, const RvgGsVertex& vertex, RvgGsVertex out[3]);
    void clear() { count_ = 0; }
    int count() const { return count_; }

private:
    int count_ = 0;
    RvgGsVertex held_[2] = {};
    RvgGsVertex centre_ = {};
};

// A host-to-local image transfer started by TRXDIR; its data is the GIF block's image part.
struct RvgGsTransfer {
    uint32_t dbp = 0, dbw = 0, dpsm = 0;
    uint32_t dsax = 0, dsay = 0, rrw = 0, rrh = 0;
    uint32_t bytes = 0;
    bool active = false;
    std::vector<uint8_t> data;
};

struct RvgGsFile {
    uint64_t context[2][GS_CONTEXT_SLOTS];
    uint64_t general[GS_GENERAL_SLOTS];
    uint32_t prim;        // bits 0..10
    uint32_t prim_bit11;  // the extra bit 11 of the PRIM word
    uint64_t prmode;
    uint32_t rgba;
    float q, s, t;
    uint16_t u, v;
    uint8_t fog;
    RvgGsVertex kicked;  // the last vertex written, with its XYZ
    uint64_t bitbltbuf, trxpos, trxreg;
};

// What the write path marks and reads of the executor's draw state.
struct RvgGsFlags {
    bool state_dirty = true;
    bool texture_dirty = false;
    bool state_valid = false;
};

RvgGsFile& rvg_gs_file();
RvgGsFlags& rvg_gs_flags();
RvgGsTransfer& rvg_gs_transfer();
// Empties the file to its start values (COLCLAMP 1, PRMODECONT 1, everything else 0).
void rvg_gs_file_reset();

void rvg_gs_write(uint32_t address, uint32_t low, uint32_t high);
void rvg_gif_packed(uint32_t descriptor, const uint32_t qword[4]);
// A GS vertex at X, Y (12.4 fixed point), Z and fog with the current RGBAQ, ST and UV.
RvgGsVertex rvg_gs_vertex(uint16_t x, uint16_t y, uint32_t z, uint8_t fog);
void rvg_vertex_kick(const RvgGsVertex& vertex, bool draw);
void rvg_prim_write(uint32_t prim_word);
void rvg_transfer_start(uint32_t direction);

// The drawing context's registers as the draw-state model takes them, with the PRIM value in
// force (its attribute bits from PRMODE when PRMODECONT's AC bit is 0) and the context it names.
uint32_t rvg_gs_prim_in_force();
int rvg_gs_drawing_context();
void rvg_gs_draw_regs(GsDrawRegs* out);
// The decoded draw-state model of the drawing registers, memoised in 128 slots.
void rvg_gs_description(GsDrawState* out);
uint64_t rvg_gs_description_key_hash(const uint64_t key[14]);

// The register state for resolved runs: 38 words of 8 bytes, texture addresses cleared.
struct RvgRegSnapshot {
    uint64_t context[2][GS_CONTEXT_SLOTS];
    uint64_t general[GS_GENERAL_SLOTS];
    uint64_t prmode;
    uint32_t prim;
    uint32_t valid;
};
static_assert(sizeof(RvgRegSnapshot) == 304);
void rvg_reg_snapshot(RvgRegSnapshot* out);

// The register file as a resolved run's record keeps it (at the run's end, and before a command
// it walks at replay when commands it leaves out came before): every drawing register with the
// draw-state flags those writes left. Put back, it keeps the texture registers (TEX0, TEX2) of
// both contexts as they are: the replay walks every command that writes them.
struct RvgGsRegs {
    uint64_t context[2][GS_CONTEXT_SLOTS];
    uint64_t general[GS_GENERAL_SLOTS];
    uint64_t prmode;
    uint32_t prim, prim_bit11;
    uint8_t state_dirty, texture_dirty, pad[6];
};
void rvg_gs_regs_take(RvgGsRegs* out);
void rvg_gs_regs_put(const RvgGsRegs& regs);

// The recording's "ad" register test and hash.
bool rvg_reg_is_tracked(uint32_t address);
uint64_t rvg_ad_hash(uint32_t address, uint32_t low, uint32_t high);
