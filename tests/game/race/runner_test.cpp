// The object runner paced by the vertical blank: ticks, draws, catch-up, dropped ticks,
// free-running frames with blended values, objects changed during a frame, and what an object drew
// freed only once no frame draws it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "engine/rvg/exec/rvg_exec.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "flow_fixture.h"
#include "game/gl/gl_state.h"
#include "support/log_capture.h"

namespace {

using RunnerTest = FlowTest;

TEST_F(RunnerTest, OneTickAndOneDrawPerField) {
    CountingObject object;
    startRunner(&object);
    EXPECT_EQ(object.ticks, 0);  // the runner waits for the first field
    fields(4);                   // the first frames take up the blanks since the start
    int ticks = object.ticks, draws = object.draws, afterDraws = object.afterDraws;
    uint32_t gameTicks = frame_tick_count();
    for (int i = 1; i <= 120; ++i) {
        field();
        ASSERT_EQ(object.ticks, ticks + i) << "field " << i;
        ASSERT_EQ(object.draws, draws + i) << "field " << i;
        ASSERT_EQ(object.afterDraws, afterDraws + i) << "field " << i;
        ASSERT_EQ(object.lastFrameTicks, 1);
    }
    EXPECT_EQ(frame_tick_count(), gameTicks + 120);
    EXPECT_FALSE(frame_free_running());
    EXPECT_EQ(objectRunnerActive(), &object);
}

TEST_F(RunnerTest, FieldsBetweenFramesDoNotRunFramesOfTheirOwn) {
    CountingObject object;
    startRunner(&object);
    fields(4);
    int draws = object.draws;
    // Times between the blanks wake nothing.
    for (int i = 1; i <= 3; ++i) at(now + P / 4);
    EXPECT_EQ(object.draws, draws);
    field();
    EXPECT_EQ(object.draws, draws + 1);
}

TEST_F(RunnerTest, StallIsCaughtUpUpToEightTicksAndTheRestDropped) {
    struct Case {
        double stallFields;
        int frameTicks;  // ticks of the frame after the stall
        uint32_t lostTicks;
    };
    for (Case c : {Case{2.5, 3, 0}, Case{4.5, 5, 0}, Case{7.5, 8, 0}, Case{8.5, 1, 8}, Case{20.5, 1, 20}}) {
        SetUp();
        LogCapture log;
        CountingObject object;
        startRunner(&object);
        fields(4);
        uint32_t before = frame_tick_count();
        object.stallMicroseconds = int32_t(c.stallFields * P * 1e6);
        int draws = object.draws;
        field();  // this frame's draw stalls
        int stalled = int(std::ceil(c.stallFields));
        fields(stalled);
        EXPECT_EQ(object.draws, draws + 2) << c.stallFields;  // the stalled frame and the next
        EXPECT_EQ(object.lastFrameTicks, c.frameTicks) << c.stallFields;
        // Game time follows the blanks but for what was dropped.
        EXPECT_EQ(frame_tick_count() - before, uint32_t(1 + stalled) - c.lostTicks) << c.stallFields;
        field();
        EXPECT_EQ(object.lastFrameTicks, 1) << c.stallFields;
        TearDown();
    }
    SetUp();
}

TEST_F(RunnerTest, StatisticsLineCountsCaughtUpAndDroppedTicks) {
    LogCapture log;
    CountingObject object;
    startRunner(&object);
    fields(4);
    object.stallMicroseconds = int32_t(3.5 * P * 1e6);
    fields(5);
    object.stallMicroseconds = int32_t(12.5 * P * 1e6);
    fields(14);
    fields(600);
    EXPECT_TRUE(log.contains("frame: ")) << log.text();
    // Two more caught up at the start: the runner waits a field, setting the display mode waits
    // another, and the first frames take up the blanks since the start.
    EXPECT_TRUE(log.contains("5 caught up, 12 dropped")) << log.text();
    EXPECT_TRUE(log.contains("a second, one per vblank)")) << log.text();
}

// A value written each tick and blended while the object draws.
class BlendedObject : public GameObject {
public:
    void tick() override {
        ticks += 1;
        value = float(ticks) * 10.0f;
        frame_allow_free_running();
        frame_interp_float(this, &value, 0);
    }
    void draw(FrameBuffer*) override {
        float fraction = frame_interp_fraction();
        frame_interp_scope_begin(this);
        float drawn = value;
        frame_interp_scope_end(this);
        float current = float(ticks) * 10.0f;
        frames.push_back({fraction, drawn, current, value, frame_ticked()});
    }
    struct Frame {
        float fraction;
        float drawn;
        float current;
        float after;
        int32_t ticked;
    };
    std::atomic<int> ticks{0};
    float value = 0;
    std::vector<Frame> frames;
};

TEST_F(RunnerTest, FreeRunningFramesBlendTheValuesBetweenTicks) {
    set_env("KZ8PC_FRAME_RATE", "256");  // four frames a field and a little more
    frame_reset();
    LogCapture log;
    BlendedObject object;
    startRunner(&object);
    fields(2);
    ASSERT_TRUE(frame_free_running());
    EXPECT_TRUE(log.contains("frame: free-running, capped at 3.906 ms (256.00 frames a second), interpolated"))
        << log.text();
    object.frames.clear();
    int ticksBefore = object.ticks;
    // The cap's deadlines are a frame period apart from the last frame's clock; each step
    // moves the clock just past the next one.
    double p = 1.0 / 256;
    double start = now;
    for (int i = 1; i <= 64; ++i) at(start + i * p + 1e-9);
    int ticked = 0, unticked = 0;
    for (const auto& f : object.frames) {
        ASSERT_GE(f.fraction, 0.0f);
        ASSERT_LE(f.fraction, 1.0f);
        float previous = f.current - 10.0f;
        // The drawn value lies between the previous tick's and the current tick's.
        EXPECT_NEAR(f.drawn, previous + (f.current - previous) * (1.0f - f.fraction), 1e-3);
        EXPECT_EQ(f.after, f.current);  // restored after the scope
        (f.ticked ? ticked : unticked) += 1;
    }
    EXPECT_GT(unticked, ticked);  // most frames fall between ticks
    // Game time stays tied to the blanks.
    int blanks = int(std::floor((start + 64 * p) / P)) - int(std::floor(start / P));
    EXPECT_NEAR(object.ticks - ticksBefore, blanks, 1);
    int blendedFrames = 0;
    for (const auto& f : object.frames)
        if (f.fraction > 0.05f && f.fraction < 0.95f) ++blendedFrames;
    EXPECT_GT(blendedFrames, 10);
}

// Asks for another object from inside its tick.
class SwitchingObject : public CountingObject {
public:
    void tick() override {
        CountingObject::tick();
        if (next && ticks == switchAt) setActiveObject(next);
    }
    GameObject* next = nullptr;
    int switchAt = 0;
};

TEST_F(RunnerTest, ObjectAskedForInsideATickEndsTheCatchUp) {
    SwitchingObject first;
    CountingObject second;
    first.next = &second;
    startRunner(&first);
    fields(4);
    // A stall makes the next frame due four ticks; the first of them asks for the other object.
    first.switchAt = first.ticks + 2;
    first.stallMicroseconds = int32_t(3.5 * P * 1e6);
    int draws = first.draws, afterDraws = first.afterDraws;
    fields(5);
    EXPECT_EQ(first.lastFrameTicks, 1);  // the rest of the catch-up was not given to it
    EXPECT_EQ(first.draws, draws + 2);     // but it was still drawn once
    EXPECT_EQ(first.afterDraws, afterDraws + 2);
    EXPECT_EQ(second.ticks, 0);
    field();
    EXPECT_EQ(second.ticks, 1);
    EXPECT_EQ(second.draws, 1);
    EXPECT_EQ(objectRunnerActive(), &second);
}

// An object whose every frame draws a model packet at `packet` in the game memory.
class PacketObject : public CountingObject {
public:
    void draw(FrameBuffer* frame) override {
        RvgModelContext context{};
        RvgModelPart part{};
        part.model = packet;
        rvg_record_model(context, part, 0);
        CountingObject::draw(frame);  // a stall asked for comes after the packet's draw
    }
    uint32_t packet = 0;
};

// The renderer's commands as it runs them, counting the model draws run over the packet as it
// was drawn (its first byte kLive) and over memory that was given to something else since.
constexpr uint8_t kLive = 0x5A;
struct PacketDraws : RvgExecObserver {
    void command(const RvgCommand& c, int) override {
        if (c.kind != RVG_MODEL) return;
        RvgModelPart part;
        std::memcpy(&part, c.payload + offsetof(RvgModelPayload, part), sizeof part);
        const uint8_t* at = rvg_game_ptr(part.model, 16);
        (at && *at == kLive ? live : stale) += 1;
    }
    std::atomic<int> live{0}, stale{0};
};

// A race's end as the race ends it: another object asked for (its fade), two fields waited, the
// wait for the race to be drawn no more, then its memory freed and taken by the next screen. A
// frame of the race must never run over that memory, and the race is drawn no more. A race frame
// on a busy machine takes many fields: the field waits of the other threads then go on without
// the runner, and the race's last frame was still being drawn (or waiting to be handed to the
// renderer) when the two fields were over.
TEST_F(RunnerTest, AnObjectsMemoryGoesOnlyOnceTheRendererHasRunItsLastFrame) {
    alignas(16) static uint8_t memory[4096];
    struct Case {
        const char* name;
        bool next;  // another object asked for, else none
        double frameFields;
    };
    for (Case c : {Case{"a frame a field", true, 0}, Case{"a frame of 12 fields", true, 12},
                   Case{"a frame of 12 fields, then nothing drawn", false, 12}}) {
        SetUp();
        std::memset(memory, 0, sizeof memory);
        memory[256] = kLive;
        rvg_game_memory_set(memory, sizeof memory);
        PacketDraws seen;
        rvg_exec_set_observer(&seen);
        PacketObject race;
        race.packet = 256;
        CountingObject next;
        startRunner(&race);
        fields(4);
        race.stallMicroseconds = int32_t(c.frameFields * P * 1e6);
        field();  // the runner begins a frame of the race
        std::atomic<bool> freed{false};
        std::atomic<int> drawsWhenFreed{0};
        run([&] {
            setActiveObject(c.next ? &next : nullptr);
            rvgFieldWait(2);
            waitUntilNotDrawn(&race);
            drawsWhenFreed = race.draws.load();
            memory[256] = 0;  // taken by the next screen
            freed = true;
        });
        fields(30);
        EXPECT_TRUE(freed) << c.name;
        EXPECT_EQ(seen.stale, 0) << c.name;
        EXPECT_EQ(seen.live, race.draws) << c.name << ": every frame of the race was run";
        EXPECT_EQ(race.draws, drawsWhenFreed) << c.name << ": drawn after its memory went";
        EXPECT_EQ(objectRunnerActive(), c.next ? &next : nullptr) << c.name;
        rvg_exec_set_observer(nullptr);
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        TearDown();
    }
    SetUp();
}

TEST_F(RunnerTest, WithNoObjectTheClockRunsAndNothingIsDrawn) {
    CountingObject object;
    startRunner(&object);
    fields(4);
    int draws = object.draws;
    run([] {
        setActiveObject(nullptr);
        setActiveObject(nullptr);
    });
    kernel_sema_status_record gate{};
    kernel_sema_status(objectRunnerGate(), &gate);
    EXPECT_EQ(gate.count, 1);  // a binary gate: null twice leaves it at 1
    field();
    field();
    uint32_t before = frame_tick_count();
    fields(10);
    EXPECT_EQ(frame_tick_count(), before + 10);
    EXPECT_EQ(object.draws, draws);
    EXPECT_EQ(objectRunnerActive(), nullptr);
    // Attached again: ticked from the next frame.
    run([&] { setActiveObject(&object); });
    kernel_sema_status(objectRunnerGate(), &gate);
    EXPECT_EQ(gate.count, 0);
    int ticks = object.ticks;
    field();
    EXPECT_EQ(object.ticks, ticks + 1);
}

TEST_F(RunnerTest, FreeRunningFrameWithoutATickSkipsTickAndAfterDraw) {
    set_env("KZ8PC_FRAME_RATE", "256");
    frame_reset();
    BlendedObject object;
    startRunner(&object);
    fields(2);
    object.frames.clear();
    int ticks = object.ticks;
    double p = 1.0 / 256;
    at(now + p + 1e-9);  // a frame between blanks
    ASSERT_FALSE(object.frames.empty());
    EXPECT_EQ(object.frames.back().ticked, 0);
    EXPECT_EQ(object.ticks, ticks);
}

}  // namespace

namespace {

// The screen's colour buffers are drawn the way the menus draw: a screen of 640 x 448 menu
// pixels in half-height field mode. The whole screen must land on the whole buffer the runner
// shows (the buffer's rows from its top to its last), or the shown picture keeps a blank part.
TEST(RunnerFrameBuffer, AMenuScreenInFieldModeFillsTheShownBuffer) {
    alignas(16) static uint8_t packet[1 << 14];
    rvgContext.attribTop = 0;
    rvgContextReset();
    gfx_set_buffer(packet, sizeof packet);
    rvgBeginFrame();
    // As the screen's first colour buffer is described: 640 x 224 of 24-bit colour, in fields.
    FrameBuffer buffer;
    buffer.psm = 0x01;
    buffer.width = 640;
    buffer.height = 224;
    buffer.setFieldMode(1);
    buffer.setAddress(0);
    buffer.drawInto();
    rvgFieldMode(1);  // as the menu frame does
    const float screen[8] = {0, 0, 640, 0, 640, 448, 0, 448};
    const uint32_t colours[4] = {0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu, 0x80FFFFFFu};
    rvgDrawFan2D(screen, nullptr, colours, 4);
    const CommandList& list = *rvg_current_list();
    int32_t targetHeight = -1;
    uint64_t offsetY = 0;
    int top = 1 << 20, bottom = -(1 << 20);
    for (uint32_t i = 0; i < list.count(); ++i) {
        RvgCommand cmd = rvg_list_command(list, i);
        if (cmd.kind == RVG_TARGET) {
            RvgTargetPayload t;
            std::memcpy(&t, cmd.payload, sizeof t);
            targetHeight = t.height;
        } else if (cmd.kind == RVG_REGS) {
            RvgRegsPayload regs;
            std::memcpy(&regs, cmd.payload, sizeof regs);
            if (regs.context_mask & (1u << GS_XYOFFSET)) offsetY = (regs.context[GS_XYOFFSET] >> 32) & 0xFFFF;
        } else if (cmd.kind == RVG_PRIM) {
            uint32_t n;
            std::memcpy(&n, cmd.payload + 8, 4);
            for (uint32_t k = 0; k < n; ++k) {
                RvgPrimVertex v;
                std::memcpy(&v, cmd.payload + 12 + 24 * size_t(k), sizeof v);
                // GS rows: the window coordinate less the drawing offset, in 12.4 fixed point.
                int row = (int(v.y) - int(offsetY)) / 16;
                top = std::min(top, row);
                bottom = std::max(bottom, row);
            }
        }
    }
    rvgEndFrame();
    ASSERT_EQ(targetHeight, buffer.height);
    EXPECT_EQ(top, 0);
    EXPECT_EQ(bottom, targetHeight);
}

}  // namespace
