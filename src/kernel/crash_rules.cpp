#include "kernel/crash_rules.h"

#include <cstdio>

namespace {

// ModRM's reg field (bits 3..5) is 2 for the call form of opcode 0xFF.
bool is_call_modrm(uint8_t modrm) { return ((modrm >> 3) & 7) == 2; }

}  // namespace

bool crash_bytes_end_with_call(const uint8_t before[7]) {
    // before[7 - n] is the byte n back from the address.
    auto back = [before](int n) { return before[7 - n]; };
    if (back(5) == 0xE8) return true;
    for (int n : {2, 3, 6, 7})
        if (back(n) == 0xFF && is_call_modrm(back(n - 1))) return true;
    return false;
}

const char* crash_access_word(uintptr_t kind) {
    if (kind == 0) return "reading";
    if (kind == 8) return "executing";
    return "writing";
}

bool crash_report_stem(int attempt, char* buffer, int size) {
    if (size <= 0) return false;
    int n = attempt <= 1 ? std::snprintf(buffer, size_t(size), "kz8pc_crash")
                         : std::snprintf(buffer, size_t(size), "kz8pc_crash_%d", attempt);
    return n > 0 && n < size;
}
