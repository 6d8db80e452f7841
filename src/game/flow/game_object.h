// Game objects and the object runner: one active object at a time is ticked, drawn and
// finished once per frame by a console thread of its own, paced by the frame pacing.
#pragma once

#include <cstdint>

struct FrameBuffer;
namespace kzqx_game {
class GameStatus;
}

class GameObject {
public:
    GameObject();
    virtual ~GameObject();
    GameObject(const GameObject&) = delete;
    GameObject& operator=(const GameObject&) = delete;

    // One game tick (one 1/59.94 s step of the console game).
    virtual void tick();
    // Draws into the frame being recorded; by default clears the colour to black.
    virtual void draw(FrameBuffer* frame);
    // After the frame is drawn, before it is closed; only in frames that ticked.
    virtual void afterDraw();
};

// The object the runner takes up at its next frame with a tick (null: nothing is drawn).
void setActiveObject(GameObject* object);
// The object last asked for, which the runner ticks and draws from its next frame on.
GameObject* requestedActiveObject();
// Once another object has been asked for, waits until the runner no longer draws `object`: it has
// taken up the other one and the renderer has run every frame that drew `object`, whose memory
// (its models, packets, textures) may be freed then. Field waits do not tell: a runner more than
// a few fields behind lets the other threads' field waits go on while it still draws, or has yet
// to hand over, a frame of the old object. Returns at once on the runner's own thread.
void waitUntilNotDrawn(GameObject* object);
// When the runner takes the object up it first draws two frames of it off screen, before the
// object's first tick (the picture shown before stays on screen): a warm-up (the object's draw
// draws all it may show; its first draw of a warm-up, the object knows), then one drawn as its
// first shown frame will be. It calls `drawn` once the GPU has drawn both: the driver has then
// made its programs for the frames' draw states, which the object's first shown frames would
// otherwise wait for.
void warmUpObject(GameObject* object, void (*drawn)(void* context), void* context);
void startObjectRunner();
// Called once at the end of the boot: the runner begins its first frame.
void releaseObjectRunner();

// The holder of the guest garage that the memory-card screens fill from another save.
class GameContext {
public:
    static GameContext& instance();
    kzqx_game::GameStatus* status() { return guestStatus; }
    void reset();
    void create();

    int32_t guestLoaded = 0;
    kzqx_game::GameStatus* guestStatus = nullptr;
};

// Tests: the runner's thread id (-1 when not started) and gate, the object of the frame being run, and
// the runner's state back to the start (after the kernel has ended its thread).
int objectRunnerThread();
int objectRunnerGate();
GameObject* objectRunnerActive();
void objectRunnerReset();
