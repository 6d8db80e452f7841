// The prize money counter: the credits shown counting up from what the player had to what he has
// with the prize, slowly at first, then faster and faster, ticking as it goes; and the prize's
// book-keeping in the game status once a prize screen has shown it.
#pragma once

#include <cstdint>

namespace kzqx_game {
class GameStatus;
}

namespace kzqx_menu {

class PrizeCounter {
public:
    enum State : int32_t { kIdle, kWarmingUp, kRunning, kDone };

    // Counts from `from` to `to`, warming up first.
    PrizeCounter(int64_t from, int64_t to) : target(to), current(from) {}
    virtual ~PrizeCounter() = default;

    // One frame of counting (a tick, menu sound effect 3, at most every third frame).
    void step();
    bool done() const { return state == kDone; }
    int64_t remaining() const { return target - current; }

    int64_t target;
    int64_t current;
    float carry = 0;
    float speed = 0;         // credits a frame
    float acceleration = 0;
    float multiplier = 1;    // 1, or 3 once the player hurries it
    struct Tick {
        float phase = 0;
        int32_t frames = 0;
    } tick;
    int32_t state = kWarmingUp;
    int32_t frameCount = 0;
};

// Which prize screen a race's prize gives: none, the career trophy, the career consolation or
// the arcade trophy. Kinds 1 to 4 are the arcade's, 5 to 8 the career's.
enum class PrizeScreen { kNone, kCareerTrophy, kConsolation, kArcadeTrophy };
PrizeScreen prizeScreenFor(int64_t money, int place, int kind, bool consolation);

// The prize into the status after its screen: the money into the credits and the prize total,
// the trophy count and the screen's flag bit of the kind and place.
void bookPrize(kzqx_game::GameStatus& status, PrizeScreen screen, int64_t money, int place, int kind);

}  // namespace kzqx_menu
