/*
 * Keeps one car's entry in a race: its date stamp, name, colour index and position, and the
 * copying of one entry into another. A copy that shares a model stays not ready until
 * finishModelCopy is called. The Doppler factor for car sounds is worked out here too.
 */
#include "game/race/race_entry_car.h"

#include <cmath>
#include <cstring>

#include "game/base/console_clock.h"
#include "game/dynamics/car_dynamics.h"

namespace {

// Each half byte is one decimal digit: 0x59 gives 5 * 10 + 9 = 59.
int fromBcd(uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

// 331.45 m/s at 60 frames a second.
constexpr float kSoundMetresPerFrame = 5.524167f;

}  // namespace

// Packs the clock's fields with the year on top, from bit 48, and smaller fields below; a year
// byte of 0x24 becomes 2024. Byte 4 is skipped and the lowest 8 bits stay zero.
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

// Moves are in metres per frame, and n points from listener to car. With a still listener and a
// car receding at 0.5, the factor is 5.524 / 6.024, about 0.92, a lower pitch.
float raceDopplerFactor(const float listener[3], const float listenerMove[3], const float car[3],
                        const float carMove[3]) {
    float n[3] = {car[0] - listener[0], car[1] - listener[1], car[2] - listener[2]};
    float length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
    // At zero distance n stays all zero, so the factor comes out as 1.
    if (length == 0.0f) length = 1.0f;
    for (float& v : n) v /= length;
    const float towards = listenerMove[0] * n[0] + listenerMove[1] * n[1] + listenerMove[2] * n[2];
    const float away = carMove[0] * n[0] + carMove[1] * n[1] + carMove[2] * n[2];
    const float below = kSoundMetresPerFrame + away;
    // A car outrunning its own sound would divide by zero or go negative: keep it audible.
    if (below <= 0.0f) return 1.0f;
    return (kSoundMetresPerFrame + towards) / below;
}

RaceEntryCar::RaceEntryCar() { dateStamp = raceDateStampNow(); }

RaceEntryCar::~RaceEntryCar() { reset(); }

void RaceEntryCar::reset() {
    modelSource = nullptr;
    soundLoaded = 0;
}

void RaceEntryCar::copyFrom(const RaceEntryCar& other, int shareModel) {
    // The cast copies just the equipment part; the rest of this entry's information keeps its
    // values, apart from inputId below.
    static_cast<CarEquipments&>(information) = other.information;
    information.inputId = 1;
    lapTimes = other.lapTimes;
    setupValue1 = other.setupValue1;
    setupValue2 = other.setupValue2;
    wheelMode = other.wheelMode;
    aidsAllowed = other.aidsAllowed;
    tractionAllowed = other.tractionAllowed;
    startNumber = other.startNumber;
    if (shareModel) {
        modelSource = &other;
        modelReady = 0;
    }
    soundLoaded = 1;
}

// Returns 1 once for each pending copy, and 0 when none is waiting.
int RaceEntryCar::finishModelCopy() {
    if (!modelSource) return 0;
    modelSource = nullptr;
    modelReady = 1;
    return 1;
}

void RaceEntryCar::setName(const char* text) {
    std::strncpy(driverName, text ? text : "", sizeof driverName - 1);
    // strncpy adds no terminator when the name fills the space, so it is set here; longer names
    // are cut.
    driverName[sizeof driverName - 1] = '\0';
}

void RaceEntryCar::setDate(const uint64_t* stamp) { dateStamp = stamp ? *stamp : raceDateStampNow(); }

void RaceEntryCar::updateColorIndex() {
    colorIndex = car_color_index(information.getModelCode(), information.colorCode);
}

int RaceEntryCar::racePosition() const { return dynamics ? dynamics->racePosition : index; }
