// The car icon maker's turn on the object runner: the caller sleeps while the maker is the
// active object, the icons are drawn in the first frame only, and the first tick after the next
// drawn frame clears the active object and wakes the caller, who then waits a field; cars without a model
// keep their buffers as they were; the icon pose from a car's parameters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "game/dynamics/car_dynamics.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_state.h"
#include "game/race/object/car_icon_maker.h"
#include "game/race/object/race_object.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_organization.h"

namespace {

std::vector<std::string>& iconLog() {
    static std::vector<std::string> log;
    return log;
}
GameObject* gIconActive = nullptr;
bool gIconWoken = false;
int gTicksPerFrame = 1;

// The object runner while the caller sleeps: frames of its ticks and a draw until the wake-up.
int runFrames() {
    FrameBuffer frame;
    for (int i = 0; i < 10 && !gIconWoken && gIconActive; ++i) {
        iconLog().push_back("frame");
        for (int t = 0; t < gTicksPerFrame && gIconActive; ++t) gIconActive->tick();
        if (gIconActive) {
            iconLog().push_back("draw");
            gIconActive->draw(&frame);
        }
    }
    return 0;
}

class CarIconMakerTest : public ::testing::Test {
protected:
    void SetUp() override {
        iconLog().clear();
        gIconActive = nullptr;
        gIconWoken = false;
        gTicksPerFrame = 1;
        RaceHost& h = raceHost();
        h.currentThread = [] { return 9; };
        h.sleepThread = [] {
            iconLog().push_back("sleep");
            return runFrames();
        };
        h.wakeupThread = [](int id) {
            gIconWoken = true;
            iconLog().push_back("wake " + std::to_string(id));
            return 0;
        };
        h.setActiveObject = [](GameObject* o) {
            gIconActive = o;
            iconLog().push_back(o ? "active maker" : "active none");
        };
        h.fieldWait = [](int n) { iconLog().push_back("fields " + std::to_string(n)); };
    }
    void TearDown() override { raceHostReset(); }
};

TEST_F(CarIconMakerTest, TheCallerSleepsThreeFramesWhileTheMakerIsActive) {
    RaceEntryPS2 entries;
    for (int i = 0; i < 3; ++i) entries.add(entries.newEntry());
    auto buffers = std::make_unique<CarIconBuffer[]>(3);
    for (int i = 0; i < 3; ++i) std::memset(buffers[size_t(i)].pixels, 0x5A, kCarIconBytes);
    CarIconMaker::make(buffers.get(), entries);
    const std::vector<std::string> want = {"active maker", "sleep", "frame", "draw", "frame", "draw", "frame",
                                           "active none", "wake 9", "fields 1"};
    EXPECT_EQ(iconLog(), want);
    // No car has a model: every icon is left as it was.
    for (int i = 0; i < 3; ++i)
        for (uint32_t b = 0; b < kCarIconBytes; ++b) ASSERT_EQ(buffers[size_t(i)].pixels[b], 0x5A) << i << " " << b;
}

// Slow frames take several ticks each: the caller still sleeps until the frame after the icons'
// frame has been drawn (the icons' frame has then run and its readbacks are in).
TEST_F(CarIconMakerTest, SlowFramesOfSeveralTicksKeepTheCallerAsleepForTwoDrawnFrames) {
    gTicksPerFrame = 3;
    RaceEntryPS2 entries;
    entries.add(entries.newEntry());
    CarIconBuffer buffer;
    CarIconMaker::make(&buffer, entries);
    const std::vector<std::string> want = {"active maker", "sleep", "frame", "draw", "frame", "draw", "frame",
                                           "active none", "wake 9", "fields 1"};
    EXPECT_EQ(iconLog(), want);
}

TEST_F(CarIconMakerTest, NoEntriesOrNoBuffersMakeNothing) {
    RaceEntryPS2 entries;
    CarIconBuffer buffer;
    CarIconMaker::make(&buffer, entries);
    entries.add(entries.newEntry());
    CarIconMaker::make(nullptr, entries);
    EXPECT_TRUE(iconLog().empty());
}

TEST_F(CarIconMakerTest, TheBufferHoldsAnAlignedIconAndThePoseComesFromTheParameters) {
    CarIconBuffer buffer;
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer.pixels) % 64, 0u);
    EXPECT_GE(buffer.pixels, buffer.bytes);
    EXPECT_LE(buffer.pixels + kCarIconBytes, buffer.bytes + sizeof buffer.bytes);

    RaceEntryCar car;
    EXPECT_EQ(CarIconMaker::poseOf(car).height, 0.0f);  // no dynamics: nothing to stand
    auto d = std::make_unique<dynamics::CarDynamics>();
    dynamics::CarDynamicsParams& p = d->params;
    p.height = 1.32f;
    p.wheelbase = 2.6f;
    p.rideHeight[0] = 0.11f;
    p.rideHeight[1] = 0.14f;
    p.gearbox.tyreRadius[0] = 0.31f;
    p.susp[0].restPosition = -0.05f;
    p.susp[0].restOffset = 0.12f;
    car.dynamics = d.get();
    const CarIconPose pose = CarIconMaker::poseOf(car);
    const double a = std::atan2(-0.03, 2.6);
    EXPECT_FLOAT_EQ(pose.height, 1.32f);
    EXPECT_NEAR(pose.pitch, a * 180.0 / 3.14159265358979, 1e-4);
    // The front wheel sits half the wheelbase towards -z, (rest position - rest offset) below.
    EXPECT_NEAR(pose.ride, 0.31 - (std::cos(a) * -0.17 - std::sin(a) * -1.3), 1e-5);
    car.dynamics = nullptr;
}

// An icon made at the race's start leaves the frame's clear values as they were: the race clears
// its picture and depth with them afterwards, and a depth cleared to the nearest value left every
// later picture black.
TEST(CarIconRender, TheFramesClearValuesAreKept) {
    static uint8_t packets[256 * 1024];
    rvgContext.attribTop = 0;
    rvgContextReset();
    gfx_set_buffer(packets, sizeof packets);
    rvgBeginFrame();
    rvgClearColor(0x80123456u);
    const float depth = rvgContext.clearDepth;
    CarIconBuffer icon;
    renderCarIcon(CarIconPose{1.3f, 0.3f, 0.5f}, nullptr, nullptr, icon.pixels);
    EXPECT_EQ(rvgContext.clearColour, 0x80123456u);
    EXPECT_EQ(rvgContext.clearDepth, depth);
    EXPECT_EQ(rvgContext.clearDepth, 0.0f) << "the frame's depth is cleared to the farthest";
    rvgEndFrame();
}

}  // namespace
