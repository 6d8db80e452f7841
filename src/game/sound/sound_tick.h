// The sound tick clock: one tick per drawn frame from the frame step, and more from the
// vertical-blank-end handler while the game falls behind, each waking the sound thread with the
// time its register batches are stamped with.
#pragma once

#include <cstdint>

void sound_tick_frame(double frameTime);
int sound_tick_vblank();
void sound_tick_signal(double time, bool fromHandler);
int64_t sound_tick_pending();
double sound_tick_time();

namespace kzqx_sound {
// The tick semaphore the hand-outs signal (-1: none yet, nothing is signalled).
void soundTickSetSemaphore(int id);
// The sound thread's tick: the tick time is the hand-out's time from begin to end, else -1.0.
void soundTickBegin();
void soundTickEnd();
// Tests: the vertical-blank count and the host clock in place of the kernel's (null: theirs).
void soundTickSetSourcesForTest(uint64_t (*blanks)(), double (*clock)());
void soundTickResetForTest();
}  // namespace kzqx_sound
