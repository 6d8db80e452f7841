/*
 * Follows, frame by frame, which cars are fighting, how much each deserves the screen, and which
 * track camera could show a car next. BattleTracker::update must run first: it refreshes
 * positions, pair relations and places, then moves each car's pursuit on. InterestScores::update
 * reads those places and pursuits and raises pending when another car should be shown; it makes no
 * further choice until afterCut or init clears the flag. directorTrackAhead stands apart from both
 * and keeps no state.
 */
#include "game/camera/race/camera_director.h"

#include <algorithm>

#include "game/camera/race/camera_math.h"
#include "game/camera/race/camera_view.h"
#include "game/dynamics/car_dynamics.h"
#include "game/race/setup/race_organization.h"

namespace {

// Lies outside the car indices 0..31 and equals the partner of a fresh BattleEntry.
enum : int { kNoPartner = 255 };

// By race place 0..5 (later places take row 5): base score, chance of +10 a frame, bonus weight.
struct PlaceRow {
    float base, chance, weight;
};
// At 60 frames a second the leader's chance gives about one +10 a second, the last row's about one
// in five seconds.
const PlaceRow kPlaceRows[6] = {
    {400, 0.016666668f, 1.5f},  {300, 0.010000001f, 0.95f}, {200, 0.006666667f, 0.85f},
    {100, 0.005666667f, 0.75f}, {100, 0.004666667f, 0.7f},  {100, 0.0033333336f, 0.65f},
};

const PlaceRow& placeRow(int place) { return kPlaceRows[place < 0 || place > 5 ? 5 : place]; }

// Capped because the tables hold 32 cars; entries beyond that are ignored.
int carCount(RaceOrganization* o) { return o ? std::min(o->entryCount(), int(kDirectorCars)) : 0; }

const dynamics::CarDynamics* carOf(RaceOrganization* o, int i) { return o ? cameraCarDynamics(o->entry(i)) : nullptr; }

// The race place of a car from its dynamics (0 the leader), -1 when it has none.
int racePlace(RaceOrganization* o, int i) {
    const dynamics::CarDynamics* car = carOf(o, i);
    // racePosition counts from 1, so 1 becomes place 0, while 0 or more than 32 gives -1.
    int p = car ? int(car->racePosition) : 0;
    return p >= 1 && p <= kDirectorCars ? p - 1 : -1;
}

bool inControl(RaceOrganization* o, int i) {
    const dynamics::CarDynamics* car = carOf(o, i);
    // The null test must stay first: without a race carOf gives null, and o is then not
    // dereferenced.
    return car && dynamics::carDynamicsState(*car, o->countdownFrames == 0) == 3;
}

}  // namespace


void BattleTracker::reset() {
    for (BattleEntry& e : entries) e = BattleEntry();
    // Pursuits stand still for 40 updates, then 240 more are counted without a partner, so the
    // first search comes in update 281 unless a freeze or another cool-down delays it.
    for (int32_t& c : coolDown) c = 40;
    for (int i = 0; i < kDirectorCars; ++i)
        carByPlace[i] = placeByCar[i] = previousCarByPlace[i] = previousPlaceByCar[i] = -1;
    count_ = 0;
}

float BattleTracker::distanceSquared(int i, int j) const {
    float d = 0;
    for (int k = 0; k < 3; ++k) d += (position_[i][k] - position_[j][k]) * (position_[i][k] - position_[j][k]);
    return d;
}

// Restarts stateFrames even when the state or partner stays the same. The changed flag lasts until
// the next update clears it.
void BattleTracker::enter(int car, int state, int partner) {
    BattleEntry& e = entries[car];
    e.previousPartner = e.partner;
    e.previousState = e.state;
    e.partner = uint8_t(partner);
    e.state = uint8_t(state);
    e.stateFrames = 0;
    e.active = state == 2 || state == 3;
    e.changed = 1;
    e.framesSinceChange = 0;
}

int BattleTracker::partner(int car) const {
    if (car < 0 || car >= kDirectorCars) return -1;
    const BattleEntry& e = entries[car];
    // State 1 holds a partner but is not active, so it gives -1 here.
    return e.active && e.partner != kNoPartner ? e.partner : -1;
}

// First takes the best-placed car that i relates to by at least a. Only if there is none does it
// take the car that relates to i by at least b, the strongest relation winning and a tie going to
// the later place. Both passes demand less than 20 m; -1 means neither found one.
int BattleTracker::findPartner(int i, int a, int b) const {
    int best = -1, bestPlace = kDirectorCars;
    for (int j = 0; j < count_; ++j) {
        if (j == i || relation[i][j] < a || !(distanceSquared(i, j) < 400.0f)) continue;
        int p = placeByCar[j];
        if (p >= 0 && p < bestPlace) {
            best = j;
            bestPlace = p;
        }
    }
    if (best >= 0) return best;
    int bestRelation = -1;
    bestPlace = -1;
    for (int j = 0; j < count_; ++j) {
        if (j == i || relation[j][i] < b || !(distanceSquared(i, j) < 400.0f)) continue;
        int r = relation[j][i], p = placeByCar[j];
        if (r > bestRelation || (r == bestRelation && p > bestPlace)) {
            best = j;
            bestRelation = r;
            bestPlace = p;
        }
    }
    return best;
}

void BattleTracker::update(RaceOrganization* o, const uint8_t (*codes)[kDirectorCars], bool frozen) {
    for (BattleEntry& e : entries) {
        // The cap keeps the counter inside int16_t however long the race lasts.
        e.framesSinceChange = int16_t(std::min(30000, e.framesSinceChange + 1));
        e.changed = 0;
    }
    count_ = carCount(o);
    // Positions, then the whole relation table, then places, and only then pursuits: findPartner
    // reads both directions of a pair, so no row may still be last frame's.
    for (int i = 0; i < count_; ++i) {
        const dynamics::CarDynamics* car = carOf(o, i);
        for (int k = 0; k < 3; ++k) position_[i][k] = car ? car->position[k] : 0.0f;
    }
    for (int i = 0; i < count_; ++i)
        for (int j = 0; j < count_; ++j) {
            if (i == j) {
                relation[i][j] = 255;
                continue;
            }
            uint8_t code = codes ? codes[i][j] : 0;
            // Without a code, cars 8 m apart get 1 (64 < 100) and cars 12 m apart get 0.
            relation[i][j] = code >= 1 && code <= 3 ? code : distanceSquared(i, j) < 100.0f ? 1 : 0;
        }
    // Saved before the refill, since InterestScores::update finds gained and lost places by
    // comparing the two.
    std::copy(std::begin(carByPlace), std::end(carByPlace), std::begin(previousCarByPlace));
    std::copy(std::begin(placeByCar), std::end(placeByCar), std::begin(previousPlaceByCar));
    std::fill(std::begin(carByPlace), std::end(carByPlace), int16_t(-1));
    std::fill(std::begin(placeByCar), std::end(placeByCar), int16_t(-1));
    for (int i = 0; i < count_; ++i) {
        int p = racePlace(o, i);
        if (p < 0) continue;
        placeByCar[i] = int16_t(p);
        carByPlace[p] = int16_t(i);
    }
    for (int i = 0; i < count_; ++i) {
        BattleEntry& e = entries[i];
        // A cooling car keeps its state, partner and stateFrames untouched.
        if (coolDown[i] > 0) {
            --coolDown[i];
            continue;
        }
        auto count = [&e] { e.stateFrames = int16_t(std::min(30000, e.stateFrames + 1)); };
        int p = e.partner;
        if (p == kNoPartner || p >= count_) {
            // A partner index past the present car count is treated as none. The wait is 240
            // frames, and a found partner starts only as state 1.
            int n = e.stateFrames >= 240 && !frozen ? findPartner(i, 1, 1) : -1;
            if (n >= 0)
                enter(i, 1, n);
            else
                count();
            continue;
        }
        int n = findPartner(i, 2, 1);
        // When this car has no relation to its partner, the partner's relation to it counts
        // instead.
        int d = relation[i][p] ? relation[i][p] : relation[p][i];
        // Pairs form under 20 m, but states 2 and 3 break only beyond 30 m, so a gap wavering near
        // one limit does not make them flicker.
        bool far = distanceSquared(i, p) > 900.0f;
        switch (e.state) {
        // Closeness alone must last 120 frames to reach state 3; a relation of 2 or 3 leads to
        // state 2 at once.
        case 1:
            if (frozen) {
                enter(i, 0, kNoPartner);
            } else if (n >= 0 && n != p) {
                enter(i, 2, n);
            } else if (d == 1) {
                count();
                if (e.stateFrames >= 120) enter(i, 3, p);
            } else if (d < 1 || d > 3) {
                enter(i, 0, kNoPartner);
            } else {
                enter(i, 2, p);
            }
            break;
        case 2:
            if (far) {
                enter(i, 0, kNoPartner);
            } else {
                count();
                if (e.stateFrames >= 240 && d != 2 && d != 3) enter(i, 3, p);
            }
            break;
        case 3:
            if (far) {
                enter(i, 0, kNoPartner);
            } else if (frozen) {
                count();
            } else if (n < 0 || n == p) {
                count();
                // Age is tested before the relation, so frame 241 ends the pursuit even if the
                // pair is overtaking again.
                if (e.stateFrames > 240)
                    enter(i, 0, kNoPartner);
                else if (d == 2 || d == 3)
                    enter(i, 2, p);
            } else {
                enter(i, 2, n);
            }
            break;
        default:
            enter(i, 0, kNoPartner);
            break;
        }
    }
}

void InterestScores::init(RaceOrganization* o, int subject, int c) {
    random.seed(cameraClockSeed());
    chosen = previous = uint8_t(subject);
    pending = 0;
    frames = 0;
    for (InterestEntry& e : entries) e = InterestEntry();
    if (!o) return;
    int n = carCount(o);
    for (int i = 0; i < n; ++i) {
        int p = racePlace(o, i);
        if (c == 0 && i == subject) entries[i].score = 1200;
        if (c == 1 && p == 0) entries[i].score = 1200;
        if (c == 2) entries[i].score = placeRow(p).base;
    }
}

void InterestScores::update(RaceOrganization* o, const CameraView& t, const BattleTracker& tracker, int c) {
    ++frames;
    int n = carCount(o);
    if (c == 0 || c == 1) {
        // Rebuilt from zero each frame, so a change of subject or leader moves the whole 1200 at
        // once.
        for (InterestEntry& e : entries) e.score = 0;
        for (int i = 0; i < n; ++i)
            if (c == 0 ? i == t.subjectCar : tracker.place(i) == 0) entries[i].score = 1200;
    }
    if (c == 2) {
        int partner = tracker.partner(t.subjectCar);
        for (int i = 0; i < kDirectorCars; ++i) {
            InterestEntry& e = entries[i];
            if (i >= n) {
                e = InterestEntry();
                continue;
            }
            int place = tracker.placeByCar[i], before = tracker.previousPlaceByCar[i];
            // The pair on show loses one point in 30 frames while the others gain by chance, so a
            // car's lead wears off as it stays on screen.
            if (i == t.subjectCar || i == partner)
                e.score -= 1.0f / 30.0f;
            else if (cameraDraw(random) < placeRow(place).chance)
                e.score += 10.0f;
            if (e.hold > 0) {
                --e.hold;
            } else if (place >= 0 && before >= 0) {
                if (place < before) e.score += 150.0f;
                if (place > before) e.score -= 100.0f;
            }
            e.score = std::clamp(e.score, 0.0f, 1200.0f);
            static const float kStateBonus[4] = {0, 100, 400, 200};
            int state = tracker.entries[i].state;
            // Replaced each frame rather than added up, so a fight counts only while it lasts:
            // state 2 gives the leader 400 * 1.5 = 600 and fifth place 400 * 0.7 = 280.
            e.bonus = (state < 4 ? kStateBonus[state] : 0.0f) * placeRow(place).weight;
        }
    }
    if (pending) return;
    // The chance of a new choice is 0 up to frame 240 and 0.5 at frame 1020, drawn every 30
    // frames. From frame 1801 the test passes every frame until a better car turns up.
    float w = std::max(0.0f, float(frames - 240) / 1560.0f);
    bool go = w > 1.0f;
    if (!go && frames % 30 == 0) go = std::min(w, 1.0f) > cameraDraw(random);
    if (!go) return;
    int best = chosen;
    // A chosen car that is out of control counts as -1, so any car in control beats it.
    float bestValue = best < n && inControl(o, best) ? entries[best].score + entries[best].bonus : -1.0f;
    for (int i = 0; i < n; ++i) {
        if (!inControl(o, i)) continue;
        float v = entries[i].score + entries[i].bonus;
        if (v > bestValue) {
            best = i;
            bestValue = v;
        }
    }
    if (best != chosen) {
        chosen = uint8_t(best);
        pending = 1;
    }
}

// Call once the cut to chosen is made. With chosen in state 2, a rival's 500 drops to 420, while
// chosen itself gains 200 up to the ceiling of 1200.
void InterestScores::afterCut(RaceOrganization* o, const BattleTracker& tracker) {
    int old = previous;
    previous = chosen;
    pending = 0;
    frames = 0;
    int state = tracker.entries[chosen].state;
    float factor = state == 1 ? 0.98f : state == 2 ? 0.84f : state == 3 ? 0.95f : 1.0f;
    int n = carCount(o);
    for (int i = 0; i < n; ++i) {
        InterestEntry& e = entries[i];
        if (i == chosen)
            e.score += 200.0f;
        else
            e.score *= factor;
    }
    // Comes after the scaling, so the car just left starts again from its place's base score.
    if (old != chosen && old < n) entries[old].score = placeRow(tracker.place(old)).base;
    for (int i = 0; i < n; ++i) entries[i].score = std::clamp(entries[i].score, 0.0f, 1200.0f);
}

// Tries each lap step once, wrapping from the last to 1, and returns the first camera that passes.
// `current` must point into the same track set, as it is recognised by address; null skips the
// distance test.
const CameraTrackRecord* directorTrackAhead(const CameraCourse& course, const CarProgressTable& table, int car,
                                            const CameraTrackRecord* current, int& lap, float q) {
    lap = 0;
    const CameraTrackSet& set = course.tracks();
    if (!set.data || car < 0 || car >= kDirectorCars) return nullptr;
    const int steps = course.steps();
    float x0 = 0, z0 = 0;
    if (current) {
        x0 = curveValue(CameraTrack::curve(set, *current, kCurvePositionX), 0);
        z0 = curveValue(CameraTrack::curve(set, *current, kCurvePositionZ), 0);
    }
    const float v = table.progress(car);
    int k = table.entries[car].lapIndex + 1;
    for (int round = 0; round < steps; ++round, ++k) {
        if (k > steps) k = 1;
        const float p = course.length() * float(k) + table.entries[car].current;
        const CameraTrackRecord* found[CameraTrack::kCourseCapacity];
        const int n = course.camerasAt(found, p);
        for (int i = 0; i < n; ++i) {
            const CameraTrackRecord& r = *found[i];
            if (&r == current || !CameraTrack::inRange(r, p, 0.0f, 0.8f)) continue;
            // Frames until the car leaves the stretch at its present pace.
            const float left = v < 0 ? -(p - r.start) / std::min(v, -0.05f) : (r.end - p) / std::max(v, 0.05f);
            // With 120 m left at 0.5 m a frame the car stays 240 frames, enough for a cue time of
            // 4 s but not 4.1 s. The 0.05 floor on the pace avoids dividing by zero for a standing
            // car.
            if (q * 60.0f > std::max(0.01f, left)) continue;
            if (current) {
                const float dx = curveValue(CameraTrack::curve(set, r, kCurvePositionX), 0) - x0;
                const float dz = curveValue(CameraTrack::curve(set, r, kCurvePositionZ), 0) - z0;
                if (dx * dx + dz * dz < 225.0f) continue;
            }
            lap = k;
            return &r;
        }
    }
    return nullptr;
}
