// The race's drawing of its cars: which cars the view draws and in which order, and the
// draws of one car (its lamp shadows, its tinted shadow, its lights, its body and its tyres),
// with the car's lighting from the course's lighting block.
#include <cmath>

#include "game/app/pc_debugcam.h"
#include "game/app/pc_headcam.h"
#include "game/camera/custom_cameras.h"
#include "game/carmodel/car_lighting.h"
#include "game/dynamics/car_dynamics.h"
#include "game/gl/gl_matrix.h"
#include "game/race/race_car_pose.h"
#include "game/race/race_course.h"
#include "game/race/race_entry_car.h"
#include "game/race/race_object.h"
#include "game/race/race_organization.h"

namespace {

constexpr float kRaceCarDegrees = 57.29578f;

}  // namespace

// The car's pose and wheels as its dynamics hold them at the end of the tick, placed in the
// drawing frame as the cameras see it.
CarModelPose raceCarPose(const dynamics::CarDynamics& car) {
    CarModelPose p;
    dynamics::carDrawingPosition(car, p.position);
    p.yaw = car.yaw;
    p.pitch = car.pitch;
    p.roll = car.roll;
    return p;
}

// The ground plane under the wheels: the car's ground position (its ride height below the body)
// turned by its heading and the plane's own pitch and roll.
CarModelPose raceCarGroundPose(const dynamics::CarDynamics& car) {
    CarModelPose p;
    p.position[0] = car.bodyPosition[0];
    p.position[1] = car.bodyPosition[2];
    p.position[2] = -car.bodyPosition[1];
    p.yaw = car.yaw;
    p.pitch = car.bodyPitch;
    p.roll = car.bodyRoll;
    return p;
}

CarWheelsDraw raceCarWheels(const dynamics::CarDynamics& car) {
    CarWheelsDraw w;
    w.body = raceCarPose(car);
    w.halfWheelbase = car.params.wheelbase * 0.5f;
    for (int i = 0; i < 4; ++i) {
        const dynamics::WheelState& s = car.wheel[i];
        CarWheelDraw& d = w.wheel[i];
        d.lateral = s.lateralOffset;
        // The drop is measured from the axle's rest height: a wheel at rest sits at the body's
        // origin height; a wheel hanging out (a greater height) lies lower, y up.
        d.drop = car.params.susp[i >> 1].restPosition - s.height;
        d.steer = s.steerAngle * kRaceCarDegrees;
        d.camber = s.camber * kRaceCarDegrees;
        d.spin = s.turn * kRaceCarDegrees;
        d.brakeHeat = s.brakeHeat;
    }
    return w;
}

namespace {

// Whether the car is inside the view: a box of 4 m each way about its position.
bool raceCarVisible(const dynamics::CarDynamics& car) {
    float at[3];
    dynamics::carDrawingPosition(car, at);
    const float low[3] = {at[0] - 4.0f, at[1] - 4.0f, at[2] - 4.0f};
    const float high[3] = {at[0] + 4.0f, at[1] + 4.0f, at[2] + 4.0f};
    return rvgBoxClipTest(low, high) != 0;
}

}  // namespace

void RaceBase::drawCar(RaceEntryCar& e, int level, float shadowScale) {
    RaceCarModel& m = e.model;
    if (!e.dynamics || !m.hasModel()) return;
    const dynamics::CarDynamics& car = *e.dynamics;
    m.carModel().forcedLevel = level;
    const CarModelPose pose = raceCarPose(car);
    const CarModelPose ground = raceCarGroundPose(car);

    CarLighting lighting;
    CarLightingInput in;
    in.lighting = organization && organization->course ? organization->course->lighting() : nullptr;
    for (int i = 0; i < 3; ++i) in.position[i] = pose.position[i];
    lighting.compute(in);

    // The shadows cast by each chosen light, then the car's own tinted shadow.
    if (lighting.computed) {
        for (int j = 0; j < lighting.chosenCount; ++j) {
            lighting.applyShadowLight(j);
            m.drawLightShadow(ground, lighting.shadow.tint, lighting.shadow.point, lighting.shadow.strength * shadowScale);
        }
    }
    lighting.applyShadowDefault();
    float tint[4] = {lighting.shadow.tint[0], lighting.shadow.tint[1], lighting.shadow.tint[2],
                     lighting.shadow.tint[3] * shadowScale};
    m.drawShadow(ground, tint);

    lighting.apply();
    m.drawBody(&pose);
    m.drawTyresBlurred(raceCarWheels(car), tyreBlurIndex, brakeGlowScale, level);
}

int RaceBase::cockpitViewOf(const RaceEntryCar* e) const {
    const int cockpit = cameras_.onBoardViewKind();
    if (cockpit <= 0 || !headcam_enabled()) return 0;
    return cameras_.set(cameras_.currentView()).onBoard.followed == e ? cockpit : 0;
}

const OnBoardCamera* RaceBase::customEyeIn(const RaceEntryCar& e) const {
    const CameraSet& set = cameras_.set(cameras_.currentView());
    if (set.current != &set.onBoard || set.onBoard.customCamera <= 0 || set.onBoard.followed != &e) return nullptr;
    if (debugcam_in_control(cameras_.currentView())) return nullptr;
    // The eye in the car's frame: the world carried back through the car's pose.
    const CarModelPose pose = raceCarPose(*e.dynamics);
    float toCar[16];
    rvgPushMatrix();
    rvgLoadIdentity();
    rvgRotateZ(pose.roll * kRaceCarDegrees);
    rvgRotateX(-pose.pitch * kRaceCarDegrees);
    rvgRotateY(-pose.yaw * kRaceCarDegrees);
    rvgTranslate(-pose.position[0], -pose.position[1], -pose.position[2]);
    rvgGetMatrix(toCar);
    rvgPopMatrix();
    return customcam_note_eye(&set.onBoard, set.onBoard.view, toCar) ? &set.onBoard : nullptr;
}

void RaceBase::drawCars(int level, int) {
    if (!organization || !organization->entries) return;
    RaceEntryBase& entries = *organization->entries;
    entries.sortByDistance(cameras_.eyeX(), cameras_.eyeY(), cameras_.eyeZ());
    const bool begun = organization->countdownFrames == 0;
    // The cars not yet racing first, then the racing ones, each pass from the farthest.
    for (int pass = 0; pass < 2; ++pass) {
        for (RaceEntryCar* e = entries.nearestLast; e; e = e->nearerCar) {
            if (!e->dynamics || !e->modelReady || !e->model.hasModel()) continue;
            const int state = dynamics::carDynamicsState(*e->dynamics, begun);
            if ((state == 2) != (pass == 1) || state <= 1) continue;
            // The cockpit view draws the car it sits in, the head and the glass before the eye hidden.
            const int cockpit = cockpitViewOf(e);
            if (!cockpit && !cameras_.drawsCar(organization, e->index)) continue;
            if (!raceCarVisible(*e->dynamics)) continue;
            const OnBoardCamera* custom = cockpit ? nullptr : customEyeIn(*e);
            if (cockpit) headcam_clip_parts(e, cockpit, true);
            if (custom) customcam_cockpit_clip(custom, e, true);
            drawCar(*e, level, 1.0f);
            if (cockpit) headcam_clip_parts(e, cockpit, false);
            if (custom) customcam_cockpit_clip(custom, e, false);
        }
    }
}

void RaceBase::drawCarReflections() {
    if (!organization || !organization->entries) return;
    const bool begun = organization->countdownFrames == 0;
    for (RaceEntryCar* e = organization->entries->nearestLast; e; e = e->nearerCar) {
        if (!e->dynamics || !e->modelReady || !e->model.hasModel()) continue;
        if (dynamics::carTakesNoContacts(*e->dynamics)) continue;  // a ghost has no reflection
        if (dynamics::carDynamicsState(*e->dynamics, begun) <= 1) continue;
        if (!cameras_.drawsCar(organization, e->index)) continue;
        RaceCarModel& m = e->model;
        const CarModelPose pose = raceCarPose(*e->dynamics);
        rvgPushMatrix();
        // The mirror plane is the road under the wheels, not the body's height above it.
        RaceCarModel::mirrorAcrossGround(raceCarGroundPose(*e->dynamics));
        m.carModel().forcedLevel = 2;
        m.drawBody(&pose);
        m.drawTyres(raceCarWheels(*e->dynamics));
        rvgPopMatrix();
    }
}
