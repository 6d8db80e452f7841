/*
 * Turns plain values into list decisions and hands them back as results or through out pointers;
 * nothing here draws. A sort runs from sortGarageEntries through qsort and compareForSort to
 * garageCompare, which passes the colour key on to garageColourCompare and its HSV helpers. The
 * key travels in g_sortKey, the one piece of changing state the functions share.
 */
#include "game/menu/career/kzmode_lists.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "game/database/display_format.h"

namespace kzqx_menu {

// Flips y against a height of 448: top 100 and height 48 give 448 - 124 = 324.
void careerListCentre(float left, float top, float width, float height, float* x, float* y) {
    *x = left + width / 2;
    *y = 448 - (top + height / 2);
}

bool dealerNameKept(const char* name, const char* region) {
    if (!name) return false;
    bool brazil = region && std::strcmp(region, "BR") == 0;
    return std::strcmp(name, brazil ? "opel" : "vauxhall") != 0;
}

// Locked codes met on the way are taken off the index: with the first of three codes locked, the
// third gives 2 - 1 = 1.
int carGoodsStartFocus(const char* const* codes, int count, bool (*locked)(const char*), const char* shownCode,
                       int given) {
    if (!shownCode) return given;
    int lockedBefore = 0;
    for (int i = 0; i < count; ++i) {
        if (!codes[i]) continue;
        if (std::strcmp(codes[i], shownCode) == 0) return i - lockedBefore;
        if (locked && locked(codes[i])) ++lockedBefore;
    }
    return given;
}

int distinctLastOccurrence(const char* const* names, int count, int* kept) {
    int n = 0;
    for (int i = 0; i < count; ++i) {
        bool later = false;
        // A null name matches nothing, so its index is kept; A, B, A keeps 1 and 2.
        for (int j = i + 1; j < count && !later; ++j) later = names[i] && names[j] && !std::strcmp(names[i], names[j]);
        if (!later) kept[n++] = i;
    }
    return n;
}

namespace {

struct Hsv {
    float h, s, v;
};

Hsv hsvOf(uint32_t colour) {
    float r = float(colour & 0xFF) / 255, g = float((colour >> 8) & 0xFF) / 255, b = float((colour >> 16) & 0xFF) / 255;
    float high = std::fmax(r, std::fmax(g, b)), low = std::fmin(r, std::fmin(g, b)), d = high - low;
    Hsv out{0, high > 0 ? d / high : 0, high};
    if (out.s <= 0 || d <= 0) return {0, 0, high};
    // Reds leaning to blue come out negative and are lifted by 360 below: full red with half blue
    // gives about -30, then 330.
    if (high == r) out.h = 60 * std::fmod((g - b) / d, 6.0f);
    else if (high == g) out.h = 60 * ((b - r) / d + 2);
    else out.h = 60 * ((r - g) / d + 4);
    if (out.h < 0) out.h += 360;
    return out;
}

int hueSector(float hue) {
    // Sectors are centred on multiples of 30 degrees: hue 350 gives 12, wrapped to 0, so reds on
    // both sides of 0 share a sector.
    int s = int(std::floor((hue + 15) / 30));
    return s >= 12 ? s - 12 : s;
}

int textOrder(const char* a, const char* b) { return std::strcmp(a ? a : "", b ? b : ""); }

// Descending on numbers: the higher first.
template <typename T>
int higherFirst(T a, T b) {
    return a > b ? -1 : a < b ? 1 : 0;
}

// qsort passes no context to its comparator, so the key waits here and must not change until the
// sort returns.
int g_sortKey = 0;
int compareForSort(const void* a, const void* b) {
    return garageCompare(g_sortKey, *static_cast<const GarageSortEntry*>(a), *static_cast<const GarageSortEntry*>(b));
}

}  // namespace

// Coloured cars come before near-greys (saturation up to 0.1) and go by hue sector first; ties,
// and greys among themselves, go by brightness, then hue.
int garageColourCompare(uint32_t a, uint32_t b) {
    Hsv x = hsvOf(a), y = hsvOf(b);
    bool colouredX = x.s > 0.1f, colouredY = y.s > 0.1f;
    if (colouredX != colouredY) return colouredX ? -1 : 1;
    if (colouredX) {
        if (int order = higherFirst(hueSector(x.h), hueSector(y.h))) return order;
    }
    if (int order = higherFirst(x.v, y.v)) return order;
    // Taken the short way round the circle: hues 350 and 10 differ by 340, wrapped to -20, so 10
    // sorts first as if it were 370.
    float d = x.h - y.h;
    while (d <= -180) d += 360;
    while (d > 180) d -= 360;
    return d > 0 ? -1 : d < 0 ? 1 : 0;
}

int garageCompare(int key, const GarageSortEntry& a, const GarageSortEntry& b) {
    switch (key) {
    case 0: return higherFirst(a.serial, b.serial);
    case 1: return textOrder(a.name1, b.name1);
    case 2: return textOrder(a.maker, b.maker);
    case 3: return garageColourCompare(a.colour, b.colour);
    // Whole-number division makes 401 and 403 tie, in step with the price / 4 that
    // garageDetailText prints.
    case 4: return higherFirst(a.price / 4, b.price / 4);
    case 5: return higherFirst(a.odometerTenths, b.odometerTenths);
    case 6: return higherFirst(a.power, b.power);
    case 7: return textOrder(a.drive, b.drive);
    case 8: return textOrder(a.aspiration, b.aspiration);
    default: return 0;
    }
}

void sortGarageEntries(GarageSortEntry* entries, int count, int key) {
    if (!entries || count < 2) return;
    g_sortKey = key;
    std::qsort(entries, size_t(count), sizeof *entries, compareForSort);
}

int garageStartFocus(int given, int count, int shownPosition, int currentPosition) {
    if (given > 0 && given < count) return given;
    if (shownPosition >= 0 && shownPosition < count) return shownPosition;
    if (currentPosition >= 0 && currentPosition < count) return currentPosition;
    return 0;
}

int garageJump(int focus, int count, bool vertical, const MenuPad& pad, bool* moved) {
    int target = focus;
    if (vertical && pad.left) target -= 10;
    if (vertical && pad.right) target += 10;
    if (pad.pageBack) target -= 100;
    if (pad.pageForward) target += 100;
    // The upper clamp comes before the lower one, so an empty list ends at 0, not -1. From focus
    // 95 of 100, a jump of 10 gives 105, then 99.
    if (target > count - 1) target = count - 1;
    if (target < 0) target = 0;
    if (moved) *moved = target != focus;
    return target;
}

void garageDetailText(int selector, const GarageSortEntry& car, const char* powerUnit, const char* distanceUnit,
                      char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    out[0] = 0;
    switch (selector) {
    case 0: std::snprintf(out, capacity, "%d%s", int(car.power), powerUnit ? powerUnit : ""); break;
    case 1:
        if (car.shopFlags & 2) std::snprintf(out, capacity, "-");
        else formatNumber(out, capacity, car.price / 4);
        break;
    case 2: std::snprintf(out, capacity, "%s", car.maker ? car.maker : ""); break;
    case 3:
        std::snprintf(out, capacity, "%u.%u%s", car.odometerTenths / 10, car.odometerTenths % 10,
                      distanceUnit ? distanceUnit : "");
        break;
    case 4: std::snprintf(out, capacity, "%s", car.drive ? car.drive : ""); break;
    case 5: std::snprintf(out, capacity, "%s", car.aspiration ? car.aspiration : ""); break;
    default: break;
    }
}

bool wheelFitted(const char* carWheel, const char* wheel) {
    // Nulls are settled before strcmp; two nulls match, so wheelListStartFocus lands on the first
    // empty cell for a stock wheel.
    if (!carWheel || !wheel) return !carWheel && !wheel;
    return std::strcmp(carWheel, wheel) == 0;
}

int wheelListStartFocus(const char* const* wheels, int count, const char* carWheel, int given) {
    for (int i = 0; i < count; ++i)
        if (wheelFitted(carWheel, wheels[i])) return i;
    return given;
}

void wheelShopName(const char* value, char* out, size_t capacity) {
    if (!out || capacity == 0) return;
    out[0] = 0;
    if (!value) return;
    // Only the last part goes: "ab_cd_01" becomes "ab_cd", and a value without '_' stays whole.
    const char* cut = std::strrchr(value, '_');
    size_t length = cut ? size_t(cut - value) : std::strlen(value);
    if (length >= capacity) length = capacity - 1;
    std::memcpy(out, value, length);
    out[length] = 0;
}

int wheelShopStartFocus(const char* const* values, int count, const char* carWheel) {
    if (!carWheel) return 0;
    char name[64];
    for (int i = 0; i < count; ++i) {
        wheelShopName(values[i], name, sizeof name);
        if (std::strcmp(name, carWheel) == 0) return i;
    }
    return 0;
}

float topListScrollOffset(bool horizontal, float length, float content, float before, float focused) {
    // Content that fits ignores the focus. Longer content brings the focused button's middle to
    // the centre: 200 before it and a size of 40 give -220.
    if (content <= length) return horizontal ? -content / 2 : -length / 2;
    return -(before + focused / 2);
}

bool topButtonFade(float y, float centreY, float height, bool decided, float* alpha) {
    if (height <= 0) return false;
    // The fade reaches 1.8 heights: at height 20 a button 9 away gets alpha 0.75, and one more
    // than 36 away isn't drawn, decided or not.
    float d = std::fabs(y - centreY) / (1.8f * height);
    if (d >= 1) return false;
    if (!decided && alpha) *alpha = 1 - d;
    return true;
}

}  // namespace kzqx_menu
