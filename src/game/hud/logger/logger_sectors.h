// The data logger's sectors of the two recorded runs: where each sector starts along the race,
// each track's records of the sector ends it passed (the run's time there), how many sectors the
// screens show, their times, and which sector a distance lies in.
#pragma once

#include <cstdint>

constexpr int kLoggerMaxSectors = 40;

struct LoggerSectorRecord {
    int32_t passed = 0;
    uint32_t time = 0;  // ms from the run's start to the sector's end
};

struct LoggerSectors {
    LoggerSectorRecord records[2][kLoggerMaxSectors];
    // The course's sector count minus one (its key-1 road sections).
    int32_t countMinus1 = 0;
    // Where each sector starts along the race (metres), and the race's whole span.
    float starts[kLoggerMaxSectors] = {};
    float span = 0;

    // Marks every record of both tracks unpassed.
    void clearRecords();
    // The starts from the course's section boundaries (boundary k - 1 starts sector k), a start
    // not beyond the previous one taken one course length on.
    void setStarts(const float* boundaries, int count, float courseLength);
    // The sectors the screens show: the fewer of the two tracks' leading passed records (a
    // track with none left out), all of the course's when neither passed any.
    int count() const;
    // A sector's time on a track: its end's record less the previous one's (ms).
    uint32_t time(int track, int sector) const;
    // The time of the track's last passed record: its run's total.
    uint32_t total(int track) const;
    // The end of a sector: the next one's start, the last one's the recorded distance.
    float end(int sector, float recordedDistance) const;
    // The sector a distance lies in (0 before the second start).
    int sectorAt(float distance) const;
    // One step of a track's car at race distance d and run time ms: the records of the sector
    // ends it has reached are passed; finished passes the last. True when one was passed.
    bool pass(int track, float distance, uint32_t ms, bool finished);
};
