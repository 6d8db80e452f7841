// The names of the game's own save directories: a 12-character serial prefix from the installed
// boot file, then "GAMEDATA" for the game save, or a kind letter (R, B, S) and 7 characters
// that encode a 42-bit search key (car row, course row, two values and a number that makes the
// name unique).
#pragma once

#include <cstdint>
#include <string>

namespace kzqx_menu {

// The prefix of a boot file name ("SCES_406.33" gives "BESCES-40633"; letter case ignored).
std::string memorycardSerialPrefixFor(const char* bootFile);
// The prefix of the installed data, worked out once per run.
const std::string& memorycardSerialPrefix();

bool isOwnSaveName(const char* name);
// "/" + prefix + letter + "*" (or every own kind when letter is 0).
std::string ownSavePattern(char letter);
// prefix + letter + the 7 characters of the value's low 42 bits.
std::string encodeSaveName(char letter, int64_t value);
// The value of the 7 characters after the 13th; -1 when one is outside the alphabet or the name
// is too short.
int64_t decodeSaveName(const char* name);

struct SaveNameKey {
    int32_t carRow, courseRow, valueA, valueB;
};
// The fields of a decoded value; all -1 for a value of -1.
SaveNameKey saveNameFields(int64_t value);

}  // namespace kzqx_menu
