/*
 * Keeps the executor's GS register state and turns register writes into dirty marks, palette
 * loads, image transfers and primitives. Writes come in through rvg_gif_packed, which unpacks a
 * quadword, or rvg_gs_write, which looks the address up in the slot tables and then tries the
 * registers handled by number. Vertex writes join a position to the current colour and texture
 * coordinates, pass through the vertex queue and reach the draw side once a primitive is complete.
 * Other functions read the file back as a decoded draw state, a snapshot or a restorable copy.
 * State lives in file-level globals, so attributes must be written before the vertex that uses
 * them.
 */
#include "engine/rvg/exec/rvg_gs_file.h"

#include <cstring>

#include "engine/rvg/draws/rvg_exec_draw.h"
#include "engine/rvg/exec/rvg_exec_services.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_util.h"

namespace {

// Indexed by slot, giving the address of the first context's register; the second context's is one
// higher. The order must match the slot constants such as GS_FRAME.
constexpr uint8_t kFileContextAddresses[GS_CONTEXT_SLOTS] = {0x4C, 0x18, 0x4A, 0x4E, 0x40, 0x42, 0x47,
                                                         0x08, 0x16, 0x14, 0x06, 0x34, 0x36};
constexpr uint8_t kFileGeneralAddresses[GS_GENERAL_SLOTS] = {0x46, 0x44, 0x45, 0x3D, 0x49, 0x1A, 0x22, 0x3B, 0x1C, 0x3F};

RvgRegSlots make_slots() {
    RvgRegSlots s;
    // 0xFF marks an address without a slot, so it has to be filled in before the real slots, which
    // run from 0. Slot 0 holds 0x4C, so 0x4C and 0x4D both give slot 0, with contexts 0 and 1.
    std::memset(s.rvg_ctx_reg_slot, 0xFF, 128);
    std::memset(s.rvg_ctx_reg_slot + 128, 0, 128);
    std::memset(s.rvg_general_reg_slot, 0xFF, sizeof s.rvg_general_reg_slot);
    for (int slot = 0; slot < GS_CONTEXT_SLOTS; ++slot) {
        uint8_t a = kFileContextAddresses[slot];
        s.rvg_ctx_reg_slot[a] = s.rvg_ctx_reg_slot[a + 1] = uint8_t(slot);
        s.rvg_ctx_reg_slot[128 + a + 1] = 1;
    }
    for (int slot = 0; slot < GS_GENERAL_SLOTS; ++slot) {
        s.rvg_general_reg_slot[kFileGeneralAddresses[slot]] = uint8_t(slot);
    }
    return s;
}

const RvgRegSlots g_slots = make_slots();

RvgGsFile g_file;
RvgGsFlags g_flags;
RvgGsTransfer g_transfer;
RvgVertexQueue g_queue;

// TEX0's PSM (bits 20..25) and CBP to CLD (bits 37..63): what TEX2 carries.
constexpr uint64_t kTex2Bits = (0x3Full << 20) | (~0ull << 37);
constexpr uint64_t kCldBits = 7ull << 61;
// TBP0 and CBP, cleared in the runs' snapshot.
constexpr uint64_t kTextureAddressBits = 0x3FFFull | (0x3FFFull << 37);

struct MemoSlot {
    bool valid = false;
    uint64_t key[14] = {};
    GsDrawState state = {};
};
MemoSlot g_memo[128];

void load_clut(uint64_t tex0) {
    rvg_run_clut_load(uint32_t(tex0), uint32_t(tex0 >> 32));
    g_flags.texture_dirty = true;
}

bool is_texture_slot(int slot) {
    return slot == GS_CLAMP || slot == GS_TEX1 || slot == GS_TEX0 || slot == GS_MIPTBP1 || slot == GS_MIPTBP2;
}

void write_context(int context, int slot, uint64_t value) {
    uint64_t* regs = g_file.context[context];
    if (slot == GS_TEX2) {
        regs[GS_TEX2] = value;
        uint64_t merged = (regs[GS_TEX0] & ~kTex2Bits) | (value & kTex2Bits);
        // CLD is left out of the comparison because it requests a load rather than describing the
        // texture; the load below sets the mark by itself.
        if ((merged ^ regs[GS_TEX0]) & ~kCldBits) g_flags.texture_dirty = true;
        regs[GS_TEX0] = merged;
        if (merged & kCldBits) load_clut(merged);
        return;
    }
    // This comes before the equality test so that writing the same TEX0 again still reloads the
    // palette when CLD is set.
    if (slot == GS_TEX0 && (value & kCldBits)) load_clut(value);
    if (regs[slot] == value) return;
    regs[slot] = value;
    if (is_texture_slot(slot)) g_flags.texture_dirty = true;
    else g_flags.state_dirty = true;
}

void write_general(int slot, uint64_t value) {
    // TEXFLUSH is an action, so nothing is stored and repeated writes are not dropped as equal; it
    // reaches the draw side only while the draw state is valid.
    if (slot == GS_TEXFLUSH) {
        if (g_flags.state_valid) rvg_exec_draw().texflush();
        return;
    }
    if (g_file.general[slot] == value) return;
    g_file.general[slot] = value;
    if (slot == GS_TEXA) g_flags.texture_dirty = true;
    else g_flags.state_dirty = true;
}

// A vertex register write: the vertex from the current registers, at X and Y of the low word.
void vertex_write(uint32_t low, uint32_t z, bool draw) {
    g_file.kicked = rvg_gs_vertex(uint16_t(low), uint16_t(low >> 16), z, g_file.fog);
    rvg_vertex_kick(g_file.kicked, draw);
}

float as_float(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

}  // namespace

const RvgRegSlots& rvg_reg_slots() { return g_slots; }
RvgGsFile& rvg_gs_file() { return g_file; }
RvgGsFlags& rvg_gs_flags() { return g_flags; }
RvgGsTransfer& rvg_gs_transfer() { return g_transfer; }

// Flags return to their defaults, which mark the state dirty. Memo entries are only invalidated,
// since a key is compared only when its valid flag is set.
void rvg_gs_file_reset() {
    std::memset(&g_file, 0, sizeof g_file);
    g_file.general[GS_COLCLAMP] = 1;
    g_file.general[GS_PRMODECONT] = 1;
    g_flags = RvgGsFlags{};
    g_queue.clear();
    g_transfer.active = false;
    g_transfer.data.clear();
    for (MemoSlot& slot : g_memo) slot.valid = false;
}

// count_ alone says which held vertices are live, so clear() need not wipe them. Lists empty the
// queue after each primitive, while strips and fans keep what the next one shares: A, B, C, D
// gives ABC then BCD as a triangle strip, and ABC then ACD as a fan. `out` is meaningful only up
// to the returned count, and type 7 queues nothing.
int RvgVertexQueue::kick(uint32_t type, const RvgGsVertex& vertex, RvgGsVertex out[3]) {
    switch (type & 7) {
    case 0:  // point
        out[0] = vertex;
        return 1;
    case 1:  // line
    case 6:  // sprite
        if (count_ == 0) {
            held_[0] = vertex;
            count_ = 1;
            return 0;
        }
        out[0] = held_[0];
        out[1] = vertex;
        count_ = 0;
        return 2;
    case 2:  // line strip
        if (count_ == 0) {
            held_[0] = vertex;
            count_ = 1;
            return 0;
        }
        out[0] = held_[0];
        out[1] = vertex;
        held_[0] = vertex;
        return 2;
    case 3:  // triangle
        if (count_ < 2) {
            held_[count_++] = vertex;
            return 0;
        }
        out[0] = held_[0];
        out[1] = held_[1];
        out[2] = vertex;
        count_ = 0;
        return 3;
    case 4:  // triangle strip
        if (count_ < 2) {
            held_[count_++] = vertex;
            return 0;
        }
        out[0] = held_[0];
        out[1] = held_[1];
        out[2] = vertex;
        held_[0] = held_[1];
        held_[1] = vertex;
        return 3;
    case 5:  // triangle fan: the centre, then the held vertex
        if (count_ == 0) {
            centre_ = vertex;
            count_ = 1;
            return 0;
        }
        if (count_ == 1) {
            held_[0] = vertex;
            count_ = 2;
            return 0;
        }
        out[0] = centre_;
        out[1] = held_[0];
        out[2] = vertex;
        held_[0] = vertex;
        return 3;
    default:
        return 0;
    }
}

RvgGsVertex rvg_gs_vertex(uint16_t x, uint16_t y, uint32_t z, uint8_t fog) {
    return RvgGsVertex{x, y, z, fog, g_file.rgba, g_file.q, g_file.s, g_file.t, g_file.u, g_file.v};
}

void rvg_vertex_kick(const RvgGsVertex& vertex, bool draw) {
    RvgGsVertex out[3];
    // The queue advances even when `draw` is false, so a vertex written without drawing still
    // takes its place in a strip or fan. A primitive it completes is dropped.
    int n = g_queue.kick(g_file.prim & 7, vertex, out);
    if (n && draw) rvg_exec_draw().primitive(g_file.prim & 7, out, n);
}

void rvg_prim_write(uint32_t prim_word) {
    uint32_t prim = prim_word & 0x7FF;
    uint32_t bit11 = prim_word >> 11 & 1;
    // The comparison must precede the stores. The queue is cleared even for an unchanged value, so
    // a repeated PRIM write discards a half-built primitive.
    if (prim != g_file.prim || bit11 != g_file.prim_bit11) g_flags.state_dirty = true;
    g_file.prim = prim;
    g_file.prim_bit11 = bit11;
    g_queue.clear();
}

// Direction 0 copies the fields out of the three transfer registers, so later writes to them leave
// the started transfer alone. A size of zero bytes leaves it inactive. Directions 1 and 2 are only
// logged, and direction 3 does nothing.
void rvg_transfer_start(uint32_t direction) {
    switch (direction & 3) {
    case 0: {
        uint64_t b = g_file.bitbltbuf, p = g_file.trxpos, r = g_file.trxreg;
        g_transfer.dbp = uint32_t(b >> 32) & 0x3FFF;
        g_transfer.dbw = uint32_t(b >> 48) & 0x3F;
        g_transfer.dpsm = uint32_t(b >> 56) & 0x3F;
        g_transfer.dsax = uint32_t(p >> 32) & 0x7FF;
        g_transfer.dsay = uint32_t(p >> 48) & 0x7FF;
        g_transfer.rrw = uint32_t(r) & 0xFFF;
        g_transfer.rrh = uint32_t(r >> 32) & 0xFFF;
        g_transfer.bytes = gs_image_bytes(g_transfer.dpsm, int32_t(g_transfer.rrw), int32_t(g_transfer.rrh));
        g_transfer.data.clear();
        g_transfer.active = g_transfer.bytes != 0;
        break;
    }
    case 1: rvg_log_once("rvg-transfer-1", "rvg: GS %s transfer in a GIF block: not native", "local -> host"); break;
    case 2: rvg_log_once("rvg-transfer-2", "rvg: GS %s transfer in a GIF block: not native", "local -> local"); break;
    default: break;
    }
}

void rvg_gs_write(uint32_t address, uint32_t low, uint32_t high) {
    uint64_t value = gs_word64(low, high);
    // Each table half covers 128 addresses; a higher one would read into the context half or past
    // the end. 0xFF in both tables leaves the address to the switch.
    if (address < 0x80) {
        uint8_t slot = g_slots.rvg_ctx_reg_slot[address];
        if (slot != 0xFF) {
            write_context(g_slots.rvg_ctx_reg_slot[128 + address], slot, value);
            return;
        }
        slot = g_slots.rvg_general_reg_slot[address];
        if (slot != 0xFF) {
            write_general(slot, value);
            return;
        }
    }
    switch (address) {
    case GS_REG_PRIM: rvg_prim_write(low); break;
    case GS_REG_RGBAQ:
        g_file.rgba = low;
        g_file.q = as_float(high);
        break;
    case GS_REG_ST:
        g_file.s = as_float(low);
        g_file.t = as_float(high);
        break;
    case GS_REG_UV:
        g_file.u = uint16_t(low & 0x3FFF);
        g_file.v = uint16_t(low >> 16 & 0x3FFF);
        break;
    case GS_REG_XYZF2:
    case GS_REG_XYZF3:
        // The high word packs fog over a 24-bit Z: 0x80123456 gives fog 0x80 and Z 0x123456. Fog
        // is stored first because vertex_write reads it from the file.
        g_file.fog = uint8_t(high >> 24);
        vertex_write(low, high & 0xFFFFFF, address == GS_REG_XYZF2);
        break;
    case GS_REG_XYZ2:
    case GS_REG_XYZ3: vertex_write(low, high, address == GS_REG_XYZ2); break;
    case GS_REG_FOG: g_file.fog = uint8_t(high >> 24); break;
    case GS_REG_PRMODE:
        if (g_file.prmode != value) g_flags.state_dirty = true;
        g_file.prmode = value;
        break;
    case GS_REG_BITBLTBUF: g_file.bitbltbuf = value; break;
    case GS_REG_TRXPOS: g_file.trxpos = value; break;
    case GS_REG_TRXREG: g_file.trxreg = value; break;
    case GS_REG_TRXDIR: rvg_transfer_start(low & 3); break;
    default: break;
    }
}

void rvg_gif_packed(uint32_t descriptor, const uint32_t q[4]) {
    switch (descriptor & 15) {
    case 0: rvg_prim_write(q[0] & 0x7FF); break;
    case 1:
        // Each colour component sits in the low byte of its own word: 0x11, 0x22, 0x33, 0x44
        // become 0x44332211.
        g_file.rgba = (q[0] & 0xFF) | (q[1] & 0xFF) << 8 | (q[2] & 0xFF) << 16 | (q[3] & 0xFF) << 24;
        break;
    case 2:
        g_file.s = as_float(q[0]);
        g_file.t = as_float(q[1]);
        g_file.q = as_float(q[2]);
        break;
    case 3:
        g_file.u = uint16_t(q[0] & 0x3FFF);
        g_file.v = uint16_t(q[1] & 0x3FFF);
        break;
    case 4:  // XYZF2: Z bits 68..91, FOG bits 100..107, no kick with bit 111
        g_file.fog = uint8_t(q[3] >> 4);
        vertex_write((q[0] & 0xFFFF) | (q[1] & 0xFFFF) << 16, q[2] >> 4 & 0xFFFFFF, !(q[3] >> 15 & 1));
        break;
    case 5: vertex_write((q[0] & 0xFFFF) | (q[1] & 0xFFFF) << 16, q[2], !(q[3] >> 15 & 1)); break;
    case 10: g_file.fog = uint8_t(q[3] >> 4); break;
    case 11:
    case 15: break;
    case 14: rvg_gs_write(q[2] & 0xFF, q[0], q[1]); break;
    // These descriptors equal the register's own address, so 12 and 13 land on XYZF3 and XYZ3,
    // which kick without drawing.
    default: rvg_gs_write(descriptor & 15, q[0], q[1]); break;
    }
}

uint32_t rvg_gs_prim_in_force() {
    uint32_t prim = g_file.prim;
    // PRMODECONT's AC bit 0: the attributes (bits 3..10) come from PRMODE.
    if (!(g_file.general[GS_PRMODECONT] & 1)) prim = (prim & 7) | (uint32_t(g_file.prmode) & 0x7F8);
    return prim;
}

int rvg_gs_drawing_context() { return rvg_gs_prim_in_force() >> 9 & 1; }

void rvg_gs_draw_regs(GsDrawRegs* out) {
    std::memcpy(out->context, g_file.context[rvg_gs_drawing_context()], sizeof out->context);
    std::memcpy(out->general, g_file.general, sizeof out->general);
}

// Folding the upper bits in matters because the memo keeps only the low seven bits of the result
// as its slot index.
uint64_t rvg_gs_description_key_hash(const uint64_t key[14]) {
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (int i = 0; i < 14; ++i) h = (h ^ key[i]) * 0xFF51AFD7ED558CCDull;
    return h ^ (h >> 29);
}

void rvg_gs_description(GsDrawState* out) {
    uint32_t prim = rvg_gs_prim_in_force();
    const uint64_t* c = g_file.context[prim >> 9 & 1];
    const uint64_t* g = g_file.general;
    // The decoder receives the whole register set, but a hit is judged by these words alone, so a
    // register that affects the decoded state has to be in the key.
    const uint64_t key[14] = {c[GS_FRAME],    c[GS_ZBUF],     c[GS_TEST], c[GS_ALPHA],       c[GS_FBA],
                              c[GS_SCISSOR],  c[GS_XYOFFSET], g[GS_PABE], g[GS_COLCLAMP],    g[GS_DTHE],
                              g[GS_PRMODECONT], g[GS_SCANMSK], g[GS_FOGCOL], uint64_t(prim)};
    MemoSlot& slot = g_memo[rvg_gs_description_key_hash(key) & 127];
    // A full comparison guards against two keys hashing to one slot; the newer one replaces the
    // entry.
    if (!slot.valid || std::memcmp(slot.key, key, sizeof key) != 0) {
        GsDrawRegs regs;
        rvg_gs_draw_regs(&regs);
        gs_draw_state_decode(&slot.state, regs, prim);
        std::memcpy(slot.key, key, sizeof key);
        slot.valid = true;
    }
    *out = slot.state;
}

void rvg_reg_snapshot(RvgRegSnapshot* out) {
    std::memcpy(out->context, g_file.context, sizeof out->context);
    for (auto& context : out->context) {
        context[GS_TEX0] &= ~kTextureAddressBits;
        context[GS_TEX2] &= ~kTextureAddressBits;
    }
    std::memcpy(out->general, g_file.general, sizeof out->general);
    out->prmode = g_file.prmode;
    out->prim = g_file.prim;
    out->valid = g_flags.state_valid ? 1 : 0;
}

void rvg_gs_regs_take(RvgGsRegs* out) {
    // Zeroing first gives the pad bytes a fixed value, so equal register states and flags give
    // equal bytes.
    std::memset(out, 0, sizeof *out);
    std::memcpy(out->context, g_file.context, sizeof out->context);
    std::memcpy(out->general, g_file.general, sizeof out->general);
    out->prmode = g_file.prmode;
    out->prim = g_file.prim;
    out->prim_bit11 = g_file.prim_bit11;
    out->state_dirty = g_flags.state_dirty ? 1 : 0;
    out->texture_dirty = g_flags.texture_dirty ? 1 : 0;
}

void rvg_gs_regs_put(const RvgGsRegs& regs) {
    for (int c = 0; c < 2; ++c) {
        uint64_t* live = g_file.context[c];
        const uint64_t tex0 = live[GS_TEX0], tex2 = live[GS_TEX2];
        std::memcpy(live, regs.context[c], sizeof g_file.context[c]);
        live[GS_TEX0] = tex0;
        live[GS_TEX2] = tex2;
    }
    std::memcpy(g_file.general, regs.general, sizeof g_file.general);
    g_file.prmode = regs.prmode;
    // A PRIM write starts the vertex queue over.
    if (g_file.prim != regs.prim || g_file.prim_bit11 != regs.prim_bit11) g_queue.clear();
    g_file.prim = regs.prim;
    g_file.prim_bit11 = regs.prim_bit11;
    // The writes left out marked what they invalidated; whatever the walked commands marked stays.
    g_flags.state_dirty = g_flags.state_dirty || regs.state_dirty;
    g_flags.texture_dirty = g_flags.texture_dirty || regs.texture_dirty;
}

// The value is fixed at 0 so that the answer depends on the address alone.
bool rvg_reg_is_tracked(uint32_t address) { return rvg_hash_ad(address, 0) != 0; }

uint64_t rvg_ad_hash(uint32_t address, uint32_t low, uint32_t high) {
    return rvg_hash_ad(address, gs_word64(low, high));
}
