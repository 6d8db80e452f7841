// The draw-state model: one drawing context's registers turned into what Direct3D 11 can
// draw (blend factors, passes, tests, masks), with flags where it can only approximate.
#pragma once

#include <cstdint>

#include "engine/gs/rvg_gs.h"

// Context slots and general slots, in the order of a "regs" command.
enum GsContextSlot {
    GS_FRAME, GS_XYOFFSET, GS_FBA, GS_ZBUF, GS_SCISSOR, GS_ALPHA, GS_TEST, GS_CLAMP, GS_TEX2, GS_TEX1, GS_TEX0,
    GS_MIPTBP1, GS_MIPTBP2, GS_CONTEXT_SLOTS
};
enum GsGeneralSlot {
    GS_COLCLAMP, GS_DIMX, GS_DTHE, GS_FOGCOL, GS_PABE, GS_PRMODECONT, GS_SCANMSK, GS_TEXA, GS_TEXCLUT, GS_TEXFLUSH,
    GS_GENERAL_SLOTS
};

// One drawing context's registers as the model takes them.
struct GsDrawRegs {
    uint64_t context[GS_CONTEXT_SLOTS];
    uint64_t general[GS_GENERAL_SLOTS];
};

// Blend factor codes.
enum : uint8_t {
    GS_FACTOR_ZERO, GS_FACTOR_ONE, GS_FACTOR_C, GS_FACTOR_INV_C, GS_FACTOR_DEST_ALPHA, GS_FACTOR_INV_DEST_ALPHA,
    GS_FACTOR_DEST_COLOUR
};

// Inexact flags.
enum : uint16_t {
    GS_INEXACT_BLEND_FORM = 1 << 0,
    GS_INEXACT_BLEND_FIX = 1 << 1,
    GS_INEXACT_BLEND_CAD = 1 << 2,
    GS_INEXACT_RESERVED_SELECTOR = 1 << 3,
    GS_INEXACT_PABE = 1 << 4,
    GS_INEXACT_COLCLAMP_OFF = 1 << 5,
    GS_INEXACT_PARTIAL_FBMSK = 1 << 6,
    GS_INEXACT_DITHER = 1 << 7,
    GS_INEXACT_AA1 = 1 << 8,
    GS_INEXACT_PRMODECONT = 1 << 9,
    GS_INEXACT_FRAME16 = 1 << 10,
};

// The eleven blend fields of a decoded state.
struct GsBlend {
    uint8_t blend_on;
    uint8_t source;
    uint8_t destination;
    uint8_t operation;    // 0 add, 1 source - destination, 2 destination - source
    uint8_t c;            // after normalisation: 0 As, 1 Ad, 2 FIX
    uint8_t colour_mode;  // 0 none, 1 Cs x (1 + C), 3 the colour is C, 5 (Cs x C) >> 7
    uint8_t fix;
    uint8_t selectors;    // A | B << 2 | C << 4 | D << 6 as ALPHA gives them
    uint8_t exact;
    uint8_t cad_mode;     // 0 none, 1 destination-alpha factor, 2 from a copy of the target
    uint8_t cad_selectors;
};

struct GsDrawState {
    GsPrimFields prim;
    GsBlend blend;
    uint8_t depth_test;
    uint8_t depth_function;
    uint8_t depth_write;
    uint8_t depth_psm;
    uint8_t date;
    uint8_t datm;
    uint8_t alpha_function;
    uint8_t aref;
    uint8_t afail;
    uint8_t passes;
    uint8_t pass1_alpha_test;
    uint8_t pass1_colour_mask;
    uint8_t pass1_depth_write;
    uint8_t pass2_kind;
    uint8_t pass2_colour_mask;
    uint8_t pass2_depth_write;
    uint8_t colour_mask;
    uint32_t fbmsk;
    uint8_t frame_psm;
    uint8_t fba;
    uint32_t scissor_x, scissor_y;
    uint32_t xyoffset;
    uint8_t scanmsk;
    uint8_t fog;
    GsFogcolFields fogcol;
    uint8_t colclamp;
    uint16_t inexact;
};

GsBlend gs_blend_analyse(const GsAlphaFields& alpha, bool blend_on, bool frame_24bit);
uint8_t gs_colour_mask(uint32_t fbmsk, uint32_t frame_psm, uint16_t* inexact);
void gs_draw_state_decode(GsDrawState* out, const GsDrawRegs& regs, uint64_t prim);
uint32_t gs_state_bits(const GsPrimFields& prim);
uint32_t gs_blend_key_low(uint8_t blend_on, uint8_t source, uint8_t destination, uint8_t operation, uint32_t mask);
