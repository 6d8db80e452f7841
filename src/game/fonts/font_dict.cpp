/*
 * Font files are fixed up in memory and held in slots, while their faces are indexed by name as
 * plain pointers into those blocks. A face text is split into name, style and size percentages,
 * and the resulting scale goes to the text engine at once; the face itself reaches the engine in
 * begin(), along with its textures, style and kanji tables. Face setting therefore comes before
 * begin(), and changeFace() reopens a run that is already going. Unloading clears the pointers
 * into a block before the block is released.
 */
#include "game/fonts/font_dict.h"

#include <cstdarg>
#include <cstring>

#include "base/numbers/random.h"
#include "base/stdlib/game_printf.h"
#include "engine/gs/gl_bytes.h"
#include "game/file/file_load.h"
#include "game/file/game_volume.h"
#include "game/gl/font_file.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/text_engine.h"
#include "game/gl/vector_font.h"
#include "kernel/game_heap.h"

namespace FontDict {
namespace {

namespace ff = font_file;

// insert() stores both pointers as given, so the name and the face must outlive the entry.
struct Node {
    Node* next;
    const char* name;
    const uint8_t* face;
};

// A null block marks the slot as free.
struct Slot {
    uint8_t* block;
    uint32_t size;
    void (*release)(void*);
};

void releaseBlock(uint8_t* block, void (*release)(void*)) {
    if (block && release) release(block);
}

void heapRelease(void* block) { gameHeapFree(block); }

// Plain data throughout, which lets start() clear it with memset. Nodes come from the fixed pool,
// so adding a face allocates nothing.
struct Dictionary {
    Node* buckets[kBuckets];
    Node nodes[kNodes];
    Node* free;
    Slot slots[kSlots];
    uint8_t* kanji;
    uint32_t kanjiSize;
    void (*kanjiRelease)(void*);
    // Both are looked up from the kanji block and are cleared together with it.
    const uint8_t* kanjiTable;
    const uint8_t* kanjiColours;
    int kanjiStyles;
    // Null means that no text can be drawn: begin() and printf() then return without doing
    // anything.
    const uint8_t* current;
    const uint8_t* fallback;
    int style;
    bool open;
    // Three independent factors are multiplied into the engine's character scale: this one from
    // the face text, the layout's, and the caller's character size.
    float faceWidth, faceHeight;
    float layoutX, layoutY;
    float originX, originY;
    float charW, charH;
};

Dictionary d;

void start() {
    std::memset(&d, 0, sizeof d);
    // Pushed from last to first, so nodes[0] is the first one handed out.
    for (int i = kNodes - 1; i >= 0; --i) {
        d.nodes[i].next = d.free;
        d.free = &d.nodes[i];
    }
    d.faceWidth = d.faceHeight = 1.0f;
    d.layoutX = d.layoutY = 1.0f;
    d.charW = d.charH = 1.0f;
}

// Static initialization has to run start(): zeroed memory alone would leave an empty free list and
// scales of 0.
struct Started {
    Started() { start(); }
} g_started;

// Adding, finding and removing must share this function, or a name would be sought in the wrong
// chain.
uint32_t bucketOf(const char* name) { return omkstd::elfHash(name) % kBuckets; }

// Loads a whole file into a block of its own, or null. A missing file is looked for first: the
// load would wait for it forever.
uint8_t* loadWhole(const char* path, uint32_t* size) {
    FileEntry entry;
    if (fsFindEntry(path, &entry) != 0 || !(entry.flags & kFileEntryFile)) {
        gamePrintf("PC: FontDict: %s is not in the game's data\n", path);
        return nullptr;
    }
    void* block = loadFile(path, nullptr, 0, 1);
    // The count belongs to the load just made, so it is taken before another load can replace it.
    int32_t count = fileLoadLastCount();
    // A block with no bytes counts as a failure and is freed here, so a caller that gets null owns
    // nothing.
    if (!block || count <= 0) {
        if (block) gameHeapFree(block);
        return nullptr;
    }
    *size = uint32_t(count);
    return static_cast<uint8_t*>(block);
}

// With a character width of 2, a layout scale of 0.75 and a face factor of 0.5, the engine gets
// 0.75.
void applyCharSize() {
    rvgTextSetParam(kTextScaleX, d.charW * d.layoutX * d.faceWidth);
    rvgTextSetParam(kTextScaleY, d.charH * d.layoutY * d.faceHeight);
}

// The usual decimal reading: leading digits, 0 when none.
float number(const char*& p) {
    // Reading stops at the next separator, and p is left there even when other characters follow
    // the digits: "50abc,80" gives 50 with p at the comma. The bound in the loop keeps the value
    // at 999,999,999 or less, which fits an int.
    const char* end = p + std::strcspn(p, "#*,");
    int value = 0;
    bool negative = *p == '-';
    const char* q = p + ((*p == '-' || *p == '+') ? 1 : 0);
    while (q < end && *q >= '0' && *q <= '9' && value < 100000000) value = value * 10 + (*q++ - '0');
    p = end;
    return float(negative ? -value : value);
}

// "menu#2*50,80" looks up "menu", sets style 2 and multiplies the width by 0.5 and the height by
// 0.8. Style and factors go straight into the dictionary, so setFace() resets them first. An
// unknown name still applies them, to the default face.
void faceFromText(const char* spec, const uint8_t** face, int* result) {
    size_t length = std::strcspn(spec, "#*,");
    char name[64];
    const uint8_t* found = nullptr;
    // A name of 64 or more characters does not fit the buffer and counts as not found.
    if (length < sizeof name) {
        std::memcpy(name, spec, length);
        name[length] = 0;
        found = find(name);
    }
    for (const char* p = spec + length; *p;) {
        if (*p == '#') {
            ++p;
            if (!*p) break;  // no style digit at the end: style 0
            d.style = *p < '0' ? 0 : *p - '0';
            ++p;
        } else if (*p == '*') {
            ++p;
            // A single number serves both directions.
            float w = number(p), h = w;
            if (*p == ',') {
                ++p;
                h = number(p);
            }
            d.faceWidth *= w * 0.01f;
            d.faceHeight *= h * 0.01f;
        } else {
            // Stray characters are skipped one by one; in "#12" the style is 1 and the 2 is passed
            // over here.
            ++p;
        }
    }
    *face = found ? found : d.fallback;
    *result = found ? 0 : -1;
}

}  // namespace

int insert(const char* name, const uint8_t* face) {
    // Walking the links rather than the nodes lets the final store append to an empty bucket and
    // to a longer chain alike.
    Node** at = &d.buckets[bucketOf(name)];
    for (; *at; at = &(*at)->next) {
        if (std::strcmp((*at)->name, name) == 0) {
            (*at)->face = face;
            return 0;
        }
    }
    Node* n = d.free;
    if (!n) {
        gamePrintf("PC: FontDict::insert: all %d nodes used, face %s not added\n", kNodes, name);
        return 0;
    }
    // The node leaves the free list before its next pointer is cleared, as both lists use that
    // same field.
    d.free = n->next;
    n->next = nullptr;
    n->name = name;
    n->face = face;
    *at = n;
    return 1;
}

const uint8_t* find(const char* name) {
    if (!name) return nullptr;
    for (Node* n = d.buckets[bucketOf(name)]; n; n = n->next)
        if (std::strcmp(n->name, name) == 0) return n->face;
    return nullptr;
}

int remove(const char* name) {
    for (Node** at = &d.buckets[bucketOf(name)]; *at; at = &(*at)->next) {
        if (std::strcmp((*at)->name, name) != 0) continue;
        Node* n = *at;
        *at = n->next;
        n->next = d.free;
        d.free = n;
        return 1;
    }
    return 0;
}

int loadFont(const char* path) {
    int slot = 0;
    while (slot < kSlots && d.slots[slot].block) ++slot;
    if (slot == kSlots) return -2;
    uint32_t size = 0;
    uint8_t* block = loadWhole(path, &size);
    if (!block) return -1;
    return loadFontBlock(path, block, size, heapRelease);
}

// Takes over the block at once: when it is refused or no slot is free, it is released here and the
// caller must not touch it again.
int loadFontBlock(const char* path, uint8_t* block, uint32_t size, void (*release)(void*)) {
    int slot = 0;
    while (slot < kSlots && d.slots[slot].block) ++slot;
    if (slot == kSlots) {
        releaseBlock(block, release);
        return -2;
    }
    const char* why = nullptr;
    if (!ff::relocate(block, size, &why)) {
        gamePrintf("PC: FontDict::loadFont: %s refused (%s)\n", path, why);
        releaseBlock(block, release);
        return -1;
    }
    // From here the slot owns the block. A null face ends the loop with -1, but faces already
    // added point into the block, so it stays.
    d.slots[slot] = {block, size, release};
    vector_font_register(path, block);
    for (int i = 0, n = gl_bytes::get16(block, ff::kCount); i < n; ++i) {
        const uint8_t* face = ff::face(block, i);
        if (!face) return -1;
        const char* name = ff::faceName(face);
        // The first font to bring a name keeps it; a later font with the same name does not
        // replace the face.
        if (!find(name)) insert(name, face);
    }
    return slot;
}

int loadKanjiFont(const char* path) {
    uint32_t size = 0;
    uint8_t* block = loadWhole(path, &size);
    if (!block) return -1;
    // The old kanji font is still in place up to this call, so a file that cannot be read leaves
    // it in use. A file that is read but refused does not, since the old one is unloaded first.
    return loadKanjiFontBlock(path, block, size, heapRelease);
}

int loadKanjiFontBlock(const char* path, uint8_t* block, uint32_t size, void (*release)(void*)) {
    unloadKanjiFont();
    const char* why = nullptr;
    if (!ff::relocateKanji(block, size, &why)) {
        gamePrintf("PC: FontDict::loadKanjiFont: %s refused (%s)\n", path, why);
        releaseBlock(block, release);
        return -1;
    }
    d.kanji = block;
    d.kanjiSize = size;
    d.kanjiRelease = release;
    const uint8_t* tables = ff::at(gl_bytes::get32(block, ff::kTables), 4);
    d.kanjiTable = tables ? ff::at(gl_bytes::get32(tables, 0), ff::kWideTableBytes) : nullptr;
    // The style count comes before the colours, because it sets how many bytes of them are asked
    // for.
    d.kanjiStyles = ff::kanjiStyles(block, size);
    d.kanjiColours = ff::at(gl_bytes::get32(block, ff::kColours), uint32_t(d.kanjiStyles) * ff::kStyleColourBytes);
    vector_font_set_kanji_face(path);
    return 0;
}

// An empty or out-of-range slot is ignored, which lets reset() call this for every index.
void unloadFont(int slot) {
    if (slot < 0 || slot >= kSlots || !d.slots[slot].block) return;
    uint8_t* block = d.slots[slot].block;
    for (int i = 0, n = gl_bytes::get16(block, ff::kCount); i < n; ++i) {
        const uint8_t* face = ff::faceIn(block, d.slots[slot].size, i);
        if (!face) break;
        const char* name = ff::faceNameIn(block, d.slots[slot].size, face);
        // The name may belong to a face of another font that was loaded earlier; that entry has to
        // stay.
        if (name && find(name) == face) remove(name);
        if (d.current == face) d.current = nullptr;
        if (d.fallback == face) d.fallback = nullptr;
        if (rvgTextFace() == face) rvgTextSetFace(nullptr, nullptr);
    }
    vector_font_unregister(block);
    // The faces' texture sets lie in the block: a font loaded there later is uploaded afresh.
    vramAllocator().forget(block, d.slots[slot].size);
    releaseBlock(block, d.slots[slot].release);
    d.slots[slot] = {};
}

void unloadKanjiFont() {
    releaseBlock(d.kanji, d.kanjiRelease);
    d.kanji = nullptr;
    d.kanjiRelease = nullptr;
    d.kanjiSize = 0;
    d.kanjiTable = nullptr;
    d.kanjiColours = nullptr;
    d.kanjiStyles = 0;
    vector_font_set_kanji_face(nullptr);
}

// A null or unknown name clears the default face and gives -1.
int setDefaultFace(const char* name) {
    d.fallback = find(name);
    return d.fallback ? 0 : -1;
}

// Without a text the default face is chosen and the result is 0, even if there is no default. An
// open run keeps the face it was begun with; changeFace() is the call that restarts it.
int setFace(const char* spec) {
    d.style = 0;
    d.faceWidth = d.faceHeight = 1.0f;
    if (!spec) {
        d.current = d.fallback;
        applyCharSize();
        return 0;
    }
    int result = 0;
    const uint8_t* face = nullptr;
    faceFromText(spec, &face, &result);
    applyCharSize();
    d.current = face;
    return result;
}

int changeFace(const char* spec) {
    const uint8_t* before = d.current;
    int before_style = d.style;
    int result = setFace(spec);
    // Going from "menu*50" to "menu*80" keeps the run, since the size reaches the engine directly.
    // If no face results, the run is ended and begin() does not open a new one.
    if (d.open && (d.current != before || d.style != before_style)) {
        end();
        begin();
    }
    return result;
}

const uint8_t* currentFace() { return d.current; }
int style() { return d.style; }
float faceWidthFactor() { return d.faceWidth; }
float faceHeightFactor() { return d.faceHeight; }

void setCharSize(float width, float height) {
    d.charW = width;
    d.charH = height;
    applyCharSize();
}

float charWidth() { return rvgTextGetParam(kTextScaleX); }
float layoutScaleX() { return d.layoutX; }
float charSizeX() { return d.charW; }

void setLayoutScale(float scale) { setLayoutScale(scale, scale); }

// Positions use the new scales from the next locatef(), but the engine's character scale takes
// them up only at the next setCharSize() or setFace().
void setLayoutScale(float x, float y) {
    d.layoutX = x;
    d.layoutY = y;
}

void setOrigin(float x, float y) {
    d.originX = x;
    d.originY = y;
}

// The origin is added before scaling: x 100 with origin 20 and scale 0.75 lands at 90.
void locatef(float x, float y) { rvgTextLocatef((x + d.originX) * d.layoutX, (y + d.originY) * d.layoutY); }
void locate(int x, int y) { locatef(float(x), float(y)); }

// Neither the origin nor the layout scales are applied to a 3-D point.
int locate3f(float x, float y, float z) {
    const float point[3] = {x, y, z};
    return rvgTextLocate3d(point);
}

int locate3i(int x, int y, int z) { return locate3f(float(x), float(y), float(z)); }

void setSpacing(float character, float line) {
    rvgTextSetParam(kTextSpacing, character);
    rvgTextSetParam(kTextLineSpacing, line);
}

void setAlign(int mode) { rvgTextSetAlign(mode); }
int align() { return rvgTextGetAlign(); }
void setColor(uint32_t packed) { rvgColor(packed); }
void setColor4f(float r, float g, float b, float a) { rvgColor4f(r, g, b, a); }

void begin() {
    if (!d.current || d.open) return;
    void* set = ff::faceSet(d.current);
    vramAllocator().makeResident(set);
    RvgTexRecord record{};
    // A style the texture set does not have falls back to its first record, as does a record that
    // cannot be read.
    int n = d.style < texture_set_count(set) ? d.style : 0;
    if (!texture_set_record(set, n, &record)) texture_set_record(set, 0, &record);
    rvgTextSetFace(d.current, &record);
    vector_font_set_style(vector_font_face_for(d.current), d.style);
    // Checked separately from the face's style, because the kanji file has its own number of
    // styles.
    int colourStyle = d.style < d.kanjiStyles ? d.style : 0;
    const uint8_t* colours = d.kanjiColours ? d.kanjiColours + uint32_t(colourStyle) * ff::kStyleColourBytes : nullptr;
    int32_t page = screenBuffers().glyphPage;
    rvgTextSetKanji(d.kanjiTable, colours, page >= 0 ? uint32_t(page) : 0);
    rvgTextBegin();
    d.open = true;
}

void end() {
    if (!d.open) return;
    rvgTextEnd();
    d.open = false;
}

bool runOpen() { return d.open; }

// Opens and closes a run of its own unless one is open, so several calls between begin() and end()
// share one run.
int printf(const char* format, ...) {
    if (!d.current) return 0;
    bool began = !d.open;
    if (began) begin();
    va_list args;
    va_start(args, format);
    int n = rvgTextVprint(format, args);
    va_end(args);
    if (began) end();
    return n;
}

// Unlike printf(), these two open no run themselves.
void putChar(uint32_t code) { rvgTextPutChar(code); }
void puts(const char* text) { rvgTextPuts(text); }

float cellWidth() { return d.current ? float(d.current[ff::kFaceCellWidth]) : 0.0f; }
float cellHeight() { return d.current ? float(d.current[ff::kFaceCellHeight]) : 0.0f; }

float textWidth(const char* text) {
    if (!d.current) return 0.0f;
    // The face is set without a texture record, as the text is measured and not drawn.
    rvgTextSetFace(d.current, nullptr);
    return rvgTextWidth(text);
}

// The fonts must go before start(), which wipes the slots and with them the pointers needed for
// releasing the blocks.
void reset() {
    end();
    for (int i = 0; i < kSlots; ++i) unloadFont(i);
    unloadKanjiFont();
    start();
    rvgTextReset();
}

}  // namespace FontDict
