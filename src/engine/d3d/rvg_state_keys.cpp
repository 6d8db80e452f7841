/*
 * Packs state choices into integer keys and unpacks a key into the description of the state it
 * stands for. The key functions mask or clamp their arguments to the width of their fields, so an
 * out-of-range value can't spill into a neighbour. The matching desc function reads the same bit
 * positions, so the two must change together. A description depends on nothing but its key, which
 * lets a cache keep one object per key.
 */
#include "engine/d3d/rvg_state_keys.h"

namespace {

// The executor's depth codes are the alpha test's: NEVER, ALWAYS, LESS, LEQUAL, EQUAL, GEQUAL,
// GREATER, NOTEQUAL.
constexpr uint8_t kDepthFunctions[8] = {kRvgCmpNever, kRvgCmpAlways,       kRvgCmpLess,    kRvgCmpLessEqual,
                                        kRvgCmpEqual, kRvgCmpGreaterEqual, kRvgCmpGreater, kRvgCmpNotEqual};

struct StencilMode {
    bool on;
    uint8_t write_mask, func, depth_fail, pass;
};
// Bit 2 of the stencil is the alpha mirror's; modes 1 and 6 also touch bit 1.
constexpr StencilMode kStencilModes[7] = {
    {false, 2, kRvgCmpAlways, kRvgStencilKeep, kRvgStencilKeep},
    {true, 3, kRvgCmpAlways, kRvgStencilKeep, kRvgStencilReplace},
    {true, 2, kRvgCmpEqual, kRvgStencilKeep, kRvgStencilKeep},
    {true, 2, kRvgCmpEqual, kRvgStencilKeep, kRvgStencilInvert},
    {true, 2, kRvgCmpAlways, kRvgStencilReplace, kRvgStencilZero},
    {true, 2, kRvgCmpEqual, kRvgStencilInvert, kRvgStencilKeep},
    {true, 3, kRvgCmpEqual, kRvgStencilKeep, kRvgStencilIncr},
};

constexpr uint8_t kFactors[7] = {kRvgBlendZero,      kRvgBlendOne,          kRvgBlendSrc1Alpha, kRvgBlendInvSrc1Alpha,
                                 kRvgBlendDestAlpha, kRvgBlendInvDestAlpha, kRvgBlendDestColour};

// The key's four-bit field can hold 7 to 15, past the table; those codes become ONE.
uint8_t factor(uint32_t code) { return code < 7 ? kFactors[code] : uint8_t(kRvgBlendOne); }

}  // namespace

// Test in bit 0, function in 1 to 3, write in 4, stencil mode in 5 to 7, extra in 8. Test 1,
// function 3, write 1 and zeros elsewhere give 1 + 6 + 16 = 23.
uint32_t rvg_depth_key(uint8_t test_on, uint8_t function, uint8_t write, uint8_t stencil_mode, uint8_t extra) {
    return (test_on & 1u) | (function & 7u) << 1 | (write & 1u) << 4 | (stencil_mode & 7u) << 5 | (extra & 1u) << 8;
}

uint64_t rvg_blend_key(RvgBlendChoice blend, uint8_t write_mask, bool dual_source_alpha) {
    uint32_t low = write_mask & 15u;
    if (blend.enable) {
        low |= (blend.source & 15u) << 4 | (blend.destination & 15u) << 8 | (blend.op & 15u) << 12 | 1u << 16;
    } else {
        // The factors and op are left out when blending is off, so such calls share one key per
        // mask and dual-source flag: mask 15 without the flag gives 0x8000000F.
        low |= 0x80000000u;
    }
    return uint64_t(dual_source_alpha ? 1 : 0) << 32 | low;
}

uint32_t rvg_raster_key(int cull_mode, int scissor) { return uint32_t(cull_mode & 3) | uint32_t(scissor & 1) << 2; }

uint32_t rvg_sampler_key(int mag_linear, int min_linear, int clamp_u, int clamp_v) {
    return uint32_t(mag_linear & 1) | uint32_t(min_linear & 1) << 1 | uint32_t(clamp_u & 1) << 2 |
           uint32_t(clamp_v & 1) << 4;
}

uint32_t rvg_sampler_aniso_key(int clamp_u, int clamp_v, int anisotropy) {
    // Held to 1 to 16, Direct3D's range; 0 becomes 1, which rvg_sampler_desc turns into plain
    // linear filtering.
    int n = anisotropy < 1 ? 1 : anisotropy > 16 ? 16 : anisotropy;
    return uint32_t(n) << 8 | 0x10000u | uint32_t(clamp_v & 1) << 4 | uint32_t(clamp_u & 1) << 2;
}

RvgDepthDesc rvg_depth_desc(uint32_t key) {
    bool test = key & 1;
    bool write = key & 16;
    uint32_t mode = (key >> 5) & 7;
    // Mode 7 is outside the table: no stencil, as mode 0.
    const StencilMode& s = kStencilModes[mode < 7 ? mode : 0];
    RvgDepthDesc d{};
    // Direct3D writes no depth while the depth test is disabled, so a write alone also has to
    // enable it.
    d.depth_enable = test || write;
    d.depth_write = write;
    // A write-only state compares ALWAYS so that it writes every pixel.
    d.depth_func = test ? kDepthFunctions[(key >> 1) & 7] : uint8_t(kRvgCmpAlways);
    d.stencil_enable = s.on;
    // Comparisons see only the bit of value 2, even in modes whose write mask is 3.
    d.stencil_read_mask = 2;
    d.stencil_write_mask = s.write_mask;
    d.stencil_func = s.func;
    d.stencil_depth_fail_op = s.depth_fail;
    d.stencil_pass_op = s.pass;
    return d;
}

RvgBlendDesc rvg_blend_desc(uint64_t key) {
    uint32_t low = uint32_t(key);
    RvgBlendDesc d{};
    d.enable = (low & 0x80000000u) == 0;
    if (d.enable) {
        d.source = factor((low >> 4) & 15);
        d.destination = factor((low >> 8) & 15);
        uint32_t op = (low >> 12) & 15;
        // Codes 2 to 15 all give reverse subtract.
        d.op = op == 0 ? kRvgBlendAdd : op == 1 ? kRvgBlendSubtract : kRvgBlendRevSubtract;
    } else {
        d.source = kRvgBlendOne;
        d.destination = kRvgBlendZero;
        d.op = kRvgBlendAdd;
    }
    // The written alpha is the pixel program's, or with dual-source alpha dst × (1 − As1) + As.
    d.source_alpha = kRvgBlendOne;
    d.destination_alpha = (key >> 32) ? kRvgBlendInvSrc1Alpha : kRvgBlendZero;
    d.write_mask = low & 15;
    return d;
}

RvgRasterDesc rvg_raster_desc(uint32_t key) {
    uint32_t cull = key & 3;
    // Cull codes 0 and 3 both cull nothing.
    return RvgRasterDesc{uint8_t(cull == 1 ? kRvgCullBack : cull == 2 ? kRvgCullFront : kRvgCullNone),
                         (key & 4) != 0};
}

RvgSamplerDesc rvg_sampler_desc(uint32_t key) {
    RvgSamplerDesc d{};
    d.address_u = (key & 4) ? kRvgAddressClamp : kRvgAddressWrap;
    d.address_v = (key & 16) ? kRvgAddressClamp : kRvgAddressWrap;
    if (key & 0x10000) {
        d.max_anisotropy = (key >> 8) & 0xFF;
        d.filter = d.max_anisotropy > 1 ? kRvgFilterAnisotropic : kRvgFilterLinear;
        return d;
    }
    bool mag = key & 1, min = key & 2;
    // Linear mip blending comes only when both bits are set; with one or none, mips are
    // point-sampled. Key 2 (min alone) gives 0x10.
    d.filter = mag && min ? kRvgFilterLinear : min ? kRvgFilterMinLinear : mag ? kRvgFilterMagLinear : kRvgFilterPoint;
    return d;
}
