/*
 * Turns rasterised glyph pictures into a face ready for font_build(). Glyphs are first given
 * places on shelves in a texture 256 pixels wide, which fixes its height. Their coverage is then
 * reduced to 16 levels and copied there, while the glyph table and kerning profiles are filled in.
 * The styles share these pixels and differ only in their colour tables, which lie in the blocks
 * right after the texture.
 */
#include <algorithm>

#include "font_builder/font_builder.h"

namespace {

constexpr int kTextureWidth = 256;
constexpr int kInk = 64;  // coverage at or above which a pixel counts as ink for kerning

// The height goes into the texture register as a logarithm, so it must be a power of two. The
// smallest result is 8, also for an empty face.
int powerOfTwoAtLeast(int n) {
    int p = 8;
    while (p < n) p *= 2;
    return p;
}

int log2Of(int n) {
    int k = 0;
    while ((1 << k) < n) ++k;
    return k;
}

// A row's free pixels at one side of the glyph, -1 for a row without ink.
int freeAt(const FontAtlasGlyph& g, int row, bool leftSide) {
    for (int i = 0; i < g.width; ++i) {
        int x = leftSide ? i : g.width - 1 - i;
        // The left side counts columns from the picture's edge. The right side counts from the
        // last ink to the advance: with left 1, last ink at column 5 and advance 9, two pixels are
        // free.
        if (g.coverage[size_t(row * g.width + x)] >= kInk) return leftSide ? i : g.advance - (g.left + x + 1);
    }
    return -1;
}

std::vector<int8_t> profile(const FontAtlasGlyph& g, int cellHeight, bool leftSide, int cap) {
    std::vector<int> free(size_t(cellHeight), -1);
    // This start value lies beyond real pixel counts, and finding it unchanged below means that no
    // row had ink.
    int least = 1 << 20;
    for (int r = 0; r < cellHeight; ++r) {
        // Profiles count rows from the top of the cell, pictures from the glyph's own top.
        int row = r - g.top;
        if (row < 0 || row >= g.height) continue;
        free[size_t(r)] = freeAt(g, row, leftSide);
        if (free[size_t(r)] >= 0) least = std::min(least, free[size_t(r)]);
    }
    // A glyph without ink gets an empty profile, which font_build() stores as offset 0.
    if (least == 1 << 20) return {};
    std::vector<int8_t> out(static_cast<size_t>(cellHeight));
    // Rows without ink take the cap, as if wide open. With free pixels 2, 5 and none and a cap of
    // 4, the profile is 0, 3, 4.
    for (int r = 0; r < cellHeight; ++r)
        out[size_t(r)] = int8_t(free[size_t(r)] < 0 ? cap : std::min(cap, free[size_t(r)] - least));
    return out;
}

}  // namespace

uint32_t font_style_colour(int style, int level) {
    // Each style adds half of the base alpha, rounded and held at 128. Level 8 gives 68 in style 0
    // and 102 in style 1, where full opacity is already reached at level 10.
    int alpha = (level * 128 * (2 + style) / 2 + 7) / 15;
    return 0x808080u | uint32_t(std::min(alpha, 128)) << 24;
}

FontBuildFace font_face_from_glyphs(const std::string& name, uint16_t first, uint16_t last, int cellWidth,
                                    int cellHeight, int baseline, const std::vector<FontAtlasGlyph>& glyphs,
                                    int styles, int kernCap) {
    FontBuildFace f;
    f.name = name;
    f.first = first;
    f.last = last;
    f.cellWidth = uint8_t(cellWidth);
    f.cellHeight = uint8_t(cellHeight);
    f.baseline = int8_t(baseline);
    f.profileLength = uint8_t(cellHeight);
    f.wideAdvance = uint8_t(cellHeight);
    f.wideHeight = uint8_t(cellHeight);
    f.glyphs.resize(size_t(last - first + 1));
    // Shelf packing, one pixel between glyphs so that filtering never reads a neighbour.
    int x = 0, y = 0, shelf = 0;
    std::vector<std::pair<int, int>> places(glyphs.size());
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const FontAtlasGlyph& g = glyphs[i];
        // Blank glyphs take no room, and their unset place is never read because the copying loop
        // skips them as well.
        if (g.width == 0 || g.height == 0) continue;
        // A glyph that would pass the right edge opens a new shelf below the tallest glyph of the
        // current one. Three glyphs 100 wide go to x 0, to x 101, and to x 0 on the next shelf.
        if (x + g.width > kTextureWidth) {
            x = 0;
            y += shelf + 1;
            shelf = 0;
        }
        places[i] = {x, y};
        x += g.width + 1;
        shelf = std::max(shelf, g.height);
    }
    const int height = powerOfTwoAtLeast(y + shelf);
    std::vector<uint8_t> levels(size_t(kTextureWidth * height), 0);
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const FontAtlasGlyph& g = glyphs[i];
        // The glyph table has entries only for first to last, so another code would index outside
        // it.
        if (g.code < first || g.code > last) continue;
        FontBuildGlyph& b = f.glyphs[g.code - first];
        b.left = int8_t(g.left);
        b.top = int8_t(g.top);
        // The face's advance runs from the glyph's left edge (the pen moves by bearing and
        // advance); the rasteriser's runs from pen to pen.
        b.advance = uint8_t(std::clamp(g.advance - g.left, 0, 255));
        if (g.width == 0 || g.height == 0) continue;
        b.width = uint8_t(g.width);
        b.height = uint8_t(g.height);
        b.texX = uint8_t(places[i].first);
        b.texY = uint16_t(places[i].second);
        // Scales coverage from 0..255 to 0..15 with rounding: 128 becomes 8 and 255 becomes 15.
        for (int r = 0; r < g.height; ++r)
            for (int c = 0; c < g.width; ++c)
                levels[size_t((places[i].second + r) * kTextureWidth + places[i].first + c)] =
                    uint8_t((g.coverage[size_t(r * g.width + c)] * 15 + 127) / 255);
        b.leftProfile = profile(g, cellHeight, true, kernCap);
        b.rightProfile = profile(g, cellHeight, false, kernCap);
    }
    // The texture: 4-bit pixels, low nibble first, over whole 128 x 128 pages; the styles'
    // colour tables after it, one block each.
    Tex1BuildUpload picture;
    picture.block = 0;
    picture.fbw = kTextureWidth / 64;
    picture.psm = 0x14;
    picture.width = kTextureWidth;
    picture.height = uint16_t(height);
    picture.data.resize(levels.size() / 2);
    for (size_t i = 0; i < picture.data.size(); ++i) picture.data[i] = uint8_t(levels[2 * i] | levels[2 * i + 1] << 4);
    // Each page takes 32 blocks, and part of a page counts as a whole one. A height of 64 or 128
    // gives 64 blocks, and 256 gives 128.
    const int textureBlocks = (kTextureWidth / 128) * ((height + 127) / 128) * 32;
    f.texture.baseBlock = 0;
    f.texture.sizeBlocks = uint16_t(textureBlocks + styles);
    f.texture.uploads.push_back(picture);
    for (int s = 0; s < styles; ++s) {
        Tex1BuildUpload clut;
        clut.block = uint16_t(textureBlocks + s);
        clut.fbw = 1;
        clut.psm = 0x00;
        // The 8 x 2 pixels are the 16 colours, one for each level, stored as four bytes with the
        // lowest first.
        clut.width = 8;
        clut.height = 2;
        for (int level = 0; level < 16; ++level) {
            uint32_t c = font_style_colour(s, level);
            for (int k = 0; k < 4; ++k) clut.data.push_back(uint8_t(c >> (8 * k)));
        }
        f.texture.uploads.push_back(clut);
        Tex1BuildTexture t;
        // Sizes go in as logarithms, 8 for the width of 256. Of all these fields only the colour
        // table's block differs between styles.
        t.tex0 = uint64_t(0) | uint64_t(kTextureWidth / 64) << 14 | uint64_t(0x14) << 20 |
                 uint64_t(log2Of(kTextureWidth)) << 26 | uint64_t(log2Of(height)) << 30 | uint64_t(1) << 34 |
                 uint64_t(textureBlocks + s) << 37 | uint64_t(1) << 61;
        t.tex1 = 0x60;  // bilinear both ways
        f.texture.textures.push_back(t);
    }
    return f;
}
