/*
 * Runs one pixel through a fixed sequence of stages: destination alpha test, texture function,
 * fog, alpha test, output mode, then the optional in-program blend. The stages share the integer
 * colour c, so each works on what the one before left, and a failed test ends the run with no
 * value. The texel lookup stands apart: nothing here feeds its result into the pixel state, so the
 * caller has to fill in the texel.
 */
#include "rvg_pixel_model.h"

#include <algorithm>
#include <cmath>

namespace {

bool compare(float a, float b, uint32_t f) {
    switch (f) {
    case 0: return false;
    case 1: return true;
    case 2: return a < b;
    case 3: return a <= b;
    case 4: return a == b;
    case 5: return a >= b;
    case 6: return a > b;
    default: return a != b;
    }
}

uint32_t to_byte(double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 1.0) * 255.0)); }

}  // namespace

std::optional<uint32_t> model_pixel(const PixelState& s) {
    std::optional<PixelOutputs> out = model_pixel_outputs(s);
    if (!out) return std::nullopt;
    return out->target0;
}

TexelLookup model_texel(const TextureModel& texture, double s, double t, double q, const float range[4],
                        const float rect[4]) {
    // The clamp needs range[0] <= range[2] and range[1] <= range[3].
    double tc[2] = {std::clamp(s / q, double(range[0]), double(range[2])),
                    std::clamp(t / q, double(range[1]), double(range[3]))};
    const int size[2] = {texture.width, texture.height};
    int index[2];
    double margin = 1e30;
    for (int k = 0; k < 2; ++k) {
        // The normalised coordinate times the size: texel i covers [i, i + 1).
        double at = (tc[k] - rect[k]) * rect[2 + k] * size[k];
        // Rounding finds the nearest texel edge, so at = 2.25 gives 0.25; the smaller of the two
        // axes is kept.
        margin = std::min(margin, std::abs(at - std::floor(at + 0.5)));
        int i = int(std::floor(at));
        // The remainder of a negative index is negative, hence the added size: -1 with size 4
        // gives 3.
        if (texture.repeat) i = ((i % size[k]) + size[k]) % size[k];
        else i = std::clamp(i, 0, size[k] - 1);
        index[k] = i;
    }
    return {texture.texels[index[1] * texture.width + index[0]], margin};
}

std::optional<PixelOutputs> model_pixel_outputs(const PixelState& s) {
    const uint32_t fl = s.flags;
    if (fl & pf::DATE) {
        bool bit = s.destination[3] >= 128;
        if (bit != ((fl & pf::DATM) != 0)) return std::nullopt;
    }
    int c[4] = {s.colour[0], s.colour[1], s.colour[2], s.colour[3]};
    if (fl & pf::TME) {
        int t[4] = {s.texel[0], s.texel[1], s.texel[2], s.texel[3]};
        uint32_t am = (fl >> 12) & 3;
        if (am == 1) t[3] = int(s.ta0);
        else if (am == 2) t[3] = t[3] >= 128 ? int(s.ta1) : int(s.ta0);
        else if (am == 3) t[3] = int(std::floor(128.0 * s.texel[3] / 255.0 + 0.5));
        uint32_t tfx = (fl >> 1) & 3;
        int rgb[3];
        for (int i = 0; i < 3; ++i) {
            if (tfx == 1) rgb[i] = t[i];
            else if (fl & pf::FULL_MODULATE) rgb[i] = (t[i] * c[i] * 2 + 255) / 510;  // floor(x / 255 + 0.5)
            else rgb[i] = t[i] * c[i] / 128;
            // c[3] is still the vertex alpha here, because c is overwritten only after both rgb
            // and a are worked out.
            if (tfx >= 2) rgb[i] += c[3];
        }
        int a;
        if (!(fl & pf::TCC)) a = c[3];
        else if (tfx == 0) a = t[3] * c[3] / 128;
        else if (tfx == 2) a = t[3] + c[3];
        else a = t[3];
        for (int i = 0; i < 3; ++i) c[i] = std::min(rgb[i], 255);
        c[3] = std::min(a, 255);
    }
    if (fl & pf::FGE) {
        int f = std::clamp(int(std::floor(s.fog)), 0, 255);
        for (int i = 0; i < 3; ++i) c[i] = (f * c[i] + (255 - f) * int(s.fog_colour[i])) / 255;
    }
    uint32_t gate = (fl >> 10) & 3;
    if (gate) {
        bool ok = compare(float(c[3]), s.aref, (fl >> 6) & 7);
        // A gate of 3 discards nothing, whatever the comparison says.
        if ((gate == 1 && !ok) || (gate == 2 && ok)) return std::nullopt;
    }
    // Taken before FBA raises the alpha, so that bit never changes the blend factor. It can exceed
    // 1: an alpha of 255 gives about 1.99.
    double cf = (fl & pf::FIX) ? s.fix / 128.0 : c[3] / 128.0;
    int a_out = c[3] + (((fl & pf::FBA) && c[3] < 128) ? 128 : 0);
    double a1 = std::min(cf, 1.0);
    if (fl & pf::AD_INST) {
        // The first of the two passes leaves the target's alpha; the second writes it.
        if (s.instance == 0) a_out = 0;
        a1 = s.instance == 0 ? 0.0 : 1.0;
    }
    double out[3];
    uint32_t mode = (fl >> 14) & 7;
    for (int i = 0; i < 3; ++i) {
        if (mode == 1) out[i] = c[i] * (1 + std::min(cf, 1.0)) / 255;
        else if (mode == 2) out[i] = c[i] / 128.0;
        else if (mode == 3) out[i] = cf;
        else if (mode == 4) out[i] = 0;
        else if (mode == 5) out[i] = std::min(std::floor(c[i] * cf), 255.0) / 255;
        else out[i] = c[i] / 255.0;
    }
    if (fl & pf::BLEND_AD) {
        const uint8_t* d = s.destination;
        auto pick = [&](uint32_t sel, int i) { return sel == 0 ? c[i] : sel == 1 ? int(d[i]) : 0; };
        for (int i = 0; i < 3; ++i) {
            int A = pick(s.blend_selectors & 3, i), B = pick((s.blend_selectors >> 2) & 3, i),
                D = pick((s.blend_selectors >> 6) & 3, i);
            // Floor rounds negative products down: (10 - 13) * 64 / 128 = -1.5 becomes -2, where
            // integer division would give -1.
            int v = int(std::floor((A - B) * d[3] / 128.0)) + D;
            out[i] = std::clamp(v, 0, 255) / 255.0;
        }
    }
    return PixelOutputs{
        to_byte(out[0]) | to_byte(out[1]) << 8 | to_byte(out[2]) << 16 | to_byte(a_out / 255.0) << 24,
        to_byte(a1)};
}
