// The field counter on the vertical blank, field waits and the pacing of the game's frames.
#include <atomic>

#include "base/log/service_hooks.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "kernel/kernel.h"
#include "kernel/vblank.h"

namespace {

struct Waiter {
    Waiter* next;
    int thread;
};

// Written under the kernel's interrupt lock; the counters are also read from other threads.
std::atomic<uint64_t> g_fields{0};
std::atomic<uint64_t> g_paced{0};
uint64_t g_lastWait = 0;
uint64_t g_pacedOffset = 0;
int g_pacedThread = -1;
Waiter* g_waiters = nullptr;
int g_handler = -1;
bool (*g_framePaused)() = nullptr;

const bool gFrameStepHookListed = service_hook_slot_listed<g_framePaused>("gl.fields.frameStepQuery");

// Sleeps until the watched counter moves: the paced counter for other threads while the game
// thread paces, else the field counter.
void waitNextField() {
    int self = kernel_current_thread_id();
    Waiter node = {nullptr, self};
    std::atomic<uint64_t>* watched;
    uint64_t seen;
    {
        KernelInterruptsOff off;
        node.next = g_waiters;
        g_waiters = &node;
        watched = (g_pacedThread >= 0 && g_pacedThread != self) ? &g_paced : &g_fields;
        seen = watched->load();
    }
    while (watched->load() == seen) kernel_sleep_thread();
    {
        KernelInterruptsOff off;
        for (Waiter** p = &g_waiters; *p; p = &(*p)->next) {
            if (*p == &node) {
                *p = node.next;
                break;
            }
        }
    }
    kernel_cancel_wakeup(self);
}

}  // namespace

void rvgSetFrameStepQuery(bool (*paused)()) { g_framePaused = paused; }

int rvgVblankHandler(int) {
    uint64_t fields = g_fields.fetch_add(1) + 1;
    bool wakeAll = g_pacedThread < 0;
    if (g_pacedThread >= 0 && !(g_framePaused && g_framePaused())) {
        int64_t lag = int64_t(fields - g_pacedOffset - g_paced.load());
        // A game that falls more than 4 fields behind no longer holds the other threads.
        if (lag > 4) {
            g_paced.fetch_add(1);
            wakeAll = true;
        }
    }
    for (Waiter* w = g_waiters; w; w = w->next)
        if (wakeAll || w->thread == g_pacedThread) kernel_wakeup_thread_in_handler(w->thread);
    return 1;
}

void rvgFieldsStart() {
    {
        KernelInterruptsOff off;
        g_fields = 0;
        g_paced = 0;
        g_lastWait = 0;
        g_pacedOffset = 0;
        g_pacedThread = -1;
        g_waiters = nullptr;
    }
    g_handler = kernel_add_intc_handler(2, rvgVblankHandler, 0);
    kernel_enable_intc(2);
}

void rvgFieldsStop() {
    if (g_handler >= 0) kernel_remove_intc_handler(2, g_handler);
    g_handler = -1;
    g_pacedThread = -1;
}

int64_t rvgFieldWait(int n) {
    // Before the library starts there is no field counter: a wait is a delay of whole fields.
    if (g_handler < 0) {
        if (n == 0) return int64_t(vblank_tick_count());
        if (n > 0) kernel_delay_thread(int32_t(n * vblank_period() * 1e6 + 0.5));
        return n > 0 ? n : 1;
    }
    if (n == 0) return int64_t(g_fields.load());
    // The last wait is read once: the frame pacing's own waits move it every frame, and a
    // thread that compared against the moving value would never see its fields pass.
    uint64_t since = g_lastWait;
    int64_t result;
    if (n > 0) {
        while (g_fields.load() - since < uint64_t(n - 1)) waitNextField();
        waitNextField();
        result = int64_t(g_fields.load() - since);
    } else {
        uint64_t need = uint64_t(-int64_t(n));
        if (g_fields.load() - since >= need) {
            result = 1;
        } else {
            while (g_fields.load() - since < need) waitNextField();
            result = 0;
        }
    }
    g_lastWait = g_fields.load();
    rvgContext.fieldParity = rvgDisplay.interlace ? rvgDisplay.parity : 0;
    return result;
}

uint32_t rvgFieldSync() {
    uint64_t fields = g_fields.load();
    g_lastWait = fields;
    rvgContext.fieldParity = rvgDisplay.interlace ? rvgDisplay.parity : 0;
    uint32_t low = uint32_t(fields);
    if (rvgDisplay.interlace) low = (low & ~0xFFu) | rvgDisplay.parity;
    return low;
}

void rvgPacedFrame() {
    KernelInterruptsOff off;
    uint64_t fields = g_fields.load();
    if (g_pacedThread < 0) {
        g_pacedThread = kernel_current_thread_id();
        g_pacedOffset = fields - g_paced.load() - 1;
    }
    int64_t lag = int64_t(fields - g_pacedOffset - g_paced.load());
    if (lag >= 0) {
        if (lag > 1) g_pacedOffset += uint64_t(lag - 1);
        g_paced.fetch_add(1);
        for (Waiter* w = g_waiters; w; w = w->next)
            if (w->thread != g_pacedThread) kernel_wakeup_thread_in_handler(w->thread);
    }
}
