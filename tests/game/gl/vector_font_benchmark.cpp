// The glyph rasteriser's speed against FreeType's anti-aliasing rasteriser on the same outlines
// (DejaVu Sans's letters and digits, unhinted) at 16, 32 and 64 pixels an em, measured in the
// same run and printed as ratios (support/bench_ratio.h). Like for like, ours flattens the
// outline and writes 8-bit coverage (the alpha of the glyph page's words, which it writes whole),
// as FreeType flattens and writes its bytes; timed also on outlines flattened ahead (as the game
// keeps them), and the flattening alone (in ems, the same curves at every size: the fixed cost
// per curve, with the number of segments it makes).
#include <benchmark/benchmark.h>
#include <xmmintrin.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "game/gl/glyph_outline.h"
#include "game/gl/glyph_raster.h"
#include "support/bench_ratio.h"

namespace {

constexpr const char* kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr const char* kText = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

struct Glyph {
    FT_Outline outline;  // FreeType's, moved to the bitmap's origin
    int w = 0, h = 0;
    GlyphOutline ours;   // in ems, y down
};

struct Set {
    FT_Library library = nullptr;
    std::vector<Glyph> glyphs;
};

// FreeType's outline in pixels (y up) into ours (y down, in ems as the game flattens them),
// through the flattener.
// The game's sink is given points in ems as floats: the conversion costs a multiply here.
struct Walk {
    OutlineFlattener* f;
    float height, em;
    float scale = 1.0f / (64.0f * em), top = 64.0f * height;
};
float px(const FT_Vector* v, const Walk* w) { return float(v->x) * w->scale; }
float py(const FT_Vector* v, const Walk* w) { return (w->top - float(v->y)) * w->scale; }
int moveTo(const FT_Vector* to, void* user) {
    auto* w = static_cast<Walk*>(user);
    w->f->end();
    w->f->begin(px(to, w), py(to, w));
    return 0;
}
int lineTo(const FT_Vector* to, void* user) {
    auto* w = static_cast<Walk*>(user);
    w->f->line(px(to, w), py(to, w));
    return 0;
}
int conicTo(const FT_Vector* c, const FT_Vector* to, void* user) {
    auto* w = static_cast<Walk*>(user);
    float x0 = w->f->x, y0 = w->f->y, cx = px(c, w), cy = py(c, w), x3 = px(to, w), y3 = py(to, w);
    w->f->cubic(x0 + 2 * (cx - x0) / 3, y0 + 2 * (cy - y0) / 3, x3 + 2 * (cx - x3) / 3, y3 + 2 * (cy - y3) / 3, x3, y3);
    return 0;
}
int cubicTo(const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* user) {
    auto* w = static_cast<Walk*>(user);
    w->f->cubic(px(a, w), py(a, w), px(b, w), py(b, w), px(to, w), py(to, w));
    return 0;
}
const FT_Outline_Funcs kWalk = {moveTo, lineTo, conicTo, cubicTo, 0, 0};

// Flattened in ems, as the game keeps them (into an outline whose memory is used again).
void flatten(const FT_Outline& outline, float height, float em, GlyphOutline* o) {
    o->segments.clear();
    o->empty = true;
    OutlineFlattener f{o};
    Walk walk{&f, height, em};
    FT_Outline_Decompose(const_cast<FT_Outline*>(&outline), &kWalk, &walk);
    f.end();
}

Set& setAt(int size) {
    static Set sets[3];
    Set& s = sets[size == 16 ? 0 : size == 32 ? 1 : 2];
    if (s.library) return s;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&s.library) || FT_New_Face(s.library, kFont, 0, &face) || FT_Set_Pixel_Sizes(face, 0, FT_UInt(size)))
        std::abort();
    for (const char* p = kText; *p; ++p) {
        if (FT_Load_Char(face, FT_ULong(*p), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP)) std::abort();
        Glyph g;
        FT_Outline_New(s.library, FT_UInt(face->glyph->outline.n_points), face->glyph->outline.n_contours, &g.outline);
        FT_Outline_Copy(&face->glyph->outline, &g.outline);
        FT_BBox box;
        FT_Outline_Get_CBox(&g.outline, &box);
        box.xMin &= ~63;
        box.yMin &= ~63;
        box.xMax = (box.xMax + 63) & ~63;
        box.yMax = (box.yMax + 63) & ~63;
        FT_Outline_Translate(&g.outline, -box.xMin, -box.yMin);
        g.w = int((box.xMax - box.xMin) / 64);
        g.h = int((box.yMax - box.yMin) / 64);
        flatten(g.outline, float(g.h), float(size), &g.ours);
        s.glyphs.push_back(std::move(g));
    }
    FT_Done_Face(face);
    return s;
}

void FreeType(benchmark::State& state) {
    Set& s = setAt(int(state.range(0)));
    std::vector<unsigned char> buffer;
    for (auto _ : state) {
        for (Glyph& g : s.glyphs) {
            buffer.assign(size_t(g.w) * size_t(g.h), 0);
            FT_Bitmap bitmap{};
            bitmap.rows = unsigned(g.h);
            bitmap.width = unsigned(g.w);
            bitmap.pitch = g.w;
            bitmap.buffer = buffer.data();
            bitmap.num_grays = 256;
            bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
            FT_Outline_Get_Bitmap(s.library, &g.outline, &bitmap);
            benchmark::DoNotOptimize(buffer.data());
        }
    }
    state.counters["glyphs"] = benchmark::Counter(double(state.iterations() * s.glyphs.size()), benchmark::Counter::kIsRate);
}

// The game threads' arithmetic while ours runs: round toward zero, denormals flushed.
struct GameFpMode {
    unsigned saved = _mm_getcsr();
    GameFpMode() { _mm_setcsr((saved & ~0x6000u) | 0x6000u | 0x8040u); }
    ~GameFpMode() { _mm_setcsr(saved); }
};

// Scaled to pixels as each segment is drawn, into the glyph page's plain words, whose alpha is
// the 8-bit coverage (as the game's rasteriser does; four bytes a pixel to FreeType's one).
void rasterise(GlyphRasterBuffers& b, const Glyph& g, const GlyphOutline& o, float em, std::vector<uint32_t>& out) {
    glyph_raster_begin(b, g.w, g.h);
    glyph_raster_segments(b.cover.data(), g.w, g.h, o.segments.data(), o.segments.size() / 4, em, 0.0f, 0.0f);
    glyph_raster_coverage(b.cover.data(), g.w * g.h);
    const size_t cells = size_t(g.w) * size_t(g.h);
    out.resize(cells);
    glyph_words_plain(b.cover.data(), out.data(), int(cells));
}

void Ours(benchmark::State& state) {
    Set& s = setAt(int(state.range(0)));
    const float em = float(state.range(0));
    GlyphRasterBuffers b;
    std::vector<uint32_t> out;
    GameFpMode mode;
    for (auto _ : state) {
        for (const Glyph& g : s.glyphs) {
            rasterise(b, g, g.ours, em, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["glyphs"] = benchmark::Counter(double(state.iterations() * s.glyphs.size()), benchmark::Counter::kIsRate);
}

void OursWithFlattening(benchmark::State& state) {
    Set& s = setAt(int(state.range(0)));
    float em = float(state.range(0));
    GlyphRasterBuffers b;
    GlyphOutline outline;
    std::vector<uint32_t> out;
    GameFpMode mode;
    for (auto _ : state) {
        for (const Glyph& g : s.glyphs) {
            flatten(g.outline, float(g.h), em, &outline);
            rasterise(b, g, outline, em, out);
            benchmark::DoNotOptimize(out.data());
        }
    }
    state.counters["glyphs"] = benchmark::Counter(double(state.iterations() * s.glyphs.size()), benchmark::Counter::kIsRate);
}

// The flattening alone (what the two figures above differ by).
void Flattening(benchmark::State& state) {
    Set& s = setAt(int(state.range(0)));
    GlyphOutline outline;
    GameFpMode mode;
    for (auto _ : state) {
        for (const Glyph& g : s.glyphs) {
            flatten(g.outline, float(g.h), float(state.range(0)), &outline);
            benchmark::DoNotOptimize(outline.segments.data());
        }
    }
    size_t segments = 0;
    for (const Glyph& g : s.glyphs) segments += g.ours.segments.size() / 4;
    state.counters["segments"] = double(segments);
    state.counters["glyphs"] = benchmark::Counter(double(state.iterations() * s.glyphs.size()), benchmark::Counter::kIsRate);
}

BENCHMARK(FreeType)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(Ours)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(OursWithFlattening)->Arg(16)->Arg(32)->Arg(64);
BENCHMARK(Flattening)->Arg(16)->Arg(64);

}  // namespace

int main(int argc, char** argv) {
    return bench_ratio::main(argc, argv,
                             {{"OursWithFlattening/16", "FreeType/16", 0.5},
                              {"OursWithFlattening/32", "FreeType/32", 0.5},
                              {"OursWithFlattening/64", "FreeType/64", 0.5},
                              {"Ours/16", "FreeType/16"},
                              {"Ours/32", "FreeType/32"},
                              {"Ours/64", "FreeType/64"},
                              {"Flattening/16", "FreeType/16"},
                              {"Flattening/64", "FreeType/64"}});
}
