// An independent CPU model of the console's pixel pipeline for the cases the draw tests make:
// points of a small frame and Z buffer, point primitives, sprites, triangles (flat and Gouraud) and lines, the
// scissor, the scan mask, the destination alpha test, the alpha test with its fail modes, the depth test, the blend ((A - B) x C >> 7) + D
// and FBMSK. Written from the GS's rules: pixels are sampled at whole coordinates with the
// top-left fill rule, Gouraud colours are truncated (after the 0.001 of
// interpolation error the renderer allows), and the written alpha is the source's.
#pragma once

#include <cstdint>
#include <vector>

struct RefVertex {
    double x, y;  // GS pixels (after XYOFFSET)
    uint32_t z;
    uint8_t r, g, b, a;
};

struct RefState {
    bool gouraud = false;
    bool abe = false;
    uint8_t a = 0, b = 1, c = 0, d = 1, fix = 0x80;
    bool ate = false;
    uint8_t atst = 1, aref = 0, afail = 0;
    bool date = false, datm = false;  // pixels whose destination alpha bit 7 is not DATM are not drawn
    bool zte = false;
    uint8_t ztst = 1;
    bool zmsk = false;
    uint32_t fbmsk = 0;
    int scissor[4] = {0, 0, 63, 63};  // x0, y0, x1, y1 inclusive
    uint8_t scanmsk = 0;  // SCANMSK: 2 no pixel of an even GS row is drawn, 3 none of an odd row
    // A texture mapped one texel a pixel (at scale 1): the GS point (x, y) samples texel
    // (x - texDx, y - texDy), clamped to the texture. Texels are RGBA8 as the synthesiser reads them
    // (palette and TEXA applied); null: not textured.
    const std::vector<uint32_t>* texels = nullptr;
    int texWidth = 0, texHeight = 0, texDx = 0, texDy = 0;
    int regionClamp[4] = {-1, -1, -1, -1};  // REGION_CLAMP's MINU, MINV, MAXU, MAXV; -1: CLAMP
    uint8_t tfx = 0;  // 0 MODULATE, 1 DECAL
    bool tcc = true;
    uint64_t tex0 = 0;  // what the draw is recorded with (the model reads the fields above)
    uint64_t texa = 0x30 | uint64_t(0x90) << 32;  // TEXA recorded with it: TA0 0x30, AEM 0, TA1 0x90
};

// A frame of `width` x `height` GS pixels held at `scale` pixels a GS pixel (an upscaled target):
// its pixel (i, j) stands for the GS point (i / scale, j / scale).
class RefFrame {
public:
    RefFrame(int width, int height, int scale = 1)
        : s_(scale), w_(width * scale), h_(height * scale), rgba_(size_t(w_) * h_), z_(rgba_.size()),
          blended_(rgba_.size()) {}
    void sprite(const RefState& s, const RefVertex& v0, const RefVertex& v1);
    void triangle(const RefState& s, const RefVertex& v0, const RefVertex& v1, const RefVertex& v2);
    // A line drawn as a quad `width` pixels wide, lengthened by half the width at each end.
    void thickLine(const RefState& s, const RefVertex& v0, const RefVertex& v1, double width);
    // At scale 1 only: a one-pixel horizontal or vertical line: its pixels from the first vertex up to the second,
    // the second's own pixel not drawn.
    void thinLine(const RefState& s, const RefVertex& v0, const RefVertex& v1);
    // At scale 1 only: a point at whole coordinates, its own pixel.
    void point(const RefState& s, const RefVertex& v);
    uint32_t at(int x, int y) const { return rgba_[size_t(y) * w_ + x]; }
    uint32_t depthAt(int x, int y) const { return z_[size_t(y) * w_ + x]; }
    // Whether the fixed-function blend made the pixel (Direct3D's blend unit rounds where the GS
    // truncates, so such pixels may differ by one step).
    bool blendedAt(int x, int y) const { return blended_[size_t(y) * w_ + x] != 0; }
    int width() const { return w_; }
    int height() const { return h_; }

private:
    void pixel(const RefState& s, int x, int y, uint32_t z, const uint8_t colour[4]);
    int s_, w_, h_;
    std::vector<uint32_t> rgba_;
    std::vector<uint32_t> z_;
    std::vector<uint8_t> blended_;
};
