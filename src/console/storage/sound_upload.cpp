/*
 * Moves bytes from an open stream to one of two places. Main memory is filled directly by
 * cd_stream_read; sound memory goes through a temporary heap block, which is handed to the sound
 * emulation once the voices in the target range have ended or the wait has run out.
 */
#include "console/storage/sound_upload.h"

#include "base/stdlib/game_printf.h"
#include "console/storage/cd_stream.h"
#include "engine/sound/spu2.h"
#include "kernel/game_heap.h"
#include "kernel/kernel.h"
#include "kernel/sched_internal.h"

void spu_upload(int slot, uintptr_t address, int32_t size, int to_sound) {
    if (!to_sound) {
        cd_stream_read(slot, reinterpret_cast<void*>(address), size);
        return;
    }
    if (size < 1) return;
    void* block = gameHeapAlloc(size_t(size));
    // Nothing has been read yet, so the stream's position is unchanged on this way out.
    if (!block) {
        gamePrintf("PC: no memory for a %d-byte sound upload; not loaded\n", size);
        return;
    }
    // The count obtained is not needed: cd_stream_read zeroes the rest of the block, so a short
    // stream uploads silence at its end.
    cd_stream_read(slot, block, size);
    uint32_t sound_address = uint32_t(address);
    // Samples that still play there would be cut off mid-note: give them time to end.
    if (kernel_current_thread_id() > 0) {
        int first = spu2::voices_in_range(sound_address, uint32_t(size));
        if (first > 0) {
            int waited = 0, left = first;
            // Each step sleeps 10000 microseconds and counts as 10 ms, so 200 steps make 2 s. If
            // voices still sound then, the upload goes ahead.
            for (int step = 0; step < 200 && left > 0; ++step) {
                kernel_delay_thread(10000);
                waited += 10;
                left = spu2::voices_in_range(sound_address, uint32_t(size));
            }
            if (spu2::trace_level() > 0) {
                gamePrintf("snd: upload to SPU 0x%07X waited %d ms for %d voice(s) sounding there%s\n", sound_address,
                           waited, first, left > 0 ? " (gave up: some still sound)" : "");
            }
        }
    }
    spu2::upload(sound_address, block, uint32_t(size));
    gameHeapFree(block);
    sched_honour_preemption();
}
