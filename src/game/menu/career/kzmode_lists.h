// The career pages' list rules: where a list sits, which dealer and car buttons a page keeps and
// where the car row starts, the allowed cars of a race, the garage's order, start focus, jumps
// and detail texts, the fitted wheel and the wheel shop's start, and the top list's scroll and
// fade. Free of drawing, so that the lists and the tests share them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/menu/framework/item.h"

namespace kzqx_menu {

// The centre of a page item's rectangle in the menu's upward coordinates.
void careerListCentre(float left, float top, float width, float height, float* x, float* y);

// A maker button of a dealer page: "opel" is left out in the region "BR", "vauxhall" elsewhere.
bool dealerNameKept(const char* name, const char* region);
// The car row's start: the shown car's position among the codes that are not locked; the given
// focus when the shown car is none of them.
int carGoodsStartFocus(const char* const* codes, int count, bool (*locked)(const char* code), const char* shownCode,
                       int given);

// The allowed cars of a race listed once each, at the place of their last occurrence: the
// indexes kept, in order, into kept (room for count); returns how many.
int distinctLastOccurrence(const char* const* names, int count, int* kept);

// What the garage list knows of a car for its order and details.
struct GarageSortEntry {
    int32_t serial = 0;
    const char* name1 = "";
    const char* maker = "";
    uint32_t colour = 0;  // RGBA bytes, red lowest
    int32_t price = 0;
    uint32_t odometerTenths = 0;
    float power = 0;
    const char* drive = "";
    const char* aspiration = "";
    int shopFlags = 0;
};
constexpr int kGarageSortKeys = 9;
constexpr int kGarageDetails = 6;

// Negative when a comes before b in the garage sorted by the key (0 date .. 8 aspiration).
int garageCompare(int key, const GarageSortEntry& a, const GarageSortEntry& b);
int garageColourCompare(uint32_t a, uint32_t b);
// Sorts an array of entries (not stable, as the console library's quicksort).
void sortGarageEntries(GarageSortEntry* entries, int count, int key);

// The garage list's start: the given index when not 0 and in range, else the shown car's
// position, else the current car's (-1 for none), else 0.
int garageStartFocus(int given, int count, int shownPosition, int currentPosition);
// A jump of the garage list: left/right by 10 in a vertical list, the page keys by 100, clamped
// to the list. Returns the new focus; *moved when it changed (sound effect 10).
int garageJump(int focus, int count, bool vertical, const MenuPad& pad, bool* moved);
// The detail text that the selector (0..5) shows for a car, at most capacity - 1 characters.
void garageDetailText(int selector, const GarageSortEntry& car, const char* powerUnit, const char* distanceUnit,
                      char* out, size_t capacity);

// Whether a garage wheel (null: an empty cell) is the one the car wears (null: its stock wheel).
bool wheelFitted(const char* carWheel, const char* wheel);
// The wheel list's start: the first wheel the car wears, else the given index.
int wheelListStartFocus(const char* const* wheels, int count, const char* carWheel, int given);
// The wheel named by a wheel-shop button's value: the value cut at its last '_'.
void wheelShopName(const char* value, char* out, size_t capacity);
// The wheel shop's start: the first button selling the wheel the current car wears (none: 0).
int wheelShopStartFocus(const char* const* values, int count, const char* carWheel);

// The top list's content offset from its centre along its axis: length the list's size, content
// the buttons with their gaps, before the buttons before the focused one, focused its size.
float topListScrollOffset(bool horizontal, float length, float content, float before, float focused);
// A top button's fade by its distance from the list's centre: its alpha (kept when decided),
// false when it is too far to draw.
bool topButtonFade(float y, float centreY, float height, bool decided, float* alpha);

}  // namespace kzqx_menu
