// The play-time thread over the system's unbiased interrupt time, which does not advance while
// the computer sleeps or hibernates.
#include <windows.h>

#include <mutex>

#include "base/log/log.h"
#include "files/settings/paths.h"
#include "files/settings/play_time.h"

namespace {

play_time_count g_count;
HANDLE g_stop = nullptr;
HANDLE g_thread = nullptr;
// Taken before the clock is read, so a save that waited cannot write an older total over a newer
// one.
std::mutex g_save_lock;

uint64_t unbiased_now() {
    ULONGLONG now = 0;
    QueryUnbiasedInterruptTime(&now);
    return uint64_t(now);
}

// The wait is both the one-minute timer and the stop signal.
DWORD WINAPI play_time_thread(void*) {
    while (WaitForSingleObject(g_stop, 60000) == WAIT_TIMEOUT) play_time_save();
    return 0;
}

}  // namespace

// Needs play_time_start first: with g_count still zero, the stored total would be overwritten.
void play_time_save() {
    std::lock_guard lock(g_save_lock);
    play_time_write(paths_shared_ini(), g_count, unbiased_now());
}

void play_time_start() {
    // Set before the thread exists, since the thread reads g_count.
    g_count = play_time_read(paths_shared_ini(), unbiased_now());
    g_stop = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (g_stop) g_thread = CreateThread(nullptr, 0, play_time_thread, nullptr, 0, nullptr);
    log_printf("time played: %.1f hours so far", double(g_count.base) / 3600.0);
}

void play_time_stop() {
    if (g_thread) {
        SetEvent(g_stop);
        WaitForSingleObject(g_thread, 5000);
        CloseHandle(g_thread);
        g_thread = nullptr;
    }
    // Runs even when no thread was created, and adds the time since the last minute's save.
    play_time_save();
}
