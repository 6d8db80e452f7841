// The text engine's own printf-style format language, feeding one character code at a time to
// an output routine (the screen printer, the width measure or a buffer). A byte of 0x80 or above
// starts a two-byte code (that byte high, the next low), in the format and in %s arguments.
// Conversions: flags - + # 0 and blank, a width and precision (or *), sizes h (16-bit), l
// (32-bit) and L (64-bit), and d i u o x X t (signed fixed point with the precision's digits
// as the fraction) c s; e E f g G take a double and n p an int and write nothing; any other
// conversion character writes the text after the '%' as it is.
#pragma once

#include <cstdarg>
#include <cstdint>

// Takes one code; a negative status ends the formatting with -1.
using TextOutput = int (*)(void* context, uint32_t code);

// The number of codes written, or -1.
int text_vformat(const char* format, va_list args, TextOutput out, void* context);

// Reads one code at *p (two bytes for a byte of 0x80 or above followed by another byte) and
// moves past it; 0 at the end.
uint32_t text_next_code(const unsigned char*& p);
