// Small helpers every renderer thread uses: log-once, 64-bit atomics that stay lock-free on a
// 32-bit processor, the time-stamp counter and the renderer's floating-point mode.
#pragma once

#include <cstdint>

#include "base/log/log.h"

void rvg_log_once(const char* key, const char* format, ...) KZ8_PRINTF(2, 3);
void rvg_log_once_text(const char* key, const char* text);

uint64_t rvg_atomic_add64(volatile uint64_t* target, uint64_t value);
uint64_t rvg_atomic_read64(volatile uint64_t* target);
uint64_t rvg_cycle_counter();

// Rounding to nearest with denormals kept, whatever the game set; the previous fields are
// handed back for rvg_fp_restore.
uint32_t rvg_fp_enter();
void rvg_fp_restore(uint32_t saved);
uint32_t rvg_fp_current();
