/*
 * Moves the displayed credits towards a target frame by frame, then chooses a prize's screen and
 * books the prize. step derives a speed from the state, adds its whole credits to current and ends
 * in kDone. bookPrize takes the screen that prizeScreenFor chose, and needs the same place and
 * kind.
 */
#include "game/menu/framework/prize_counter.h"

#include "game/menu/framework/menu_sound.h"
#include "game/save/game_status.h"

namespace kzqx_menu {

namespace {

constexpr float kWarmSpeed = 0.23809524f;  // 5/21 credits a frame
constexpr int kWarmFrames = 90;
constexpr float kAccelerationStep = 5.2720418f;
constexpr float kMaxAcceleration = 474.48376f;
constexpr float kMaxSpeed = 142345.125f;
constexpr int kTickFrames = 2;
constexpr uint32_t kConsolationFlag = 0x10000;

}  // namespace

void PrizeCounter::step() {
    ++frameCount;
    float added = 0;
    switch (state) {
        case kIdle:
            speed = acceleration = 0;
            frameCount = 0;
            break;
        case kWarmingUp:
            speed = kWarmSpeed;
            if (frameCount > kWarmFrames) state = kRunning;
            break;
        case kRunning:
            if (acceleration < kMaxAcceleration) added = kAccelerationStep;
            if (speed >= kMaxSpeed) {
                speed = kMaxSpeed;
                acceleration = 0;
            }
            break;
        default:
            current = target;
            speed = acceleration = 0;
            break;
    }
    acceleration += added;
    speed = (acceleration + speed) * multiplier;
    // carry keeps the fraction that the integer current cannot hold. At 0.238 credits a frame,
    // four frames add nothing and the fifth reaches 1.19: one credit is added and 0.19 carried.
    const float total = speed + carry;
    const int64_t whole = int64_t(total);
    current += whole;
    carry = total - float(whole);
    if (current < target) {
        tick.phase += speed;
        ++tick.frames;
        if (tick.phase >= 1) {
            if (tick.frames > kTickFrames) {
                tick.phase = 0;
                tick.frames = 0;
                playSe(3);
            } else {
                // A tick is due but too soon after the last; holding phase at 1 lets it sound on
                // the first frame allowed.
                tick.phase = 1;
            }
        }
    } else {
        current = target;
        state = kDone;
    }
}

PrizeScreen prizeScreenFor(int64_t money, int place, int kind, bool consolation) {
    if (money < 0 || kind < 1 || kind > 8) return PrizeScreen::kNone;
    if (kind >= 5) {
        if (money == 0) return PrizeScreen::kNone;
        const int p = place < 5 ? place : 5;
        // A negative place becomes huge as uint32_t, so it gets the consolation like places above
        // 2.
        return uint32_t(p) > 2 || consolation ? PrizeScreen::kConsolation : PrizeScreen::kCareerTrophy;
    }
    return place >= 0 && place <= 2 ? PrizeScreen::kArcadeTrophy : PrizeScreen::kNone;
}

void bookPrize(kzqx_game::GameStatus& status, PrizeScreen screen, int64_t money, int place, int kind) {
    auto& fixed = status.fixed;
    switch (screen) {
        case PrizeScreen::kConsolation:
            fixed.prizeScreenFlags |= kConsolationFlag;
            break;
        case PrizeScreen::kCareerTrophy:
            ++fixed.trophyCount;
            // Kinds 5 to 8 with places 0 to 2 use bits 0 to 11 (kind 6, place 1: bit 4); arcade
            // wins use 12 to 15, the consolation 16.
            fixed.prizeScreenFlags |= 1u << (3 * (kind - 5) + place);
            break;
        case PrizeScreen::kArcadeTrophy:
            ++fixed.trophyCount;
            if (place == 0) fixed.prizeScreenFlags |= 1u << (11 + kind);
            return;
        default:
            return;
    }
    fixed.totalPrizeMoney += money;
    fixed.credits += money;
}

}  // namespace kzqx_menu
