#include "game/database/name_code.h"

#include <cstring>

namespace {
uint64_t rotate_left(uint64_t value, unsigned bits) {
    bits &= 63;
    return bits == 0 ? value : (value << bits) | (value >> (64 - bits));
}
}  // namespace

uint64_t label_code(const char* bytes, size_t length) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    uint64_t code = 0;
    for (size_t i = 0; i < length; ++i) code += b[i];
    code &= 0xFFFF;
    for (size_t i = 0; i < length; ++i) code = rotate_left(code, 7) + b[i];
    return code;
}

uint64_t nameToCode(const char* name) { return name ? label_code(name, std::strlen(name)) : 0; }

// A code of n printable characters keeps each in its own 7 bits above the rotated start sum,
// so short labels can be recovered from the code alone by trying every length and sum.
std::string short_label(uint64_t code) {
    for (unsigned n = 1; n <= 8; ++n) {
        for (uint64_t sum = 32 * n; sum <= 126 * n; ++sum) {
            uint64_t r = code - rotate_left(sum, 7 * n);
            if (7 * n < 64 && (r >> (7 * n)) != 0) continue;
            std::string label(n, '\0');
            bool printable = true;
            uint64_t total = 0;
            for (unsigned k = 0; k < n; ++k) {
                unsigned c = unsigned(r >> (7 * n - 7 * k - 7)) & 0x7F;
                if (c < 32 || c > 126) {
                    printable = false;
                    break;
                }
                label[k] = char(c);
                total += c;
            }
            if (!printable || total != sum) continue;
            if (label_code(label) == code) return label;
        }
    }
    return {};
}
