/*
 * Builds a font whose texture coordinates encode the character codes, then recovers text from
 * recorded drawing packets by undoing that encoding. The faces are laid out in list order, each
 * with a texture base of its own, so a packet's TEX0 gives the face and a sprite's first UV gives
 * the code. Reader gathers the sprites of one packet, and textRuns turns them into runs with the
 * draw buffer's offset taken off. The layout constants serve both directions and must change
 * together. A font has to be loaded before text is drawn and read back.
 */
#include "text_capture.h"

#include <cstring>

#include "engine/rvg/exec/rvg_gif.h"
#include "engine/rvg/record/rvg_record.h"
#include "font_builder/font_builder.h"
#include "game/fonts/font_dict.h"
#include "game/gl/font_file.h"
#include "game/gl/gl_state.h"
#include "kernel/game_heap.h"

namespace {

// The steps leave a gap round the largest glyph, 20 x 40 for a cell of 40. The last column starts
// at 11 * 21 = 231, which still fits the 8-bit texX, and code 0xFF falls in row 21 at 861, within
// a texture 1024 high.
constexpr uint32_t kColumns = 12, kColumnStep = 21, kRowStep = 41;
constexpr uint16_t kBlocksPerFace = 64;

std::vector<std::string> names() {
    return {"sw_12", "sw_16", "sw_20", "sq_9", "zz_40", "odo", "gearr", "rank", "speed", "meter"};
}

int cellOf(const std::string& name) {
    size_t bar = name.find('_');
    // Names without a number, and the "?" of an unknown face, get 16; "sw_12" gives 12.
    return bar == std::string::npos ? 16 : std::stoi(name.substr(bar + 1));
}

FontBuildFace testFace(const std::string& name, int index) {
    const int cell = cellOf(name);
    FontBuildFace f;
    f.name = name;
    f.first = 0x20;
    f.last = 0xFF;
    f.cellWidth = uint8_t(cell);
    f.cellHeight = uint8_t(cell);
    f.baseline = int8_t(cell);
    f.wideAdvance = uint8_t(cell);
    f.wideHeight = uint8_t(cell);
    for (uint32_t code = f.first; code <= f.last; ++code) {
        FontBuildGlyph g;
        g.width = uint8_t(cell / 2);
        g.height = uint8_t(cell);
        g.advance = uint8_t(cell / 2);
        // Placed by the code itself, not by its distance from the first code, so the reader needs
        // no face data. 'A' is 65: column 5, row 5, at (105, 205).
        g.texX = uint8_t((code % kColumns) * kColumnStep);
        g.texY = uint16_t((code / kColumns) * kRowStep);
        f.glyphs.push_back(g);
    }
    // Each face's texture at a base of its own, so that a run's TEX0 names its face.
    f.texture.baseBlock = uint16_t(index * kBlocksPerFace);
    f.texture.sizeBlocks = kBlocksPerFace;
    Tex1BuildTexture t;
    // The base block, a buffer width of 4 * 64 = 256 pixels, a 4-bit indexed format, a size of 2^8
    // x 2^10, and alpha taken from the texture.
    t.tex0 = uint64_t(index * kBlocksPerFace) | uint64_t(4) << 14 | uint64_t(0x14) << 20 | uint64_t(8) << 26 |
             uint64_t(10) << 30 | uint64_t(1) << 34;
    f.texture.textures = {t, t};
    return f;
}

struct Sprite {
    uint32_t u0, v0;
    float x0, y0, x1, y1;
    uint32_t colour;
    bool wide;  // drawn from the glyph page (context 2)
};

class Reader : public RvgGifSink {
public:
    void prim(uint32_t) override {}
    void packed(uint32_t descriptor, const uint32_t q[4]) override {
        // Descriptor 0xE carries a register address beside its value. Address 0x06 is the first
        // context's TEX0, which opens a run; the glyph page is set through the second context and
        // does not count as an opening.
        if (descriptor != 0xE) return;
        uint64_t value = uint64_t(q[0]) | uint64_t(q[1]) << 32;
        uint32_t address = q[2] & 0xFF;
        if (address == 0x06) {
            tex0 = value;
            begun = true;
        }
    }
    void reg(uint32_t descriptor, uint32_t low, uint32_t high) override {
        switch (descriptor) {
        case 0x00: primBits = low; break;
        case 0x01: rgbaq = low; break;
        case 0x03: (corner ? uv1 : uv0) = low; break;
        // XYZF3 places a vertex without drawing, so it gives the sprite's first corner. The XYZF2
        // that follows draws, and completes the sprite. Coordinates are in sixteenths of a pixel.
        case 0x0C: x0 = low & 0xFFFF, y0 = low >> 16, corner = true; break;
        case 0x04:
            sprites.push_back({uv0 & 0x3FFF, (uv0 >> 16) & 0x3FFF, x0 / 16.0f, y0 / 16.0f, (low & 0xFFFF) / 16.0f,
                               (low >> 16) / 16.0f, rgbaq, (primBits & 0x200) != 0});
            corner = false;
            break;
        default: break;
        }
        (void)high;
    }
    void image(const uint8_t*, size_t) override {}

    uint64_t tex0 = 0;
    uint32_t primBits = 0, rgbaq = 0, uv0 = 0, uv1 = 0, x0 = 0, y0 = 0;
    bool corner = false, begun = false;
    std::vector<Sprite> sprites;
};

}  // namespace

const std::vector<std::string>& TestFont::faceNames() {
    static const std::vector<std::string> list = names();
    return list;
}

namespace {

std::vector<uint8_t> testFile() {
    std::vector<FontBuildFace> faces;
    // The index passed becomes the texture base, so it must be the face's place in faceNames(),
    // where textRuns looks it up.
    for (size_t i = 0; i < TestFont::faceNames().size(); ++i) faces.push_back(testFace(TestFont::faceNames()[i], int(i)));
    return font_build(faces);
}

std::vector<uint8_t> testKanji() {
    KanjiBuild k;
    k.first = 0x2121;
    k.last = 0x7E7E;
    k.width = k.height = 16;
    k.glyphBytes = 128;
    k.pixels.assign(128, 0x11);
    // Each of the 23902 codes shares glyph 0, a single picture of 16 x 16 pixels at 4 bits, or 128
    // bytes.
    k.index.assign(size_t(k.last - k.first + 1), 0);
    k.colours.assign(16, 0x80808080u);
    return kanji_font_build(k);
}

void heapRelease(void* block) { gameHeapFree(block); }

void useFont(uint8_t* file, uint32_t fileSize, uint8_t* kanji, uint32_t kanjiSize, void (*release)(void*)) {
    FontDict::loadFontBlock("font/test.fnt", file, fileSize, release);
    FontDict::loadKanjiFontBlock("font/test.kf", kanji, kanjiSize, release);
    FontDict::setDefaultFace("sw_12");
    FontDict::setCharSize(1.0f, 1.0f);
}

}  // namespace

void TestFont::loadInGameHeap() {
    FontDict::reset();
    std::vector<uint8_t> file = testFile(), kanji = testKanji();
    auto* a = static_cast<uint8_t*>(gameHeapMemalign(64, file.size()));
    auto* b = static_cast<uint8_t*>(gameHeapMemalign(64, kanji.size()));
    // The built vectors end with this function, while the dictionary goes on using the blocks, so
    // the bytes move to the heap and heapRelease goes with them.
    std::memcpy(a, file.data(), file.size());
    std::memcpy(b, kanji.data(), kanji.size());
    useFont(a, uint32_t(file.size()), b, uint32_t(kanji.size()), heapRelease);
}

uint32_t TestFont::load(uint8_t* memory, uint32_t room) {
    FontDict::reset();
    std::vector<uint8_t> file = testFile(), kanji = testKanji();
    // Rounds up to the next multiple of 64: a file of 1000 bytes puts the second font at 1024.
    uint32_t kanjiAt = uint32_t((file.size() + 63) & ~size_t(63));
    // Returns before anything is written, but the dictionary has already been reset, so 0 means
    // that no test font is loaded.
    if (kanjiAt + kanji.size() > room) return 0;
    std::memcpy(memory, file.data(), file.size());
    std::memcpy(memory + kanjiAt, kanji.data(), kanji.size());
    // No release function is passed: the memory remains the caller's.
    useFont(memory, uint32_t(file.size()), memory + kanjiAt, uint32_t(kanji.size()), nullptr);
    return uint32_t(kanjiAt + kanji.size());
}

std::string currentFaceName() {
    const char* name = font_file::faceName(FontDict::currentFace());
    return name ? name : "";
}

std::vector<TextRun> textRuns(const CommandList& list, uint32_t from) {
    std::vector<TextRun> out;
    const RvgBuffer& b = rvgContext.drawBuffer;
    const float left = b.baseX / 16.0f, top = b.baseY / 16.0f;
    const bool fields = rvgContext.fieldDrawing != 0;
    for (uint32_t i = from; i < list.count(); ++i) {
        RvgCommand c = rvg_list_command(list, i);
        if (c.kind != RVG_GIF) continue;
        uint32_t ref, units;
        std::memcpy(&ref, c.payload, 4);
        std::memcpy(&units, c.payload + 4, 4);
        // The length is counted in units of 16 bytes.
        const uint8_t* bytes = rvg_game_ptr(ref, units * 16);
        if (!bytes) continue;
        Reader r;
        rvg_gif_walk(bytes, size_t(units) * 16, r);
        // A packet without the run's opening (after a double-byte glyph's upload) goes on with
        // the run before it.
        if (!r.begun && out.empty()) continue;
        if (r.begun) {
            TextRun run;
            // Undoes the base given in testFace: block 192 is 192 / 64 = 3, "sq_9". An index
            // beyond the list becomes "?".
            uint32_t faceIndex = uint32_t(r.tex0 & 0x3FFF) / kBlocksPerFace;
            run.face = faceIndex < TestFont::faceNames().size() ? TestFont::faceNames()[faceIndex] : "?";
            out.push_back(run);
        }
        TextRun& run = out.back();
        const float cell = float(cellOf(run.face));
        for (const Sprite& s : r.sprites) {
            float x = s.x0 - left, y = (s.y0 - top) * (fields ? 2.0f : 1.0f);
            if (run.glyphX.empty()) {
                run.x = x;
                run.y = y;
                // An ordinary glyph is half a cell wide, so a sprite 12 pixels wide in "sw_12"
                // means 12 / 6 = size 2.
                run.sizeX = (s.x1 - s.x0) / (s.wide ? cell : cell / 2.0f);
                run.sizeY = (s.y1 - s.y0) * (fields ? 2.0f : 1.0f) / cell;
                run.colour = s.colour;
            }
            run.glyphX.push_back(x);
            if (s.wide) {
                run.text += "\x80\x80";  // a double-byte glyph (its code is not in the picture)
                continue;
            }
            // UVs are in sixteenths and point at the texel's centre, hence the 8 taken off. For
            // 'A', u0 is 105 * 16 + 8 = 1688, which gives 105 / 21 = column 5; row 5 follows
            // likewise, and 5 * 12 + 5 = 65.
            uint32_t column = (s.u0 - 8) / 16 / kColumnStep, row = (s.v0 - 8) / 16 / kRowStep;
            run.text += char(row * kColumns + column);
        }
    }
    return out;
}
