// The grammar of the values in kz8pc.ini: on/off words, choice lists, leading numbers and
// colours. Values come from a file users edit, so every reading has a defined answer.
#pragma once

#include <cstdint>

bool text_equal_nocase(const char* a, const char* b);

// On unless the text is "off" (any case) or "0" when default_on; otherwise on only for "on"
// (any case) or "1".
bool value_on_off(const char* text, bool default_on);
const char* value_on_off_text(bool on);

// The index of the text in the list (compared without letter case), else the fallback.
int value_choice(const char* text, const char* const* list, int count, int fallback);

// The leading decimal integer (after blanks, with a sign), 0 when there is none; saturated to
// the 32-bit range.
int value_leading_int(const char* text);

// What a text holds as the system's integer reading takes it (blanks, a sign, decimal digits):
// the whole text one number, a number with more after it, no number at all, or a number beyond
// the 32-bit range (which the system would wrap).
enum class value_number { whole, leading, none, too_big };
// The reading's kind; `value` is the number for whole and leading, else 0.
value_number value_read_int(const char* text, int& value);

// The leading number as the C library reads one: decimal digits with an optional sign, fraction
// and exponent, or "0x" and base-16 digits with an optional point and binary exponent "p". False
// when the text does not begin with one; NaN, infinity and numbers beyond the double range are
// never read.
bool value_leading_decimal(const char* text, double& value, const char** end = nullptr);

// A colour: exactly six characters that read wholly as one base-16 number; -1 otherwise.
int32_t value_colour(const char* text);

int value_clamp(int value, int low, int high);
