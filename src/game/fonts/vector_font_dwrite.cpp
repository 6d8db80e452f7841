// The vector fonts' file reader on Windows: DirectWrite reads the font files (its shared factory,
// a font face from a file reference, design metrics, the character map, glyph outlines through a
// geometry sink and kerning pairs), after the file's table directory was checked here.
#include <windows.h>

#include <d2d1.h>
#include <dwrite_1.h>

#include <string>

#include "files/game/game_file.h"
#include "game/fonts/vector_font_dwrite.h"
#include "game/gl/font_file_sfnt.h"
#include "game/gl/vector_font.h"

namespace {

// Font files above this size are not read (the largest CJK fonts are some 20 MB).
constexpr uint64_t kFontFileMax = 64ull << 20;
constexpr int kNativePathMax = 1024;

IDWriteFactory* factory = nullptr;

struct DwriteFont {
    IDWriteFontFace* face = nullptr;
    IDWriteFontFace1* face1 = nullptr;
    float em = 1.0f;  // the em size outlines are asked at
};

bool start() {
    if (factory) return true;
    IUnknown* made = nullptr;
    if (FAILED(DWriteCreateFactory(DWRITE_FACTORY_TYPE_SHARED, __uuidof(IDWriteFactory), &made)) || !made) return false;
    factory = static_cast<IDWriteFactory*>(made);
    return true;
}

bool exists(const char* path) { return game_file_exists(path); }

// The whole file through the game's files, for the directory check.
const char* readChecked(const char* path) {
    int handle = game_file_open(path);
    if (handle < 0) return "it cannot be read";
    uint64_t size = game_file_size(handle);
    const char* why = nullptr;
    if (size == ~0ull || size > kFontFileMax) {
        why = "its size is out of range";
    } else {
        std::string bytes(size_t(size), '\0');
        uint64_t at = 0;
        while (at < size) {
            uint32_t part = uint32_t(std::min<uint64_t>(size - at, 1u << 20));
            int64_t got = game_file_read(handle, at, &bytes[size_t(at)], part);
            if (got <= 0) break;
            at += uint64_t(got);
        }
        why = at != size ? "it cannot be read whole" : sfnt_check(reinterpret_cast<const uint8_t*>(bytes.data()), size);
    }
    game_file_close(handle);
    return why;
}

void* open(const char* path, VectorFontMetrics* metrics, bool* kerningPairs, const char** why) {
    if (!factory) return nullptr;
    if ((*why = readChecked(path)) != nullptr) return nullptr;
    wchar_t native[kNativePathMax + 1];
    if (game_file_host_path_wide(path, native, kNativePathMax + 1) != 0) return nullptr;
    IDWriteFontFile* file = nullptr;
    if (FAILED(factory->CreateFontFileReference(native, nullptr, &file)) || !file) return nullptr;
    BOOL supported = FALSE;
    DWRITE_FONT_FILE_TYPE fileType = DWRITE_FONT_FILE_TYPE_UNKNOWN;
    DWRITE_FONT_FACE_TYPE faceType = DWRITE_FONT_FACE_TYPE_UNKNOWN;
    UINT32 faces = 0;
    IDWriteFontFace* face = nullptr;
    if (SUCCEEDED(file->Analyze(&supported, &fileType, &faceType, &faces)) && supported)
        factory->CreateFontFace(faceType, 1, &file, 0, DWRITE_FONT_SIMULATIONS_NONE, &face);
    file->Release();
    if (!face) return nullptr;
    DWRITE_FONT_METRICS m{};
    face->GetMetrics(&m);
    metrics->unitsPerEm = m.designUnitsPerEm;
    metrics->ascent = m.ascent;
    metrics->descent = m.descent;
    metrics->lineGap = m.lineGap;
    metrics->capHeight = m.capHeight;
    metrics->xHeight = m.xHeight;
    // Outlines are asked for at an em of the design units and brought back to ems here: a reader
    // that rounds outline points to 1/64 of the em size asked (Wine's) then keeps the design's
    // precision, where an em size of 1 would round every point to 0 or 1.
    auto* font = new DwriteFont{face, nullptr, m.designUnitsPerEm ? float(m.designUnitsPerEm) : 1.0f};
    void* view = nullptr;
    if (SUCCEEDED(face->QueryInterface(__uuidof(IDWriteFontFace1), &view)) && view)
        font->face1 = static_cast<IDWriteFontFace1*>(view);
    *kerningPairs = font->face1 && font->face1->HasKerningPairs();
    return font;
}

void close(void* font) {
    auto* f = static_cast<DwriteFont*>(font);
    if (f->face1) f->face1->Release();
    if (f->face) f->face->Release();
    delete f;
}

uint16_t glyphIndex(void* font, uint32_t codePoint) {
    auto* f = static_cast<DwriteFont*>(font);
    UINT16 index = 0;
    UINT32 code = codePoint;
    if (!f->face || FAILED(f->face->GetGlyphIndices(&code, 1, &index))) return 0;
    return index;
}

int32_t advance(void* font, uint16_t glyph) {
    auto* f = static_cast<DwriteFont*>(font);
    DWRITE_GLYPH_METRICS m{};
    if (!f->face || FAILED(f->face->GetDesignGlyphMetrics(&glyph, 1, &m, FALSE))) return 0;
    return int32_t(m.advanceWidth);
}

// The geometry sink over one outline: lines and cubics are flattened as they come.
class Flatten : public ID2D1SimplifiedGeometrySink {
public:
    Flatten(OutlineFlattener* into, float em) : into_(into), k_(1.0f / em) {}
    STDMETHOD(QueryInterface)(REFIID id, void** out) override {
        if (id == __uuidof(IUnknown) || id == __uuidof(ID2D1SimplifiedGeometrySink)) {
            *out = this;
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    // Lives on the stack for one request: nothing is counted.
    STDMETHOD_(ULONG, AddRef)() override { return 1; }
    STDMETHOD_(ULONG, Release)() override { return 1; }
    STDMETHOD_(void, SetFillMode)(D2D1_FILL_MODE) override {}
    STDMETHOD_(void, SetSegmentFlags)(D2D1_PATH_SEGMENT) override {}
    STDMETHOD_(void, BeginFigure)(D2D1_POINT_2F p, D2D1_FIGURE_BEGIN) override { into_->begin(p.x * k_, p.y * k_); }
    STDMETHOD_(void, AddLines)(const D2D1_POINT_2F* points, UINT count) override {
        for (UINT i = 0; i < count; ++i) into_->line(points[i].x * k_, points[i].y * k_);
    }
    STDMETHOD_(void, AddBeziers)(const D2D1_BEZIER_SEGMENT* curves, UINT count) override {
        for (UINT i = 0; i < count; ++i) {
            const D2D1_BEZIER_SEGMENT& c = curves[i];
            into_->cubic(c.point1.x * k_, c.point1.y * k_, c.point2.x * k_, c.point2.y * k_, c.point3.x * k_,
                         c.point3.y * k_);
        }
    }
    STDMETHOD_(void, EndFigure)(D2D1_FIGURE_END) override { into_->end(); }
    STDMETHOD(Close)() override { return S_OK; }

private:
    OutlineFlattener* into_;
    float k_;
};

bool outline(void* font, uint16_t glyph, OutlineFlattener* into) {
    auto* f = static_cast<DwriteFont*>(font);
    if (!f->face) return false;
    Flatten sink(into, f->em);
    return SUCCEEDED(f->face->GetGlyphRunOutline(f->em, &glyph, nullptr, nullptr, 1, FALSE, FALSE, &sink));
}

bool kerning(void* font, uint16_t first, uint16_t second, int32_t* adjustment) {
    auto* f = static_cast<DwriteFont*>(font);
    if (!f->face1) return false;
    const UINT16 pair[2] = {first, second};
    INT32 adjustments[2] = {};
    if (FAILED(f->face1->GetKerningPairAdjustments(2, pair, adjustments))) return false;
    *adjustment = adjustments[0];
    return true;
}

uint32_t shiftJis(uint8_t first, uint8_t second) {
    const char bytes[2] = {char(first), char(second)};
    wchar_t out[2] = {};
    int n = MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, bytes, 2, out, 2);
    return n == 1 ? uint32_t(out[0]) : 0;
}

}  // namespace

void vector_fonts_connect_dwrite() {
    vector_font_set_source({start, exists, open, close, glyphIndex, advance, outline, kerning, shiftJis});
}
