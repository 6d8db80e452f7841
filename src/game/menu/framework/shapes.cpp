#include "game/menu/framework/shapes.h"

#include <cmath>

#include "base/data/inflate_base.h"
#include "base/stdlib/game_printf.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/menu/framework/menu_capability.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_resident.h"

namespace kzqx_menu {

namespace {

// Blend selectors (A - B) x C + D, two bits each.
constexpr uint32_t kBlendNormal = 68, kBlendAdd = 72, kBlendSubtract = 66, kBlendFixed = 100;
constexpr uint32_t kFrameGrey = 0x80808080u;

// The blur's grid: four columns, each row staggered by a quarter.
constexpr float kBlurGrid[16][2] = {
    {-1.5f, -1.75f}, {-1.5f, -0.75f}, {-1.5f, 0.25f}, {-1.5f, 1.25f}, {-0.5f, -1.25f}, {-0.5f, -0.25f},
    {-0.5f, 0.75f},  {-0.5f, 1.75f},  {0.5f, -1.75f}, {0.5f, -0.75f}, {0.5f, 0.25f},  {0.5f, 1.25f},
    {1.5f, -1.25f},  {1.5f, -0.25f},  {1.5f, 0.75f},  {1.5f, 1.75f}};

void flatStrip(const float* xy, uint32_t colour) {
    const uint32_t colours[4] = {colour, colour, colour, colour};
    drawStrip4(xy, colours, nullptr);
}

}  // namespace

// ---- rectangles

void Rectangle::packedCorners(uint32_t out[4]) const {
    for (int c = 0; c < 4; ++c) out[c] = Colour::pack(corners[c][0], corners[c][1], corners[c][2], corners[c][3] * alpha);
}

void Rectangle::draw() {
    if (!enabled) return;
    Drawable::draw();
    if (blurX > 0 || blurY > 0) drawBlur(nullptr);
    else emitQuad();
    drawFrame();
}

void Rectangle::drawBlur(const float* extent) const {
    rvgBlendFunc(kBlendFixed, extra[0]);
    // The copies build the blur by blending at the fixed alpha, so blending stays on; what goes
    // off is the alpha test, which would cut the faint edges of the copies.
    menuDisable(MenuCapability::AlphaTest);
    rvgAlphaFunc(6, 0);
    float uvs[8];
    if (extent) {
        const float u = extent[0], v = extent[1];
        const float corner[8] = {0, 0, u, 0, 0, v, u, v};
        for (int i = 0; i < 8; ++i) uvs[i] = corner[i];
    }
    for (const auto& d : kBlurGrid) emitQuad(d[0] * blurX, d[1] * blurY, extent ? uvs : nullptr);
}

void Rectangle::drawFrame() const {
    if (frameStyle < 1 || frameStyle > 3) return;
    const float cx = absoluteX(), cy = absoluteY(), hw = width / 2, hh = height / 2, f = frameWidth;
    const float left[8] = {cx - hw, cy - hh, cx - hw + f, cy - hh + f, cx - hw, cy + hh, cx - hw + f, cy + hh - f};
    const float top[8] = {cx + hw, cy - hh, cx + hw - f, cy - hh + f, cx - hw, cy - hh, cx - hw + f, cy - hh + f};
    const float right[8] = {cx + hw, cy - hh, cx + hw - f, cy - hh + f, cx + hw, cy + hh, cx + hw - f, cy + hh - f};
    const float bottom[8] = {cx + hw, cy + hh, cx + hw - f, cy + hh - f, cx - hw, cy + hh, cx - hw + f, cy + hh - f};
    menuDisable(MenuCapability::Texturing);
    if (frameStyle == 3) {
        // A soft shadow below and to the right, fading outward: one eight-vertex strip, drawn
        // as its six triangles (its quads are not all convex).
        rvgBlendFunc(kBlendSubtract, 1);
        const float s[16] = {cx - hw, cy + hh,     cx - hw + f, cy + hh,     cx - hw, cy + hh + f, cx + hw, cy + hh,
                             cx + hw + f, cy + hh + f, cx + hw, cy - hh + f, cx + hw + f, cy - hh, cx + hw, cy - hh};
        uint32_t a = uint32_t(alpha * 128.0f);
        if (alpha * 128.0f < 1.0f) a = 0;
        const uint32_t shade = (a & 0xFF) << 24 | 0x808080u;
        const uint32_t colours[8] = {0, shade, 0, shade, 0, shade, 0, 0};
        for (int t = 0; t < 6; ++t) drawFan(s + 2 * t, colours + t, 3);
        return;
    }
    // Style 1 darkens the left and top edges and lightens the others (sunk); style 2 raises.
    const uint32_t first = frameStyle == 1 ? kBlendSubtract : kBlendAdd;
    const uint32_t second = frameStyle == 1 ? kBlendAdd : kBlendSubtract;
    rvgBlendFunc(first, 1);
    flatStrip(left, kFrameGrey);
    flatStrip(top, kFrameGrey);
    rvgBlendFunc(second, 1);
    flatStrip(right, kFrameGrey);
    flatStrip(bottom, kFrameGrey);
    rvgBlendFunc(kBlendNormal, 1);
}

// ---- images

namespace {
bool record(const void* set, int picture, RvgTexRecord* out) { return set && texture_set_record(set, picture, out); }
}  // namespace

int Image::pictureWidth() const {
    RvgTexRecord r;
    return record(texSet, picture, &r) ? int((r.clamp >> 14) & 0x3FF) + 1 : 0;
}

int Image::pictureHeight() const {
    RvgTexRecord r;
    return record(texSet, picture, &r) ? int((r.clamp >> 34) & 0x3FF) + 1 : 0;
}

float Image::extentOf(int size) {
    if (size <= 0) return 0;
    int p = 1;
    while (p < size && p < 1024) p <<= 1;
    return float(size) / float(p);
}

float Image::extentU() const { return extentOf(pictureWidth()); }
float Image::extentV() const { return extentOf(pictureHeight()); }

void Image::programHook1() {
    if (!texSet) return;
    width = float(pictureWidth());
    height = float(pictureHeight());
}

void Image::draw() {
    if (!enabled) return;
    drawPicture();
}

void Image::drawPicture() {
    if (!texSet) return;
    // Resident first: the records read below then name the set's place in graphics memory.
    makeResident(texSet);
    RvgTexRecord r;
    if (!record(texSet, picture, &r)) return;
    rvgBindTexture(&r);
    rvgTexFlush();
    Drawable::draw();
    // The screen's fans take texel coordinates: the texture-coordinate extents are scaled by
    // the texture's power-of-two size.
    const float tw = float(1u << ((r.tex0 >> 26) & 15)), th = float(1u << ((r.tex0 >> 30) & 15));
    const float u = extentU() * tw, v = extentV() * th;
    if (blurX > 0 || blurY > 0) {
        const float extent[2] = {u, v};
        drawBlur(extent);
    } else if (mode == 1) {
        // Rotated about the object's centre by the first extra value, in degrees; the anchor's
        // position is rotated with the quad.
        float ax = absoluteX() - x.position, ay = absoluteY() - y.position;
        const float xs[2] = {ax - width / 2, ax + width / 2 + 0.5f};
        const float ys[2] = {ay - height / 2, ay + height / 2 + 0.5f};
        const float angle = extra[0] * 3.14159265358979f / 180.0f;
        const float c = std::cos(angle), s = std::sin(angle);
        float xy[8];
        for (int i = 0; i < 4; ++i) {
            float px = xs[i & 1], py = ys[i >> 1];
            xy[2 * i] = px * c - py * s + x.position;
            xy[2 * i + 1] = px * s + py * c + y.position;
        }
        uint32_t colours[4];
        packedCorners(colours);
        const float uvs[8] = {0, 0, u, 0, 0, v, u, v};
        drawStrip4(xy, colours, uvs);
    } else if (mode == 2) {
        // The picture repeats over the span of the item's image reference.
        rvgTexParameter(4, 0);
        rvgTexParameter(5, 0);
        const float su = extra[0] * tw, sv = extra[1] * th;
        const float uvs[8] = {0, 0, su, 0, 0, sv, su, sv};
        emitQuad(0, 0, uvs);
    } else {
        const float uvs[8] = {0, 0, u, 0, 0, v, u, v};
        emitQuad(0, 0, uvs);
    }
    drawFrame();
}

// ---- unpacked sets

namespace {

// Raw DEFLATE data behind the gzip member header that the game's decoder reads first.
class RawInflate : public GZIP::InflateBase {
public:
    RawInflate(void* output, size_t outputSize, const uint8_t* data, size_t size)
        : InflateBase(output, outputSize), data_(data), size_(size) {
        run();
    }

protected:
    void refill() override {
        static const uint8_t kHeader[10] = {0x1F, 0x8B, 8, 0, 0, 0, 0, 0, 0, 0xFF};
        if (stage_ == 0) {
            inputCursor = kHeader;
            inputEnd = kHeader + sizeof kHeader;
        } else if (stage_ == 1) {
            inputCursor = data_;
            inputEnd = data_ + size_;
        } else {
            inputCursor = inputEnd;
        }
        ++stage_;
    }

private:
    const uint8_t* data_;
    size_t size_;
    int stage_ = 0;
};

}  // namespace

uint8_t* unpackTextureSet(const uint8_t* packed, uint32_t packedSize, uint32_t size, bool* noRoom) {
    *noRoom = false;
    if (!packed || size == 0) return nullptr;
    auto* block = static_cast<uint8_t*>(menu_heap_alloc(size, 16));
    if (!block) {
        *noRoom = true;
        return nullptr;
    }
    RawInflate inflate(block, size, packed, packedSize);
    // A set must unpack to exactly its stated size and then pass the set's own checks.
    if (inflate.error != GZIP::kInflateOk || inflate.produced() != size || !texture_set_relocate(block, size)) {
        gamePrintf("PC: a packed texture set of 0x%X bytes does not unpack to a Tex1 set: not drawn\n", size);
        menu_heap_free(block);
        return nullptr;
    }
    return block;
}

ImageGZ::ImageGZ(const uint8_t* packed, uint32_t packedSize, uint32_t size) {
    enabled = 0;
    bool noRoom = false;
    own_ = unpackTextureSet(packed, packedSize, size, &noRoom);
    if (noRoom) gamePrintf("PC: ImageGZ: no 0x%X bytes for an image\n", size);
    if (!own_) return;
    texSet = own_;
    enabled = 1;
}

ImageGZ::~ImageGZ() {
    forgetResident(own_);
    menu_heap_free(own_);
}

}  // namespace kzqx_menu
