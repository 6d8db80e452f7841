/*
 * Keeps two tracks' sector-end times against one table of sector starts. setStarts lays the starts
 * out along the race, pass fills a track's records in order as its car advances, and count and
 * total read the unbroken run of passed records from sector 0.
 */
#include "game/hud/logger/logger_sectors.h"

#include <algorithm>

void LoggerSectors::clearRecords() {
    for (auto& track : records)
        for (LoggerSectorRecord& r : track) r.passed = 0;
}

// A boundary not beyond the previous start is taken as one lap on, and the added length stays for
// those after it. With length 5000 and boundaries 1000, 3000, 500 the starts are 0, 1000, 3000,
// 5500 and the span 10000.
void LoggerSectors::setStarts(const float* boundaries, int n, float courseLength) {
    const int sectors = std::clamp(n + 1, 1, kLoggerMaxSectors);
    countMinus1 = sectors - 1;
    float added = 0;
    starts[0] = 0;
    for (int k = 1; k < sectors; ++k) {
        float s = boundaries[k - 1] + added;
        if (s <= starts[k - 1]) {
            added += courseLength;
            s += courseLength;
        }
        starts[k] = s;
    }
    span = added + courseLength;
}

namespace {
int leadingPassed(const LoggerSectorRecord* r, int n) {
    int j = 0;
    while (j < n && r[j].passed) ++j;
    return j;
}
}  // namespace

int LoggerSectors::count() const {
    const int n = std::min(countMinus1 + 1, kLoggerMaxSectors);
    const int a = leadingPassed(records[0], n), b = leadingPassed(records[1], n);
    if (a == 0 && b == 0) return n;
    if (a == 0) return b;
    if (b == 0) return a;
    return std::min(a, b);
}

uint32_t LoggerSectors::time(int track, int k) const {
    if (track < 0 || track > 1 || k < 0 || k >= kLoggerMaxSectors) return 0;
    const LoggerSectorRecord* r = records[track];
    // Records hold run times, so ends at 30000 and 65000 ms give sector 1 a time of 35000 ms.
    return k == 0 ? r[0].time : r[k].time - r[k - 1].time;
}

uint32_t LoggerSectors::total(int track) const {
    if (track < 0 || track > 1) return 0;
    const int j = leadingPassed(records[track], std::min(countMinus1 + 1, kLoggerMaxSectors));
    return j ? records[track][j - 1].time : 0;
}

float LoggerSectors::end(int k, float recordedDistance) const {
    return k + 1 < count() ? starts[k + 1] : recordedDistance;
}

int LoggerSectors::sectorAt(float distance) const {
    int k = 0;
    const int n = count();
    while (k + 1 < n && distance >= starts[k + 1]) ++k;
    return k;
}

bool LoggerSectors::pass(int track, float distance, uint32_t ms, bool finished) {
    if (track < 0 || track > 1) return false;
    LoggerSectorRecord* r = records[track];
    const int n = std::min(countMinus1 + 1, kLoggerMaxSectors);
    bool any = false;
    // Resumes at the first unpassed sector. A step over several ends gives them all the same ms,
    // and finished counts only once the earlier ends are reached.
    for (int k = leadingPassed(r, n); k < n; ++k) {
        // The last sector ends where the run does.
        const bool reached = k + 1 < n ? distance >= starts[k + 1] : finished;
        if (!reached) break;
        r[k] = {1, ms};
        any = true;
    }
    return any;
}
