// The prize car sets a finished race earns: at most one set of each of the six kinds, read by
// the car-won screen, which hands out the cars and marks the sets received.
#pragma once

#include <cstdint>

namespace kzqx_game {
class GameStatus;
}

class PrizeCarList {
public:
    static constexpr int kKinds = 6;
    static constexpr uint8_t kNoReason = 255;

    // place: -1 from arcade, time-trial and licence races, 0 from a won career race. Reads the
    // given record (the game's by default) and the product configuration's prize sets.
    void build(const char* raceId, int place, kzqx_game::GameStatus* status = nullptr);
    int count() const { return count_; }
    const char* entry(int i) const { return i >= 0 && i < count_ ? names_[i] : nullptr; }
    uint8_t reason(int i) const { return i >= 0 && i < count_ ? reasons_[i] : kNoReason; }

    static bool isValidReason(int code) { return code >= 0 && code < 23; }
    static const char* reasonName(int code);
    // The kind (0..5, -1 none) and reason a set's name encodes.
    static int kindOf(const char* set, uint8_t* reason);

private:
    int count_ = 0;
    const char* names_[kKinds] = {};
    uint8_t reasons_[kKinds] = {};
};
