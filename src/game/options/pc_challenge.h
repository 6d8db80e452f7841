// The challenge modes of the career: Money Decay takes credits each day that passes, Car Decay
// lowers the players' engine power and Course Shrinkage scales every course down, each by the
// career's day. A licence earned pauses Money Decay for ten days (the pause travels in the save).
// The figures of the day reach the race's set-up; the challenge panel shows today's and the next
// day's.
#pragma once

#include <cstdint>

namespace kzqx_game {
class GameStatus;
}

// The figures of day d: credits before the region's factor, the players' power in hundredths of
// a percent, the course size in thousandths.
int64_t challenge_money_decay(int32_t day);
int32_t challenge_car_power(int32_t day);
int32_t challenge_course_size(int32_t day);
// 100 in the Japanese region, else 1.
int32_t challenge_money_factor();
// Digits grouped by three with ",", a leading "-" for a negative value.
void challenge_money_text(int64_t value, char* out, int size);

// A day has passed (the day already raised): Money Decay, then the panel.
void challenge_next_day(kzqx_game::GameStatus* status);
void challenge_licence_earned(kzqx_game::GameStatus* status, int licence);

// 0 outside the career, 1 in its menus, 2 in an event that decays, 3 in a licence test.
void challenge_set_state(int state);
int challenge_state_for_mode(int mode);
void challenge_scope_begin();
void challenge_scope_end();

// For the race being set up, by the game's status: the players' power (0 when Car Decay does not
// apply) and the course size (0 when Course Shrinkage does not apply).
int32_t challenge_car_decay_power();
int32_t challenge_course_shrinkage();

// Rebuilds the panel's texts; only for the game's own status.
void challenge_osd_update(kzqx_game::GameStatus* status);
