// The texts of save titles: the game keeps EUC-JP, a save's "icon.sys" holds Shift_JIS. Both
// encode the same JIS X 0208 rows and cells, so the conversion is arithmetic; ASCII passes
// unchanged and half-width katakana moves between its one-byte and its two-byte form.
#pragma once

#include <string>

namespace kzqx_menu {

// A byte that starts no character of the source encoding, or a character cut short, becomes
// "?" so a damaged title never swallows the NUL after it.
std::string eucToShiftJis(const std::string& euc);
std::string shiftJisToEuc(const std::string& sjis);

// ASCII turned into full-width JIS X 0208 characters in EUC-JP (the second title line of a
// save shows its comment so); other bytes are dropped.
std::string fullWidthEuc(const std::string& ascii);

// A title read from another program's "icon.sys", Shift_JIS, converted to EUC-JP and tidied:
// each run of blanks (an ASCII space 1, a full-width space 2) becomes (count + 3) / 4 spaces,
// blanks at the end go, and the second line's byte offset is moved with the text (-1 when the
// tidied text never reaches it).
struct TidyTitle {
    std::string text;
    int lineBreak;
};
TidyTitle tidyIconSysTitle(const std::string& sjis, int storedLineBreak);

}  // namespace kzqx_menu
