/*
 * Turns a race code into a type and a number: the first letter picks the branch, then characters
 * at fixed places or at the end decide. Either output pointer may be null when the caller does not
 * want that result.
 */
#include "game/database/race_names.h"

#include <cstring>

// Digits are read as the character less '0' without a check, as the console did; every index
// below is checked against the code's length first.
void race_name_split(const char* race, int* type, int* number) {
    int t = 0, n = -1;
    size_t length = race ? std::strlen(race) : 0;
    auto at = [&](size_t i) { return i < length ? race[i] : '\0'; };
    auto digit = [](char c) { return c - '0'; };
    switch (at(0)) {
    case 'A':
        if (at(1) == '2') t = 2;
        else if (at(1) != 'T') t = 1;
        else if (at(2) == 'A') t = 4;
        else if (at(2) >= '0' && at(2) <= '9' && at(3) >= '0' && at(3) <= '9') {
            t = 3;
            // The stored number counts from 0, so AT05 gives type 3 and number 4.
            n = 10 * digit(at(2)) + digit(at(3)) - 1;
        }
        break;
    case 'D': t = 8; break;
    case 'E': t = 7; break;
    case 'G':
        // Two zeros just before the last two characters make type 5 without a number: G0012 is
        // type 5, while G0112 is type 6 with number 11.
        if (length >= 4 && race[length - 3] == '0' && race[length - 4] == '0') t = 5;
        else if (length >= 2) {
            t = 6;
            n = 10 * digit(race[length - 2]) + digit(race[length - 1]) - 1;
        }
        break;
    case 'L':
        // Set whatever the type turns out to be, so an L code can return a number with type 0.
        if (length >= 7) n = digit(race[6]) - 1;
        if (at(2) == 'A') t = at(1) == 'I' ? 12 : 10;
        else if (at(2) == 'B') t = at(1) == 'I' ? 11 : 9;
        else if (at(2) == 'R') t = 14;
        else if (at(2) == 'S') t = 13;
        break;
    case 'M':
        if (at(1) == '1') t = 16;
        else if (at(1) == '4') t = 15;
        else if (at(1) == 'M') t = 17;
        break;
    default: break;
    }
    if (type) *type = t;
    if (number) *number = n;
}
