#include "game/flow/game_object.h"

#include <new>

#include "game/app/pc_frame.h"
#include "game/file/memcard_library.h"
#include "game/services/flow_services.h"
#include "kernel/game_heap.h"
#include "kernel/kernel.h"

namespace {

constexpr int kRunnerPriority = 7;
constexpr int kPacingPriority = 1;
constexpr int kIdlePriority = 120;
constexpr int kOwnerPriority = 9;
constexpr int kRunnerStack = 0x8000;
constexpr uint32_t kPacketBufferSize = 0x1000000;

struct RunnerState {
    GameObject* requestedObject = nullptr;
    GameObject* activeObject = nullptr;
    int runnerThread = -1;
    int runnerGate = -1;
    // The screen effects' work buffers flip with the frame buffers.
    int workIndex = 0;
    void* packetBuffers[2] = {};
    int packetIndex = 0;
    // The object to draw off screen when it is taken up, and whom to tell.
    GameObject* warmUpObject = nullptr;
    void (*warmUpDrawn)(void*) = nullptr;
    void* warmUpContext = nullptr;
};

RunnerState r;

void read_controls(bool repeat) {
    memcardTick();
    pad_set_repeat_tick(repeat ? 1 : 0);
    portTable.update();
    pad_set_repeat_tick(0);
}

// One frame of the object recorded and executed as a warm-up: nothing flips or is shown, and the
// frame's buffers are drawn again by the object's first frame.
void drawWarmUpFrame(GameObject* object, ScreenBuffers& screen, bool again) {
    frame_begin(0);
    rvgBeginFrame();
    rvgWarmUpFrame(again);
    screen.allocator.lock();
    object->draw(&screen.colour.current());
    rvgFinish();
    screen.allocator.collect();
    screen.allocator.unlock();
    rvgEndFrame();
    frame_end_tick();
    rvgKickFrame(0);
    rvgSync();
}

// A frame without a tick yields to every other game thread while frames run free.
int runner_priority(int ticks) { return ticks <= 0 && frame_free_running() ? kIdlePriority : kRunnerPriority; }

void objectRunner(void*) {
    kernel_wait_sema(r.runnerGate);
    rvgFieldWait(1);
    ScreenBuffers& screen = screenBuffers();
    screen.setDisplayMode(0, 2, 1);
    screen.setDisplaySize(640, 448);
    screen.colour.current().show();
    int self = kernel_current_thread_id();
    int ticks = 1;
    for (;;) {
        if (ticks > 0) {
            memcardTick();
            r.activeObject = r.requestedObject;
            pad_set_repeat_tick(ticks > 1 ? 1 : 0);
            portTable.update();
            pad_set_repeat_tick(0);
        }
        r.packetIndex = 1 - r.packetIndex;
        gfx_set_buffer(r.packetBuffers[r.packetIndex], r.packetBuffers[r.packetIndex] ? kPacketBufferSize : 0);

        GameObject* object = r.activeObject;
        if (object && object == r.warmUpObject) {
            // The object's warm-up (its draw draws all it may show), then its first frame as it
            // will be shown: a software driver keys its programs on more than the draw states the
            // renderer tells apart, and made them in a race's first shown frames for seconds.
            r.warmUpObject = nullptr;
            drawWarmUpFrame(object, screen, false);
            drawWarmUpFrame(object, screen, true);
            if (r.warmUpDrawn) r.warmUpDrawn(r.warmUpContext);
        }
        if (object) {
            for (int i = 0; i < ticks; ++i) {
                if (i > 0) {
                    // Another object was asked for: the rest of the catch-up is not given to this one.
                    if (r.activeObject != r.requestedObject) break;
                    read_controls(i < ticks - 1);
                }
                frame_next_tick();
                object->tick();
                frame_update_mode();
            }
            frame_begin(ticks > 0);
            rvgBeginFrame();
            screen.allocator.lock();
            object->draw(&screen.colour.current());
            rvgFinish();
            if (ticks > 0) object->afterDraw();
            screen.allocator.collect();
            screen.allocator.unlock();
            rvgEndFrame();
            frame_end_tick();
            screen.colour.current().drawn = true;
        } else {
            // The game clock keeps running with nothing to draw.
            for (int i = 0; i < ticks; ++i) {
                frame_next_tick();
                frame_update_mode();
            }
        }

        kernel_change_priority(self, kPacingPriority);
        rvgSync();
        frame_pace_timed();
        kernel_change_priority(self, runner_priority(ticks));

        // Both pairs flip, and the buffer just drawn is shown.
        screen.colour.flip();
        screen.depth.flip();
        screen.colour.other().show();
        r.workIndex = 1 - r.workIndex;
        if (object) rvgKickFrame(0);

        ticks = frame_statistics();
        kernel_change_priority(self, runner_priority(ticks));
    }
}

}  // namespace

GameObject::GameObject() = default;
GameObject::~GameObject() = default;
void GameObject::tick() {}

void GameObject::draw(FrameBuffer* frame) {
    frame->drawInto();
    rvgClearColor(0);
    rvgClear(1);
}

void GameObject::afterDraw() {}

void setActiveObject(GameObject* object) {
    r.requestedObject = object;
    // The gate's count is 1 exactly while nothing has been requested since the last clear.
    if (object) sched_poll_sema(r.runnerGate);
    else kernel_signal_sema_no_switch(r.runnerGate);
}

GameObject* requestedActiveObject() { return r.requestedObject; }

void waitUntilNotDrawn(GameObject* object) {
    if (!object || r.runnerThread == -1 || kernel_current_thread_id() == r.runnerThread) return;
    // The runner takes the next object up at the start of a frame, after it has handed the last
    // frame of this one to the renderer; the renderer's wait then sees that frame run.
    while (r.activeObject == object && r.requestedObject != object) rvgFieldWait(1);
    rvgSync();
}

void warmUpObject(GameObject* object, void (*drawn)(void*), void* context) {
    r.warmUpObject = object;
    r.warmUpDrawn = drawn;
    r.warmUpContext = context;
}

void startObjectRunner() {
    r.runnerGate = createSemaphoreRetrying(0);
    for (auto*& buffer : r.packetBuffers)
        if (!buffer) buffer = gameHeapMemalign(64, kPacketBufferSize);
    kernel_thread_param param{};
    param.entry = objectRunner;
    param.stack_size = kRunnerStack;
    param.initial_priority = kRunnerPriority;
    r.runnerThread = kernel_create_thread(&param);
    kernel_start_thread(r.runnerThread, nullptr);
    kernel_change_priority(kernel_current_thread_id(), kOwnerPriority);
}

void releaseObjectRunner() {
    if (r.runnerThread == -1) startObjectRunner();
    kernel_signal_sema_no_switch(r.runnerGate);
}

GameContext& GameContext::instance() {
    static GameContext context;
    return context;
}

void GameContext::reset() {
    guestLoaded = 0;
    if (guestStatus) {
        guestStatus->~GameStatus();
        gameHeapFree(guestStatus);
    }
    guestStatus = nullptr;
}

void GameContext::create() {
    if (guestStatus) return;
    void* block = gameHeapAlloc(sizeof(kzqx_game::GameStatus));
    if (!block) return;
    guestStatus = new (block) kzqx_game::GameStatus();
}

int objectRunnerThread() { return r.runnerThread; }
int objectRunnerGate() { return r.runnerGate; }
GameObject* objectRunnerActive() { return r.activeObject; }

void objectRunnerReset() {
    void* buffers[2] = {r.packetBuffers[0], r.packetBuffers[1]};
    r = RunnerState{};
    r.packetBuffers[0] = buffers[0];
    r.packetBuffers[1] = buffers[1];
}
