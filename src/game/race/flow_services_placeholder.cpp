// Stand-ins for what the object runner and the frame pacing call in areas not built yet. The
// field counter is real: the pacing waits on it.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/rvg/native/rvg_frame.h"
#include "game/base/game_heap.h"
#include "game/base/unit_arena.h"
#include "game/race/flow_services.h"
#include "platform/kernel.h"

namespace {

// --- the field counter -------------------------------------------------------------------------

constexpr int kFieldWaiters = 16;

// A thread waiting in rvgFieldWait and the value of g_fields at which the field handler wakes it.
struct FieldWaiter {
    int thread;
    uint32_t target;
};

// Negative until rvgInit installs the handler; rvgFieldWait takes that as the sign to use timed
// delays instead of the counter.
int g_fieldHandler = -1;
uint32_t g_fields = 0;
uint32_t g_lastWaited = 0;
// Only the first g_waiterCount entries are live, in no particular order. The field handler changes
// them too, so thread code touches them with interrupts off.
FieldWaiter g_waiters[kFieldWaiters];
int g_waiterCount = 0;

int field_handler(int) {
    g_fields += 1;
    for (int i = 0; i < g_waiterCount;) {
        // The signed difference keeps the test right when the counter wraps: with target 2 and
        // g_fields 0xFFFFFFFF it is -3, still waiting, and it reaches 0 three fields later.
        if (int32_t(g_fields - g_waiters[i].target) >= 0) {
            kernel_wakeup_thread_in_handler(g_waiters[i].thread);
            // The last entry fills the hole, so i stays put and the moved entry is tested next.
            g_waiters[i] = g_waiters[--g_waiterCount];
        } else {
            ++i;
        }
    }
    return 0;
}

// With interrupts off: the caller waits for the target field.
bool add_waiter(int thread, uint32_t target) {
    for (int i = 0; i < g_waiterCount; ++i) {
        // A thread has at most one entry; one that woke early and waits again only gets its target
        // replaced.
        if (g_waiters[i].thread == thread) {
            g_waiters[i].target = target;
            return true;
        }
    }
    // With the table full the wait loop in rvgFieldWait ends at once, so that caller returns
    // before its target field.
    if (g_waiterCount >= kFieldWaiters) return false;
    g_waiters[g_waiterCount++] = {thread, target};
    return true;
}

float g_matrices[3][16] = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                           {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1},
                           {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};
int g_matrixMode = 0;

UnitArena<64> g_carModelArena;
void* g_raceMenuHeap = nullptr;

}  // namespace

// --- graphics library ------------------------------------------------------------------------

void FrameBuffer::show() {}
void FrameBuffer::drawInto() {}
void GraphicsContext::init() {}
void GraphicsContext::setDisplayMode(int, int, int) {}
void GraphicsContext::setDisplaySize(int, int) {}
void VramAllocator::beginFrame() {}
void VramAllocator::collect() {}
void VramAllocator::endFrame() {}

void rvgInit(int, int, int, int) {
    int took = kernel_interrupts_off();
    g_fields = 0;
    g_lastWaited = 0;
    g_waiterCount = 0;
    if (took) kernel_interrupts_on();
    // The earlier handler goes first, or a second rvgInit would leave two handlers and count each
    // field twice.
    if (g_fieldHandler >= 0) kernel_remove_intc_handler(2, g_fieldHandler);
    g_fieldHandler = kernel_add_intc_handler(2, field_handler, 0);
    kernel_enable_intc(2);
    rvg_native_init();
}

// n > 0 waits n fields and gives the fields passed since the last wait; n = 0 gives the
// counter; n < 0 waits until -n fields have passed since the last wait and gives 1 when no
// wait was needed. Before rvgInit counts fields, waits are timed delays of whole fields.
int64_t rvgFieldWait(int n) {
    if (g_fieldHandler < 0) {
        if (n == 0) return int64_t(vblank_tick_count());
        // Adding 0.5 rounds to the nearest whole number before the cast cuts the fraction: n = 2
        // at a period of 1/60 gives 33333.
        if (n > 0) kernel_delay_thread(int32_t(n * vblank_period() * 1e6 + 0.5));
        return n > 0 ? n : 1;
    }
    if (n == 0) return g_fields;
    int self = kernel_current_thread_id();
    int took = kernel_interrupts_off();
    // With g_fields at 100, n = 2 targets 102. For n = -2 the last wait counts: ended at 97 it
    // targets 99, already past, and the result is 1; ended at 99 it targets 101 and the caller
    // sleeps.
    uint32_t target = n > 0 ? g_fields + uint32_t(n) : g_lastWaited + uint32_t(-n);
    bool waited = false;
    // Test and registration happen with interrupts off, so no field can slip between them. The
    // test repeats after each wake-up because the thread may have been woken for another reason.
    while (int32_t(g_fields - target) < 0 && add_waiter(self, target)) {
        waited = true;
        if (took) kernel_interrupts_on();
        kernel_sleep_thread();
        took = kernel_interrupts_off();
    }
    // Counted from the previous wait, not from this call: last wait at 97, woken at 102, gives 5
    // even for n = 2.
    int64_t passed = int64_t(g_fields - g_lastWaited);
    g_lastWaited = g_fields;
    if (took) kernel_interrupts_on();
    return n > 0 ? passed : (waited ? 0 : 1);
}

void rvgFieldMark() { g_lastWaited = g_fields; }
uint32_t rvgFieldCount() { return g_fields; }
void rvgPacedFrame() {}
void rvgBeginFrame() { rvg_frame_begin(); }
void rvgEndFrame() { rvg_frame_end(); }
void rvgFinish() { rvg_executor_wait(); }
void rvgSync() { rvg_executor_wait(); }
void rvgKickFrame(int) { rvg_frame_kick(); }
void rvgMatrixMode(int mode) {
    // Other modes are ignored, which keeps g_matrixMode a valid index into g_matrices.
    if (mode >= 0 && mode <= 2) g_matrixMode = mode;
}
void rvgGetMatrix(float* out) { std::memcpy(out, g_matrices[g_matrixMode], sizeof g_matrices[0]); }
void rvgLoadMatrix(const float* matrix) { std::memcpy(g_matrices[g_matrixMode], matrix, sizeof g_matrices[0]); }
void rvgClearColor(uint32_t) {}
void rvgClear(int) {}
void gfx_set_buffer(void*, uint32_t) {}
void widescreen_begin_frame() {}
void FontDict::loadFont(const char*) {}
void FontDict::loadKanjiFont(const char*) {}
void FontDict::setDefaultFace(const char*) {}
void FontDict::setCharSize(float, float) {}

// --- display, overlays and the performance monitor -----------------------------------------

double present_end_time() { return 0.0; }
double present_wait_total() { return 0.0; }
void perf_frame_flags(int, int) {}
bool frame_step_paused() { return false; }
bool frame_step_take_tick() { return false; }

void ui_text_format(char* out, const char* format, ...) {
    va_list args;
    va_start(args, format);
    // The buffer must hold 256 bytes; longer text is cut to 255 characters and a terminator.
    std::vsnprintf(out, 256, format, args);
    va_end(args);
}

// --- controllers, memory cards, sound, cameras, options --------------------------------------

PortTable portTable;
void PortTable::init() {}
int PortTable::update() { return 1; }
void pad_set_repeat_tick(int) {}
void memcard_poll() {}
void units_refresh() {}
void debugcam_update() {}
bool debugcam_used() { return false; }

// --- race memory -------------------------------------------------------------------------------

void carModelArenaCreate() {
    constexpr uint32_t kUnit = 0xa8000;
    constexpr uint32_t kBlock = 7 * kUnit + 128;
    // A failed allocation leaves the arena as it was. Whatever block attachBlock hands back goes
    // straight to the heap.
    if (void* block = gameHeapAlloc(kBlock)) gameHeapFree(g_carModelArena.attachBlock(block, kBlock, kUnit));
}

void carModelArenaFree() {
    if (void* block = g_carModelArena.detachBlock()) gameHeapFree(block);
}

void raceMenuHeapCreate() {
    if (!g_raceMenuHeap) g_raceMenuHeap = gameHeapMemalign(64, 0x80000);
}

void raceMenuHeapFree() {
    if (g_raceMenuHeap) gameHeapFree(g_raceMenuHeap);
    // Cleared so that a second free does nothing and the next create allocates again.
    g_raceMenuHeap = nullptr;
}

// --- game status -----------------------------------------------------------------------------

kzqx_game::GameStatus* gameStatus = nullptr;

void kzqx_game::GameStatus::initNewGame() { *this = GameStatus{}; }

void kzqx_game::GameStatus::create() {
    if (gameStatus) return;
    void* block = gameHeapAlloc(sizeof(GameStatus));
    if (!block) return;
    // Built in place in heap memory; when the allocation fails gameStatus stays null, and a later
    // create tries again.
    gameStatus = new (block) GameStatus();
    gameStatus->initNewGame();
}
