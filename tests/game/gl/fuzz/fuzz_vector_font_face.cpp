// Fuzz target: a vector font's faces as the game draws them, from whatever the font's reader
// (DirectWrite in the game) hands over for a file beside a bitmap font: the design metrics, each
// glyph's advance and outline (any floats, huge or not numbers), the kerning. The input is the
// font: six 32-bit metrics (units per em, ascent, descent, line gap, cap height, x height), a
// kerning adjustment, then one glyph after another for the characters below, each an advance
// and figures of points. Whatever they hold, the face is fitted to the bitmap face or refused,
// and its glyphs are measured, rasterised into its pages and laid out without leaving them.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/textures/rvg_host_image.h"
#include "font_builder/font_builder.h"
#include "game/fonts/font_dict.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/text_engine.h"
#include "game/gl/vector_font.h"

namespace {

const char kCharacters[] = "H I0123456789-W|M";

struct FuzzGlyph {
    int32_t advance = 0;
    // Figures: each a list of points (x, y) and, per point after the first, whether it ends a
    // cubic (three points) or a line.
    std::vector<std::vector<float>> figures;
    std::vector<std::vector<uint8_t>> kinds;
};

struct FuzzFont {
    VectorFontMetrics metrics;
    int32_t kerning = 0;
    std::map<uint32_t, FuzzGlyph> glyphs;  // by code point
};

FuzzFont g_font;

struct Reader {
    const uint8_t* data;
    size_t size, at = 0;
    bool take(void* out, size_t n) {
        if (size - at < n) return false;
        std::memcpy(out, data + at, n);
        at += n;
        return true;
    }
};

void readFont(const uint8_t* data, size_t size) {
    g_font = FuzzFont{};
    Reader r{data, size};
    int32_t m[6] = {};
    r.take(m, sizeof m);
    g_font.metrics = {uint32_t(m[0]), m[1], m[2], m[3], m[4], m[5]};
    r.take(&g_font.kerning, 4);
    for (const char* c = kCharacters; *c; ++c) {
        FuzzGlyph g;
        if (!r.take(&g.advance, 4)) break;
        uint8_t figures = 0;
        r.take(&figures, 1);
        for (int f = 0; f < figures % 4; ++f) {
            uint8_t points = 0;
            if (!r.take(&points, 1)) break;
            std::vector<float> xy;
            std::vector<uint8_t> kinds;
            for (int p = 0; p < points % 16; ++p) {
                float pair[2];
                uint8_t kind = 0;
                if (!r.take(pair, sizeof pair) || !r.take(&kind, 1)) break;
                xy.insert(xy.end(), pair, pair + 2);
                kinds.push_back(kind);
            }
            g.figures.push_back(xy);
            g.kinds.push_back(kinds);
        }
        g_font.glyphs[uint8_t(*c)] = g;
    }
}

uint16_t indexOf(uint32_t codePoint) {
    const char* at = std::strchr(kCharacters, int(codePoint));
    return codePoint && at && g_font.glyphs.count(codePoint) ? uint16_t(at - kCharacters + 1) : 0;
}

const FuzzGlyph* byIndex(uint16_t index) {
    if (index == 0 || index > sizeof kCharacters - 1) return nullptr;
    auto found = g_font.glyphs.find(uint8_t(kCharacters[index - 1]));
    return found == g_font.glyphs.end() ? nullptr : &found->second;
}

const VectorFontSource kFuzzSource = {
    [] { return true; },
    [](const char* path) { return std::strstr(path, "default.otf") != nullptr; },
    [](const char*, VectorFontMetrics* m, bool* kerning, const char**) -> void* {
        *m = g_font.metrics;
        *kerning = g_font.kerning != 0;
        return &g_font;
    },
    [](void*) {},
    [](void*, uint32_t codePoint) { return indexOf(codePoint); },
    [](void*, uint16_t index) -> int32_t {
        const FuzzGlyph* g = byIndex(index);
        return g ? g->advance : 0;
    },
    [](void*, uint16_t index, OutlineFlattener* into) {
        const FuzzGlyph* g = byIndex(index);
        if (!g) return false;
        for (size_t f = 0; f < g->figures.size(); ++f) {
            const std::vector<float>& xy = g->figures[f];
            if (xy.size() < 2) continue;
            into->begin(xy[0], xy[1]);
            size_t p = 2;
            while (p + 1 < xy.size()) {
                if ((g->kinds[f][p / 2] & 1) && p + 5 < xy.size()) {
                    into->cubic(xy[p], xy[p + 1], xy[p + 2], xy[p + 3], xy[p + 4], xy[p + 5]);
                    p += 6;
                } else {
                    into->line(xy[p], xy[p + 1]);
                    p += 2;
                }
            }
            into->end();
        }
        return true;
    },
    [](void*, uint16_t, uint16_t, int32_t* adjustment) {
        *adjustment = g_font.kerning;
        return true;
    },
    [](uint8_t, uint8_t) -> uint32_t { return 0; },
};

// The bitmap face the vector face stands for: a cell of 12 lines, "H" 8 lines tall.
FontBuildFace bitmapFace(const std::string& name) {
    FontBuildFace f;
    f.name = name;
    f.first = 0x20;
    f.last = 0x7F;
    f.cellWidth = f.cellHeight = 12;
    f.baseline = 10;
    f.wideAdvance = 14;
    f.wideHeight = 14;
    f.glyphs.resize(0x60);
    for (auto& g : f.glyphs) {
        g.width = 4;
        g.height = 8;
        g.top = 2;
        g.advance = 5;
    }
    f.texture.sizeBlocks = 1;
    Tex1BuildTexture t;
    t.tex0 = uint64_t(3) << 26 | uint64_t(3) << 30;
    f.texture.textures = {t, t};
    return f;
}

std::vector<uint8_t>& memory() {
    static std::vector<uint8_t> bytes(1 << 22);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    static uint8_t packets[1 << 16];
    static const std::vector<uint8_t> file = font_build({bitmapFace("sw_12")});
    rvgWorldScale(0, 1, 1, 1);
    rvgContext.attribTop = 0;
    rvgContextReset();
    gfx_set_buffer(packets, sizeof packets);
    std::memset(memory().data(), 0, memory().size());
    rvg_game_memory_set(memory().data(), memory().size());
    rvg_host_scale_set(1.0f, 1.0f);
    FontDict::reset();
    vector_font_set_source(kFuzzSource);
    vector_fonts_reset();
    readFont(data, size);
    std::memcpy(memory().data() + 64, file.data(), file.size());
    if (FontDict::loadFontBlock("font/system.fnt", memory().data() + 64, uint32_t(file.size()), nullptr) == 0 &&
        FontDict::setFace("sw_12") == 0) {
        FontDict::begin();
        FontDict::end();
        if (VectorFace* face = vector_font_face_for(rvgTextFace())) {
            for (int style = 0; style < 3; ++style) {
                vector_font_set_style(face, style);
                for (const char* c = kCharacters; *c; ++c) {
                    GlyphInfo info;
                    if (!vector_font_glyph(face, uint8_t(*c), &info)) continue;
                    if (info.width < 0 || info.height < 0) std::abort();
                    float shift = 0;
                    (void)vector_font_snap_scale(info, 1.0f, 3.5f, &shift);
                }
            }
            (void)vector_font_kerning(face, 1, 2);
            for (int page = 0; page < vector_font_page_count(face); ++page) (void)vector_font_page_height(face, page);
        }
        (void)FontDict::textWidth("H I-W|M 0123456789");
    }
    FontDict::reset();
    vector_fonts_reset();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
    return 0;
}
