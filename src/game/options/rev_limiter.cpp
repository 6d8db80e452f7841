/*
 * Works out how much of each engine step is fuelled for cars in races registered as realistic. The
 * setters add or remove a race by its address, and rev_limiter_step looks the race up, takes the
 * car's rpm and state, and lets rev_limiter_simulate advance the cut. One mutex guards the race
 * set and the car map, while the simulation itself runs outside it. A car's state is keyed by its
 * address and lasts until rev_limiter_forget_car.
 */
#include "game/options/rev_limiter.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

#include "base/stdlib/game_printf.h"
#include "game/dynamics/car_chassis.h"
#include "game/dynamics/car_dynamics.h"
#include "game/race/setup/saved_race_options.h"

namespace {

constexpr float kRadToRpm = 9.549296f;
constexpr float kMinimumCut = 0.03f;
constexpr int kFloorDrop = 500;

std::mutex rev_limiter_mutex;
std::unordered_set<const RaceOrganization*> rev_limiter_races;
std::unordered_map<const dynamics::CarDynamics*, RevLimiterState> rev_limiter_states;
bool gLogRead = false;
std::atomic<int> gCutLines{0};

void rev_limiter_describe(const char* source) {
    gamePrintf("PC: rev limiter: realistic (%s): a cut of %d.%02d cycles at the rpm it cuts at (%d ms at 8,000 rpm, %d at 5,000), "
               "ending once the revs are %d rpm down (with wheelspin: %d.%02d x as far as the engine alone would fall in it), %d ms "
               "at the least; in gear no fuel past the redline\n",
               source, 6, 0, int(540.0 / 8000 * 1000 + 0.5), int(540.0 / 5000 * 1000 + 0.5), kFloorDrop, 1, 25, 30);
}

// The cut lasts 540 / rpm seconds: 0.0675 s at 8000, 0.108 s at 5000. The 30 ms minimum takes over
// above 18000 rpm, and the inner max avoids a division by zero.
void rev_limiter_cut_start(RevLimiterState& s, float r) {
    s.cutLeft = std::max(540.0f / float(std::max(1, int(r))), kMinimumCut);
    s.cutElapsed = 0.0f;
    s.floor = r - float(kFloorDrop);
}

// The engine's rpm; in gear, at least what the driven wheels impose through the gear.
int rev_limiter_rpm(const dynamics::CarDynamics& car) {
    int rpm = car.rpm;
    if (car.clutchState == 1) {
        // The returned value is used as a rotation speed in rad/s, whatever the function's name
        // says. A value of 800 gives 7639 rpm, which replaces an engine reading of 7500.
        float wheels = dynamics::carWheelTorqueInGear(car);
        const int type = car.params.gearbox.gearboxType;
        if (type == 1 || type == 2) wheels *= car.ratioFactor;
        rpm = std::max(rpm, int(wheels * kRadToRpm));
    }
    return rpm;
}

const char* limiterName(bool realistic) { return realistic ? "realistic" : "original"; }

}  // namespace

void rev_limiter_set(const RaceOrganization& organization, bool realistic, const char* source) {
    {
        std::lock_guard<std::mutex> lock(rev_limiter_mutex);
        // Erased first, so that choosing the original limiter also undoes an earlier realistic
        // choice for the same race.
        rev_limiter_races.erase(&organization);
        if (!realistic) return;
        rev_limiter_races.insert(&organization);
    }
    rev_limiter_describe(source);
}

void rev_limiter_from_saved_race(RaceOrganization& organization, const SavedRaceOptions& saved) {
    {
        std::lock_guard<std::mutex> lock(rev_limiter_mutex);
        rev_limiter_races.erase(&organization);
        // Version 0 stands for the original limiter. Any other version runs the present one, and a
        // differing number just leads to the message below.
        if (saved.limiterVersion == 0) return;
        rev_limiter_races.insert(&organization);
    }
    rev_limiter_describe("the saved race's");
    if (saved.limiterVersion != kRevLimiterVersion) {
        gamePrintf("PC: rev limiter: the race was saved with version %d of the realistic limiter, it replays with %d: it may drive "
                   "otherwise\n",
                   int(saved.limiterVersion), kRevLimiterVersion);
    }
}

void rev_limiter_check_ghost(const SavedRaceOptions* ghost, const RaceOrganization& organization) {
    if (!ghost) return;
    const bool saved = ghost->limiterVersion != 0;
    bool race;
    {
        std::lock_guard<std::mutex> lock(rev_limiter_mutex);
        race = rev_limiter_races.count(&organization) != 0;
    }
    if (saved != race) {
        gamePrintf("PC: rev limiter: the ghost was saved with the %s limiter, the race runs the %s: it may drive otherwise\n",
                   limiterName(saved), limiterName(race));
    }
}

void rev_limiter_to_saved_race(SavedRaceOptions& saved, const RaceOrganization& organization) {
    saved.limiterVersion = rev_limiter_realistic(&organization) ? kRevLimiterVersion : 0;
}

bool rev_limiter_realistic(const RaceOrganization* organization) {
    std::lock_guard<std::mutex> lock(rev_limiter_mutex);
    return rev_limiter_races.count(organization) != 0;
}

// Without this, a later car at the same address would inherit the old cut and the measured rev
// changes.
void rev_limiter_forget_car(const dynamics::CarDynamics& car) {
    std::lock_guard<std::mutex> lock(rev_limiter_mutex);
    rev_limiter_states.erase(&car);
}

float rev_limiter_simulate(RevLimiterState& s, float dt, int rpm, int redline, bool linkOpen, float dragRpmRate) {
    // The rpm change since the last step is credited to the fuel that step had. Only fully fuelled
    // or fully cut steps are recorded, since a partial one mixes both rates.
    if (s.hasPrevious && dt > 0.0f) {
        if (s.previousFuel >= 1.0f) {
            s.fullFuelRise = rpm - s.previousRpm;
            s.fullRiseMeasured = true;
        } else if (s.previousFuel <= 0.0f) {
            s.zeroFuelRise = rpm - s.previousRpm;
        }
    }
    float fuel;
    if (dt <= 0.0f) {
        // A step without duration reports whether a cut is running and does not advance it.
        fuel = s.cutLeft > 0.0f ? 0.0f : 1.0f;
    } else {
        // The step is walked in pieces: g is the revs reached, m the time used up, o the fuelled
        // time, l the rev rate with fuel and h the rate without.
        float g = float(rpm), m = 0.0f, o = 0.0f, l, h;
        if (linkOpen) {
            // Until a fully fuelled step has been measured, the latest change stands in for it; on
            // the first step the rise is 0.
            const int rise = s.fullRiseMeasured ? s.fullFuelRise : s.hasPrevious ? rpm - s.previousRpm : 0;
            l = float(rise) / dt;
            h = -dragRpmRate;
        } else {
            // With the link closed no rise is predicted inside the step, so the redline is judged
            // by the rpm at its start.
            l = 0.0f;
            h = float(s.zeroFuelRise) / dt;
            if (rpm >= redline) {
                if (s.cutLeft <= 0.0f) rev_limiter_cut_start(s, float(rpm));
                s.cutLeft = std::max(s.cutLeft - dt, 0.0f);
                s.cutElapsed += dt;
                // Marks the whole step as used, so the loop is skipped and the fuel is 0, even if
                // the cut's time runs out during it.
                m = dt;
            }
        }
        if (s.cutLeft > 0.0f && float(rpm) <= s.floor && s.cutElapsed >= kMinimumCut) s.cutLeft = 0.0f;
        // Traced with the link open, rpm 7900, redline 8000, dt 0.02 s, a measured rise of 200 and
        // a fall of 6000 rpm/s: the revs gain 10000 rpm/s and reach 8000 after 0.01 s. The cut
        // then takes the other 0.01 s, leaving 0.0575 s of it for later steps, and the fuel is
        // 0.5.
        for (int round = 0; round < 8 && m < dt; ++round) {
            if (s.cutLeft > 0.0f) {
                float u = std::min(s.cutLeft, dt - m);
                // Time until the cut may end early: both the floor must be reached and the minimum
                // must have passed, hence the larger of the two. Without falling revs the floor is
                // out of reach and the cut runs its full time.
                const float v = h < 0.0f ? std::max(kMinimumCut - s.cutElapsed, (s.floor - g) / h) : -1.0f;
                if (h < 0.0f && v >= 0.0f && u > v) {
                    u = v;
                    s.cutLeft = 0.0f;
                } else {
                    s.cutLeft -= u;
                }
                s.cutElapsed += u;
                m += u;
                g += u * h;
            } else if (g >= float(redline) && g > 0.0f) {
                // Takes a round but no time; the next round runs the cut.
                rev_limiter_cut_start(s, g);
            } else if (l > 0.0f && m + (float(redline) - g) / l < dt) {
                const float t = (float(redline) - g) / l;
                o += t;
                m += t;
                g = float(redline);
                rev_limiter_cut_start(s, g);
            } else {
                o += dt - m;
                m = dt;
            }
        }
        fuel = std::min(1.0f, o / dt);
    }
    // Clears a rounding remainder, which would otherwise count as a running cut in the next step.
    if (s.cutLeft < 0.000001f) s.cutLeft = 0.0f;
    if (dt > 0.0f) {
        s.previousRpm = rpm;
        s.previousFuel = fuel;
        s.hasPrevious = true;
    }
    return fuel;
}

bool rev_limiter_step(const RaceOrganization* organization, dynamics::CarDynamics& car, float pair[2]) {
    RevLimiterState* s;
    {
        std::lock_guard<std::mutex> lock(rev_limiter_mutex);
        // On false, pair and the car are untouched, so the caller's own limiter result stands.
        if (!organization || rev_limiter_races.count(organization) == 0) return false;
        // The pointer stays valid after the unlock because inserting other cars does not move an
        // unordered_map's elements. Erasing this car would end it, so it must not be forgotten
        // during its step.
        s = &rev_limiter_states[&car];
        if (!gLogRead) {
            gLogRead = true;
            const char* v = std::getenv("KZ8PC_REV_CUT_LOG");
            if (v && std::atoi(v) > 0) {
                gCutLines = 4000;
                gamePrintf("PC: rev cut: KZ8PC_REV_CUT_LOG=1: the players' cars' steps at the limiter are logged (rpm, the step's "
                           "fuel, the cut's time left, its floor rpm, the clutch, the gear, km/h, the wheels' tread speeds FL FR "
                           "RL RR)\n");
            }
        }
    }
    const float dt = car.stepTime;
    const int rpm = rev_limiter_rpm(car);
    const int redline = car.params.engine.revLimitRpm;
    // Friction times inverse flywheel inertia is a deceleration in rad/s², converted here to rpm
    // per second.
    const float drag = car.engineFriction * car.params.gearbox.invFlywheel * kRadToRpm;
    // Clutch state 0 is the open link. A state other than 0 or 1 runs the closed-link rule on the
    // engine's own rpm, since rev_limiter_rpm adds the wheels just for state 1.
    const float fuel = rev_limiter_simulate(*s, dt, rpm, redline, car.clutchState == 0, drag);
    car.limiterLatched = fuel < 1.0f ? 1 : 0;
    pair[0] = fuel;
    if (gCutLines.load() > 0 && car.driverKind == 0 && dt > 0.0f) {
        // Logging goes on for 30 steps from the last cut one, so the recovery shows as well.
        if (fuel < 1.0f || s->cutLeft > 0.0f) s->linesLeft = 30;
        if (s->linesLeft > 0) {
            --s->linesLeft;
            // The count taken here decides, not the load above: two threads may both pass that
            // test, but just those that drew a positive number print.
            const int before = gCutLines.fetch_sub(1);
            if (before > 0) {
                gamePrintf("PC: rev cut: %p rpm %d (redline %d) fuel %d%% left %d ms floor %d clutch %u gear %u %d km/h wheels %d %d "
                           "%d %d cm/s%s%s\n",
                           static_cast<void*>(&car), rpm, redline, int(fuel * 100.0f + 0.5f), int(s->cutLeft * 1000.0f + 0.5f),
                           int(s->floor), unsigned(car.clutchState), unsigned(car.gear), int(car.speed * 3.6f),
                           int(car.wheel[0].rollSpeed * 100.0f), int(car.wheel[1].rollSpeed * 100.0f),
                           int(car.wheel[2].rollSpeed * 100.0f), int(car.wheel[3].rollSpeed * 100.0f), "",
                           before == 1 ? " (no more of these lines)" : "");
            }
        }
    }
    return true;
}
