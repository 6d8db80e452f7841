#include "game/race/setup/race_entry_car.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/app/pc_frame.h"
#include "game/carmodel/car_model_index.h"
#include "game/carmodel/car_part_files.h"
#include "game/carmodel/menu_model_switches.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_pod.h"
#include "game/dynamics/car_readouts.h"
#include "game/dynamics/car_sound_levels.h"
#include "game/dynamics/car_tyres.h"
#include "kernel/console_clock.h"

namespace {

int fromBcd(uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

// A wheel's animation value (-1..1, its squeal) at a fraction, blended as the read-outs are.
float wheelAnimationAt(const dynamics::CarDynamics& car, int i, float x) {
    const float t = dynamics::carReadoutWeight(car, x);
    return (1.0f - t) * car.wheel[i].squeal + t * car.squealPrev[i];
}

// 331.45 m/s at 60 frames a second.
constexpr float kSoundMetresPerFrame = 5.524167f;

// The effect table's columns a car's sounds take their level from, by the view's row: the engine's
// two layers and its turbo; the gear whine and the road's layer and note, loud in the cabin; the
// blow-off, heard inside only; and each wheel's squeal, kerb rumble and roll, heard from outside.
constexpr int kColumnEngine = 0, kColumnTurbo = 2, kColumnCabin = 4, kColumnBlowOff = 7, kColumnWheel = 8;

}  // namespace

uint64_t raceDateStampFromClock(const uint8_t* record) {
    const uint64_t year = 2000 + fromBcd(record[7]);
    return year << 48 | uint64_t(fromBcd(record[6])) << 40 | uint64_t(fromBcd(record[5])) << 32 |
           uint64_t(fromBcd(record[3])) << 24 | uint64_t(fromBcd(record[2])) << 16 |
           uint64_t(fromBcd(record[1])) << 8;
}

uint64_t raceDateStampNow() {
    uint8_t record[8] = {};
    bcd_clock_from_seconds_local(record, static_cast<uint64_t>(clock_now_console()), 0);
    return raceDateStampFromClock(record);
}

float raceDopplerFactor(const float listener[3], const float listenerMove[3], const float car[3],
                        const float carMove[3]) {
    float n[3] = {car[0] - listener[0], car[1] - listener[1], car[2] - listener[2]};
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    if (length == 0.0f) length = 1.0f;
    for (float& v : n) v /= length;
    const float towards = listenerMove[0] * n[0] + listenerMove[1] * n[1] + listenerMove[2] * n[2];
    const float away = carMove[0] * n[0] + carMove[1] * n[1] + carMove[2] * n[2];
    const float below = kSoundMetresPerFrame + away;
    // A car outrunning its own sound would divide by zero or go negative: keep it audible.
    if (below <= 0.0f) return 1.0f;
    return (kSoundMetresPerFrame + towards) / below;
}

void raceViewSpace(const float view[16], const float point[3], float out[3]) {
    // Row vectors: the point times the matrix, its translation in the last row.
    for (int j = 0; j < 3; ++j) out[j] = point[0] * view[j] + point[1] * view[4 + j] + point[2] * view[8 + j] + view[12 + j];
}

bool raceCarModelPath(int kind, uint64_t modelCode, char* out, size_t size) {
    return carModelFolderPath(car_model_file_name(modelCode), kind, out, size);
}

int raceCarModelKind(uint32_t lightingFlags) {
    if (lightingFlags & 0x80000) return 3;
    if (lightingFlags & 0x8000) return 1;
    return 0;
}

RaceEntryCar::RaceEntryCar() { dateStamp = raceDateStampNow(); }

RaceEntryCar::~RaceEntryCar() { reset(); }

void RaceEntryCar::reset() {
    model.release();
    modelSource = nullptr;
    soundLoaded = 0;
}

bool RaceEntryCar::loadModel(int kind) {
    char path[128];
    if (!raceCarModelPath(kind, information.getModelCode(), path, sizeof path)) {
        gamePrintf("PC: race car %d: no model file for model %016llx\n", index,
                   static_cast<unsigned long long>(information.getModelCode()));
        return false;
    }
    return model.load(path);
}

void RaceEntryCar::loadSound() {
    sound.voices.index = index;
    sound.voices.takeSlot();
    if (soundLoaded) return;
    // The engine's sound number, and its kind: the muffler's, a turbo's four after the others.
    car_sound_load(sound, information.getEngineSoundCode(), information.getExhaustSoundKind());
    soundLoaded = 1;
}

void RaceEntryCar::fitTyres() {
    model.setTyres(information.getFronttirePart(), information.getReartirePart(), information.hasSecondSetTyres());
}

void RaceEntryCar::fitWheel() {
    if (!information.hasStockWheel()) model.setWheel(information.getWheelName());
}

void RaceEntryCar::loadModelParts() {
    fitTyres();
    fitWheel();
    if (!model.hasModel()) return;
    model.loadTyrePart(information.getFronttirePart(), information.hasSecondSetTyres());
    if (!information.hasStockWheel()) model.loadWheelPart(information.getWheelName());
}

void RaceEntryCar::loadMenuParts(bool buildPackets) {
    if (!model.hasModel()) return;
    if (model.menuWheelState() == 0 && menu_wheels_on()) {
        // The menu car's file holds the wheel of a car on its stock wheel.
        char path[128];
        const bool named = raceCarModelPath(2, information.getModelCode(), path, sizeof path);
        model.loadMenuWheel(named ? path : nullptr);
    }
    if (model.menuTyreState() == 0 && menu_tires_on()) {
        model.loadMenuTyre();
        if (buildPackets) model.buildMenuTyrePackets();
    }
}

void RaceEntryCar::loadCockpitMenuModel(void (*prepare)(const uint8_t*, uint32_t)) {
    if (!model.hasModel() || model.cockpitMenuModelState() != 0) return;
    char path[128];
    const bool named = raceCarModelPath(2, information.getModelCode(), path, sizeof path);
    model.loadCockpitMenuModel(named ? path : nullptr, prepare);
}

void RaceEntryCar::setUpModelTyres() {
    if (!dynamics || !model.hasModel()) return;
    const dynamics::GearCalc& g = dynamics->params.gearbox;
    const float sizes[2][3] = {{g.tyreWidth[0], g.tyreRadius[0], g.sidewall[0]},
                               {g.tyreWidth[1], g.tyreRadius[1], g.sidewall[1]}};
    model.setUpTyres(sizes, dynamics->params.kind);
}

void RaceEntryCar::tickModel(bool cleanCars) {
    if (!dynamics || !model.hasModel()) return;
    const dynamics::CarDynamics& car = *dynamics;
    CarModelTick t;
    t.brake = car.brake;
    for (int i = 0; i < 4; ++i) t.wheelAnimation[i] = wheelAnimationAt(car, i, 0.0f);
    t.dirt = dynamics::carDirtShown(car, cleanCars);
    t.cleanCars = cleanCars;
    t.steeringWheel = dynamics::carSteeringWheelAt(car, 0.0f);
    t.specialKind = car.params.kind;
    t.wing = car.wingPosition;
    t.podFace = car.podFace;
    t.podTransition = car.podTransition;
    t.podEye = car.podLevel;
    t.podEyePhase = car.podPhase;
    model.tick(t);
    CarModel& m = model.carModel();
    // The winged kinds' wing and the Pod's eyes and face are blended between ticks.
    const int k = t.specialKind;
    if (k == 2 || k == 8 || k == 9 || k == 10) frame_interp_float(&m, &m.wing, 0);
    if (k == 1) {
        frame_interp_float(&m, &m.faceEyeX, 0);
        frame_interp_float(&m, &m.faceEyeY, 0);
        frame_interp_float(&m, &m.faceValue, 0);
    }
    frame_interp_add_offset(&model, 1.0f / 60.0f);
}

void RaceEntryCar::beginModelDraw(float save[8]) {
    frame_interp_scope_begin(&model.carModel());
    // The wheels and the steering wheel at the model's offset back from the tick.
    const float o = frame_interp_offset(&model);
    CarModelAt at;
    if (dynamics) {
        for (int i = 0; i < 4; ++i) at.wheelAnimation[i] = wheelAnimationAt(*dynamics, i, o);
        at.steeringWheel = dynamics::carSteeringWheelAt(*dynamics, o);
    }
    model.beginInterpolatedDraw(save, o, dynamics ? &at : nullptr);
}

void RaceEntryCar::endModelDraw(const float save[8]) {
    model.endInterpolatedDraw(save);
    frame_interp_scope_end(&model.carModel());
}

void RaceEntryCar::copyFrom(const RaceEntryCar& other, int shareModel) {
    static_cast<CarEquipments&>(information) = other.information;
    information.inputId = 1;
    lapTimes = other.lapTimes;
    setupValue1 = other.setupValue1;
    setupValue2 = other.setupValue2;
    wheelMode = other.wheelMode;
    aidsAllowed = other.aidsAllowed;
    tractionAllowed = other.tractionAllowed;
    startNumber = other.startNumber;
    // The copy drives the car it copies, its engine and oil as worn: replayed with another
    // condition, the same controls would make another run. Its own copy, so the other may go.
    savedCondition = other.condition ? *other.condition : dynamics::CarCondition{};
    condition = other.condition ? &savedCondition : nullptr;
    if (shareModel) {
        modelSource = &other;
        modelReady = 0;
    } else {
        model.copyModel(other.model);
        setUpModelTyres();
    }
    // The copy plays through voices of its own.
    sound = other.sound;
    sound.playing = 0;
    soundLoaded = 1;
}

int RaceEntryCar::finishModelCopy() {
    if (!modelSource) return 0;
    model.copyModel(modelSource->model);
    modelSource = nullptr;
    modelReady = 1;
    return 1;
}

void RaceEntryCar::setDate(const uint64_t* stamp) { dateStamp = stamp ? *stamp : raceDateStampNow(); }

void RaceEntryCar::updateColorIndex() {
    colorIndex = car_color_index(information.getModelCode(), information.colorCode);
}

int RaceEntryCar::racePosition() const { return dynamics ? dynamics->racePosition : index; }

bool RaceEntryCar::updateSound(RaceSoundCameras& cameras, int playedBack) {
    if (!dynamics) return false;
    // Split screen: the view that shows this entry.
    if (cameras.viewCount > 1 && index < cameras.viewCount) {
        if (cameras.view[0].player == index) cameras.currentView = 0;
        else if (cameras.view[1].player == index) cameras.currentView = 1;
        else cameras.currentView = index;
    }
    if (!engine_sound_budget(sound, index, cameras)) return false;
    const int v = cameras.currentView >= 0 && cameras.currentView < 2 ? cameras.currentView : 0;
    const RaceSoundView& view = cameras.view[v];
    const float* listener = cameras.debugListener ? cameras.debugPosition : view.eye;
    const float* previous = cameras.debugListener ? cameras.debugPrevious : view.previousEye;
    const float* car = dynamics->refPosition;
    const float* carPrevious = dynamics->refPositionPrev;
    float doppler = 1.0f;
    if (cameras.debugListener || view.previousValid) {
        const float listenerMove[3] = {listener[0] - previous[0], listener[1] - previous[1], listener[2] - previous[2]};
        const float carMove[3] = {car[0] - carPrevious[0], car[1] - carPrevious[1], car[2] - carPrevious[2]};
        doppler = raceDopplerFactor(listener, listenerMove, car, carMove);
    } else {
        // A cut of the camera: the sound starts again rather than sweep its pitch.
        car_sound_stop(sound);
        car_sound_start(sound);
    }
    const bool inside = view.insideCar == index;
    const int kind = view.cameraKind == 0 ? (inside ? 0 : 1) : view.cameraKind == 1 ? (inside ? 2 : 3) : 4;
    auto factor = [kind](int column) { return dynamics::tyreEffectParam(kind, column); };

    // Heard from the view: positions in its space, the listener at the origin.
    const float* viewMatrix = view.viewMatrix;
    CarSoundFrame frame{};
    raceViewSpace(viewMatrix, car, frame.position);
    for (int i = 0; i < 2; ++i)
        frame.engineLevel[i] = float(dynamics->engineSoundLevel[i]) * factor(kColumnEngine + i) / 64.0f;
    frame.doppler = doppler;
    frame.rpm = dynamics->rpm;
    frame.turboLevel = float(dynamics->turboSoundLevel) * factor(kColumnTurbo) / 128.0f;
    frame.turboPitch = float(dynamics->turbineRpmShown) / 6144.0f;
    for (int w = 0; w < 4; ++w) {
        raceViewSpace(viewMatrix, &dynamics->contactPrev[w * 3], frame.wheelPosition[w]);
        frame.tyreLevel[w] = dynamics->wheel[w].tyreSoundLevel * factor(kColumnWheel);
        frame.tyrePitch[w] = dynamics->wheel[w].tyreSoundPitch * doppler;
        frame.rollLevel[w] = dynamics::wheel_roll_level(*dynamics, w, &frame.rollPitch[w]) * factor(kColumnWheel);
        frame.rollPitch[w] *= doppler;
        frame.wheelSurface[w] = dynamics->wheel[w].surface;
        frame.traceSqueal[w] = dynamics->wheel[w].tyreSoundLevel;
        frame.traceLoad[w] = dynamics->wheel[w].load;
    }
    frame.traceCar = index;
    frame.whineLevel = dynamics::engine_whine_level(*dynamics, &frame.whinePitch) * factor(kColumnCabin);
    frame.whinePitch *= doppler;
    uint16_t roadRpm = 0;
    frame.roadLayerLevel = dynamics::road_layer_level(*dynamics, &roadRpm) * factor(kColumnCabin);
    frame.roadLayerRpm = roadRpm;
    frame.roadNoteLevel = dynamics::road_note_level(*dynamics, &frame.roadNotePitch) * factor(kColumnCabin);
    frame.roadNotePitch *= doppler;
    frame.blowOff = dynamics->blowOffStrength * factor(kColumnBlowOff);
    // The frame's strongest contact is heard from inside this car only, and only while the race
    // is live: a replay's or another car's knocks stay silent.
    frame.contactKind = -1;
    if (inside && !playedBack) {
        float one = 1.0f;
        int contactDetail = 0;
        frame.contactLevel = dynamics::contact_sound_level(*dynamics, &one, &frame.contactKind, &contactDetail);
    }
    // A Pod says the face it takes, heard from where the car is, its pitch moved as the car's.
    if (dynamics::carIsPod(*dynamics)) {
        frame.pod = true;
        frame.podVolume = 1.0f;
        frame.podPitch = doppler;
        frame.podKind = dynamics::carPodNewFace(*dynamics);
    }
    const CarSoundHeader header{1, doppler, dynamics->params.gearbox.driveKind == 1 ? dynamics->shiftFlags[0] : uint8_t(0)};
    car_sound_update(sound, inside, header, frame);
    return true;
}
