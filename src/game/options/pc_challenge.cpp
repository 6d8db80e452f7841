/*
 * Turns the career's day into a money loss, an engine power and a course size, and shows them on a
 * panel. The three figures are plain functions of the day, and the day change, the race queries
 * and the panel all use them, so what is shown matches what is applied. gState decides which
 * figures reach a race and whether the panel is visible; a query returns 0 where its mode does not
 * apply.
 */
#include "game/options/pc_challenge.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "base/ui_text/ui_text.h"
#include "devices/osd/challenge_osd.h"
#include "files/settings/settings.h"
#include "game/database/region_units.h"
#include "game/save/game_status.h"

namespace {

// The cap holds before the region's factor, so with a factor of 100 the most a day can take is
// 20000000.
constexpr int64_t kDecayCap = 200000;
std::atomic<int> gState{0};
// There is room for one state only, so scopes must not nest: a second begin would save 2 and lose
// the outer state.
int gScopeKept = 0;

int32_t pauseDay(const kzqx_game::GameStatus* status) { return status ? status->licencePauseDay() : 0; }

}  // namespace

// Day 1 is free, day 2 takes 50 and day 9 takes 400. From day 10 the loss grows by 500 a day,
// starting at 500, and it meets the cap on day 409.
int64_t challenge_money_decay(int32_t day) {
    if (day < 2) return 0;
    // Widened first, so that the product cannot overflow for a very large day.
    const int64_t d = day;
    const int64_t v = d < 10 ? (d - 1) * 50 : (d - 9) * 500;
    return std::min(v, kDecayCap);
}

int32_t challenge_car_power(int32_t day) {
    const int32_t n = day < 2 ? 0 : day - 1;
    // The slope meets the floor without a jump: at n = 380, day 381, 10000 - 9500 is already 500.
    return n < 380 ? 10000 - 25 * n : 500;
}

int32_t challenge_course_size(int32_t day) {
    const int32_t n = day < 2 ? 0 : day - 1;
    // Here the floor is met at n = 375, day 376, where 1000 - 750 is 250.
    return n < 375 ? 1000 - 2 * n : 250;
}

int32_t challenge_money_factor() { return isJapan() ? 100 : 1; }

void challenge_money_text(int64_t value, char* out, int size) {
    if (!out || size <= 0) return;
    char digits[32];
    // Negating as unsigned also works for the lowest int64_t, whose positive value does not fit
    // the signed type.
    const uint64_t magnitude = value < 0 ? uint64_t(0) - uint64_t(value) : uint64_t(value);
    const int n = std::snprintf(digits, sizeof digits, "%llu", static_cast<unsigned long long>(magnitude));
    char text[48];
    int k = 0;
    if (value < 0) text[k++] = '-';
    for (int i = 0; i < n; ++i) {
        // A comma goes in when the digits still to write are a multiple of three: 1234567 gets one
        // before the 2 and one before the 5. The test on i keeps 123456 from starting with a
        // comma.
        if (i > 0 && (n - i) % 3 == 0) text[k++] = ',';
        text[k++] = digits[i];
    }
    text[k] = 0;
    std::snprintf(out, size_t(size), "%s", text);
}

void challenge_next_day(kzqx_game::GameStatus* status) {
    if (!status) return;
    const int32_t day = status->fixed.day;
    if (settings_challenge_on(0)) {
        const int32_t p = pauseDay(status);
        // The pause day itself is still free; the first day after it pays.
        if (p < day) {
            const int64_t decay = challenge_money_decay(day) * challenge_money_factor();
            const int64_t before = status->fixed.credits;
            // The loss stops at 0: on day 12 it is 1500, so 1000 credits become 0. A balance of 0
            // or less is left as it is.
            if (before > 0) status->fixed.credits = before <= decay ? 0 : before - decay;
            char a[32], b[32], c[32];
            challenge_money_text(decay, a, sizeof a);
            challenge_money_text(before, b, sizeof b);
            challenge_money_text(status->fixed.credits, c, sizeof c);
            gamePrintf("PC: challenge: money decay: day %d takes %s (%s -> %s)\n", int(day), a, b, c);
        } else {
            gamePrintf("PC: challenge: money decay: day %d free (a licence's pause, through day %d)\n", int(day), int(p));
        }
    }
    // Needed even with Money Decay off, because the panel's other figures change with the day too.
    challenge_osd_update(status);
}

void challenge_licence_earned(kzqx_game::GameStatus* status, int licence) {
    if (!status) return;
    const int32_t day = status->fixed.day;
    // The pause counts from today: a licence earned on day 5 makes day 16 the first to pay. It is
    // stored even while Money Decay is off.
    status->setLicencePauseDay(day + 10);
    gamePrintf("PC: challenge: licence %d earned on day %d: no money decay through day %d%s\n", licence, int(day), int(day + 10),
               settings_challenge_on(0) ? "" : " (money decay off)");
    challenge_osd_update(status);
}

void challenge_set_state(int state) {
    // Stored before the update, because the panel's text for power depends on the state.
    gState.store(state);
    challenge_osd_set_shown(state != 0);
    if (state != 0) challenge_osd_update(gameStatus);
}

int challenge_state_for_mode(int mode) {
    switch (mode) {
    case 1: case 11: case 12: case 13: return 0;
    case 2: case 3: case 4: case 7: case 8: return 2;
    case 6: return 3;
    // A mode not listed counts as a menu: the panel shows, but neither race figure applies.
    default: return 1;
    }
}

void challenge_scope_begin() {
    gScopeKept = gState.load();
    challenge_set_state(2);
}

void challenge_scope_end() { challenge_set_state(gScopeKept); }

// The 0 for "does not apply" cannot be mistaken for a figure, as the power never falls below 500.
int32_t challenge_car_decay_power() {
    if (!settings_challenge_on(1)) return 0;
    const int state = gState.load();
    if (state == 3) {
        gamePrintf("PC: challenge: car decay: none in a licence test\n");
        return 0;
    }
    if (state == 2 && gameStatus) return challenge_car_power(gameStatus->fixed.day);
    return 0;
}

int32_t challenge_course_shrinkage() {
    const int state = gState.load();
    // Unlike the car's power, the course size also applies in a licence test.
    if ((state == 2 || state == 3) && settings_challenge_on(2) && gameStatus) return challenge_course_size(gameStatus->fixed.day);
    return 0;
}

void challenge_osd_update(kzqx_game::GameStatus* status) {
    // A day or licence change on another status still takes effect there, but must not alter the
    // panel.
    if (!status || status != gameStatus) return;
    const int32_t d = status->fixed.day, e = d + 1;
    char title[64];
    std::snprintf(title, sizeof title, ui_text_tr("CHALLENGE MODES - DAY %d"), int(d));
    challenge_osd_set_title(title);

    char first[64], second[64];
    const int32_t pause = status->licencePauseDay();
    // Matches the test in challenge_next_day: with a pause through day 15, day 14 shows one day
    // left, and day 15 already shows the loss of day 16.
    if (d < pause) {
        const int left = int(pause - d);
        std::snprintf(first, sizeof first, "%s", ui_text_tr("NEXT DAY: PAUSED"));
        std::snprintf(second, sizeof second, ui_text_tr(left == 1 ? "LICENSE PAUSE: %d DAY LEFT" : "LICENSE PAUSE: %d DAYS LEFT"), left);
    } else {
        char money[32];
        challenge_money_text(challenge_money_decay(e) * challenge_money_factor(), money, sizeof money);
        const char* unit = challenge_money_factor() == 100 ? "YEN" : "CR.";
        std::snprintf(first, sizeof first,
                      ui_text_tr(challenge_money_decay(e) >= kDecayCap ? "NEXT DAY: -%s %s (MAX)" : "NEXT DAY: -%s %s"), money,
                      ui_text_tr(unit));
        second[0] = 0;
    }
    const char* money[2] = {first, second};
    challenge_osd_set_texts(0, money);

    char today[16], next[16];
    const int32_t pd = challenge_car_power(d), pe = challenge_car_power(e);
    // Hundredths of a percent: 9975 becomes 99.75%, and the padding turns 10000 into 100.00%.
    std::snprintf(today, sizeof today, "%d.%02d%%", int(pd / 100), int(pd % 100));
    std::snprintf(next, sizeof next, "%d.%02d%%", int(pe / 100), int(pe % 100));
    if (gState.load() == 3) {
        std::snprintf(first, sizeof first, "%s", ui_text_tr("LICENSE TEST: NO DECAY"));
    } else {
        std::snprintf(first, sizeof first, ui_text_tr(pd == 500 ? "POWER: %s (MIN)" : "POWER: %s"), today);
    }
    std::snprintf(second, sizeof second, ui_text_tr("NEXT DAY: %s"), next);
    const char* power[2] = {first, second};
    challenge_osd_set_texts(1, power);

    const int32_t sd = challenge_course_size(d), se = challenge_course_size(e);
    // Thousandths need one decimal: 998 becomes 99.8%.
    std::snprintf(today, sizeof today, "%d.%d%%", int(sd / 10), int(sd % 10));
    std::snprintf(next, sizeof next, "%d.%d%%", int(se / 10), int(se % 10));
    std::snprintf(first, sizeof first, ui_text_tr(sd == 250 ? "COURSE SIZE: %s (MIN)" : "COURSE SIZE: %s"), today);
    std::snprintf(second, sizeof second, ui_text_tr("NEXT DAY: %s"), next);
    const char* size[2] = {first, second};
    challenge_osd_set_texts(2, size);
}
