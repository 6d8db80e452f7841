// The game's text formatters of numbers, lap times, speeds and dates: grouped digits, times in
// minutes (and hours), speeds in the chosen unit and dates in the region's order, with the
// blank-digit glyph 0x7F where there is nothing to show.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr char kBlankDigit = '\x7F';
constexpr uint32_t kNoLapTime = 359999999;

// "%ld" with a comma every three digits from the right.
void formatNumber(char* text, size_t size, int64_t value);
// "%d:%02d'%02d.%03d" from one hour on, else "%d'%02d.%03d"; the empty time gives blanks.
void formatLapTime(char* text, size_t size, uint32_t milliseconds);
// The speed in the active unit with one decimal and the unit's text; 0 or less gives blanks.
void formatSpeed(char* text, size_t size, float metresPerSecond);
// "%02d/%02d/%02d": year, month, day in Japan, else day, month, year. With the full-year flag
// a year below 2000 gives blanks; without it a negative year does.
void formatDate(char* text, size_t size, int day, int month, int year, bool fullYear);
