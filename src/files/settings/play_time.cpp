/*
 * Reads a stored total and turns it, with the clock time since, into the text of each save; a save
 * leaves base and start alone, so repeated saves count no second twice.
 */
#include "files/settings/play_time.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "files/settings/ini_file.h"

uint64_t play_time_total(uint64_t base, uint64_t start, uint64_t now) {
    // A clock behind start adds 0 instead of wrapping around; 25000000 units add 2 seconds.
    return base + (now > start ? (now - start) / 10000000u : 0);
}

uint64_t play_time_parse(const char* text) {
    // Checked first because strtoull would accept leading blanks and a sign.
    if (!text || *text < '0' || *text > '9') return 0;
    char* end = nullptr;
    unsigned long long value = std::strtoull(text, &end, 10);
    return *end == 0 ? uint64_t(value) : 0;
}

play_time_count play_time_read(const char* ini_path, uint64_t now) {
    play_time_count count;
    count.base = play_time_parse(ini_read_string(ini_path, "Stats", "PlayTime", "0", 32).c_str());
    count.start = now;
    return count;
}

bool play_time_write(const char* ini_path, const play_time_count& count, uint64_t now) {
    char text[24];
    std::snprintf(text, sizeof text, "%llu",
                  static_cast<unsigned long long>(play_time_total(count.base, count.start, now)));
    return ini_write_string(ini_path, "Stats", "PlayTime", text);
}
