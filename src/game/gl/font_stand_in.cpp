#include "game/gl/font_stand_in.h"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace {

constexpr int kRuns = 64;

struct FontState {
    char face[32] = "sw_12";
    float cell = 12;
    float sizeX = 1, sizeY = 1;
    uint32_t colour = 0x80808080u;
    float x = 0, y = 0;
    float layoutScale = 1, originX = 0, originY = 0;
    int align = 0;
    FontRunStandIn runs[kRuns];
    int count = 0;  // runs printed since the clear; the oldest are overwritten past kRuns
};

FontState& state() {
    static FontState s;
    return s;
}

// The head-up display's symbol faces (lamps, gear, positions, digital speed, meter digits):
// they have no size in their names; the stand-in gives them one cell.
constexpr const char* kSymbolFaces[] = {"odo", "gearr", "rank", "speed", "meter"};
constexpr int kSymbolCell = 16;

// The cell height a face name gives, or 0 when it is not a name the stand-in knows.
int cellOf(const char* name, size_t length) {
    for (const char* symbol : kSymbolFaces)
        if (std::strlen(symbol) == length && std::strncmp(symbol, name, length) == 0) return kSymbolCell;
    size_t i = 0;
    while (i < length && std::isalpha(static_cast<unsigned char>(name[i]))) ++i;
    if (i == 0 || i >= length || name[i] != '_') return 0;
    int cell = 0;
    for (++i; i < length; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(name[i])) || cell > 999) return 0;
        cell = cell * 10 + (name[i] - '0');
    }
    return cell;
}

}  // namespace

namespace FontDictStandIn {

int setFace(const char* spec) {
    FontState& s = state();
    size_t length = spec ? std::strcspn(spec, "#*") : 0;
    int cell = spec ? cellOf(spec, length) : 0;
    if (!cell || length >= sizeof s.face) {
        std::snprintf(s.face, sizeof s.face, "sw_12");
        s.cell = 12;
        return -1;
    }
    std::memcpy(s.face, spec, length);
    s.face[length] = 0;
    s.cell = float(cell);
    return 0;
}

const char* faceName() { return state().face; }
float cellHeight() { return state().cell; }
float cellWidth() { return state().cell; }

void setCharSize(float width, float height) {
    state().sizeX = width;
    state().sizeY = height;
}

float charSizeX() { return state().sizeX; }
float charWidth() { return state().sizeX; }
void setCharSpacing(float, float) {}

void setColor(uint32_t packed) { state().colour = packed; }

void setLayout(float scale, float originX, float originY) {
    state().layoutScale = scale;
    state().originX = originX;
    state().originY = originY;
}

float layoutScaleX() { return state().layoutScale; }

void locatef(float x, float y) {
    FontState& s = state();
    s.x = (x + s.originX) * s.layoutScale;
    s.y = (y + s.originY) * s.layoutScale;
}

void setAlign(int mode) { state().align = mode; }
int align() { return state().align; }

void puts(const char* text) {
    FontState& s = state();
    FontRunStandIn& r = s.runs[s.count % kRuns];
    ++s.count;
    std::snprintf(r.face, sizeof r.face, "%s", s.face);
    r.x = s.x;
    r.y = s.y;
    r.sizeX = s.sizeX;
    r.sizeY = s.sizeY;
    r.colour = s.colour;
    r.align = s.align;
    std::snprintf(r.text, sizeof r.text, "%s", text ? text : "");
}

void end() {}

float textWidth(const char* text) {
    // Half a cell for a single-byte character, a whole cell for a two-byte one.
    float width = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); p && *p; ++p) {
        if (*p >= 0x80 && p[1]) {
            width += state().cell;
            ++p;
        } else {
            width += state().cell / 2;
        }
    }
    return width * state().sizeX;
}

int runCount() { return state().count < kRuns ? state().count : kRuns; }

const FontRunStandIn& run(int i) {
    FontState& s = state();
    int first = s.count < kRuns ? 0 : s.count - kRuns;
    return s.runs[(first + i) % kRuns];
}

void clearRuns() { state().count = 0; }

}  // namespace FontDictStandIn
