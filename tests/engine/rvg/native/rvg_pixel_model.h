// A CPU model of the main pixel program's texture lookup, texture function, fog, alpha test,
// output modes and in-program blend, in GS bytes, for one pixel.
#pragma once

#include <cstdint>
#include <optional>

struct PixelState {
    uint32_t flags = 0;
    float aref = 0, fix = 0;
    float fog_colour[3] = {0, 0, 0};
    float ta0 = 0, ta1 = 0;
    uint32_t blend_selectors = 0;  // A | B << 2 | D << 6
    uint8_t colour[4] = {0, 0, 0, 0};  // vertex colour
    float fog = 255;
    uint8_t texel[4] = {0, 0, 0, 0};
    uint8_t destination[4] = {0, 0, 0, 0};  // the target copy (DATE, C = Ad)
    uint32_t instance = 0;                   // the pass a two-instance C = Ad draw is drawn for
};

// The bytes the pixel program writes to target 0, or nothing when it discards the pixel.
std::optional<uint32_t> model_pixel(const PixelState& s);

// Both outputs: target 0's bytes and the alpha byte of target 1 (the blend's source factor).
struct PixelOutputs {
    uint32_t target0;
    uint32_t coefficient;
};
std::optional<PixelOutputs> model_pixel_outputs(const PixelState& s);

// A texture as the draw samples it: point filtered, level 0, repeated or clamped at its edges.
struct TextureModel {
    int width = 1, height = 1;
    const uint32_t* texels = nullptr;  // R, G, B, A bytes from the low one, row by row
    bool repeat = false;
};

struct TexelLookup {
    uint32_t texel;
    double margin;  // distance in texels from the sampled point to the nearest texel edge
};

// The texel the program reads for the interpolated s, t and q (texel coordinates times q): divided
// by q, clamped to the texel range (first u, first v, last u, last v), then moved and scaled by
// the rectangle (x0, y0, 1 / width, 1 / height).
TexelLookup model_texel(const TextureModel& texture, double s, double t, double q, const float range[4],
                        const float rect[4]);

// The flags word's fields.
namespace pf {
constexpr uint32_t TME = 1u << 0;
constexpr uint32_t tfx(uint32_t v) { return v << 1; }
constexpr uint32_t TCC = 1u << 3;
constexpr uint32_t FGE = 1u << 4;
constexpr uint32_t atst(uint32_t v) { return v << 6; }
constexpr uint32_t FBA = 1u << 9;
constexpr uint32_t gate(uint32_t v) { return v << 10; }
constexpr uint32_t alpha_mode(uint32_t v) { return v << 12; }
constexpr uint32_t output_mode(uint32_t v) { return v << 14; }
constexpr uint32_t FIX = 1u << 17;
constexpr uint32_t DATE = 1u << 20;
constexpr uint32_t DATM = 1u << 21;
constexpr uint32_t BLEND_AD = 1u << 22;
constexpr uint32_t FULL_MODULATE = 1u << 23;
constexpr uint32_t INST_RECT = 1u << 24;
constexpr uint32_t AD_INST = 1u << 25;
}  // namespace pf
