// The play-time counter: adds the time the game runs to the total in the shared settings file
// (Stats PlayTime, whole seconds), saving every minute and at the end.
#pragma once

#include <cstdint>

void play_time_start();
void play_time_stop();
void play_time_save();

// The counting over a clock of 100-nanosecond units, given its readings: the total read at
// start, and each save writing that total plus the whole seconds since start.
struct play_time_count {
    uint64_t base = 0;
    uint64_t start = 0;
};
// The total to store: the seconds read at start plus the whole seconds between two readings of
// the clock.
uint64_t play_time_total(uint64_t base, uint64_t start, uint64_t now);
// The stored total: unsigned decimal text; text that is no number gives 0.
uint64_t play_time_parse(const char* text);
play_time_count play_time_read(const char* ini_path, uint64_t now);
bool play_time_write(const char* ini_path, const play_time_count& count, uint64_t now);
