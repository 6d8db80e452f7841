// The console standard library's sort and random numbers, whose results (the order of equal
// keys, the sequence) the game relies on, and its upper-case conversion.
#pragma once

#include <cstddef>
#include <cstdint>

using ps2_compare_fn = int (*)(const void* a, const void* b);

void ps2_qsort(void* base, size_t count, size_t size, ps2_compare_fn compare);
int ps2_rand();
// The console's srand and strupr; prefixed so as not to clash with the C runtime's.
void ps2_srand(uint32_t value);
char* ps2_strupr(char* text);
