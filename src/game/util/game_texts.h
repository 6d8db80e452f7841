// The number, date, speed and lap-time texts of the menus and the head-up display, and a few
// text tests. Texts are plain bytes; 0x7F stands for a blank digit.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gameutil {

constexpr char kBlankDigit = 0x7F;

// Grouped by thousands with ",".
void formatNumber(char* out, int64_t value);
// Year, month, day in Japan, else day, month, year; blanks for a year the game has not set.
void formatDate(char* out, int day, int month, int year, int fullYear);
// In the chosen speed unit with one decimal; blanks for no speed.
void formatSpeed(char* out, float metresPerSecond);
// m'ss.ttt, or h:mm'ss.ttt from one hour; blanks for the unset time.
void formatLapTime(char* out, uint32_t milliseconds);
// A text of the game data's that asks for one number ("%d", with flags and a width, besides
// "%%"): the number put in (at most size - 1 bytes). A text with any other conversion, or with
// more than one number, is written as it is: the data never chooses what is read.
void formatDataNumber(char* out, size_t size, const char* format, int value);
// The text up to its last "_"; the index of the cut, or -1 with the text whole.
int stripLastUnderscore(char* out, const char* text);
int namesEqual(const char* a, const char* b);
int textStartsWith(const char* prefix, const char* text);
int textEndsWith(const char* suffix, const char* text);
// As 32-bit words when the size is a positive multiple of 4, else byte by byte.
void clearBlock(void* block, int32_t size);

}  // namespace gameutil
