/*
 * Carries a player's clutch pedal and H-shifter gate from the input devices into the car's gearbox
 * and clutch. clutch_read_controls packs them into the race controls; clutch_input unpacks those
 * into a record kept per car, which the other entry points read, so it has to run before them.
 * Those entry points return false, 0 or the unchanged mode when the record does not apply, and the
 * caller's own rules then stand. clutch_torque_limit leaves its verdict in the record for the next
 * clutch_state call, and clutch_shift leaves a grind that clutch_step counts down.
 */
#include "game/options/clutch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "base/stdlib/game_printf.h"
#include "game/dynamics/car_chassis.h"
#include "game/dynamics/car_controls.h"
#include "game/dynamics/car_dynamics.h"
#include "game/dynamics/car_gear_choice.h"
#include "game/options/car_multipliers.h"
#include "game/options/gear_shift.h"

namespace {

constexpr float kClutchOutFrom = 0.85f;     // the pedal's travel from which the clutch is fully out
constexpr float kClutchCapacity = 2.0f;     // x the engine's peak torque, the pedal up
constexpr float kClutchGrindTime = 0.5f;    // seconds
// Lets an engine speed a rounding error above idle still count as idling.
constexpr float kClutchIdleMargin = 1.0001f;
constexpr float kClutchRpmToRad = 0.10471976f;
constexpr int kClutchPowerKind = 1;

// Guards the map's lookups and insertions. Records are reset but never erased, and an
// unordered_map keeps its elements in place as it grows, so a pointer handed out stays valid after
// the lock is released.
std::mutex clutch_mutex;
std::unordered_map<const dynamics::CarDynamics*, ClutchState> clutch_states;
// Budget of grind messages shared by all cars for the whole run.
std::atomic<int> gClutchGrindLines{200};
ClutchReaders gClutchReaders;

const char* gear_name(int gear) {
    static const char* const kNames[] = {"reverse", "1st", "2nd", "3rd", "4th", "5th", "6th", "7th", "8th", "9th"};
    return gear >= 0 && gear <= 9 ? kNames[gear] : "?";
}

float engine_idle_speed(const dynamics::CarDynamics& car) { return float(car.params.engine.idleRpm) * kClutchRpmToRad; }
int clutchForwardGears(const dynamics::CarDynamics& car) { return std::min<int>(car.params.gearbox.gearCount, dynamics::kMaxGears); }
bool clutchRaceRunning(const dynamics::CarDynamics& car) { return car.frozen == 0; }

// A player's car driving itself with a stock manual gearbox in a race of clutch mode; the gear
// change asks before the start too.
bool clutch_applies(const RaceOrganization* organization, const dynamics::CarDynamics& car, bool forShift) {
    if (car.driverKind != 0 || car.raceState != 0) return false;
    if (car.shiftMode != 1 && car.shiftMode != 4 && car.shiftMode != 5) return false;
    if (!forShift && !clutchRaceRunning(car)) return false;
    if (car.pitHold != 0) return false;
    if (car.params.gearbox.gearboxType != 0 || car.hybrid) return false;
    return (gear_shift_flags_of(organization) & 2) != 0;
}

// The car's record, made on first use.
ClutchState& clutch_car_state(const dynamics::CarDynamics& car) {
    std::lock_guard<std::mutex> lock(clutch_mutex);
    return clutch_states[&car];
}

// Null makes the caller fall back to the dynamics' own rules: the mode does not cover this car
// now, it has no record yet, or its latest controls held no clutch byte.
ClutchState* clutch_active_state(const RaceOrganization* organization, const dynamics::CarDynamics& car, bool forShift) {
    if (!clutch_applies(organization, car, forShift)) return nullptr;
    std::lock_guard<std::mutex> lock(clutch_mutex);
    const auto it = clutch_states.find(&car);
    return it != clutch_states.end() && it->second.present ? &it->second : nullptr;
}

float clutch_capacity(const RaceOrganization* organization, const dynamics::CarDynamics& car, ClutchState& s) {
    // A negative peak means not worked out yet. The curve is searched once per record, and
    // clutch_forget brings the -1 back so that a changed engine is measured anew.
    if (s.peakTorque < 0.0f) {
        const auto& curve = car.params.engine.torque;
        const int n = std::clamp<int>(curve.header.count, 0, 16);
        s.peakTorque = 0.0f;
        for (int i = 0; i < n; ++i) s.peakTorque = std::max(s.peakTorque, curve.y[i]);
    }
    return car_multiplier(organization, car.driverKind, kClutchPowerKind) * clutch_engagement(s.travel) * kClutchCapacity * s.peakTorque;
}

// The sequential request of mode 1: one up, one down, reverse on the reverse request.
int clutchSequentialGear(const dynamics::CarDynamics& car) {
    const int g = car.gear;
    int next = g;
    // Reverse is reached only by its own request: a shift down stops at 1st, while a shift up from
    // reverse gives 1st. A request that leaves the gear as it is, such as up in top gear, ends as
    // -1.
    if (car.reverseRequest) next = 0;
    else if (car.shiftRequest > 0) next = g == 0 ? 1 : std::min(g + 1, clutchForwardGears(car));
    else if (car.shiftRequest < 0 && g > 1) next = g - 1;
    return next == g ? -1 : next;
}

}  // namespace

void clutch_set_readers(const ClutchReaders& readers) { gClutchReaders = readers; }

// Falls in a straight line: travel 0 gives 1, 0.425 gives 0.5, and 0.85 or more gives 0.
float clutch_engagement(float travel) { return std::clamp((kClutchOutFrom - travel) / kClutchOutFrom, 0.0f, 1.0f); }

uint8_t clutch_byte(float pedal) { return uint8_t(std::lround(std::clamp(pedal, 0.0f, 1.0f) * 254.0f) + 1); }

void clutch_read_controls(int player, RaceControls& controls, bool wheelFirst) {
    const int flags = gear_shift_players_flags();
    if (!(flags & 2)) return;
    if (gClutchReaders.axis) {
        // Both devices are asked and the deeper pedal wins. With neither bound the value stays -1
        // and the clutch byte is left alone.
        const float value = std::max(gClutchReaders.axis(player, wheelFirst), gClutchReaders.axis(player, !wheelFirst));
        if (value >= 0.0f) controls.clutch = clutch_byte(value);
    }
    if ((flags & 4) && gClutchReaders.gate) {
        const int gate = gClutchReaders.gate(player);
        if (gate >= 0 && gate <= 10) controls.shift = int8_t(64 + gate);
    }
}

void clutch_input(const RaceOrganization* organization, dynamics::CarDynamics& car, const RaceControls& controls) {
    int gate = -1;
    const uint8_t gear = uint8_t(controls.shift);
    // Values 64 to 74 carry a gate, not a shift up or down, so the request is cleared before the
    // mode is even checked.
    if (gear >= 64 && gear <= 74) {
        gate = gear - 64;
        car.shiftRequest = 0;
    }
    const int flags = gear_shift_flags_of(organization);
    if (!(flags & 2)) return;
    ClutchState* s = &clutch_car_state(car);
    s->present = controls.clutch != 0;
    s->gate = (flags & 4) ? gate : -1;
    s->travel = s->present ? float(controls.clutch - 1) / 254.0f : 0.0f;
    if (s->present && !s->announced && car.driverKind == 0) {
        s->announced = true;
        const float power = car_multiplier(organization, car.driverKind, kClutchPowerKind);
        gamePrintf("PC: clutch: car %p - the player's clutch%s (out from %d %% travel, %d x the engine's peak torque all the way "
                   "in, at %d %% power)\n",
                   static_cast<const void*>(&car), s->gate >= 0 ? " and H-shifter" : "", 85, 2, int(power * 100.0f + 0.5f));
    }
}

// Turns mode 1 into 4 for a car the clutch covers, so that its gear changes take the other path.
// It asks with forShift set, which lets it work before the start too.
int clutch_gear_request(const RaceOrganization* organization, dynamics::CarDynamics& car, const RaceControls& controls, int mode) {
    return mode == 1 && controls.clutch != 0 && clutch_applies(organization, car, true) ? 4 : mode;
}

// True means the change has been dealt with here, even when no gear was set; false leaves it to
// the caller.
bool clutch_shift(const RaceOrganization* organization, dynamics::CarDynamics& car) {
    ClutchState* s = clutch_active_state(organization, car, true);
    if (!s) return false;
    int target = s->gate;
    if (target < 0) {
        target = car.shiftMode == 1 ? clutchSequentialGear(car) : dynamics::carChooseGear(car);
        if (target < 0) return true;
    } else if (target == 10 || car.reverseRequest) {
        target = 0;
    } else if (target == 0 || target > clutchForwardGears(car)) {
        // Gate 0 is neutral, and a gate above the box's top gear is treated the same way. The gear
        // stays set, but pending makes clutch_step hold the link open until a real gate is chosen.
        s->pending = true;
        return true;
    }
    if (target == car.gear && !s->pending) return true;
    // A change without the pedal far enough down still goes through below; its price is the grind
    // time, during which clutch_step keeps the link open.
    if (s->travel < kClutchOutFrom && clutchRaceRunning(car)) {
        s->grind = kClutchGrindTime;
        if (car.driverKind == 0) {
            int left = gClutchGrindLines.load();
            // Claims one line of the budget. A failed exchange reloads left, so the loop ends
            // either with a line claimed or at zero, and the counter cannot go below zero.
            while (left > 0 && !gClutchGrindLines.compare_exchange_weak(left, left - 1)) {
            }
            if (left > 0) {
                gamePrintf("PC: clutch: car %p - %s with the clutch at %d %% travel: the box grinds %d ms%s\n",
                           static_cast<const void*>(&car), gear_name(target), int(s->travel * 100.0f + 0.5f), 500,
                           left == 1 ? " (no more of these lines)" : "");
            }
        }
    }
    s->pending = false;
    dynamics::carSetGear(car, target);
    return true;
}

bool clutch_engagement_update(const RaceOrganization* organization, dynamics::CarDynamics& car) {
    ClutchState* s = clutch_active_state(organization, car, false);
    if (!s) return false;
    car.clutchEngage = clutch_engagement(s->travel);
    return true;
}

bool clutch_step(const RaceOrganization* organization, dynamics::CarDynamics& car) {
    ClutchState* s = clutch_active_state(organization, car, false);
    if (!s) return false;
    if (s->grind > 0.0f) {
        // Pressing the pedal fully ends the grind at once; otherwise it runs out with the step
        // time.
        if (s->travel >= kClutchOutFrom) s->grind = 0.0f;
        else if (car.stepTime > 0.0f) s->grind = std::max(s->grind - car.stepTime, 0.0f);
    }
    car.clutchSpeedEngine = car.engineSpeed;
    // Whatever the function's name says, its result is used as a speed: it is compared with the
    // idle speed below and subtracted from the engine speed in clutch_torque_limit.
    car.clutchSpeedGearbox = dynamics::carWheelTorqueInGear(car);
    if (s->pending || s->grind > 0.0f || clutch_engagement(s->travel) <= 0.0f) {
        car.clutchState = 0;
        return true;
    }
    // State 1 is only kept or lost here, never entered: it drops to 2 when the last torque exceeds
    // the capacity or the gearbox side turns slower than idle.
    if (car.clutchState == 1) {
        // The torque the drivetrain passed last step is the demand an engaged clutch must hold.
        if (car.driveTorqueShown > clutch_capacity(organization, car, *s) || car.clutchSpeedGearbox < engine_idle_speed(car)) car.clutchState = 2;
    } else {
        car.clutchState = 2;
    }
    return true;
}

int clutch_state(const RaceOrganization* organization, dynamics::CarDynamics& car, float wheelSpeed) {
    ClutchState* s = clutch_active_state(organization, car, false);
    if (!s) return 0;
    const float idle = engine_idle_speed(car);
    // Holds the engine at idle, so it cannot stall while the player's clutch is in charge.
    if (car.engineSpeed < idle) car.engineSpeed = idle;
    if (wheelSpeed < idle) return 2;
    return s->withinCapacity ? 3 : 1;
}

bool clutch_torque_limit(const RaceOrganization* organization, dynamics::CarDynamics& car, float engineTorque, float& out) {
    ClutchState* s = clutch_active_state(organization, car, false);
    if (!s) return false;
    float demand = engineTorque;
    // Adds the torque that would bring the engine to the gearbox's speed within this one step.
    // With a difference of 10 rad/s, a step of 0.01 s and an inverse inertia of 5, that is 10 /
    // 0.05 = 200 on top of the engine's torque.
    const float inverseInertia = car.params.gearbox.invFlywheel;
    if (inverseInertia > 0.0f && car.stepTime > 0.0f)
        demand += (car.engineSpeed - car.clutchSpeedGearbox) / (car.stepTime * inverseInertia);
    const float cap = clutch_capacity(organization, car, *s);
    out = std::clamp(demand, -cap, cap);
    s->withinCapacity = -cap <= demand && demand <= cap;
    // An idling engine is not pulled down by the clutch.
    if (out > 0.0f && car.engineSpeed <= engine_idle_speed(car) * kClutchIdleMargin && engineTorque < out) out = std::max(engineTorque, 0.0f);
    return true;
}

void clutch_forget(const dynamics::CarDynamics& car) {
    std::lock_guard<std::mutex> lock(clutch_mutex);
    const auto it = clutch_states.find(&car);
    if (it == clutch_states.end()) return;
    const bool announced = it->second.announced;
    // Reset in place and not erased, because other calls may still hold a pointer to the record.
    // Keeping announced stops the log line from coming again after each reset.
    it->second = ClutchState{};
    it->second.announced = announced;
}

bool clutch_state_of(const dynamics::CarDynamics& car, ClutchState* out) {
    std::lock_guard<std::mutex> lock(clutch_mutex);
    const auto it = clutch_states.find(&car);
    if (it == clutch_states.end()) return false;
    *out = it->second;
    return true;
}
