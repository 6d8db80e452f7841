/*
 * Times a car's gear shift in two phases, clutch out and then snapping in, and sets clutch torque
 * and throttle to match. A race's flags are stored first, from the settings or a saved race;
 * gear_shift_begin then starts a car's record, and the step, clutch and throttle functions act on
 * it while the car's clutchState is 3. gear_shift_step counts the time down and moves from phase
 * to phase, while the other two only read the phase. One non-recursive mutex guards both maps, so
 * code holding it must not call a function that locks it again.
 */
#include "game/options/gear_shift.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "base/numbers/fast_math.h"
#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_engine.h"
#include "game/dynamics/car_gearbox.h"
#include "game/race/setup/saved_race_options.h"

namespace {

// One rpm is 2 pi / 60 rad/s; the car's speeds are in rad/s, the idle speed and the log in rpm.
constexpr float kShiftRpmToRad = 0.10471976f;
constexpr float kShiftRadToRpm = 9.549296f;
constexpr float kSnapIn = 0.1f;

std::mutex gear_shift_mutex;
// A race without an entry has flags 0, so flags of 0 are stored by erasing.
std::unordered_map<const RaceOrganization*, int> gear_shift_race_flags;
// Records stay at the same address while other cars are added, so a pointer to one holds until
// gear_shift_forget_car erases that car.
std::unordered_map<const dynamics::CarDynamics*, GearShiftState> gear_shift_states;
bool gShiftLogRead = false;
std::atomic<int> gShiftLines{0};
std::atomic<int> gPlayersFlags{0};

int gear_shift_mode(const RaceOrganization* organization) {
    const auto it = gear_shift_race_flags.find(organization);
    return it != gear_shift_race_flags.end() ? it->second : 0;
}

// Bit 0 of the race's flags; the caller holds the mutex.
bool gear_shift_realistic(const RaceOrganization* organization) { return (gear_shift_mode(organization) & 1) != 0; }

const char* shiftsName(bool realistic) { return realistic ? "realistic" : "original"; }

// These numbers repeat the constants of gear_shift_clutch_time and kSnapIn; change them together.
void describeShifts(const char* source) {
    gamePrintf("PC: gear shift: realistic (%s): a shift's clutch out %d ms (a stock gearbox part) or %d ms (the others), an upshift %d "
               "ms less for each gear above 1st, x (%d.%02d / the engine's fall rate) ^ %d.%02d, then snapped in over %d ms\n",
               source, 240, 200, 30, 1, 65, 0, 50, 100);
}

float engine_fall_rate(const dynamics::CarDynamics& car) { return car.params.gearbox.invFlywheel * car.params.engine.friction; }
bool gear_shift_eligible(const dynamics::CarDynamics& car) { return car.params.gearbox.gearboxType == 0 && !car.hybrid; }

// Reads the environment once, on the first call. It takes the mutex, so the caller must not hold
// it.
bool gear_shift_log_on() {
    std::lock_guard<std::mutex> lock(gear_shift_mutex);
    if (!gShiftLogRead) {
        gShiftLogRead = true;
        const char* v = std::getenv("KZ8PC_SHIFT_LOG");
        if (v && std::atoi(v) > 0) {
            gShiftLines = 2000;
            gamePrintf("PC: gear shift: KZ8PC_SHIFT_LOG=1: each shift of a player's car is logged where its clutch snaps in\n");
        }
    }
    return gShiftLines.load() > 0;
}

// The car's record while its link is shifting in a realistic race with a shift running.
GearShiftState* gear_shift_car_state(const RaceOrganization* organization, const dynamics::CarDynamics& car) {
    if (car.clutchState != 3) return nullptr;
    std::lock_guard<std::mutex> lock(gear_shift_mutex);
    if (!gear_shift_realistic(organization)) return nullptr;
    const auto it = gear_shift_states.find(&car);
    return it != gear_shift_states.end() && it->second.phase != 0 ? &it->second : nullptr;
}

float shiftIdleSpeed(const dynamics::CarDynamics& car) { return float(car.params.engine.idleRpm) * kShiftRpmToRad; }

}  // namespace

// The H-shifter bit is added only in clutch mode, so the result is 0, 1, 3 or 7.
int gear_shift_settings_flags() {
    const int b = settings_shift_behavior();
    if (b == 1) return 1;
    if (b == 2) return 3 | (settings_h_shifter() ? 4 : 0);
    return 0;
}

void gear_shift_set(const RaceOrganization& organization, int flags, const char* source) {
    {
        std::lock_guard<std::mutex> lock(gear_shift_mutex);
        gear_shift_race_flags.erase(&organization);
        if (flags == 0) return;
        gear_shift_race_flags[&organization] = flags;
    }
    describeShifts(source);
}

// Any nonzero shiftBits means realistic shifts. Bit 5 is forced on before the shift down by 5,
// which makes it flag bit 0: 69 | 32 = 101, and 101 >> 5 = 3, realistic with clutch mode.
void gear_shift_replay_start(RaceOrganization& organization, const SavedRaceOptions& saved) {
    {
        std::lock_guard<std::mutex> lock(gear_shift_mutex);
        gear_shift_race_flags.erase(&organization);
        if (saved.shiftBits == 0) return;
        gear_shift_race_flags[&organization] = ((saved.shiftBits | 0x20) >> 5) & 7;
    }
    const int flags = ((saved.shiftBits | 0x20) >> 5) & 7;
    describeShifts("the saved race's");
    if (flags & 2) gamePrintf("PC: gear shift: the saved race's clutch mode%s\n", (flags & 4) ? " with the H-shifters" : "");
    // The low six bits are the version, so 69 gives 5.
    const int version = saved.shiftBits & 63;
    if (version != kGearShiftVersion) {
        gamePrintf("PC: gear shift: the race was saved with version %d of the realistic shifts, it replays with %d: it may drive "
                   "otherwise\n",
                   version, kGearShiftVersion);
    }
}

void gear_shift_ghost_check(const SavedRaceOptions* ghost, const RaceOrganization& organization) {
    if (!ghost) return;
    const bool saved = ghost->shiftBits != 0;
    bool race;
    {
        std::lock_guard<std::mutex> lock(gear_shift_mutex);
        race = gear_shift_realistic(&organization);
    }
    if (saved != race) {
        gamePrintf("PC: gear shift: the ghost was saved with the %s shifts, the race runs the %s: it may drive otherwise\n",
                   shiftsName(saved), shiftsName(race));
    }
}

// Flag bit 0 is not stored by itself, since a nonzero value already implies it: flags 3 become (2
// << 5) | 5 = 69, flags 7 become 197. Without bit 0 the field is 0.
void gear_shift_to_saved_race(SavedRaceOptions& saved, const RaceOrganization& organization) {
    const int flags = gear_shift_flags_of(&organization);
    saved.shiftBits = (flags & 1) ? (((flags & ~1) << 5) | kGearShiftVersion) & 0xFF : 0;
}

int gear_shift_flags_of(const RaceOrganization* organization) {
    std::lock_guard<std::mutex> lock(gear_shift_mutex);
    return gear_shift_mode(organization);
}

int gear_shift_players_flags() { return gPlayersFlags.load(); }
void gear_shift_set_players_flags(int flags) { gPlayersFlags.store(flags); }

void gear_shift_forget_car(const dynamics::CarDynamics& car) {
    std::lock_guard<std::mutex> lock(gear_shift_mutex);
    gear_shift_states.erase(&car);
}

// Kind 0 from 3rd to 4th at a fall rate of 1.65 takes 0.24 - 2 x 0.03 = 0.18 s; at 6.6 the factor
// is the root of 0.25, so about 0.09 s. A rate of zero or less skips the factor and its division.
float gear_shift_clutch_time(int gearPartKind, int fromGear, bool downshift, float rate) {
    float t = gearPartKind == 0 ? 0.24f : 0.2f;
    if (!downshift && fromGear > 1) t -= float(fromGear - 1) * 0.03f;
    if (rate > 0.0f) t *= fastPow(1.65f / rate, 0.5f);
    return std::clamp(t, 0.02f, 1.0f);
}

void gear_shift_begin(const RaceOrganization* organization, dynamics::CarDynamics& car, int from, int to, bool already) {
    float t = 0.0f;
    {
        std::lock_guard<std::mutex> lock(gear_shift_mutex);
        if (!gear_shift_realistic(organization)) return;
        GearShiftState& s = gear_shift_states[&car];
        // The phase is cleared here, so a record left from an earlier shift cannot steer this one.
        if (!gear_shift_eligible(car)) {
            s.phase = 0;
            return;
        }
        if (car.driverKind != 1 && car.raceState == 0 && (car.shiftMode == 3 || car.shiftMode == 6)) {
            s.phase = 0;
            return;
        }
        // A new target during the clutch-out time keeps the running clock and the first gear left;
        // the direction is judged again from that gear.
        if (already && s.phase == 1) {
            s.toGear = to;
            s.downshift = to < s.fromGear;
            return;
        }
        s.phase = 1;
        s.downshift = to < from;
        t = gear_shift_clutch_time(car.params.gearbox.gearPart, from, s.downshift, engine_fall_rate(car));
        s.timeLeft = s.clutchOutTime = t;
        s.fromGear = from;
        s.toGear = to;
        // The record outlives its shifts, so the message comes once for a player's car until the
        // car is forgotten.
        if (s.announced || car.driverKind != 0) return;
        s.announced = true;
    }
    const int r = int(engine_fall_rate(car) * 100.0f + 0.5f);
    gamePrintf("PC: gear shift: car %p (a player's): gearbox part kind %u, the engine's fall rate %d.%02d/s: the clutch out %d ms on its "
               "first shift (%d -> %d; an upshift %d ms less for each gear above 1st)\n",
               static_cast<void*>(&car), unsigned(car.params.gearbox.gearPart), r / 100, r % 100, int(t * 1000.0f + 0.5f), from, to, 30);
}

// Returns 1 while the clutch is out, including the step that starts the snap-in, 2 on the step
// that ends the snap-in, and 0 otherwise, also during the snap-in.
int gear_shift_step(const RaceOrganization* organization, dynamics::CarDynamics& car) {
    GearShiftState* s = gear_shift_car_state(organization, car);
    if (!s) return 0;
    if (s->phase == 2) {
        if (car.stepTime > 0.0f) s->timeLeft -= car.stepTime;
        // The small margin absorbs rounding left by repeated subtraction, which could otherwise
        // cost one more step.
        if (s->timeLeft > 0.0001f) return 0;
        s->phase = 0;
        return 2;
    }
    // With the clutch out nothing else holds the engine up, so its speed is kept from falling
    // below idle.
    car.engineSpeed = std::max(car.engineSpeed, shiftIdleSpeed(car));
    if (car.stepTime > 0.0f) s->timeLeft -= car.stepTime;
    if (s->timeLeft > 0.0001f) return 1;
    s->phase = 2;
    s->timeLeft = kSnapIn;
    if (car.driverKind == 0 && gear_shift_log_on()) {
        // The count is taken before printing, so the value 1 marks the last line allowed.
        const int before = gShiftLines.fetch_sub(1);
        if (before > 0) {
            const int engine = int(car.engineSpeed * kShiftRadToRpm), gear = int(car.clutchSpeedGearbox * kShiftRadToRpm);
            gamePrintf("PC: gear shift: %p %u -> %u after %d ms: the engine %d rpm, the gear's %d (%s %d)%s\n", static_cast<void*>(&car),
                       unsigned(s->fromGear), unsigned(s->toGear), int(s->clutchOutTime * 1000.0f + 0.5f), engine, gear,
                       engine < gear ? "below by" : "above by", std::abs(engine - gear), before == 1 ? " (no more of these lines)" : "");
        }
    }
    return 1;
}

// Returns false and leaves out untouched when no shift is running.
bool gear_shift_clutch(const RaceOrganization* organization, dynamics::CarDynamics& car, float engineTorque, float& out) {
    GearShiftState* s = gear_shift_car_state(organization, car);
    if (!s) return false;
    if (s->phase == 1) {
        out = 0.0f;
        return true;
    }
    out = engineTorque;
    const float inverse = car.params.gearbox.invFlywheel;
    // The added torque closes the speed gap in the time left: engine 500, gear 520, inverse 10 and
    // 0.1 s give -20 / (0.1 x 10) = -20. The window is at least one step, so the last step does
    // not overshoot the gear's speed.
    const float w = std::max(s->timeLeft, car.stepTime);
    if (inverse > 0.0f && w > 0.0f) out += (car.engineSpeed - car.clutchSpeedGearbox) / (w * inverse);
    return true;
}

// True means a shift is running, even where the throttle is left as it was, as in the snap-in.
bool gear_shift_throttle(const RaceOrganization* organization, dynamics::CarDynamics& car) {
    GearShiftState* s = gear_shift_car_state(organization, car);
    if (!s) return false;
    if (s->phase != 1) return true;
    if (!s->downshift) {
        car.engineThrottle = 0.0f;
        return true;
    }
    // A player's car in race state 0 keeps its own throttle on downshifts.
    if (car.driverKind == 0 && car.raceState == 0) return true;
    const float e = car.engineSpeed, g = car.clutchSpeedGearbox;
    // Plain on or off, kept when the torques or the step time give nothing to divide by.
    float a = e > g ? 0.0f : 1.0f;
    const float inverse = car.params.gearbox.invFlywheel;
    const float drag = car.engineFriction;
    const float full = dynamics::carEngineTorqueAt(car.params.engine, car.engineSpeed, 1.0f);
    if (car.stepTime > 0.0f && inverse > 0.0f && drag + full > 0.0f) {
        // Solves for the throttle whose torque, b x (drag + full) - drag, brings the engine to the
        // gear's speed in one step. With a gap of 10, a step of 0.01, inverse 10, drag 50 and full
        // 250: (100 + 50) / 300 = 0.5. The clamp cuts demands beyond full or closed throttle.
        const float b = ((g - e) / (car.stepTime * inverse) + drag) / (drag + full);
        a = std::clamp(b, 0.0f, 1.0f);
    }
    car.engineThrottle = a;
    return true;
}
