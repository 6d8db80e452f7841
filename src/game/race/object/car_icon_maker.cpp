#include "game/race/object/car_icon_maker.h"

#include <algorithm>
#include <new>

#include "base/stdlib/game_printf.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_rest_pose.h"
#include "game/race/object/race_object.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_organization.h"

namespace {

constexpr float kDegrees = 57.29578f;

// The entry's body and show-room tyres at rest, at level of detail 0.
void drawEntryCar(void* user) {
    RaceEntryCar& car = *static_cast<RaceEntryCar*>(user);
    if (!car.dynamics) return;
    const dynamics::CarDynamicsParams& p = car.dynamics->params;
    CarWheelsDraw rest;
    rest.halfWheelbase = p.wheelbase / 2.0f;
    for (int i = 0; i < 4; ++i) {
        rest.wheel[i].lateral = dynamics::carRestWheelX(p, i);
        rest.wheel[i].drop = dynamics::carRestWheelHeight(p, i);
        rest.wheel[i].steer = dynamics::carRestWheelSteer(p, i) * kDegrees;
        rest.wheel[i].camber = dynamics::carRestWheelCamber(p, i) * kDegrees;
    }
    CarModel& model = car.model.carModel();
    const int32_t level = model.forcedLevel;
    model.forcedLevel = 0;
    car.model.drawBody(nullptr);
    car.model.drawShowRoomTyres(rest);
    model.forcedLevel = level;
}

}  // namespace

CarIconPose CarIconMaker::poseOf(const RaceEntryCar& car) {
    CarIconPose pose;
    if (!car.dynamics) return pose;
    const dynamics::CarDynamicsParams& p = car.dynamics->params;
    pose.height = p.height;
    pose.ride = dynamics::carRestBodyHeight(p, p.gearbox.tyreRadius[0], &pose.pitch);
    return pose;
}

CarIconMaker::CarIconMaker(CarIconBuffer* buffers, const RaceEntryBase& entries, int count, int thread)
    : buffers_(buffers), entries_(entries), count_(count), thread_(thread) {}

void CarIconMaker::make(CarIconBuffer* buffers, const RaceEntryBase& entries) {
    const int count = std::min<int>(entries.count, kMaxIcons);
    if (!buffers || count <= 0) return;
    RaceHost& host = raceHost();
    CarIconMaker* maker = new (std::nothrow) CarIconMaker(buffers, entries, count, host.currentThread());
    if (!maker) {
        gamePrintf("PC: car icons: no memory for the icon maker\n");
        return;
    }
    host.setActiveObject(maker);
    host.sleepThread();
    host.fieldWait(1);
    delete maker;
}

void CarIconMaker::draw(FrameBuffer*) {
    if (frames_++ != 0) return;
    for (int i = 0; i < count_; ++i) {
        RaceEntryCar* car = entries_.at(i);
        if (!car || !car->model.hasModel()) continue;  // its icon stays as it was
        renderCarIcon(poseOf(*car), drawEntryCar, car, buffers_[i].pixels);
    }
}

// The caller is woken at the first tick after the frame that follows the icons' frame: by then
// the icons' frame has run and its readbacks are in (a frame is handed to the renderer only once
// the one before it has run). Counting ticks alone woke it too early when a slow frame took
// several ticks, and the icons were read back after the caller had gone on.
void CarIconMaker::tick() {
    if (frames_ < 2 || woken_) return;
    woken_ = true;
    raceHost().setActiveObject(nullptr);
    raceHost().wakeupThread(thread_);
}
