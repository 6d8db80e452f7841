// The race's drawing of its cars: which cars the view draws and in which order, and the
// draws of one car (its lamp shadows, its tinted shadow, its lights, its body and its tyres),
// with the car's lighting from the course's lighting block.
#include <cmath>

#include "game/camera/race/custom_cameras.h"
#include "game/camera/race/pc_headcam.h"
#include "game/camera/view/pc_debugcam.h"
#include "game/camera/view/view_settings.h"
#include "game/carmodel/car_lighting.h"
#include "game/carmodel/tyre_model.h"
#include "game/course_draw/course_flares.h"
#include "game/course_draw/course_lighting.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_readouts.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_texture.h"
#include "game/race/course/race_course.h"
#include "game/race/object/race_car_pose.h"
#include "game/race/object/race_object.h"
#include "game/race/object/race_scene_passes.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_organization.h"

namespace {

constexpr float kRaceCarDegrees = 57.29578f;

}  // namespace

CarModelPose raceCarPose(const dynamics::CarDynamics& car, float x) {
    CarModelPose p;
    p.position[0] = dynamics::carDynamicsPosXAt(car, x);
    p.position[1] = dynamics::carDynamicsPosYAt(car, x);
    p.position[2] = dynamics::carDynamicsPosZAt(car, x);
    p.yaw = dynamics::carDynamicsYawAt(car, x);
    p.pitch = dynamics::carDynamicsPitchAt(car, x);
    p.roll = dynamics::carDynamicsRollAt(car, x);
    return p;
}

CarModelPose raceCarGroundPose(const dynamics::CarDynamics& car, float x) {
    CarModelPose p;
    p.position[0] = dynamics::carDynamicsBodyPosXAt(car, x);
    p.position[1] = dynamics::carDynamicsBodyPosYAt(car, x);
    p.position[2] = dynamics::carDynamicsBodyPosZAt(car, x);
    p.yaw = dynamics::carDynamicsModelYawAt(car, x);
    p.pitch = dynamics::carDynamicsBodyPitchAt(car, x);
    p.roll = dynamics::carDynamicsBodyRollAt(car, x);
    return p;
}

namespace {

float wheelSpinDegreesAt(void* car, int wheel, float x) {
    return dynamics::carWheelSpinAt(*static_cast<const dynamics::CarDynamics*>(car), wheel, x) * kRaceCarDegrees;
}

}  // namespace

CarWheelsDraw raceCarWheels(const dynamics::CarDynamics& car, float x) {
    CarWheelsDraw w;
    w.body = raceCarPose(car, x);
    w.halfWheelbase = car.params.wheelbase * 0.5f;
    // The blur reads the spin back along the frame.
    w.spinAt = wheelSpinDegreesAt;
    w.user = const_cast<dynamics::CarDynamics*>(&car);
    const float t = dynamics::carReadoutWeight(car, x);
    for (int i = 0; i < 4; ++i) {
        CarWheelDraw& d = w.wheel[i];
        d.lateral = dynamics::carWheelOffsetAt(car, i, x);
        // The drop is measured from the axle's rest height: a wheel at rest sits at the body's
        // origin height; a wheel hanging out (a greater height) lies lower, y up.
        d.drop = dynamics::carWheelDropAt(car, i, x);
        d.steer = dynamics::carWheelSteerAt(car, i, x) * kRaceCarDegrees;
        d.camber = dynamics::carWheelCamberAt(car, i, x) * kRaceCarDegrees;
        d.spin = dynamics::carWheelSpinAt(car, i, x) * kRaceCarDegrees;
        d.brakeHeat = (1.0f - t) * car.wheel[i].brakeHeat + t * car.brakeHeatPrev[i];
        d.speed = car.wheel[i].rollSpeed;
    }
    return w;
}

namespace {

// Beyond any threshold of the menu wheels' (360 km/h).
constexpr float kWarmUpWheelSpeed = 100.0f;

// Whether the car is inside the view: a box of 4 m each way about its position.
bool raceCarVisible(const dynamics::CarDynamics& car) {
    const float at[3] = {dynamics::carDynamicsPosXAt(car, 0.0f), dynamics::carDynamicsPosYAt(car, 0.0f),
                         dynamics::carDynamicsPosZAt(car, 0.0f)};
    const float low[3] = {at[0] - 4.0f, at[1] - 4.0f, at[2] - 4.0f};
    const float high[3] = {at[0] + 4.0f, at[1] + 4.0f, at[2] + 4.0f};
    return rvgBoxClipTest(low, high) != 0;
}

}  // namespace

void RaceBase::lightCar(const float position[3], CarLighting& lighting) const {
    const RaceCourse* course = organization ? organization->course : nullptr;
    CarLampKind kinds[kLampKindCount];
    CarLightingInput in;
    in.lighting = course ? course->lighting() : nullptr;
    for (int i = 0; i < 3; ++i) in.position[i] = position[i];
    if (course && course->loaded()) {
        const CourseRoadView& road = course->road();
        in.roadHasLamps = road.lampsLight;
        in.lamps = road.lamps;
        in.lampCount = road.lampCount;
        in.kinds = kinds;
        in.kindCount = carLampKindsOf(in.lighting, kinds);
        in.lampHint = carLampHint(road.lamps, road.lampCount, in.position);
    }
    lighting.compute(in);
}

namespace {

// The cars' own maps: half the view's size each way, so that the nearest cars' maps take no
// more graphics memory than the view's one.
constexpr int kCarMapSize = 128;

}  // namespace

void RaceBase::makeCarReflectionMaps(const FrameBuffer& envMap, const float envView[16], FrameBuffer* maps,
                                     RvgTexRecord* records) {
    for (int i = 0; i < kCarReflectionMaps; ++i) carReflectionMap[i] = nullptr, carReflectionMapCar[i] = nullptr;
    if (!organization || !organization->entries || envMap.address < 0) return;
    // The cars from the farthest to the nearest (as the view last sorted them); the nearest get maps.
    constexpr int kMostCars = 64;
    RaceEntryCar* cars[kMostCars];
    int count = 0;
    for (RaceEntryCar* e = organization->entries->nearestLast; e && count < kMostCars; e = e->nearerCar)
        if (e->dynamics && e->modelReady && e->model.hasModel()) cars[count++] = e;
    // On a road whose lamps light the cars all the maps are taken every frame, whichever cars get
    // them, so that they and the buffers taken after them keep their places in graphics memory.
    const RaceCourse* course = organization->course;
    if (!course || !course->loaded() || !course->road().lampsLight || course->road().lampCount == 0) return;
    for (int i = 0; i < kCarReflectionMaps; ++i) maps[i].create(envMap.psm, kCarMapSize, kCarMapSize, "car reflection map");
    int made = 0;
    for (int k = count - 1; k >= 0 && made < kCarReflectionMaps; --k) {
        RaceEntryCar* e = cars[k];
        const CarModelPose pose = raceCarPose(*e->dynamics);
        CarLighting lighting;
        lightCar(pose.position, lighting);
        if (!lighting.computed || lighting.pointCount == 0) continue;
        FrameBuffer& map = maps[made];
        if (map.address < 0) break;
        race_scene::paintReflectionMap(map, envMap, lighting, envView);
        map.describeTexture(&records[made]);
        carReflectionMap[made] = &records[made];
        carReflectionMapCar[made] = e;
        ++made;
    }
}

const RvgTexRecord* RaceBase::environmentMapOf(const RaceEntryCar& entry) const {
    for (int i = 0; i < kCarReflectionMaps; ++i)
        if (carReflectionMapCar[i] == &entry && carReflectionMap[i]) return carReflectionMap[i];
    return environmentMap;
}

bool RaceBase::seenFromItsCockpit(const RaceEntryCar& e) const {
    // The view's own car while its on-board camera shows the cockpit, with the player's choice
    // of the cockpit menu model for that car.
    if (!headcam_enabled() || e.index != cameras_.followedCar()) return false;
    const CameraSet& set = cameras_.set(cameras_.currentView());
    if (set.current != &set.onBoard || set.onBoard.cockpit() <= 0) return false;
    return headcam_use_menu_model(&e);
}

void RaceBase::drawCar(RaceEntryCar& e, int level, float shadowScale) {
    RaceCarModel& m = e.model;
    if (!e.dynamics || !m.hasModel()) return;
    const dynamics::CarDynamics& car = *e.dynamics;
    m.carModel().forcedLevel = level;
    const CarModelPose pose = raceCarPose(car);
    const CarModelPose ground = raceCarGroundPose(car);

    CarLighting lighting;
    lightCar(pose.position, lighting);

    // The shadows cast by each chosen light, the ground shadow where the course asks for it, then
    // the car's own tinted shadow.
    if (lighting.computed) {
        for (int j = 0; j < lighting.chosenCount; ++j) {
            lighting.applyShadowLight(j);
            m.drawLightShadow(ground, lighting.shadow.tint, lighting.shadow.point, lighting.shadow.strength * shadowScale);
        }
    }
    if (course::lightingWord(lighting.lighting, course::kLightingFlags) & course::kLightingGroundShadow)
        m.drawGroundShadow(ground);
    lighting.applyShadowDefault();
    float tint[4] = {lighting.shadow.tint[0], lighting.shadow.tint[1], lighting.shadow.tint[2],
                     lighting.shadow.tint[3] * shadowScale};
    m.drawShadow(ground, tint);

    lighting.apply();
    // The environment map is the texture table's first record (the texture number 511 of the
    // reflecting parts) and the far wheel faces' texture.
    int tableCount = 0;
    const RvgTexRecord* table = rvgGetTextureTable(&tableCount);
    TyreDrawSettings& tyres = tyreDrawSettings();
    const RvgTexRecord* tyreEnvironment = tyres.environment;
    const RvgTexRecord* reflectionMap = environmentMapOf(e);
    if (reflectionMap) {
        rvgSetTextureTable(reflectionMap, 1);
        tyres.environment = reflectionMap;
    }
    m.useCockpitMenuModel = seenFromItsCockpit(e);
    m.drawBody(&pose);
    m.useCockpitMenuModel = false;
    CarWheelsDraw wheels = raceCarWheels(car);
    // The warm-up's wheels as they show at speed (the race wheel, not the menu's), brakes glowing.
    if (wheelsAtSpeed)
        for (CarWheelDraw& d : wheels.wheel) {
            d.speed = kWarmUpWheelSpeed;
            d.brakeHeat = 1.0f;
        }
    m.drawTyresBlurred(wheels, tyreBlurIndex, brakeGlowScale, level);
    if (reflectionMap) {
        rvgSetTextureTable(table, tableCount);
        tyres.environment = tyreEnvironment;
    }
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
            // Drawn from the menu model, the cockpit hides that model's glass (it has no head).
            if (cockpit && seenFromItsCockpit(*e) && e->model.cockpitMenuModel())
                headcam_glass_list(e->model.cockpitMenuModel());
            else if (cockpit)
                headcam_clip_parts(e, cockpit, true);
            if (custom) customcam_cockpit_clip(custom, e, true);
            drawCar(*e, level, 1.0f);
            if (cockpit) headcam_clip_parts(e, cockpit, false);
            if (custom) customcam_cockpit_clip(custom, e, false);
        }
    }
    // The brakes' textures hold their graphics memory only while the cars draw.
    brakeTexturesRelease();
}

void RacePS2Base::drawFlareSources(FlareClass& flares) {
    if (!organization || !organization->entries) return;
    carLightFlareApply(organization->course ? organization->course->lighting() : nullptr, flares);
    const bool begun = organization->countdownFrames == 0;
    for (RaceEntryCar* e = organization->entries->nearestLast; e; e = e->nearerCar) {
        if (!e->dynamics || !e->modelReady || !e->model.hasModel()) continue;
        if (!cameras_.drawsCar(organization, e->index)) continue;
        rvgPushMatrix();
        RaceCarModel::poseTransform(raceCarPose(*e->dynamics));
        e->model.addLampFlares(dynamics::carDynamicsState(*e->dynamics, begun), [](void* user, const uint8_t* lamp,
                                                                                  float level, int flag) {
            static_cast<FlareClass*>(user)->addCarLight(lamp, level, flag != 0);
        }, &flares);
        rvgPopMatrix();
    }
}

void RacePS2Base::drawRoadReflections() {
    FlareClass* f = flares();
    if (!f || !organization || !organization->entries) return;
    glareApply(organization->course ? organization->course->lighting() : nullptr, *f);
    f->beginReflections(warmingUp());
    for (RaceEntryCar* e = organization->entries->nearestLast; e; e = e->nearerCar) {
        if (!e->dynamics || !e->modelReady || !e->model.hasModel()) continue;
        if (dynamics::carTakesNoContacts(*e->dynamics)) continue;  // a ghost has no reflection
        if (!cameras_.drawsCar(organization, e->index)) continue;
        rvgPushMatrix();
        RaceCarModel::mirrorAcrossGround(raceCarGroundPose(*e->dynamics));
        RaceCarModel::poseTransform(raceCarPose(*e->dynamics));
        e->model.drawLampReflections([](void* user, const uint8_t* lamp, float level, int) {
            static_cast<FlareClass*>(user)->addReflection(lamp, level);
        }, f);
        rvgPopMatrix();
    }
    f->endReflections();
}

void RaceBase::drawCarReflections() {
    if (!organization || !organization->entries) return;
    const bool begun = organization->countdownFrames == 0;
    // Mirrored, the faces turn the other way round.
    const int cull = rvgGetCullFace();
    rvgCullFace(cull == 1 ? 2 : cull == 2 ? 1 : cull);
    // The road reflection's full detail mirrors each car at the level its size asks for, as the
    // cars themselves are drawn; the original detail mirrors every car at its coarsest level.
    const int level = detail_setting_is_one() ? -1 : 2;
    for (RaceEntryCar* e = organization->entries->nearestLast; e; e = e->nearerCar) {
        if (!e->dynamics || !e->modelReady || !e->model.hasModel()) continue;
        if (dynamics::carTakesNoContacts(*e->dynamics)) continue;  // a ghost has no reflection
        if (!everyCarDrawn && dynamics::carDynamicsState(*e->dynamics, begun) <= 1) continue;
        if (!everyCarDrawn && !cameras_.drawsCar(organization, e->index)) continue;
        RaceCarModel& m = e->model;
        const CarModelPose pose = raceCarPose(*e->dynamics);
        rvgPushMatrix();
        // The mirror plane is the road under the wheels, not the body's height above it.
        RaceCarModel::mirrorAcrossGround(raceCarGroundPose(*e->dynamics));
        m.carModel().forcedLevel = level;
        m.drawBody(&pose);
        m.drawTyres(raceCarWheels(*e->dynamics));
        rvgPopMatrix();
    }
    rvgCullFace(cull);
}
