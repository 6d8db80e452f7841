/*
 * Provides once-only logging, 64-bit atomics, the cycle counter and the floating-point mode. The
 * log functions share one locked set of key hashes, while the mode belongs to the calling thread,
 * so rvg_fp_enter and its restore must run on the same thread.
 */
#include "engine/rvg/record/rvg_util.h"

#include <cstdarg>
#include <mutex>
#include <unordered_set>

#include <x86intrin.h>
#include <xmmintrin.h>

namespace {

std::mutex& once_lock() {
    // Built on first use, so logging also works from other files' static initialisers.
    static std::mutex lock;
    return lock;
}

std::unordered_set<uint64_t>& once_keys() {
    static std::unordered_set<uint64_t> keys;
    return keys;
}

uint64_t fnv1a64(const char* text) {
    uint64_t h = 14695981039346656037ull;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        h ^= *p;
        h *= 1099511628211ull;
    }
    return h;
}

bool first_time(const char* key) {
    uint64_t h = fnv1a64(key ? key : "");
    std::lock_guard<std::mutex> lock(once_lock());
    // Insertion reports whether the hash was new, making test and mark one step under the lock.
    return once_keys().insert(h).second;
}

// MXCSR rounding control (bits 13..14) and the denormal controls (flush-to-zero bit 15,
// denormals-are-zero bit 6).
constexpr uint32_t kFpFields = 0x6000u | 0x8000u | 0x0040u;

}  // namespace

void rvg_log_once(const char* key, const char* format, ...) {
    if (!first_time(key)) return;
    va_list args;
    va_start(args, format);
    log_vprintf(format, args);
    va_end(args);
}

void rvg_log_once_text(const char* key, const char* text) {
    if (first_time(key)) log_printf("%s", text);
}

uint64_t rvg_atomic_add64(volatile uint64_t* target, uint64_t value) {
    // Returns the value from before the addition.
    return __atomic_fetch_add(target, value, __ATOMIC_SEQ_CST);
}

uint64_t rvg_atomic_read64(volatile uint64_t* target) {
    // A compare-exchange of 8 bytes reads atomically where a plain 64-bit load would tear.
    uint64_t expected = 0;
    // Swaps 0 for 0, or fails and loads the real value into expected; the memory must be writable.
    __atomic_compare_exchange_n(target, &expected, 0, false, __ATOMIC_SEQ_CST, __ATOMIC_SEQ_CST);
    return expected;
}

uint64_t rvg_cycle_counter() { return __rdtsc(); }

uint32_t rvg_fp_current() { return _mm_getcsr() & kFpFields; }

uint32_t rvg_fp_enter() {
    uint32_t csr = _mm_getcsr();
    // Zero in these fields means nearest rounding and kept denormals; the exception masks stay.
    _mm_setcsr(csr & ~kFpFields);
    return csr & kFpFields;
}

void rvg_fp_restore(uint32_t saved) { _mm_setcsr((_mm_getcsr() & ~kFpFields) | (saved & kFpFields)); }
