// A CPU model of the main pixel program's texture function, fog, alpha test, output modes and
// in-program blend, in GS bytes, for one pixel of a draw with a constant colour and texel.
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
};

// The bytes the pixel program writes to target 0, or nothing when it discards the pixel.
std::optional<uint32_t> model_pixel(const PixelState& s);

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
}  // namespace pf
