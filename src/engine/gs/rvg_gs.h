// The graphics synthesiser's vocabulary: pixel storage modes and the register fields the
// renderer and the graphics library read. Registers are 64-bit values handed as two words.
#pragma once

#include <cstdint>

// Pixel storage modes.
constexpr uint32_t GS_PSM_CT32 = 0x00, GS_PSM_CT24 = 0x01, GS_PSM_CT16 = 0x02, GS_PSM_CT16S = 0x0A;
constexpr uint32_t GS_PSM_T8 = 0x13, GS_PSM_T4 = 0x14, GS_PSM_T8H = 0x1B, GS_PSM_T4HL = 0x24, GS_PSM_T4HH = 0x2C;
constexpr uint32_t GS_PSM_Z32 = 0x30, GS_PSM_Z24 = 0x31, GS_PSM_Z16 = 0x32, GS_PSM_Z16S = 0x3A;

struct GsPsmGeometry {
    uint32_t page_width, page_height, block_width, block_height;
};

const char* gs_psm_name(uint32_t psm);
uint32_t gs_psm_bits(uint32_t psm);
GsPsmGeometry gs_psm_geometry(uint32_t psm);
bool gs_psm_valid(uint32_t psm);
bool gs_psm_indexed(uint32_t psm);
bool gs_psm_is_depth(uint32_t psm);
uint32_t gs_image_bytes(uint32_t psm, int32_t width, int32_t height);
float gs_depth_unit(uint32_t value, uint32_t depth_psm);

// Wide forms: every field its own integer, in register order.
struct GsTex0Wide {
    uint32_t tbp0, tbw, psm, tw, th, tcc, tfx, cbp, cpsm, csm, csa, cld;
};
struct GsTex1Wide {
    uint32_t lcm, mxl, mmag, mmin, mtba, l;
    int32_t k;
};
struct GsClampWide {
    uint32_t wms, wmt, minu, maxu, minv, maxv;
};
struct GsMiptbpWide {
    uint32_t tbp1, tbp2, tbp3, tbw1, tbw2, tbw3;
};
struct GsTexclutWide {
    uint32_t cbw, cou, cov;
};
struct GsTexaWide {
    uint32_t ta0, aem, ta1;
};

void gs_tex0_decode(uint32_t low, uint32_t high, GsTex0Wide* out);
void gs_tex0_encode(const GsTex0Wide& in, uint32_t* low, uint32_t* high);
void gs_tex1_decode(uint32_t low, uint32_t high, GsTex1Wide* out);
void gs_tex1_encode(const GsTex1Wide& in, uint32_t* low, uint32_t* high);
void gs_clamp_decode(uint32_t low, uint32_t high, GsClampWide* out);
void gs_clamp_encode(const GsClampWide& in, uint32_t* low, uint32_t* high);
void gs_miptbp_decode(uint32_t low, uint32_t high, GsMiptbpWide* out);
void gs_texa_decode(uint32_t low, uint32_t high, GsTexaWide* out);

// Compact forms, packed into bytes for the draw-state model and the executor.
struct GsPrimFields {
    uint8_t type, iip, tme, fge, abe, aa1, fst, ctxt;
};
struct GsTestFields {
    uint8_t ate, atst, aref, afail, date, datm, zte, ztst;
};
struct GsAlphaFields {
    uint8_t a, b, c, d, fix;
};
struct GsTexaFields {
    uint8_t ta0, aem, ta1;
};
struct GsTex1Fields {
    uint8_t lcm, mxl, mmag, mmin, mtba, l;
    int16_t k;
};
struct GsTex0Fields {
    uint16_t tbp0;
    uint8_t tbw, psm, tw, th, tcc, tfx;
    uint16_t cbp;
    uint8_t cpsm, csm, csa, cld;
};
struct GsClampFields {
    uint8_t wms, wmt;
    uint16_t minu, maxu, minv, maxv;
};
struct GsFogcolFields {
    uint8_t r, g, b;
};
static_assert(sizeof(GsPrimFields) == 8 && sizeof(GsTestFields) == 8 && sizeof(GsAlphaFields) == 5);

GsPrimFields gs_prim_fields(uint64_t prim);
GsTestFields gs_test_fields(uint64_t test);
GsAlphaFields gs_alpha_fields(uint64_t alpha);
GsTexaFields gs_texa_fields(uint64_t texa);
GsTex1Fields gs_tex1_fields(uint64_t tex1);
GsTex0Fields gs_tex0_fields(uint64_t tex0);
GsClampFields gs_clamp_fields(uint64_t clamp);
GsFogcolFields gs_fogcol_fields(uint64_t fogcol);

// FBP | FBW << 16 | PSM << 24, with FBMSK as the high word.
uint64_t gs_frame_normalise(uint64_t frame);
// ZBP | PSM << 16 | ZMSK << 24.
uint32_t gs_zbuf_normalise(uint64_t zbuf);
// SCAX0 | SCAX1 << 16 and SCAY0 | SCAY1 << 16.
void gs_scissor_normalise(uint64_t scissor, uint32_t* x, uint32_t* y);
// OFX | OFY << 16.
uint32_t gs_xyoffset_pack(uint64_t xyoffset);

inline uint64_t gs_word64(uint32_t low, uint32_t high) { return uint64_t(high) << 32 | low; }
