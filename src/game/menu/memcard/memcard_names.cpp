/*
 * Builds and takes apart save directory names. The prefix is chosen from the boot file and kept
 * for the run; the encoder writes a number behind it as seven base-64 digits, and the decoder and
 * the field splitter reverse that to give the rows and values packed inside.
 */
#include "game/menu/memcard/memcard_names.h"

#include <cstring>

#include "base/stdlib/game_printf.h"
#include "files/settings/paths.h"

namespace kzqx_menu {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
constexpr size_t kPrefixLength = 12;
constexpr size_t kEncoded = 7;

bool sameIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        char x = *a >= 'a' && *a <= 'z' ? char(*a - 32) : *a;
        char y = *b >= 'a' && *b <= 'z' ? char(*b - 32) : *b;
        if (x != y) return false;
    }
    return *a == *b;
}

}  // namespace

std::string memorycardSerialPrefixFor(const char* bootFile) {
    const char* boot = bootFile ? bootFile : "";
    if (sameIgnoringCase(boot, "SCES_406.33")) return "BESCES-40633";
    if (sameIgnoringCase(boot, "SCPS_406.44")) return "BISCPS-40644";
    // Also the result for a null or unknown boot file name.
    return "BASCUS-40611";
}

const std::string& memorycardSerialPrefix() {
    static const std::string prefix = [] {
        std::string p = memorycardSerialPrefixFor(install_value("boot"));
        gamePrintf("PC: memory card saves: %s*\n", p.c_str());
        return p;
    }();
    return prefix;
}

bool isOwnSaveName(const char* name) {
    const std::string& prefix = memorycardSerialPrefix();
    return name && std::strncmp(name, prefix.c_str(), prefix.size()) == 0;
}

std::string ownSavePattern(char letter) {
    std::string pattern = "/" + memorycardSerialPrefix();
    if (letter) pattern += letter;
    return pattern + "*";
}

std::string encodeSaveName(char letter, int64_t value) {
    std::string name = memorycardSerialPrefix();
    name += letter;
    uint64_t v = uint64_t(value);
    // Lowest six bits first: 12293 (car row 5, course row 3) has the digits 5, 0, 3, 0, 0, 0, 0
    // and is written FADAAAA.
    for (size_t i = 0; i < kEncoded; ++i, v >>= 6) name += kAlphabet[v & 63];
    return name;
}

int64_t decodeSaveName(const char* name) {
    // Neither prefix nor letter is checked: GAMEDATA after the prefix decodes too, so the letter
    // has to be tested separately.
    if (!name || std::strlen(name) < kPrefixLength + 1 + kEncoded) return -1;
    int64_t value = 0;
    for (size_t i = 0; i < kEncoded; ++i) {
        const char c = name[kPrefixLength + 1 + i];
        // strchr also finds the terminating NUL, so c is tested first.
        const char* at = c ? std::strchr(kAlphabet, c) : nullptr;
        if (!at) return -1;
        value |= int64_t(at - kAlphabet) << (6 * i);
    }
    return value;
}

SaveNameKey saveNameFields(int64_t value) {
    // A decoded value has at most 42 bits, so a negative one can only mean failure.
    if (value < 0) return {-1, -1, -1, -1};
    return {int32_t(value & 0xFFF), int32_t((value >> 12) & 0x1FF), int32_t((value >> 21) & 0x1F),
            int32_t((value >> 26) & 0xF)};
}

}  // namespace kzqx_menu
