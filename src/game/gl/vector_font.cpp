/*
 * Draws a bitmap font's characters from the outlines of a TrueType or OpenType file, scaled to sit
 * where the bitmap glyphs would. Registering a font file pairs its bitmap faces with vector faces
 * and measures one reference glyph to get the scale and baseline. The text engine then looks up
 * the face, sets its style and asks for glyphs: a first request makes the glyph, packs it on a
 * page and rasterises it, and later ones come from the face's cache. Everything hangs on one State
 * object. The font source must be set before registering, since a face looks for its font file
 * only when it is first created.
 */
#include "game/gl/vector_font.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "base/log/log.h"
#include "engine/gs/gl_bytes.h"
#include "engine/gs/rvg_tex1_set.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/textures/rvg_host_image.h"
#include "game/gl/font_file.h"
#include "game/gl/glyph_raster.h"

namespace ff = font_file;

// One opened font file, shared by the faces that resolve to it. Outlines and kerning are cached in
// ems, not in pixels, so faces of different scales can use the same entries.
struct VectorFontFile {
    std::string path;
    void* font = nullptr;
    bool kerningPairs = false;
    VectorFontMetrics metrics;
    std::unordered_map<uint16_t, GlyphOutline> outlines;
    std::unordered_map<uint32_t, float> kerning;
};

// One drawn character of a face. left, top, width and height are GS pixels and include the margin,
// so they stay right when the raster scale changes; only the pixels are redone.
struct VectorGlyph {
    VectorFontFile* font = nullptr;
    uint16_t index = 0;
    float scale = 0, xOrigin = 0, yOrigin = 0;
    int left = 0, top = 0, width = 0, height = 0;
    float advance = 0;
    // page stays -1 until place() finds room. A glyph that gets no room has its width set to 0,
    // and that width is what glyphInfo() tests before it uses page.
    int page = -1, pageX = 0, pageY = 0;
    bool digit = false;
};

// One style's picture of a page, at device resolution. image.pixels points into the pixels vector,
// so whatever resizes the vector must set the pointer again under the image lock.
struct GlyphPageSlot {
    HostImage image;
    std::vector<uint32_t> pixels;
    uint64_t tex0 = 0;
    bool registered = false;
};

// The two slots share one layout: slot 0 holds the outlined glyphs and slot 1 the plain ones, at
// the same places. x, y and rowHeight are the packing cursor in GS pixels: glyphs fill a row from
// the left, and the next row starts below the tallest of them.
struct GlyphPage {
    GlyphPageSlot slot[2];
    int x = 0, y = 0, rowHeight = 0, height = 0;
};

namespace {
constexpr int kPageWidth = 256, kPageHeightMax = 1024;
// The farthest a glyph's picture may reach from its pen, in device pixels: far past any page.
constexpr double kGlyphExtentMost = 65536;
// The blank word of each slot. A reset page and rows added later both use it, so the empty parts
// of a page match.
constexpr uint32_t kSlotFill[2] = {0x00000000u, 0x00FFFFFFu};
// Added to a two-byte code to form its cache key, so JIS 0x3021 is kept under 0x13021.
// vector_font_set_kanji_face() finds the entries to drop by this bound.
constexpr uint32_t kWideKey = 0x10000;
}  // namespace

// A glyph's number is its index in glyphs plus one, and 0 means no glyph. Numbers are held by the
// cache and handed out to callers, so glyphs may only be appended to, not reordered or removed.
struct VectorFace {
    std::string key, name;
    VectorFontFile* font = nullptr;
    float scale = 0, baseline = 0, digitsWidth = 0;
    bool hasDash = false;
    int8_t wideLeft = 0, wideTop = 0;
    uint8_t wideSize = 0;
    std::unordered_map<uint32_t, int> cache;
    std::vector<VectorGlyph> glyphs;
    // Held by pointer because the address of each slot's image is given to
    // rvg_host_image_register(): the pages must stay put while this vector grows.
    std::vector<std::unique_ptr<GlyphPage>> pages;
    int slot = 0;
    // The styles asked for so far. Only these get a host image on a new page, so a face drawn in
    // one style doesn't pay for two.
    bool used[2] = {};
};

namespace {

// The source State starts with, so that its pointers can be called before a real one is set. No
// file exists for it and no reader starts, which leaves the faces without a vector font.
bool noStart() { return false; }
bool noFile(const char*) { return false; }
void* noOpen(const char*, VectorFontMetrics*, bool*, const char**) { return nullptr; }
void noClose(void*) {}
uint16_t noIndex(void*, uint32_t) { return 0; }
int32_t noAdvance(void*, uint16_t) { return 0; }
bool noOutline(void*, uint16_t, OutlineFlattener*) { return false; }
bool noKerning(void*, uint16_t, uint16_t, int32_t*) { return false; }
uint32_t noShiftJis(uint8_t, uint8_t) { return 0; }

struct State {
    VectorFontSource source{noStart, noFile, noOpen, noClose, noIndex, noAdvance, noOutline, noKerning, noShiftJis};
    int started = -1;  // -1 not asked yet, 0 no reader, 1 ready
    std::map<std::string, std::unique_ptr<VectorFontFile>> files;  // by lowered path; null: failed
    std::map<std::string, std::unique_ptr<VectorFace>> faces;
    std::unordered_map<const void*, VectorFace*> byBitmapFace;
    // The bitmap faces mapped from each loaded font file: its block may be gone at the unload.
    std::unordered_map<const void*, std::vector<const void*>> facesOfFile;
    // The last lookup of vector_font_face_for(), null results included. Clear both fields whenever
    // byBitmapFace or kanji changes, or a stale face is returned. A null key means nothing is
    // remembered.
    const void* memoKey = nullptr;
    VectorFace* memoFace = nullptr;
    VectorFontFile* kanji = nullptr;
    // 0 until rescale() first runs, then 4 to 64, that is 1 to 16 device pixels per GS pixel.
    int level = 0;  // raster scale x 4
    GlyphRasterBuffers buffers;
};
State s;

float rasterScale() { return float(s.level) / 4.0f; }

// Changes ASCII letters only and ignores the locale, so the other bytes of a path pass through as
// they are.
std::string lowered(std::string text) {
    for (char& ch : text)
        if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
    return text;
}

// Asks the source once and keeps the answer. Setting another source afterwards doesn't ask again;
// vector_fonts_reset() does clear the answer.
bool vector_fonts_start() {
    if (s.started < 0) {
        s.started = s.source.start() ? 1 : 0;
        if (!s.started) log_printf("PC: vector fonts: DirectWrite is not available: the bitmap fonts are drawn\n");
    }
    return s.started == 1;
}

VectorFontFile* vector_font_load_face(const std::string& path) {
    std::string key = lowered(path);
    auto known = s.files.find(key);
    if (known != s.files.end()) return known->second.get();
    // The null entry goes in before anything can fail, so each early return below leaves the file
    // marked as failed and it is neither opened nor logged again.
    s.files[key] = nullptr;
    if (!vector_fonts_start()) return nullptr;
    auto file = std::make_unique<VectorFontFile>();
    const char* why = nullptr;
    file->font = s.source.open(path.c_str(), &file->metrics, &file->kerningPairs, &why);
    if (!file->font) {
        if (why) log_printf("PC: vector font: %s: %s\n", path.c_str(), why);
        log_printf("PC: vector font: %s is not a font DirectWrite reads: not used\n", path.c_str());
        return nullptr;
    }
    // Advances, cap height and kerning are divided by unitsPerEm, so a file with 0 there can't be
    // kept.
    if (file->metrics.unitsPerEm == 0) {
        s.source.close(file->font);
        log_printf("PC: vector font: %s has no em: not used\n", path.c_str());
        return nullptr;
    }
    log_printf("PC: vector font: %s (%u units per em%s)\n", path.c_str(), file->metrics.unitsPerEm,
               file->kerningPairs ? ", kerning pairs" : "");
    file->path = path;
    // Taken before the move, which leaves file empty. The pointer stays good because the map owns
    // the object.
    VectorFontFile* kept = file.get();
    s.files[key] = std::move(file);
    return kept;
}

// The folder of a font file's vector fonts: its path without the extension, then "/".
std::string vector_font_path(const char* fontPath) {
    std::string path = fontPath ? fontPath : "";
    size_t slash = path.find_last_of("/\\");
    size_t dot = path.rfind('.');
    // A dot counts only after the last slash: "fonts/main.fnt" gives "fonts/main/", while
    // "fonts/v1.2/main" keeps its whole name and gives "fonts/v1.2/main/".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) path.resize(dot);
    return path + "/";
}

// The first extension that exists decides. If that file then fails to load, the result is null and
// the remaining extensions are not tried.
VectorFontFile* vector_fonts_find(const std::string& folder, const char* name) {
    for (const char* extension : {".ttf", ".otf", ".ttc"}) {
        std::string path = "host:data/" + folder + name + extension;
        if (s.source.exists(path.c_str())) return vector_font_load_face(path);
    }
    return nullptr;
}

// In ems; multiply by a glyph's scale to get GS pixels.
float vector_font_advance(VectorFontFile* font, uint16_t index) {
    return float(s.source.advance(font->font, index)) / float(font->metrics.unitsPerEm);
}

// Returns 0 for a character the font lacks, as glyph 0 is the missing-glyph picture in these
// formats. Callers treat 0 as no glyph.
uint16_t vector_font_glyph_index(VectorFontFile* font, uint32_t codePoint) {
    return codePoint ? s.source.glyphIndex(font->font, codePoint) : 0;
}

// Reads an outline at its first use and keeps it. The reference stays valid as other outlines are
// added, because an unordered_map doesn't move its elements when it grows.
const GlyphOutline& outlineOf(VectorFontFile* font, uint16_t index) {
    auto found = font->outlines.find(index);
    if (found != font->outlines.end()) return found->second;
    GlyphOutline& outline = font->outlines[index];
    OutlineFlattener sink{&outline};
    const bool read = s.source.outline(font->font, index, &sink);
    if (read && outline.damaged && log_once("vector-outline", (font->path + "#" + std::to_string(index)).c_str())) {
        log_printf("PC: vector font %s: glyph %u's outline has a point that is no number: drawn without a picture\n",
                   font->path.c_str(), unsigned(index));
    }
    // A failed read may have left some segments behind. They are dropped and the glyph is cached
    // as empty, so it is not read again and nothing half finished is drawn.
    if (!read || outline.damaged) {
        outline.segments.clear();
        outline.empty = true;
    }
    return outline;
}

// --- measuring a face against its bitmap cell --------------------------------------------------

// The ink of a bitmap glyph: its first and last rows with ink in the face's plain texture, each
// counted by its coverage (the largest alpha in the row), in GS pixels from the line's top.
bool vector_font_measure_cell(const uint8_t* bitmap, const uint8_t* record, float* top, float* bottom) {
    const uint8_t* set = static_cast<const uint8_t*>(ff::faceSet(bitmap));
    uint32_t ref = set ? rvg_game_ref(set) : 0;
    uint32_t size = ref ? gl_bytes::get32(set, 12) : 0;
    if (!ref || !rvg_game_ptr(ref, size)) return false;
    Tex1Set parsed;
    // Texture 1 is the one decoded below, so the set must hold at least two.
    if (!tex1_parse(set, size, &parsed, nullptr) || parsed.textures.size() < 2) return false;
    GsMemory memory;
    tex1_upload(parsed, &memory);
    GsTexelBlock texels;
    if (!tex1_decode_image(parsed, memory, 1, 0, GsTexaWide{0, 0, 0x80}, &texels, true)) return false;
    int x0 = record[ff::kGlyphTexX], y0 = gl_bytes::get16(record, ff::kGlyphTexY);
    int w = record[ff::kGlyphWidth], h = record[ff::kGlyphHeight];
    int first = -1, last = -1;
    float cover[2] = {};
    for (int row = 0; row < h; ++row) {
        int y = y0 + row;
        if (y >= int(texels.height)) break;
        uint32_t ink = 0;
        for (int x = x0; x < x0 + w && x < int(texels.width); ++x)
            ink = std::max(ink, texels.texels[size_t(y) * texels.width + size_t(x)] >> 24);
        if (ink == 0) continue;
        // Full alpha on the GS is 128, not 255: an ink of 64 counts as half a row, and larger
        // values are held at 1.
        float c = std::min(float(ink) / 128.0f, 1.0f);
        if (first < 0) {
            first = row;
            cover[0] = c;
        }
        last = row;
        cover[1] = c;
    }
    // Blank glyphs and those with ink in a single row are refused; the caller then falls back to
    // the cell's size.
    if (first < 0 || first >= last) return false;
    // The top byte is signed. With top -12, a first ink row 2 at half coverage and a last row 11
    // at full, the ink runs from -12 + 2 + 1 - 0.5 = -9.5 to -12 + 11 + 1 = 0.
    float y = float(int8_t(record[ff::kGlyphTop]));
    *top = y + float(first) + 1.0f - cover[0];
    *bottom = y + float(last) + cover[1];
    return true;
}

// Finds the scale and baseline that make the vector reference glyph cover the same height as the
// bitmap one. It runs once for a face, when the face is created with a font.
void vector_font_measure(VectorFace& face, const uint8_t* bitmap) {
    uint32_t first = gl_bytes::get16(bitmap, ff::kFaceFirst), last = gl_bytes::get16(bitmap, ff::kFaceLast);
    char reference = 0;
    const uint8_t* record = nullptr;
    // The digits are for faces without an H. A character counts only if it is in the face's range
    // and its width isn't 0.
    for (char ch : {'H', '0', '1'}) {
        uint32_t code = uint32_t(ch);
        if (code < first || code > last) continue;
        const uint8_t* g = ff::glyph(bitmap, code);
        if (g && g[ff::kGlyphWidth] != 0) {
            reference = ch;
            record = g;
            break;
        }
    }
    float top, bottom;
    bool measured = false;
    if (record) {
        measured = vector_font_measure_cell(bitmap, record, &top, &bottom);
        if (!measured) {
            // The glyph's cell without its first and last rows.
            float y = float(int8_t(record[ff::kGlyphTop]));
            top = y + 1.0f;
            bottom = y + float(record[ff::kGlyphHeight]) - 1.0f;
        }
    } else {
        top = 1.0f - float(int8_t(bitmap[ff::kFaceBaseline]));
        bottom = 0.0f;
    }
    VectorFontFile* font = face.font;
    // Outline y grows downwards from the baseline, so the top of a capital is negative. The cap
    // height serves until the reference glyph's own box is known to be usable.
    float high = -float(font->metrics.capHeight) / float(font->metrics.unitsPerEm), low = 0.0f;
    if (reference) {
        uint16_t index = vector_font_glyph_index(font, uint32_t(reference));
        if (index) {
            const GlyphOutline& outline = outlineOf(font, index);
            if (!outline.empty && outline.box[1] < outline.box[3]) {
                high = outline.box[1];
                low = outline.box[3];
            }
        }
    }
    // Written as a negated test so that a difference that is not a number is caught too. A cap
    // height of 0 also ends here, which keeps the division below from dividing by zero.
    if (!(low - high > 0.0f)) {
        high = -0.7f;
        low = 0.0f;
    }
    // With the bitmap ink from 2 to 16 and the outline from -0.7 to 0, the scale is 14 / 0.7 = 20
    // GS pixels an em and the baseline is 16.
    face.scale = (bottom - top) / (low - high);
    face.baseline = bottom - face.scale * low;
    // makeGlyph() gives every digit this one advance, so numbers keep their width as they change.
    float widest = 0.0f;
    for (char digit = '0'; digit <= '9'; ++digit) {
        uint16_t index = vector_font_glyph_index(font, uint32_t(digit));
        if (index) widest = std::max(widest, vector_font_advance(font, index));
    }
    face.digitsWidth = widest * face.scale;
    log_printf("PC: vector font: face %s from %s: its \"%c\" %.2f GS pixels tall%s (an em %.2f, the baseline at "
               "%+.2f, the digits %.2f wide)\n",
               face.key.c_str(), font->path.c_str(), reference ? reference : 'H', double(bottom - top),
               measured ? "" : " (not measured: the cell)", double(face.scale), double(face.baseline), double(face.digitsWidth));
}

// --- glyph pages ------------------------------------------------------------------------------

void resetSlot(GlyphPage& page, int n) {
    GlyphPageSlot& slot = page.slot[n];
    float r = rasterScale();
    // The lock spans the whole change: assign() may move the storage image.pixels points at, and
    // the size must change together with it.
    rvg_host_images_lock(&slot.image);
    slot.image.drawWidth = kPageWidth;
    slot.image.drawHeight = page.height;
    slot.image.width = int32_t(std::lround(float(kPageWidth) * r));
    slot.image.height = int32_t(std::lround(float(page.height) * r));
    slot.pixels.assign(size_t(slot.image.width) * size_t(slot.image.height), kSlotFill[n]);
    slot.image.pixels = slot.pixels.data();
    ++slot.image.generation;
    slot.image.dirtyFirst = slot.image.dirtyEnd = 0;
    rvg_host_images_unlock(&slot.image);
}

// Does nothing for a slot already registered. After a failure the slot stays unregistered, so a
// later call tries again. A newly registered slot is blank.
bool registerSlot(GlyphPage& page, int n) {
    GlyphPageSlot& slot = page.slot[n];
    if (slot.registered) return true;
    slot.tex0 = rvg_host_image_register(&slot.image, 8, 10);
    if (slot.tex0 == 0) return false;
    slot.registered = true;
    resetSlot(page, n);
    return true;
}

void growPage(GlyphPage& page, int needed) {
    // Grows in steps of 32 GS pixels so that not every new row resizes the image: 33 needed gives
    // 64, and 1010 gives 1024, the most allowed.
    int height = std::min(kPageHeightMax, (needed + 31) / 32 * 32);
    if (height <= page.height) return;
    page.height = height;
    float r = rasterScale();
    for (int n = 0; n < 2; ++n) {
        GlyphPageSlot& slot = page.slot[n];
        if (!slot.registered) continue;
        rvg_host_images_lock(&slot.image);
        slot.image.drawHeight = height;
        slot.image.height = int32_t(std::lround(float(height) * r));
        // The width doesn't change here, so the existing rows keep their places and new ones are
        // added below. The glyphs already on the page needn't be drawn again.
        slot.pixels.resize(size_t(slot.image.width) * size_t(slot.image.height), kSlotFill[n]);
        slot.image.pixels = slot.pixels.data();
        ++slot.image.generation;
        slot.image.dirtyFirst = slot.image.dirtyEnd = 0;
        rvg_host_images_unlock(&slot.image);
    }
}

// Only the last page is tried; gaps left on earlier pages stay unused. Returns false for a glyph
// too large for an empty page.
bool place(VectorFace& face, VectorGlyph& glyph) {
    if (glyph.width > kPageWidth || glyph.height > kPageHeightMax - 2) return false;
    GlyphPage* page = face.pages.empty() ? nullptr : face.pages.back().get();
    if (page) {
        // With the cursor at 250, a glyph 10 wide passes 256 and starts a new row. The row's
        // height must be added to y before it is cleared.
        if (page->x + glyph.width > kPageWidth) {
            page->y += page->rowHeight;
            page->x = page->rowHeight = 0;
        }
        if (page->y + glyph.height >= kPageHeightMax - 1) page = nullptr;
    }
    if (!page) {
        face.pages.push_back(std::make_unique<GlyphPage>());
        page = face.pages.back().get();
        // The page is still 0 high here, so its slots start without rows; growPage() at the end
        // adds them.
        for (int n = 0; n < 2; ++n)
            if (face.used[n]) registerSlot(*page, n);
    }
    glyph.page = int(face.pages.size()) - 1;
    glyph.pageX = page->x;
    glyph.pageY = page->y;
    page->x += glyph.width;
    page->rowHeight = std::max(page->rowHeight, glyph.height);
    growPage(*page, page->y + page->rowHeight);
    return true;
}

// --- rasterising ------------------------------------------------------------------------------

int deviceEdge(float gs, float r) { return int(std::ceil(gs * r - 0.5f)); }

// Draws one glyph into the slots named by mask, where bit n stands for slot n. Slots not yet
// registered are skipped; they are filled when they are registered.
void vector_font_rasterise(VectorFace& face, const VectorGlyph& glyph, int mask) {
    if (glyph.width < 1 || glyph.page < 0 || !glyph.font) return;
    GlyphPage& page = *face.pages[size_t(glyph.page)];
    for (int n = 0; n < 2; ++n)
        if (!page.slot[n].registered) mask &= ~(1 << n);
    if (mask == 0) return;
    float r = rasterScale();
    // Both edges go through the same rounding, so neighbouring glyphs share an edge without a gap
    // or an overlap. At 1.5 pixels per GS pixel, a glyph from 5 to 9 covers the device columns 7
    // to 12.
    int x0 = deviceEdge(float(glyph.pageX), r), x1 = deviceEdge(float(glyph.pageX + glyph.width), r);
    int y0 = deviceEdge(float(glyph.pageY), r), y1 = deviceEdge(float(glyph.pageY + glyph.height), r);
    int w = x1 - x0, h = y1 - y0;
    if (w < 1 || h < 1) return;
    GlyphRasterBuffers& b = s.buffers;
    glyph_raster_begin(b, w, h);
    const GlyphOutline& outline = outlineOf(glyph.font, glyph.index);
    float k = r * glyph.scale;
    // The glyph's origin inside the small buffer. With pageX 10, left -2, xOrigin 0 and r 1.5, the
    // pen is at 12 * 1.5 = 18 on the page and x0 is 15, so ox is 3.
    float ox = float(glyph.pageX - glyph.left) * r + glyph.xOrigin * r - float(x0);
    float oy = float(glyph.pageY - glyph.top) * r + glyph.yOrigin * r - float(y0);
    glyph_raster_segments(b.cover.data(), w, h, outline.segments.data(), outline.segments.size() / 4, k, ox, oy);
    glyph_raster_coverage(b.cover.data(), w * h);
    // Only the outlined slot reads b.distance, so the plain style alone skips this step.
    if (mask & 1) glyph_raster_outline(b, w, h, r);
    for (int n = 0; n < 2; ++n) {
        if (!(mask & 1 << n)) continue;
        GlyphPageSlot& slot = page.slot[n];
        rvg_host_images_lock(&slot.image);
        int dw = slot.image.width, dh = slot.image.height;
        // The glyph's edges and the image's size are rounded separately, so the copy is clipped to
        // the image.
        int rowFirst = std::max(y0, 0), rowEnd = std::min(y1, dh);
        int colFirst = std::max(x0, 0), colEnd = std::min(x1, dw);
        for (int y = rowFirst; y < rowEnd; ++y) {
            uint32_t* out = slot.pixels.data() + size_t(y) * size_t(dw);
            // Shifted back by x0 so that cover, band and out can all be indexed with the page's
            // column.
            const float* cover = b.cover.data() + size_t(y - y0) * size_t(w) - size_t(x0);
            const float* band = n == 0 ? b.distance.data() + size_t(y - y0) * size_t(w) - size_t(x0) : nullptr;
            if (n == 1) {
                glyph_words_plain(cover + colFirst, out + colFirst, colEnd - colFirst);
            } else {
                for (int x = colFirst; x < colEnd; ++x) out[x] = glyph_word_outlined(cover[x], band[x]);
            }
        }
        if (rowFirst < rowEnd) {
            // Joins the new rows to those already marked; an empty range must be replaced instead,
            // or its 0 would pull the start up to the top.
            if (slot.image.dirtyFirst < slot.image.dirtyEnd) {
                slot.image.dirtyFirst = std::min(slot.image.dirtyFirst, rowFirst);
                slot.image.dirtyEnd = std::max(slot.image.dirtyEnd, rowEnd);
            } else {
                slot.image.dirtyFirst = rowFirst;
                slot.image.dirtyEnd = rowEnd;
            }
        }
        rvg_host_images_unlock(&slot.image);
    }
}

// Follows the window's scale. Page places are in GS pixels, so glyph numbers, caches and layout
// survive a change and only the pixels are remade.
void rescale() {
    // Rounds up to quarters, so 2.3 becomes level 10, or 2.5. The 0.01 keeps a tiny excess over an
    // exact quarter from costing a whole step.
    int level = int(std::ceil(rvg_host_scale() * 4.0f - 0.01f));
    level = std::max(4, std::min(64, level));
    if (level == s.level) return;
    s.level = level;
    unsigned glyphs = 0;
    for (auto& [key, face] : s.faces) {
        // All of a face's pages are reset before any of its glyphs is drawn, since a reset wipes
        // whatever is on the page.
        for (auto& page : face->pages)
            for (int n = 0; n < 2; ++n)
                if (page->slot[n].registered) resetSlot(*page, n);
        for (const VectorGlyph& glyph : face->glyphs) vector_font_rasterise(*face, glyph, 3);
        glyphs += unsigned(face->glyphs.size());
    }
    log_printf("PC: vector fonts: rasterized at %.2f pixels per GS pixel (%u glyphs)\n", double(rasterScale()), glyphs);
}

// A glyph whose numbers reach too far to draw, said once a glyph of a font.
void tooFar(VectorFontFile* font, uint16_t index) {
    const std::string key = font->path + "#" + std::to_string(index);
    if (log_once("vector-glyph-far", key.c_str())) {
        log_printf("PC: vector font %s: glyph %u reaches too far (its advance or outline): drawn without a picture\n",
                   font->path.c_str(), unsigned(index));
    }
}

// Makes, places and draws a new glyph and returns its number, or 0 when the font lacks the
// character. scale is GS pixels per em, and extra is added to the advance. It doesn't look for an
// existing glyph; the callers' cache does that.
int makeGlyph(VectorFace& face, VectorFontFile* font, uint32_t codePoint, float scale, float xOrigin, float yOrigin,
              float extra, bool digit) {
    uint16_t index = vector_font_glyph_index(font, codePoint);
    if (index == 0) return 0;
    VectorGlyph glyph;
    glyph.font = font;
    glyph.index = index;
    glyph.scale = scale;
    glyph.xOrigin = xOrigin;
    glyph.yOrigin = yOrigin;
    glyph.advance = vector_font_advance(font, index) * scale + extra;
    glyph.digit = digit;
    // Centres a digit in the common width: an advance of 7 in a width of 10 moves it right by 1.5
    // and makes its advance 10.
    if (digit) {
        glyph.xOrigin += (face.digitsWidth - glyph.advance) / 2.0f;
        glyph.advance = face.digitsWidth;
    }
    // A font's numbers are the file's: an advance or an outline too large for a glyph page (or no
    // number at all) leaves the glyph without a picture, its advance then nothing.
    if (!std::isfinite(glyph.advance) || std::fabs(glyph.advance) > kGlyphExtentMost) {
        tooFar(font, index);
        glyph.advance = 0;
    }
    const GlyphOutline& outline = outlineOf(font, index);
    if (!outline.empty) {
        // Two GS pixels on each side leave room for soft edges and the outline band. A box from
        // 0.25 to 0.5 at scale 20 with no origin gives edges 3 and 12, so left is 3 and width 9.
        const double edges[4] = {double(scale) * outline.box[0] + glyph.xOrigin - 2.0,
                                 double(scale) * outline.box[1] + glyph.yOrigin - 2.0,
                                 double(scale) * outline.box[2] + glyph.xOrigin + 2.0,
                                 double(scale) * outline.box[3] + glyph.yOrigin + 2.0};
        bool fits = true;
        // Checked before the casts below, because converting a value that is not finite or is out
        // of range to int is undefined in C++.
        for (double edge : edges) fits = fits && std::isfinite(edge) && std::fabs(edge) <= kGlyphExtentMost;
        if (fits) {
            glyph.left = int(std::floor(edges[0]));
            glyph.top = int(std::floor(edges[1]));
            glyph.width = int(std::ceil(edges[2])) - glyph.left;
            glyph.height = int(std::ceil(edges[3])) - glyph.top;
            if (!place(face, glyph)) glyph.width = glyph.height = 0;
        } else {
            tooFar(font, index);
        }
    }
    // Stored even without a picture, so that a space, for example, still has a number and an
    // advance.
    face.glyphs.push_back(glyph);
    vector_font_rasterise(face, face.glyphs.back(), 3);
    return int(face.glyphs.size());
}

bool glyphInfo(VectorFace& face, int number, GlyphInfo* info) {
    if (number <= 0 || size_t(number) > face.glyphs.size()) return false;
    const VectorGlyph& glyph = face.glyphs[size_t(number) - 1];
    *info = GlyphInfo{float(glyph.left), float(glyph.top), glyph.width, glyph.height, glyph.advance, glyph.pageX,
                      glyph.pageY, 0, number, glyph.digit ? 1 : 0};
    // A glyph without a picture is still a success: tex0 stays 0 and the caller only advances the
    // pen.
    if (glyph.width == 0) return true;
    GlyphPage& page = *face.pages[size_t(glyph.page)];
    // Reached when an earlier registration of this slot failed. The new slot is blank, so every
    // glyph on the page is drawn into it, not just the one asked for.
    if (!page.slot[face.slot].registered) {
        if (!registerSlot(page, face.slot)) return false;
        for (const VectorGlyph& other : face.glyphs)
            if (other.page == glyph.page) vector_font_rasterise(face, other, 1 << face.slot);
    }
    info->tex0 = page.slot[face.slot].tex0;
    return true;
}

// Code page 1252's characters for the codes 128 to 159 (0: undefined there).
constexpr uint16_t kCodePage1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

// --- character mapping ------------------------------------------------------------------------

uint32_t vector_font_code_point(uint32_t code) {
    // Code 133 takes entry 5, 0x2026, the ellipsis. Codes from 160 to 255 need no table, as code
    // page 1252 and Unicode agree there.
    if (code >= 128 && code <= 159) return kCodePage1252[code - 128];
    return code <= 0x10FFFF ? code : 0;
}

// Turns a JIS code into its Shift-JIS bytes and lets the source map those. JIS 0x3021 has row 48
// and cell 33, which gives 0x88 and 0x9F. The high bit of each byte is ignored, and a row or cell
// outside 33 to 126 gives 0.
uint32_t vector_font_jis_to_unicode(uint32_t jis) {
    uint32_t r = (jis >> 8) & 0x7F, c = jis & 0x7F;
    if (r < 33 || r > 126 || c < 33 || c > 126) return 0;
    // Two JIS rows share one lead byte. Row 94 gives 0x9F and row 95 jumps to 0xE0, past the range
    // Shift-JIS uses for single-byte katakana.
    uint32_t first = (r + 1) / 2 + 112 + (r > 94 ? 64 : 0);
    // Even rows take the upper half of the trail bytes. In odd rows cell 95 gives 126 and cell 96
    // gives 128, because 127 is not a valid trail byte.
    uint32_t second = r % 2 == 0 ? c + 126 : c < 96 ? c + 31 : c + 32;
    return s.source.shiftJis(uint8_t(first), uint8_t(second));
}

// --- entry points -----------------------------------------------------------------------------

void vector_font_set_source(const VectorFontSource& source) { s.source = source; }
const VectorFontSource& vector_font_source() { return s.source; }

void vector_font_register(const char* path, const void* fontFile) {
    const uint8_t* block = static_cast<const uint8_t*>(fontFile);
    if (!path || !block) return;
    // The block may sit at an address used before, so a remembered face could belong to a font
    // file that has gone.
    s.memoKey = nullptr;
    s.memoFace = nullptr;
    std::string folder = vector_font_path(path);
    for (int i = 0, n = gl_bytes::get16(block, ff::kCount); i < n; ++i) {
        const uint8_t* bitmap = ff::face(block, i);
        const char* name = bitmap ? ff::faceName(bitmap) : nullptr;
        if (!name || !*name) continue;
        std::string key = std::string(path) + "|" + name;
        std::unique_ptr<VectorFace>& face = s.faces[key];
        // A file loaded again under the same path finds its old face, with its glyphs and pages,
        // and is not measured again. Only the bitmap's address and the fields set below are
        // renewed.
        if (!face) {
            face = std::make_unique<VectorFace>();
            face->key = key;
            face->name = name;
            face->font = vector_fonts_find(folder, name);
            // A face with neither font is still kept: it can draw two-byte characters if a kanji
            // font is set.
            if (!face->font) face->font = vector_fonts_find(folder, "default");
            if (face->font) vector_font_measure(*face, bitmap);
        }
        face->wideLeft = int8_t(bitmap[ff::kFaceWideLeft]);
        face->wideTop = int8_t(bitmap[ff::kFaceWideTop]);
        face->wideSize = bitmap[ff::kFaceWideHeight];
        const uint8_t* dash = ff::glyph(bitmap, 127);
        face->hasDash = dash && dash[ff::kGlyphWidth] != 0;
        s.byBitmapFace[bitmap] = face.get();
        s.facesOfFile[block].push_back(bitmap);
    }
}

// Removes only the mappings from bitmap addresses; the vector faces and their glyphs stay for the
// next load. The pointer serves purely as a key, and the block isn't read.
void vector_font_unregister(const void* fontFile) {
    s.memoKey = nullptr;
    s.memoFace = nullptr;
    auto mapped = s.facesOfFile.find(fontFile);
    if (mapped == s.facesOfFile.end()) return;
    for (const void* bitmap : mapped->second) s.byBitmapFace.erase(bitmap);
    s.facesOfFile.erase(mapped);
}

void vector_font_set_kanji_face(const char* path) {
    VectorFontFile* kanji = path ? vector_fonts_find(vector_font_path(path), "kanji") : nullptr;
    if (kanji == s.kanji) return;
    s.kanji = kanji;
    s.memoKey = nullptr;
    s.memoFace = nullptr;
    // Two-byte entries may name glyphs of the previous kanji font, or 0 for none found, so they
    // are looked up anew. Glyphs already made stay in the face, and numbers handed out remain
    // valid.
    for (auto& [key, face] : s.faces)
        for (auto it = face->cache.begin(); it != face->cache.end();)
            it = it->first >= kWideKey ? face->cache.erase(it) : std::next(it);
    if (kanji) log_printf("PC: vector font: the kanji of %s from %s\n", path, kanji->path.c_str());
}

VectorFace* vector_font_face_for(const void* gameFace) {
    if (gameFace && gameFace == s.memoKey) return s.memoFace;
    VectorFace* face = nullptr;
    auto found = s.byBitmapFace.find(gameFace);
    // A face without its own font is returned only while a kanji font is set; otherwise the caller
    // gets null and keeps the bitmap face.
    if (found != s.byBitmapFace.end() && (found->second->font || s.kanji)) face = found->second;
    s.memoKey = gameFace;
    s.memoFace = face;
    return face;
}

// Call it before asking for glyphs: it picks the slot whose tex0 they report, and it is where a
// changed window scale is noticed. A style above 0 picks the plain slot, any other the outlined
// one.
void vector_font_set_style(VectorFace* face, int style) {
    if (!face) return;
    rescale();
    face->slot = style > 0 ? 1 : 0;
    if (face->used[face->slot]) return;
    // On a style's first use, the glyphs made so far exist only in the other slot, if in any, so
    // each page is registered and redrawn for this one.
    face->used[face->slot] = true;
    for (auto& page : face->pages) registerSlot(*page, face->slot);
    for (const VectorGlyph& glyph : face->glyphs) vector_font_rasterise(*face, glyph, 1 << face->slot);
}

bool vector_font_glyph(VectorFace* face, uint32_t code, GlyphInfo* info) {
    if (!face || !face->font || !info) return false;
    if (s.level == 0) rescale();
    auto cached = face->cache.find(code);
    int number = 0;
    if (cached != face->cache.end()) {
        number = cached->second;
    } else {
        // Code 127 is a dash where the bitmap face has a picture for it. It takes the first of en
        // dash, figure dash and hyphen that the font has, and is spaced like a digit.
        bool dash = code == 127 && face->hasDash;
        uint32_t codePoint = vector_font_code_point(code);
        if (dash) {
            codePoint = 0;
            for (uint32_t candidate : {0x2013u, 0x2012u, 0x2Du})
                if (vector_font_glyph_index(face->font, candidate)) {
                    codePoint = candidate;
                    break;
                }
        }
        bool digit = ((code >= '0' && code <= '9') || dash) && face->digitsWidth > 0.0f;
        if (codePoint)
            number = makeGlyph(*face, face->font, codePoint, face->scale, 0.0f, face->baseline, 0.0f, digit);
        // A 0 is stored as well, so a character the font lacks is not searched for at each draw.
        face->cache[code] = number;
    }
    return glyphInfo(*face, number, info);
}

bool vector_font_glyph_wide(VectorFace* face, uint32_t jis, GlyphInfo* info) {
    if (!face || !info) return false;
    if (s.level == 0) rescale();
    uint32_t key = kWideKey + (jis & 0x7F7F);
    auto cached = face->cache.find(key);
    int number = 0;
    if (cached != face->cache.end()) {
        number = cached->second;
    } else {
        uint32_t codePoint = vector_font_jis_to_unicode(jis & 0x7F7F);
        // Two pixels come off the cell for its border, so a size of 3 is the smallest that leaves
        // anything to draw.
        if (codePoint && s.kanji && face->wideSize >= 3) {
            const VectorFontMetrics& m = s.kanji->metrics;
            int32_t sum = m.ascent + m.descent;
            // The ascent's share of the height puts the baseline in the cell: 880 over 120 gives
            // 0.88. With a wideSize of 24 the em is 22, and the baseline lies 1 + 19.36 below
            // wideTop.
            float ratio = sum != 0 ? float(m.ascent) / float(sum) : 0.88f;
            float size = float(face->wideSize) - 2.0f;
            number = makeGlyph(*face, s.kanji, codePoint, size, float(face->wideLeft) + 1.0f,
                               float(face->wideTop) + 1.0f + ratio * size, float(face->wideLeft) + 2.0f, false);
        }
        // Without a kanji font, or when it lacks the character, the face's own font is tried at
        // its normal scale.
        if (codePoint && number == 0 && face->font)
            number = makeGlyph(*face, face->font, codePoint, face->scale, 0.0f, face->baseline, 0.0f, false);
        face->cache[key] = number;
    }
    return glyphInfo(*face, number, info);
}

float vector_font_snap_scale(const GlyphInfo& info, float sx, float penX, float* shift) {
    *shift = 0.0f;
    if (!info.snapped) return info.advance;
    float c = rvg_host_scale_2(), d = c * sx;
    // Keeps the divisions below from a zero or tiny scale; a negative sx leaves here too, with the
    // plain advance.
    if (d <= 0.01f) return info.advance;
    // Widens the advance so that the pen lands on a whole device pixel. With advance 10, sx 1,
    // penX 0.3 and c 2, the end 20.6 rounds up to 21, so the result is 10.5 - 0.3 = 10.2.
    float snapped = (std::ceil((info.advance * sx + penX) * c - 0.01f) / c - penX) / sx;
    *shift = std::round((snapped - info.advance) * 0.5f * d) / d;
    return snapped;
}

// Takes the numbers from GlyphInfo and returns GS pixels to add between the two glyphs, or 0 for a
// number out of range.
float vector_font_kerning(const VectorFace* face, int a, int b) {
    if (!face || a <= 0 || b <= 0 || size_t(a) > face->glyphs.size() || size_t(b) > face->glyphs.size()) return 0.0f;
    const VectorGlyph& first = face->glyphs[size_t(a) - 1];
    const VectorGlyph& second = face->glyphs[size_t(b) - 1];
    VectorFontFile* font = first.font;
    // A pair has meaning only within one font at one scale. Digits are left out, as kerning would
    // break their common width.
    if (font != second.font || first.scale != second.scale || !font->kerningPairs || first.digit || second.digit)
        return 0.0f;
    // The first index fills the upper 16 bits, so order matters: glyphs 5 and 7 give 327687, and 7
    // and 5 another key.
    uint32_t key = uint32_t(first.index) * 65536u + second.index;
    auto known = font->kerning.find(key);
    if (known == font->kerning.end()) {
        int32_t adjustment = 0;
        float ems = s.source.kerning(font->font, first.index, second.index, &adjustment)
                        ? float(adjustment) / float(font->metrics.unitsPerEm)
                        : 0.0f;
        // Pairs without kerning are stored as 0, so the source is asked once for each pair. The
        // scale is applied after the lookup, as the cache belongs to the font file and not to the
        // face.
        known = font->kerning.emplace(key, ems).first;
    }
    return known->second * first.scale;
}

// --- inspection -------------------------------------------------------------------------------

void vector_fonts_reset() {
    // Copied out first, because destroying the state destroys the source with it. VectorFace
    // pointers obtained earlier must not be used after the reset.
    VectorFontSource source = s.source;
    s.~State();
    new (&s) State();
    s.source = source;
}

int vector_fonts_glyph_count() {
    int n = 0;
    for (auto& [key, face] : s.faces) n += int(face->glyphs.size());
    return n;
}

int vector_font_page_count(const VectorFace* face) { return face ? int(face->pages.size()) : 0; }

int vector_font_page_height(const VectorFace* face, int page) {
    return face && page >= 0 && size_t(page) < face->pages.size() ? face->pages[size_t(page)]->height : 0;
}

// Gives 0 until the first style or glyph request has chosen a level.
float vector_font_raster_scale() { return rasterScale(); }

const GlyphOutline* vector_font_outline_of(const VectorFace* face, int number) {
    if (!face || number <= 0 || size_t(number) > face->glyphs.size()) return nullptr;
    const VectorGlyph& glyph = face->glyphs[size_t(number) - 1];
    return &outlineOf(glyph.font, glyph.index);
}

// Returns null for a slot not registered and leaves width and height untouched. The pixels are
// valid only until the page grows or the raster scale changes, as both may move them.
const uint32_t* vector_font_page_pixels(const VectorFace* face, int page, int slot, int* width, int* height) {
    if (!face || page < 0 || size_t(page) >= face->pages.size() || slot < 0 || slot > 1) return nullptr;
    const GlyphPageSlot& p = face->pages[size_t(page)]->slot[slot];
    if (!p.registered) return nullptr;
    *width = p.image.width;
    *height = p.image.height;
    return p.pixels.data();
}

float vector_font_face_scale(const VectorFace* face) { return face ? face->scale : 0.0f; }
float vector_font_face_baseline(const VectorFace* face) { return face ? face->baseline : 0.0f; }
