// kz8_make_fonts: the game's font files for the demo disc, rendered from Debian's DejaVu fonts
// through FreeType: "font/system.fnt" (the menus' faces sw_9 .. sw_20 and sq_9), "font/menu.fnt"
// (the head-up display's faces) and "font/system.kf" (a small double-byte table: the full-width
// digits and Latin letters). FreeType serves this tool only; the game reads the files it writes.
//   kz8_make_fonts FONT_FOLDER OUT_FOLDER      the three files
//   kz8_make_fonts FONT_FOLDER --cpp FILE.cpp  the same as C++ arrays for the demo disc
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "font_builder/font_builder.h"

namespace {

struct FaceSpec {
    const char* name;
    const char* file;
    int cell;   // the line height in pixels
    int first, last;
};

// The menus' and the head-up display's faces by the names the game asks for.
const FaceSpec kSystemFaces[] = {
    {"sw_12", "DejaVuSans.ttf", 12, 0x20, 0xFF}, {"sw_16", "DejaVuSans.ttf", 16, 0x20, 0xFF},
    {"sw_20", "DejaVuSans.ttf", 20, 0x20, 0xFF}, {"sw_9", "DejaVuSans.ttf", 9, 0x20, 0xFF},
    {"sq_9", "DejaVuSansMono.ttf", 9, 0x20, 0xFF},
};
const FaceSpec kMenuFaces[] = {
    {"odo", "DejaVuSansMono-Bold.ttf", 14, 0x20, 0x7F}, {"gearr", "DejaVuSans-Bold.ttf", 32, 0x20, 0x7F},
    {"rank", "DejaVuSans-Bold.ttf", 24, 0x20, 0x7F},    {"speed", "DejaVuSans-Bold.ttf", 28, 0x20, 0x7F},
    {"meter", "DejaVuSans-Bold.ttf", 14, 0x20, 0x7F},
};
constexpr int kStyles = 3;

struct Loaded {
    FT_Face face = nullptr;
    int ascent = 0;
};

bool open(FT_Library lib, const std::string& folder, const FaceSpec& spec, Loaded& out) {
    std::string path = folder + "/" + spec.file;
    if (FT_New_Face(lib, path.c_str(), 0, &out.face)) {
        std::fprintf(stderr, "kz8_make_fonts: cannot open %s\n", path.c_str());
        return false;
    }
    // The pixel size whose ascent and descent fill the cell.
    const double em = double(out.face->ascender - out.face->descender) / out.face->units_per_EM;
    FT_Set_Pixel_Sizes(out.face, 0, FT_UInt(std::lround(spec.cell / em)));
    out.ascent = int(std::lround(double(out.face->size->metrics.ascender) / 64.0));
    if (out.ascent > spec.cell) out.ascent = spec.cell;
    return true;
}

constexpr uint32_t kBlankDigit = 0x7F;

FontAtlasGlyph render(Loaded& f, uint32_t code) {
    FontAtlasGlyph g;
    g.code = code;
    // Codes without a printable character draw nothing but keep a space's advance. The game
    // prints 0x7F for a digit it has no value for (an empty time, no speed): a dash as wide as
    // a digit and centred in it, so that an empty time lines up with a full one.
    const bool printable = (code >= 0x20 && code < 0x7F) || code >= 0xA0;
    int digit = 0;
    if (code == kBlankDigit && !FT_Load_Char(f.face, '0', FT_LOAD_DEFAULT))
        digit = int(std::lround(double(f.face->glyph->advance.x) / 64.0));
    const uint32_t shown = code == kBlankDigit ? 0x2013 : printable ? code : 0x20;
    if (FT_Load_Char(f.face, shown, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL)) return g;
    FT_GlyphSlot s = f.face->glyph;
    g.advance = int(std::lround(double(s->advance.x) / 64.0));
    g.left = s->bitmap_left;
    // Tops from the pen, which stands on the baseline.
    g.top = -s->bitmap_top;
    g.width = int(s->bitmap.width);
    g.height = int(s->bitmap.rows);
    if (g.width > 255 || g.height > 255) g.width = g.height = 0;
    if (digit > 0) {
        g.advance = digit;
        g.left = (digit - g.width) / 2;
    }
    g.coverage.resize(size_t(g.width * g.height));
    for (int r = 0; r < g.height; ++r)
        for (int c = 0; c < g.width; ++c) g.coverage[size_t(r * g.width + c)] = s->bitmap.buffer[r * s->bitmap.pitch + c];
    return g;
}

bool makeFaces(FT_Library lib, const std::string& folder, const FaceSpec* specs, size_t n, std::vector<uint8_t>& file) {
    std::vector<FontBuildFace> faces;
    for (size_t i = 0; i < n; ++i) {
        Loaded f;
        if (!open(lib, folder, specs[i], f)) return false;
        std::vector<FontAtlasGlyph> glyphs;
        for (int code = specs[i].first; code <= specs[i].last; ++code) {
            FontAtlasGlyph g = render(f, uint32_t(code));
            // The glyph's top from the line's top, for the kerning profiles' rows.
            g.top += f.ascent;
            glyphs.push_back(g);
        }
        const int cell = specs[i].cell;
        FontBuildFace face = font_face_from_glyphs(specs[i].name, uint16_t(specs[i].first), uint16_t(specs[i].last),
                                                   cell, cell, f.ascent, glyphs, kStyles, cell / 10);
        for (FontBuildGlyph& g : face.glyphs) g.top = int8_t(g.top - f.ascent);
        face.wideTop = int8_t(-f.ascent);
        faces.push_back(face);
        FT_Done_Face(f.face);
    }
    file = font_build(faces);
    return true;
}

// The full-width digits and Latin letters of the double-byte set (row 3), 16 x 16 pixels.
bool makeKanji(FT_Library lib, const std::string& folder, std::vector<uint8_t>& file) {
    const FaceSpec spec = {"kanji", "DejaVuSans.ttf", 16, 0x2330, 0x237A};
    Loaded f;
    if (!open(lib, folder, spec, f)) return false;
    KanjiBuild k;
    k.first = uint16_t(spec.first);
    k.last = uint16_t(spec.last);
    k.width = k.height = 16;
    k.glyphBytes = 16 * 16 / 2;
    k.pixels.assign(k.glyphBytes, 0);  // glyph 0: blank
    for (int code = spec.first; code <= spec.last; ++code) {
        int low = code & 0xFF;
        bool letter = (low >= 0x30 && low <= 0x39) || (low >= 0x41 && low <= 0x5A) || (low >= 0x61 && low <= 0x7A);
        if (!letter) {
            k.index.push_back(0);
            continue;
        }
        FontAtlasGlyph g = render(f, uint32_t(low));
        std::vector<uint8_t> cell(16 * 16, 0);
        const int x0 = (16 - g.advance) / 2 + g.left, y0 = f.ascent + g.top;
        for (int r = 0; r < g.height; ++r)
            for (int c = 0; c < g.width; ++c) {
                int x = x0 + c, y = y0 + r;
                if (x >= 0 && x < 16 && y >= 0 && y < 16) cell[size_t(y * 16 + x)] = g.coverage[size_t(r * g.width + c)];
            }
        k.index.push_back(int16_t(k.pixels.size() / k.glyphBytes));
        for (int i = 0; i < 256; i += 2)
            k.pixels.push_back(uint8_t((cell[size_t(i)] * 15 + 127) / 255 | ((cell[size_t(i + 1)] * 15 + 127) / 255) << 4));
    }
    for (int style = 0; style < 10; ++style)
        for (int level = 0; level < 16; ++level) k.colours.push_back(font_style_colour(style < kStyles ? style : 0, level));
    file = kanji_font_build(k);
    FT_Done_Face(f.face);
    return true;
}

bool writeFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && ok;
}

void writeArray(FILE* out, const char* name, const std::vector<uint8_t>& bytes) {
    std::fprintf(out, "extern const unsigned char %s[%zu] = {", name, bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) std::fprintf(out, "%s%u,", i % 24 ? "" : "\n   ", bytes[i]);
    std::fprintf(out, "\n};\nextern const unsigned %s_size = %zu;\n", name, bytes.size());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3 && !(argc == 4 && std::string(argv[2]) == "--cpp")) {
        std::fprintf(stderr, "usage: kz8_make_fonts FONT_FOLDER OUT_FOLDER | FONT_FOLDER --cpp FILE.cpp\n");
        return 2;
    }
    FT_Library lib;
    if (FT_Init_FreeType(&lib)) return 1;
    std::vector<uint8_t> system, menu, kanji;
    const std::string folder = argv[1];
    bool ok = makeFaces(lib, folder, kSystemFaces, std::size(kSystemFaces), system) &&
              makeFaces(lib, folder, kMenuFaces, std::size(kMenuFaces), menu) && makeKanji(lib, folder, kanji);
    FT_Done_FreeType(lib);
    if (!ok) return 1;
    if (argc == 3) {
        const std::string to = argv[2];
        ok = writeFile(to + "/system.fnt", system) && writeFile(to + "/menu.fnt", menu) && writeFile(to + "/system.kf", kanji);
    } else {
        FILE* out = std::fopen(argv[3], "w");
        if (!out) return 1;
        std::fprintf(out, "// Written by kz8_make_fonts from Debian's DejaVu fonts.\n");
        writeArray(out, "kDemoSystemFont", system);
        writeArray(out, "kDemoMenuFont", menu);
        writeArray(out, "kDemoKanjiFont", kanji);
        ok = std::fclose(out) == 0;
    }
    if (!ok) std::fprintf(stderr, "kz8_make_fonts: cannot write the fonts\n");
    return ok ? 0 : 1;
}
