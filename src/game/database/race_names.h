// What a race code says by itself: its race type (1..17, 0 for none) and its number.
#pragma once

// Type 0 and number -1 when the code says nothing; null is such a code.
void race_name_split(const char* race, int* type, int* number);
