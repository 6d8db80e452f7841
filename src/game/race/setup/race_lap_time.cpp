/*
 * Keeps lap times, split records, best times and top speed, where lower times and higher speeds
 * replace older values. RaceLapTime holds the newest 1000 laps and counts those pushed out.
 */
#include "game/race/setup/race_lap_time.h"

void RaceLapTime::reset(int playback) {
    lapsCounted_ = 0;
    playback_ = playback;
    // A played-back race keeps the lap times it was given.
    if (!playback) {
        droppedLaps_ = 0;
        storedLaps_ = 0;
        totalTime_ = 0;
    }
}

void RaceLapTime::add(uint32_t time) {
    ++lapsCounted_;
    // Playback advances the lap count but leaves the given times alone.
    if (playback_) return;
    totalTime_ += time;
    if (storedLaps_ == kMaxLaps) {
        for (int i = 1; i < kMaxLaps; ++i) times_[i - 1] = times_[i];
        --storedLaps_;
        ++droppedLaps_;
    }
    times_[storedLaps_++] = time;
}

uint32_t RaceLapTime::lapAt(int k) const {
    // k counts from the race's first lap. After 1001 laps, lapAt(0) is 0 and lapAt(1) reads
    // times_[0].
    if (k < droppedLaps_ || k >= droppedLaps_ + storedLaps_) return 0;
    return times_[k - droppedLaps_];
}

uint32_t RaceLapTime::bestUpTo(int k) const {
    // Here k indexes the stored laps; with none stored the result is 0xFFFFFFFF.
    if (k < 0 || k >= storedLaps_) k = storedLaps_ - 1;
    uint32_t best = 0xFFFFFFFFu;
    for (int i = 0; i <= k; ++i) {
        if (times_[i] < best) best = times_[i];
    }
    return best;
}

void LapSplitTimes::clear() {
    for (uint32_t& t : times) t = kNoRaceTime;
}

bool LapSplitTimes::takeIfBetter(const LapSplitTimes& other) {
    if (lap() != kNoRaceTime && other.lap() >= lap()) return false;
    // All five times move together, so the splits belong to the lap beside them.
    for (int i = 0; i < 5; ++i) times[i] = other.times[i];
    return true;
}

bool LapSplitTimes::improveLap(uint32_t time) {
    if (lap() != kNoRaceTime && time >= lap()) return false;
    times[kLap] = time;
    return true;
}

bool BestTimeWord::improve(uint32_t& word, uint32_t time) {
    if (word != kNoRaceTime && time >= word) return false;
    word = time < 360000000u ? time : kNoRaceTime;
    return true;
}

int32_t timeDiff(uint32_t a, uint32_t b) {
    if (a == kNoRaceTime || b == kNoRaceTime) return static_cast<int32_t>(kNoRaceTime);
    // Unsigned wraparound becomes a signed result: 61000 against 62500 gives -1500.
    return static_cast<int32_t>(a - b);
}

int32_t timeDiff(const LapSplitTimes& a, const LapSplitTimes& b, int position) {
    if (position < 0 || position > LapSplitTimes::kLap) position = LapSplitTimes::kLap;
    return timeDiff(a.times[position], b.times[position]);
}

bool TopSpeedRecord::update(float metresPerSecond) {
    if (speed != 3.4028235e38f && !(metresPerSecond > speed)) return false;
    speed = metresPerSecond < 999.9f ? metresPerSecond : 999.9f;
    return true;
}
