// The race's small time records: an entry's lap list, split-and-lap records, the best-time word,
// the displayed time difference and the top speed. Times are whole milliseconds; 359999999 is
// "no time" everywhere and 360000000 or more is never stored.
#pragma once

#include <cstdint>

constexpr uint32_t kNoRaceTime = 359999999;

class RaceLapTime {
public:
    static constexpr int kMaxLaps = 1000;

    RaceLapTime() = default;
    virtual ~RaceLapTime() = default;
    RaceLapTime(const RaceLapTime&) = default;
    RaceLapTime& operator=(const RaceLapTime&) = default;

    void reset(int playback);
    void add(uint32_t time);
    uint32_t lapAt(int k) const;
    uint32_t bestUpTo(int k) const;
    uint32_t totalTime() const { return totalTime_; }
    int lapsCounted() const { return lapsCounted_; }
    int droppedLaps() const { return droppedLaps_; }
    int storedLaps() const { return storedLaps_; }

private:
    int32_t playback_ = 0;
    int32_t lapsCounted_ = 0;
    int32_t droppedLaps_ = 0;
    int32_t storedLaps_ = 0;
    uint32_t totalTime_ = 0;
    uint32_t times_[kMaxLaps] = {};
};

struct LapSplitTimes {
    static constexpr int kLap = 4;
    uint32_t times[5] = {kNoRaceTime, kNoRaceTime, kNoRaceTime, kNoRaceTime, kNoRaceTime};

    void clear();
    bool takeIfBetter(const LapSplitTimes& other);
    bool improveLap(uint32_t time);
    uint32_t lap() const { return times[kLap]; }
};

// A best-time word: kNoRaceTime when none.
namespace BestTimeWord {
inline void clear(uint32_t& word) { word = 0; }
inline void reset(uint32_t& word) { word = kNoRaceTime; }
bool improve(uint32_t& word, uint32_t time);
}  // namespace BestTimeWord

// The difference the head-up display shows; kNoRaceTime when either time is none.
int32_t timeDiff(uint32_t a, uint32_t b);
int32_t timeDiff(const LapSplitTimes& a, const LapSplitTimes& b, int position);

struct TopSpeedRecord {
    float speed = 3.4028235e38f;  // none
    bool update(float metresPerSecond);
};
