// The texture side of a draw's state: the texture a draw's registers name (found by the texture
// cache), its size, sampler and flag bits; and the blend states of a draw's passes. Portable: the
// sampler and blend states are given by their keys, which the Direct3D side turns into objects.
#pragma once

#include <cstdint>

#include "engine/gs/rvg_gs_state.h"

// What the texture cache's lookup gives for a draw.
struct RvgTextureLookup {
    void* view = nullptr;
    void* target = nullptr;      // the colour or depth target when the texture is one
    bool depth = false;          // a depth texture
    bool is_depth_target = false;  // the frame's own depth target
    bool force_linear = false;
    int32_t region[4] = {};      // offset x, y and size x, y in texels
    uint32_t kind = 0;           // the texture's alpha mode, 0..3 (3: filtered as an anisotropic form)
    uint32_t mean = 0;           // the texels' mean colour (RGBA8, red in the low byte), 0 unknown
};

// The texture registers of the drawing context and what the draw knows of its frame.
struct RvgTextureRegs {
    uint64_t tex0, tex1, clamp, texa;
    uint32_t context;        // 0 or 1
    bool frame_is_depth;     // the frame's PSM is a Z format
    bool aniso_eligible;     // the draw may filter anisotropically
    uint32_t write_mask;     // the channels the draw writes: bits 0-2 R, G, B, bit 3 A
};

struct RvgTextureBind {
    void* view;
    void* target;
    bool through_copy;       // the depth target read through a copy of it
    uint32_t width, height;  // 2^TW, 2^TH (exponents above 11 as 11)
    bool linear;
    bool clamp_u, clamp_v;
    uint32_t sampler_key;    // rvg_sampler_key or, for kind 3, rvg_sampler_aniso_key with anisotropy 1
    uint32_t flags;          // bit 0 textured, 1..2 TFX, 3 TCC, 5 anisotropic, 12..13 kind, 23 context
    float offset[2];
    float inverse_size[2];
    uint32_t word;  // TBP0 in bits 0-13, the storage mode in bits 16-21 (set even when no texture is found)
    uint32_t mean;  // the lookup's mean colour
};

// A texture's word for the logs: TEX0's TBP0 in bits 0-13 and its PSM in bits 16-21.
uint32_t rvg_texture_word(uint64_t tex0);

// False when the draw is skipped: no texture, or a depth frame drawn from a colour texture (or
// the reverse). `lookup` is the cache's answer, null when it had none.
bool rvg_texture_bind(const RvgTextureRegs& regs, const RvgTextureLookup* lookup, RvgTextureBind* out);

// The binding of a textured draw: the texture cache's lookup (a draw without a texture is
// skipped and counted), then rvg_texture_bind; the depth target is read through its copy.
bool rvg_texture_bind_draw(const RvgTextureRegs& regs, void* frame_target, RvgTextureBind* out);

// A draw's flags word from its decoded state and texture flags: FBA (bit 9), C = Ad computed in the
// pixel program (bit 22), and a DATE draw's way: the mirror in the stencil when the switch is on and
// its targets have a mirror stencil, else a copy of its target (bit 20, bit 21 for DATM 1).
struct RvgDrawFlags {
    uint32_t flags;
    bool date_stencil;  // the DATE draw tests the mirror; its target keeps one from now on
    bool date_copy;     // the DATE draw reads a copy of its target
};
RvgDrawFlags rvg_draw_flags(const GsDrawState& state, uint32_t texture_flags, bool stencil_switch,
                            bool mirror_stencil_available);

// The flag bits a texture binding owns, cleared from a draw's flags before it is bound again.
constexpr uint32_t kRvgTextureFlagsKept = 0xFF7FCFD0u;

// The blend states of a draw's passes (at most two), each with up to three variants.
struct RvgPassBlends {
    int variants[2];          // 0: the pass is skipped
    uint8_t masks[2][3];
    bool off[2][3];           // the blend-off state of the mask (a depth frame)
    uint64_t keys[2][3];      // rvg_blend_key otherwise
    bool writes_colour, writes_alpha, writes_depth;
};
void rvg_pass_blend_states(const GsDrawState& state, bool frame_is_depth, RvgPassBlends* out);
