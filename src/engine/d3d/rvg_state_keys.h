// The packed keys of the four kinds of Direct3D state object the renderer caches, and the
// descriptions each key stands for. Kept free of Direct3D headers so that the tables are tested
// on the host; the numbers are Direct3D 11's own enumeration values (checked where the cache
// turns them into Direct3D descriptions).
#pragma once

#include <cstdint>

// Direct3D 11 enumeration values used by the descriptions.
enum RvgComparison : uint8_t {
    kRvgCmpNever = 1,
    kRvgCmpLess = 2,
    kRvgCmpEqual = 3,
    kRvgCmpLessEqual = 4,
    kRvgCmpGreater = 5,
    kRvgCmpNotEqual = 6,
    kRvgCmpGreaterEqual = 7,
    kRvgCmpAlways = 8,
};
enum RvgStencilOp : uint8_t {
    kRvgStencilKeep = 1,
    kRvgStencilZero = 2,
    kRvgStencilReplace = 3,
    kRvgStencilInvert = 6,
    kRvgStencilIncr = 7,
};
enum RvgBlendFactor : uint8_t {
    kRvgBlendZero = 1,
    kRvgBlendOne = 2,
    kRvgBlendDestAlpha = 7,
    kRvgBlendInvDestAlpha = 8,
    kRvgBlendDestColour = 9,
    kRvgBlendSrc1Alpha = 18,
    kRvgBlendInvSrc1Alpha = 19,
};
enum RvgBlendOp : uint8_t { kRvgBlendAdd = 1, kRvgBlendSubtract = 2, kRvgBlendRevSubtract = 3 };
enum RvgFilter : uint8_t {
    kRvgFilterPoint = 0x00,
    kRvgFilterMagLinear = 0x04,
    kRvgFilterMinLinear = 0x10,
    kRvgFilterLinear = 0x15,
    kRvgFilterAnisotropic = 0x55,
};
enum RvgAddress : uint8_t { kRvgAddressWrap = 1, kRvgAddressClamp = 3 };
enum RvgCull : uint8_t { kRvgCullNone = 1, kRvgCullFront = 2, kRvgCullBack = 3 };

struct RvgDepthDesc {
    bool depth_enable;
    bool depth_write;
    uint8_t depth_func;
    bool stencil_enable;
    uint8_t stencil_read_mask;
    uint8_t stencil_write_mask;
    uint8_t stencil_func;
    uint8_t stencil_depth_fail_op;
    uint8_t stencil_pass_op;
};
struct RvgBlendDesc {
    bool enable;
    uint8_t source, destination, op;
    uint8_t source_alpha, destination_alpha;
    uint8_t write_mask;
};
struct RvgRasterDesc {
    uint8_t cull;
    bool scissor;
};
struct RvgSamplerDesc {
    uint8_t filter;
    uint8_t address_u, address_v;
    uint32_t max_anisotropy;
};

// The blend description's four bytes as the executor gives them.
struct RvgBlendChoice {
    uint8_t enable, source, destination, op;
};

uint32_t rvg_depth_key(uint8_t test_on, uint8_t function, uint8_t write, uint8_t stencil_mode, uint8_t extra);
uint64_t rvg_blend_key(RvgBlendChoice blend, uint8_t write_mask, bool dual_source_alpha);
uint32_t rvg_raster_key(int cull_mode, int scissor);
uint32_t rvg_sampler_key(int mag_linear, int min_linear, int clamp_u, int clamp_v);
uint32_t rvg_sampler_aniso_key(int clamp_u, int clamp_v, int anisotropy);

RvgDepthDesc rvg_depth_desc(uint32_t key);
RvgBlendDesc rvg_blend_desc(uint64_t key);
RvgRasterDesc rvg_raster_desc(uint32_t key);
// Either sampler form, told apart by bit 16.
RvgSamplerDesc rvg_sampler_desc(uint32_t key);
