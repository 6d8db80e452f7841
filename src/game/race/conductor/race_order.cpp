// The conductor's race order, lap and checkpoint timing, reports and catch-up, with the kinds'
// overrides of them.
#include "game/race/conductor/race_order.h"

#include <algorithm>
#include <cmath>

#include "base/stdlib/game_printf.h"
#include "game/dynamics/car_driver.h"
#include "game/dynamics/car_pod.h"
#include "game/dynamics/car_race_states.h"
#include "game/dynamics/car_tyres.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/conductor/pod_rules.h"
#include "game/race/conductor/race_lap_records.h"
#include "game/race/course/race_course.h"
#include "game/race/setup/race_organization.h"

using namespace dynamics;

// Gives a's lead over b as whole laps and metres of the same sign; laps driven backwards over the
// line are taken off first. On a 1000 m course, a on lap 3 at 50 m and b on lap 2 at 950 m start
// as 1 lap and -900 m, and come out as 0 laps and 100 m.
void relativeGap(const CarDynamics& a, const CarDynamics& b, float length, int& laps, float& d) {
    laps = (a.lap - a.lapsBack) - (b.lap - b.lapsBack);
    d = a.courseDistance - b.courseDistance;
    if (laps > 0 && d < 0.0f) {
        laps -= 1;
        d += length;
    } else if (laps < 0 && d > 0.0f) {
        laps += 1;
        d -= length;
    }
}

// Positive when a is ahead. Net laps decide first, then the distance between two running cars, or
// the earlier lapStart between two finished ones, which holds their finishing time. A 0 leaves the
// pair as the sort found it.
int compareCars(const CarDynamics& a, const CarDynamics& b) {
    const int la = a.lap - a.lapsBack;
    const int lb = b.lap - b.lapsBack;
    if (la != lb) return la > lb ? 1 : -1;
    if (!a.finished && !b.finished) {
        if (a.courseDistance == b.courseDistance) return 0;
        return a.courseDistance > b.courseDistance ? 1 : -1;
    }
    if (a.finished && b.finished) {
        if (a.lapStart == b.lapStart) return 0;
        return a.lapStart < b.lapStart ? 1 : -1;
    }
    return a.finished ? -1 : 1;  // the car still racing is ahead on the same lap
}

void DynamicsConductor::resetOrder() {
    // Places beyond the car count stay at -1, which readers of the order test for.
    for (auto& o : order) o = -1;
    for (int i = 0; i < std::min(count, kConductorCars); ++i) {
        order[i] = i;
        cars[i].racePosition = uint8_t(i + 1);
    }
}

// Insertion sort on the order left by the last call, which is cheap when few cars have changed
// places. The strict comparison keeps tied cars where they were. The first n places must already
// hold valid car indices, so resetOrder has to come first.
void DynamicsConductor::sortOrder() {
    const int n = std::min(count, kConductorCars);
    for (int i = 1; i < n; ++i) {
        const int car = order[i];
        int j = i;
        while (j > 0 && compareCars(cars[order[j - 1]], cars[car]) < 0) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = car;
    }
    for (int i = 0; i < n; ++i) cars[order[i]].racePosition = uint8_t(i + 1);
}

// Fills the table from the row car's point of view: entry [i][j] is positive when car j is ahead
// of car i.
void DynamicsConductor::fillGaps() {
    const int n = std::min(count, kConductorCars);
    const float length = courseLength();
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            if (i == j) continue;
            int laps;
            float d;
            relativeGap(cars[j], cars[i], length, laps, d);
            // The lap gap is stored in 8 bits and would change sign if it wrapped.
            gapLaps[i][j] = int8_t(std::clamp(laps, -127, 127));
            gapDistance[i][j] = d;
        }
    }
}

// The count includes the line that ends the lap, hence the 1 added to the course's own sections.
// With 3 such sections the answer is 4, which is also the upper limit.
int DynamicsConductor::checkpointCountOp() const {
    if (courseModeLines_ > 0) return courseModeLines_;
    if (!course || !course->road().valid()) return 1;
    return std::min(4, roadSectionsOfKind(course->road(), 1) + 1);
}

float DynamicsConductor::checkpointDistanceOp(int n) const {
    // The last line of a course mode is its finish and is left to finishLineDistance. The -1 for
    // no checkpoint lies behind any distance from 0 up, so the test in crossing does not fire on
    // it.
    if (courseModeLines_ > 0) return n >= 0 && n < courseModeLines_ - 1 ? courseModeLine_[n] : -1.0f;
    if (!course || !course->road().valid() || n < 0 || n >= roadSectionsOfKind(course->road(), 1)) return -1.0f;
    return roadSectionValue(course->road(), n, 1);
}

int DynamicsConductor::lapCount() const { return options.laps; }

float DynamicsConductor::ownFinishDistance() const {
    return course && course->road().valid() ? course->road().header->finish : 0.0f;
}

// The course's own line at 0 ends the laps; a race run to a course mode ends at its last line,
// or at the course's own finish line.
float DynamicsConductor::finishLineDistance() const {
    if (courseModeLines_ > 0) return courseModeLine_[courseModeLines_ - 1];
    return courseMode_ == 1 ? ownFinishDistance() : 0.0f;
}

// The clock counts thirds of a millisecond while lapStart is in milliseconds: a clock of 9000 and
// a start at 1000 give 2000 ms.
uint32_t DynamicsConductor::currentLapTime(int i) const { return raceClock / 3 - cars[i].lapStart; }

bool DynamicsConductor::carCounted(int i) const {
    return cars[i].noCollision == 0 && startMode_ == 0 && organization && !organization->noDisplay &&
           !organization->unranked;
}

// A lap with rule flags still lowers the car's best lap and enters the entry's list of lap times;
// the flags only keep it out of the best time word and the recorded laps.
void DynamicsConductor::onLap(int i, int lap, uint32_t, uint32_t lapTime, int ruleFlags) {
    CarDynamics& c = cars[i];
    c.bestLap = std::min(c.bestLap, lapTime);
    if (!organization) return;
    // Each lap in the log, so that a run shows the cars lapping and how fast.
    gamePrintf("race: car %d lap %d in %u'%02u.%03u (%s)\n", i, lap, lapTime / 60000, lapTime / 1000 % 60,
               lapTime % 1000, c.driverKind == 0 ? "player" : "computer driver");
    const ConductorServices& s = conductorServices();
    s.displayEvent(*organization, kDisplayLapTime, i, lap, 0);
    s.displayEvent(*organization, kDisplayGeneralTime, i, int(lapTime), 0);
    if (!carCounted(i)) return;
    RaceEntryCar* e = organization->entry(i);
    if (!e) return;
    e->lapTimes.add(lapTime);
    if (ruleFlags == 0) {
        BestTimeWord::improve(e->bestTimeWord, lapTime);
        organization->recordLap(i, lapTime, 1);
    }
}

void DynamicsConductor::onCheckpoint(int i, int lap, int checkpoint, uint32_t lapTime, int ruleFlags) {
    if (!organization) return;
    const ConductorServices& s = conductorServices();
    s.displayEvent(*organization, kDisplayCheckPoint, i, lap, checkpoint);
    s.displayEvent(*organization, kDisplayGeneralTime, i, int(lapTime), 0);
    if (carCounted(i) && ruleFlags == 0) organization->recordSplit(i, checkpoint, lapTime);
}

// Needs a live race, a car without rule flags and a best time to compare with.
void DynamicsConductor::reportTimeDiffToBest(int i, uint32_t time) {
    if (!organization) return;
    const uint32_t ref = organization->bestTimes.lap();
    if (startMode_ != 0 || cars[i].ruleFlags != 0 || ref == kNoRaceTime) return;
    // The unsigned difference is read back as signed, so a faster lap shows as negative: 59000
    // against 60000 gives -1000.
    conductorServices().displayEvent(*organization, kDisplayTimeDiff, i, int(time - ref), 0);
}

void DynamicsConductor::reportTimeDiff(int i, int index, uint32_t time) {
    // The index of the full lap is allowed as well as those of the splits.
    if (!organization || index < 0 || index > LapSplitTimes::kLap) return;
    const uint32_t ref = organization->bestTimes.times[index];
    if (startMode_ != 0 || cars[i].ruleFlags != 0 || ref == kNoRaceTime) return;
    conductorServices().displayEvent(*organization, kDisplayTimeDiff, i, int(time - ref), 0);
}

void DynamicsConductor::reportLapDiff(int i, int laps) {
    if (organization) conductorServices().displayEvent(*organization, kDisplayLapDiff, i, laps, 0);
}

void DynamicsConductor::checkpointPassed(int i, int lap, int checkpoint, uint32_t, uint32_t, uint32_t lapTime) {
    // The car's lap count is 1 during its first lap, so this hands on laps counted from 0. The
    // flags are those the car carries at this point of the lap.
    onCheckpoint(i, lap - 1, checkpoint, lapTime, cars[i].ruleFlags);
}

void DynamicsConductor::lapCompleted(int i, int lap, uint32_t, uint32_t ms, uint32_t lapTime, int, float) {
    CarDynamics& c = cars[i];
    // Comes before everything else: a refused lap gets no time, cannot finish the race and leaves
    // lapStart alone.
    if (!podLapCheck(*this, i)) {
        carPodSetFace(c, kPodFaceDisqualified, kPodHoldForever);
        return;
    }
    onLap(i, lap, ms, lapTime, c.ruleFlags);
    const int laps = lapCount();
    // Read from the order as last sorted. Once the leader has finished, each other car ends its
    // race at its own next completed lap, even when it is laps down.
    const bool leaderDone = order[0] >= 0 && cars[order[0]].finished;
    const bool leader = order[0] == i;
    // A lap count of 0 sets no limit on laps. The time limit is in minutes and stops the leader
    // alone; the rest then follow through leaderDone.
    if (leaderDone || (laps != 0 && lap == laps) || (options.timeLimit > 0 && ms >= options.timeLimit * 60000u && leader)) {
        postEvent(5, i, 2);
        conductorServices().setRaceState(c, 3);
        if (i == 0) startEndDelay(3);
    }
    c.ruleFlags = 0;  // a penalty spoils one lap only
    c.courseOutCount = 0;
    // The next lap is timed from here; for a car that has finished this is the finishing time
    // compareCars uses.
    c.lapStart = ms;
}

// A race run to a course mode ends for a car at its first crossing of the finish. The car counts
// the lap it finished and keeps its finishing time, so that the order puts the finished cars
// ahead of those still running and among themselves by that time.
int DynamicsConductor::finishLinePassed(int i, int lap, uint32_t, uint32_t ms, uint32_t lapTime) {
    CarDynamics& c = cars[i];
    if (courseMode_ == 0 || c.finished || (organization && organization->noDisplay)) return 0;
    onLap(i, lap, ms, lapTime, c.ruleFlags);
    postEvent(5, i, 2);
    conductorServices().setRaceState(c, 3);
    if (i == 0) startEndDelay(3);
    // Needed for the order: on equal laps compareCars puts a finished car behind one still
    // running, so without this the winner would drop back.
    ++c.lap;
    c.lapStart = ms;
    return 1;
}

void DynamicsConductor::advanceClock() {
    const int countdown = organization ? organization->countdownFrames : 0;
    // On the last countdown frame a standing start stores entry 0 of the timed cars, while they
    // still stand on the grid. The fraction of 1 and rest of 0 say that nothing of the tick is
    // left over.
    if (countdown == 1 && isStandingStart() && organization->fullRecord) {
        for (int i = 0; i < std::min(count, kConductorCars); ++i) {
            if (carTimingActive(*this, i)) carRecordLap(*this, i, 0, 1.0f, 0);
        }
    }
    // The clock stands still during the countdown, then runs up to its limit and stays there
    // instead of wrapping.
    if (countdown > 0) return;
    raceClock = std::min<uint32_t>(raceClock + kClockPerTick, kRaceClockLimit);
}

// Measures the car's new place on the lap and lets crossing judge the move from the old one. Its
// answer sets the backwards flag and the driver's message.
void DynamicsConductor::lapUpdate(int i) {
    CarDynamics& c = cars[i];
    const float prev = c.courseDistance;
    c.courseDistance = courseDistanceOfCar(i);
    // The distance is already updated here, so the first tick after the countdown compares against
    // the place on the grid.
    if (organization && organization->countdownFrames > 0) return;
    const ConductorServices& s = conductorServices();
    if (crossing(i, prev)) {
        c.raceFlags |= kRaceFlagBackwards;
        const float v = std::sqrt(c.speed * c.speed + c.sideSpeed * c.sideSpeed);
        // Between the two speeds the message is left as it was, so it does not flicker when the
        // speed hovers around one limit.
        if (v > 1.388889f) {
            if (c.contactStrength == 0.0f && c.driverKind == 0 && c.raceState == 0) s.setMessage(c, 1);
        } else if (v < 0.8333334f) {
            s.setMessage(c, 0);
        }
    } else {
        c.raceFlags &= uint8_t(~kRaceFlagBackwards);
        s.setMessage(c, 0);
    }
    // Set after the messages above, so that message 0 does not replace it in the same tick.
    if (c.raceState == 1 && !c.finished) s.setMessage(c, c.inputFlag ? 5 : 4);
    pitLaneChecks(i, prev);
}

// Judges one tick's movement along the lap and returns 1 when the car went backwards, else 0. A
// change of more than half a lap is taken as crossing the line, since a car cannot drive that far
// in a tick. Checkpoints, sample points and the finish are found by testing whether they lie
// between the old and new distance, and their times are interpolated in the tick, which is 50
// clock units long.
int DynamicsConductor::crossing(int i, float prev) {
    CarDynamics& c = cars[i];
    const float now = c.courseDistance;
    const float length = courseLength();
    const uint32_t t0 = raceClock;
    const bool recording = organization && organization->recordingRun;
    const bool full = organization && organization->fullRecord;
    LapRecordInput* input = lapInputs[i];
    if (now >= prev) {
        if (now > prev + length * 0.5f) {
            // The earlier distance is moved with the car: going back from 5 m to 995 m of a 1000 m
            // lap it rises by 1000, so that a difference taken across the line stays small. The
            // forward crossing does the opposite.
            c.courseDistancePrev += length;
            if (c.lapsBack < 250) ++c.lapsBack;
            return 1;
        }
        // A car that must still make up a backward crossing, has not started or has finished
        // passes no checkpoints.
        if (c.lapsBack != 0 || c.lap <= 0 || c.finished) return 0;
        const float span = now - prev;
        const float f = checkpointDistanceOp(c.sector);
        // A car standing still has a span of 0 but cannot meet this test, so the division below is
        // not reached with 0. From 100 m to 102 m, a checkpoint at 101 m gives 25 units into the
        // tick.
        if (prev < f && f <= now) {
            const uint32_t t = t0 + uint32_t(int(50.0f * (f - prev) / span));
            const uint32_t ms = t / 3;
            const uint32_t lapTime = ms - c.lapStart;
            if (!skipsSectorRecords()) recordSectorPassing(i, c.lap - 1, c.sector, ms, lapTime);
            checkpointPassed(i, c.lap, c.sector, t, ms, lapTime);
            // Checkpoints count in order only: the next is looked for once this one has been
            // passed.
            ++c.sector;
        }
        // The sample points have a counter of their own, since the checkpoints may come from a
        // course mode while these are the course's own sections.
        if (carTimingActive(*this, i) && recording && course && course->road().valid() &&
            c.recordSample < roadSectionsOfKind(course->road(), 1)) {
            const float g = roadSectionValue(course->road(), c.recordSample, 1);
            if (prev < g && g <= now) {
                const int o = int(50.0f * (g - prev) / span);
                const uint32_t lapTime = (t0 + uint32_t(o)) / 3 - c.lapStart;
                // Closes the running entry before the counter moves on; the next one may then be
                // opened from the same point.
                carRecordLapEnd(*this, i, lapRecordIndex(i, 1), lapTime, input ? input->fullRecords : 0);
                ++c.recordSample;
                if (full) carRecordLap(*this, i, lapRecordIndex(i, 0), (g - prev) / span, 50 - o);
            }
        }
        const float finish = finishLineDistance();
        // A finish of 0 means no line apart from the start line, which the lap crossing below
        // handles.
        if (finish != 0.0f && prev < finish && finish <= now) {
            const uint32_t t = t0 + uint32_t(int(50.0f * (finish - prev) / span));
            const uint32_t ms = t / 3;
            const uint32_t lapTime = ms - c.lapStart;
            if (finishLinePassed(i, c.lap, t, ms, lapTime) && carTimingActive(*this, i) && recording) {
                carRecordLapEnd(*this, i, lapRecordIndex(i, 1), lapTime, input ? input->fullRecords : 0);
            }
        }
        return 0;
    }
    if (prev > now + length * 0.5f) {
        c.courseDistancePrev -= length;
        // Tested before any lap is counted, so rolling back and forth over the line gains no laps.
        if (c.lapsBack > 0) {
            --c.lapsBack;  // undoes a crossing backwards
            return 0;
        }
        if (c.finished) return 0;
        // The old lap and sector are kept because the calls below report the lap just finished,
        // while the car already carries the new count. podLapCheck relies on that.
        const int n = c.lap;
        const int sectorBefore = c.sector;
        ++c.lap;
        c.sector = 0;
        // The share of the tick driven before the line. From 990 m to 30 m on a 1000 m lap it is
        // 10 / 40 = 0.25, which gives 12 units before the line and 38 after it.
        const float fraction = (length - prev) / ((length - prev) + now);
        const int o = int(50.0f * fraction);
        const uint32_t t = t0 + uint32_t(o);
        const uint32_t ms = t / 3;
        const uint32_t lapTime = ms - c.lapStart;
        const int rest = 50 - o;
        // The first crossing starts lap 1 and completes nothing. A standing start had its entry 0
        // stored by advanceClock, so it is left out here.
        if (n == 0) {
            startLinePassed(i, ms, rest, fraction);
            if (carTimingActive(*this, i) && !isStandingStart() && full) carRecordLap(*this, i, 0, fraction, rest);
        } else {
            if (!skipsSectorRecords()) recordSectorPassing(i, n - 1, sectorBefore, ms, lapTime);
            lapCompleted(i, n, t, ms, lapTime, rest, fraction);
            if (carTimingActive(*this, i) && recording) {
                const int index = lapRecordIndex(i, 1);
                carRecordLapEnd(*this, i, index, lapTime, input ? input->fullRecords : 0);
                if (lapsAreSections() && !c.finished) carRecordLap(*this, i, index + 1, fraction, rest);
            }
        }
        c.recordSample = 0;
        return 0;
    }
    // The distance fell without a jump over the line: the car is simply moving backwards.
    return 1;
}

// Sets the time scale of the car farther from the reference by its gap to the nearer one. A car
// behind is sped up and a car ahead slowed, rising in a straight line between two distances. The
// result is multiplied by the factor passed in, so calls can be chained; a finished car adds
// nothing of its own.
float DynamicsConductor::catchUpFactor(int nearer, int farther, float factor) {
    CarDynamics& far = cars[farther];
    float r = 1.0f;
    if (!far.finished) {
        int laps;
        float d;
        relativeGap(cars[nearer], far, courseLength(), laps, d);
        const CatchUpParams& k = catchUp;
        if (laps > 0 || (laps == 0 && d > 0.0f)) {
            if (k.boostGain != 0.0f) {
                if (far.raceFlags & kRaceFlagSpecialArea) {
                    r = 1.0f;
                } else if (laps > 0 || d >= k.boostEnd) {
                    r = 1.0f + k.boostGain;
                } else if (d > k.boostStart) {
                    r = 1.0f + (d - k.boostStart) / (k.boostEnd - k.boostStart) * k.boostGain;
                }
            }
        } else if (k.slowGain != 0.0f) {
            const int ahead = -laps;
            const float da = -d;
            // The mirror case for a car in front: with a gain of 0.1 between 10 m and 50 m, a lead
            // of 30 m gives 0.95.
            if (ahead > 0 || da >= k.slowEnd) {
                r = 1.0f - k.slowGain;
            } else if (da > k.slowStart) {
                r = 1.0f - (da - k.slowStart) / (k.slowEnd - k.slowStart) * k.slowGain;
            }
        }
    }
    r *= factor;
    far.timeScale = r * timeScaleMul;
    // Returned without timeScaleMul, so that a chain of calls does not multiply it in again.
    return r;
}

// Picks a reference car and scales the others around it; the reference's own time scale is not
// touched here. The kinds differ in what a car is measured against.
void DynamicsConductor::catchUpAcross() {
    const int n = std::min(count, kConductorCars);
    if (n < 2) return;
    int ref = 0;
    int p = 0;
    for (int k = 0; k < n; ++k) {
        // The reference is the best placed car whose driverKind is not 2.
        if (order[k] >= 0 && cars[order[k]].driverKind != 2) {
            ref = order[k];
            p = k;
            break;
        }
    }
    // With no such car the reference falls back to car 0, at whatever place it holds.
    if (cars[ref].driverKind == 2 || order[p] != ref) {
        ref = 0;
        for (int k = 0; k < n; ++k) {
            if (order[k] == 0) p = k;
        }
    }
    const float lo = 1.0f - catchUp.slowGain;
    const float hi = 1.0f + catchUp.boostGain;
    auto clamp = [&](int farther, float f) {
        // Up to six cars the chained factors may build up, so two full gains of 0.1 reach 1.21. In
        // a larger field the product is held to one gain, here 1.1.
        if (n <= 6) return f;
        const float g = std::clamp(f, lo, hi);
        // catchUpFactor has already written the unclamped scale, so it is written again.
        if (g != f) cars[farther].timeScale = g * timeScaleMul;
        return g;
    };
    switch (catchUpKind()) {
    case 0: {
        float c = 1.0f;
        // Works outwards from the reference, first to the cars ahead and then to those behind,
        // each passing its factor to the next.
        for (int k = p; k >= 1; --k) c = clamp(order[k - 1], catchUpFactor(order[k], order[k - 1], c));
        float d = 1.0f;
        for (int k = p; k <= n - 2; ++k) d = clamp(order[k + 1], catchUpFactor(order[k], order[k + 1], d));
        break;
    }
    case 1:
        // Each car is measured directly against the reference.
        for (int j = 0; j < n; ++j) {
            if (j != ref) catchUpFactor(ref, j, 1.0f);
        }
        break;
    case 2: {
        const int position = p + 1;
        // Measured against the neighbour nearer the reference, but without passing a factor along.
        for (int k = 0; k <= position - 2; ++k) catchUpFactor(order[k + 1], order[k], 1.0f);
        for (int k = position; k <= n - 1; ++k) catchUpFactor(order[k - 1], order[k], 1.0f);
        break;
    }
    default:
        break;
    }
}

// --- sector passing ------------------------------------------------------------------------------

void sectorPassingRecord(DynamicsConductor& c, int car, int lap, int checkpoint, uint32_t ms) {
    if (checkpoint < 0 || checkpoint >= kSectorCheckpoints) return;
    SectorPassing& s = c.sectorPassing[checkpoint];
    if (lap > s.highestLap) {
        s.highestLap = int16_t(lap);
        s.count = 1;
        s.reported = 0;
        s.time[0] = ms;
        s.car[0] = uint8_t(car);
    } else if (lap == s.highestLap) {
        if (s.count >= kConductorCars) return;
        int j = s.count;
        // Sorting stops at the entries already reported, so that a car shown to the players keeps
        // its place. Cars crossing in the same tick may arrive here in index order, and this puts
        // them in time order.
        while (j > s.reported && s.time[j - 1] > ms) {
            s.time[j] = s.time[j - 1];
            s.car[j] = s.car[j - 1];
            --j;
        }
        s.time[j] = ms;
        s.car[j] = uint8_t(car);
        ++s.count;
    } else {
        c.reportLapDiff(car, s.highestLap - lap);
    }
}

// Runs after the lap updates, so that cars passing in the same tick are sorted before their gaps
// are shown.
void sectorPassingReport(DynamicsConductor& c) {
    if (!c.organization) return;
    const ConductorServices& sv = conductorServices();
    const int n = std::min(c.checkpointCountOp(), kSectorCheckpoints);
    for (int k = 0; k < n; ++k) {
        SectorPassing& s = c.sectorPassing[k];
        for (int j = s.reported; j < s.count; ++j) {
            // The first car has nobody to be compared with until a second arrives.
            if (j == 0) continue;
            sv.displayEvent(*c.organization, kDisplayTimeDiff, s.car[j], int(s.time[j] - s.time[0]), 0);
            // The first car learns its lead once, when the second is reported: times of 60000 and
            // 60750 show 750 to the second and -750 to the first.
            if (j == 1) sv.displayEvent(*c.organization, kDisplayTimeDiff, s.car[0], int(s.time[0] - s.time[1]), 0);
        }
        s.reported = s.count;
    }
}

// --- single player -------------------------------------------------------------------------------

DynamicsConductorSinglePlayer::DynamicsConductorSinglePlayer() {
    options.launchSpeed = 80;
    for (int i = 0; i < 4; ++i) {
        options.enemyMuVolumeF[i] = options.enemyMuVolumeR[i] = 100;
        options.enemySkillA[i] = options.enemySkillB[i] = options.enemySkillC[i] = 100;
    }
    options.enemyDtMasterVolume = 100;
    options.enemyBoostType = 2;
    options.fastEnemyRestrainMax = 10;
    options.fastEnemyRestrainThreshold1 = 15;
    options.fastEnemyRestrainThreshold2 = 3;
    options.slowEnemyBoostMax = 10;
    options.slowEnemyBoostThreshold1 = 20;
    options.slowEnemyBoostThreshold2 = 4;
    options.twPitTireGripDown = 100;
}

void DynamicsConductorSinglePlayer::afterLapUpdate() { sectorPassingReport(*this); }

void DynamicsConductorSinglePlayer::recordSectorPassing(int car, int lap, int checkpoint, uint32_t ms, uint32_t) {
    sectorPassingRecord(*this, car, lap, checkpoint, ms);
}

void DynamicsConductorSinglePlayer::afterCarStages() {
    if (!organization || organization->startStyle != 3 || count < 1) return;
    CarDynamics& c = cars[0];
    // Fires in the one tick in which the hold reaches 0, since a counter already at 0 fails the
    // first test.
    if (c.holdDown > 0 && --c.holdDown == 0) {
        conductorServices().clearRaceState(c);
        postEvent(4, 0, 0);
    }
}

namespace {

// Whether the entry's input is in use: the player's or the ghost's.
bool inputInUse(const RaceOrganization* o, int i) {
    const RaceEntryCar* e = o ? o->entry(i) : nullptr;
    return e && (e->information.inputId == 256 || e->information.inputId == 1);
}

// An entry whose input is not in use keeps the defaults, with b at 2; so does a used one in start
// mode 2. Start mode 3 only changes b to 1, and the entry's own two values are taken in the other
// modes.
void battleEntrySetup(const DynamicsConductor& c, int i, int& value, int& a, int& b, int& flag) {
    const RaceEntryCar* e = c.organization ? c.organization->entry(i) : nullptr;
    value = 0, a = 0, b = 2, flag = 0;
    if (!inputInUse(c.organization, i)) return;
    if (c.startMode() == 3) {
        b = 1;
    } else if (c.startMode() != 2 && e) {
        value = e->setupValue2;
        a = e->setupValue1;
        b = 0;
    }
}

// The timed kinds' set-up: the entry's flags B and A, then `timed` when the input is not in use
// or the race is played back (else 0), then `timed` for car 1 only.
void timedEntrySetup(const DynamicsConductor& c, int i, int& value, int& a, int& b, int& flag, int timed) {
    const RaceEntryCar* e = c.organization ? c.organization->entry(i) : nullptr;
    // Taken from the entry even when its input is not in use, unlike in battleEntrySetup.
    value = e ? e->setupValue2 : 0;
    a = e ? e->setupValue1 : 0;
    b = (!inputInUse(c.organization, i) || c.startMode() == 2 || c.startMode() == 3) ? timed : 0;
    flag = i == 1 ? timed : 0;
}

}  // namespace

void DynamicsConductorTimeTrial::entrySetup(int i, int& value, int& a, int& b, int& flag) {
    timedEntrySetup(*this, i, value, a, b, flag, 1);
}

void DynamicsConductorFreeRun::entrySetup(int i, int& value, int& a, int& b, int& flag) {
    timedEntrySetup(*this, i, value, a, b, flag, 2);
}

void DynamicsConductorSinglePlayer::entrySetup(int i, int& value, int& a, int& b, int& flag) {
    battleEntrySetup(*this, i, value, a, b, flag);
}

void DynamicsConductorSinglePlayer::startPlacement(int i, int& kind, float& distance, float& speed) {
    if (organization && organization->startStyle == 3) {
        // Only car 0 gets the special kind, while the speed applies to each car. The distance
        // keeps the caller's value and the base placement is skipped.
        if (i == 0) kind = 8;
        speed = 80.0f;
        return;
    }
    DynamicsConductor::startPlacement(i, kind, distance, speed);
}

// --- battles -------------------------------------------------------------------------------------

void battleTyreWearRules(RaceRuleOptions& o, int kind) {
    // {max, max grip, pit grip, initial, initial grip, mode, terminal, terminal grip, good, good grip}
    static const uint8_t kRules[3][10] = {
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
        {42, 30, 9, 2, 6, 8, 30, 5, 36, 15},
        {21, 30, 9, 2, 6, 4, 15, 5, 18, 15},
    };
    // A kind outside the table uses row 0, all zeros. Row 2 halves the maximum, terminal and good
    // wear and the mode of row 1 but keeps its grip figures.
    const uint8_t* r = kRules[kind >= 0 && kind <= 2 ? kind : 0];
    o.twMaxTireWear = r[0];
    o.twMaxTireGripDown = r[1];
    o.twPitTireGripDown = r[2];
    o.twInitialTireWear = r[3];
    o.twInitialTireGripDown = r[4];
    o.tyreWearMode = r[5];
    o.twTerminalTireWear = r[6];
    o.twTerminalTireGripDown = r[7];
    o.twGoodTireWear = r[8];
    o.twGoodTireGripDown = r[9];
}

int DynamicsConductorBattle2P::setupTyreWear(RaceRuleOptions& o) {
    // On dirt the options are left untouched. Otherwise they are written even when wear is off, so
    // that earlier figures do not remain.
    if (isDirt()) return 0;
    const int kind = organization && conductorServices().battleTyreWear(*organization) ? 2 : 0;
    battleTyreWearRules(o, kind);
    return kind != 0;
}

// Setting 2 gives the larger boost and reaches it over shorter thresholds than setting 1. Other
// settings clear the boost figures and return 0.
int DynamicsConductorBattle2P::setupCatchUp(RaceRuleOptions& o) {
    const int setting = organization ? conductorServices().battleCatchUp(*organization) : 0;
    if (setting == 1 || setting == 2) {
        o.slowEnemyBoostMax = setting == 1 ? 15 : 20;
        o.slowEnemyBoostThreshold1 = setting == 1 ? 20 : 10;
        o.slowEnemyBoostThreshold2 = setting == 1 ? 100 : 20;
        o.enemyBoostType = 0;
        return 1;
    }
    o.enemyBoostType = 255;
    o.slowEnemyBoostMax = o.slowEnemyBoostThreshold1 = o.slowEnemyBoostThreshold2 = 0;
    return 0;
}

void DynamicsConductorBattle2P::afterLapUpdate() { sectorPassingReport(*this); }


void DynamicsConductorBattle2P::recordSectorPassing(int car, int lap, int checkpoint, uint32_t ms, uint32_t) {
    sectorPassingRecord(*this, car, lap, checkpoint, ms);
}

void DynamicsConductorBattle2P::entrySetup(int i, int& value, int& a, int& b, int& flag) {
    battleEntrySetup(*this, i, value, a, b, flag);
}

int DynamicsConductorBattle2P::lapCount() const {
    return organization ? conductorServices().raceLaps(*organization, options.laps) : options.laps;
}

void DynamicsConductorBattle2P::startPlacement(int i, int& kind, float& distance, float& speed) {
    const int g = organization ? conductorServices().battleGridOffset(*organization) : 0;
    if (g != 0) {
        kind = 1;
        if (g > 0) {
            // The offset's sign says which car is set back. An offset of 50 puts car 0 at -10 and
            // the other at -50; -50 swaps them. A size below 20 counts as 20, so the two stay at
            // least 10 apart.
            distance = i == 0 ? -10.0f : (g > 19 ? -float(g) : -20.0f);
        } else {
            distance = i == 0 ? (g < -19 ? float(g) : -20.0f) : -10.0f;
        }
    }
    DynamicsConductor::startPlacement(i, kind, distance, speed);
}

// Follows the base version, but the first car to finish also ends the battle for the other
// players.
void DynamicsConductorBattle2P::lapCompleted(int i, int lap, uint32_t, uint32_t ms, uint32_t lapTime, int, float) {
    CarDynamics& c = cars[i];
    if (!podLapCheck(*this, i)) {
        carPodSetFace(c, kPodFaceDisqualified, kPodHoldForever);
        return;
    }
    onLap(i, lap, ms, lapTime, c.ruleFlags);
    const int laps = lapCount();
    const bool leaderDone = order[0] >= 0 && cars[order[0]].finished;
    const bool leader = order[0] == i;
    if (leaderDone || (laps != 0 && lap == laps) || (options.timeLimit > 0 && ms >= options.timeLimit * 60000u && leader)) {
        postEvent(5, i, 2);
        conductorServices().setRaceState(c, 3);
        // The other players' cars are handed to the computer driver, which takes the skill of
        // their drive class on the course afresh.
        for (int j = 0; j < std::min(count, kConductorCars); ++j) {
            // A car already driven by the computer keeps its driver and skill.
            if (j == i || cars[j].driverKind != 0) continue;
            cars[j].driverKind = 2;
            carAiSetSkill(cars[j].driver, startParams(surface(), cars[j].params.driveClass));
        }
    }
    c.ruleFlags = 0;
    c.courseOutCount = 0;
    c.lapStart = ms;
}

// Limits the chained factor to one full boost. The base version has already stored the larger
// scale, so it is replaced, and the cap is returned so that the next car in the chain starts from
// it.
float DynamicsConductorBattleMP::catchUpFactor(int nearer, int farther, float factor) {
    const float r = DynamicsConductor::catchUpFactor(nearer, farther, factor);
    const float cap = 1.0f + catchUp.boostGain;
    if (r <= cap) return r;
    cars[farther].timeScale = cap * timeScaleMul;
    return cap;
}

// --- free practice -------------------------------------------------------------------------------

void DynamicsConductorFreePractice::resetOrder() {
    for (auto& o : order) o = -1;
    const int n = std::min(count, kConductorCars);
    for (int i = 0; i < n; ++i) {
        const RaceEntryCar* e = organization ? organization->entry(i) : nullptr;
        const int place = e ? e->startNumber : i;
        if (place >= 0 && place < n && order[place] < 0) {
            order[place] = i;
        }
    }
    // Places a damaged grid leaves open take the cars not yet placed, in index order.
    for (int i = 0; i < n; ++i) {
        bool placed = false;
        for (int k = 0; k < n; ++k) placed = placed || order[k] == i;
        for (int k = 0; k < n && !placed; ++k) {
            if (order[k] < 0) {
                order[k] = i;
                placed = true;
            }
        }
    }
    // By now the n cars fill the n places, so no -1 is used as an index.
    for (int k = 0; k < n; ++k) cars[order[k]].racePosition = uint8_t(k + 1);
}

// Ranks by best lap instead of place on the course. Equal times keep their present order.
void DynamicsConductorFreePractice::sortOrder() {
    const int n = std::min(count, kConductorCars);
    for (int i = 1; i < n; ++i) {
        const int car = order[i];
        int j = i;
        while (j > 0 && cars[order[j - 1]].bestLap > cars[car].bestLap) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = car;
    }
    for (int i = 0; i < n; ++i) cars[order[i]].racePosition = uint8_t(i + 1);
}

void DynamicsConductorFreePractice::checkpointPassed(int i, int lap, int checkpoint, uint32_t, uint32_t, uint32_t lapTime) {
    reportTimeDiff(i, checkpoint, lapTime);
    onCheckpoint(i, lap - 1, checkpoint, lapTime, cars[i].ruleFlags);
}

void DynamicsConductorFreePractice::startLinePassed(int i, uint32_t, int, float) {
    if (i == 0 && organization) conductorServices().displayEvent(*organization, kDisplayInformation, 0, 3, 0);
}

void DynamicsConductorFreePractice::lapCompleted(int i, int lap, uint32_t, uint32_t ms, uint32_t lapTime, int, float) {
    // Both comparisons come before onLap, which hands this lap to the organization, so they are
    // made against the earlier best.
    reportTimeDiffToBest(i, lapTime);
    if (organization && lapTime < organization->bestTimes.lap()) {
        conductorServices().displayEvent(*organization, kDisplayInformation, i, 2, 0);
    }
    onLap(i, lap, ms, lapTime, cars[i].ruleFlags);
    cars[i].lapStart = ms;
}

void DynamicsConductorFreePractice::endStart(int first) {
    DynamicsConductor::endStart(first);
    for (int i = 0; i < std::min(count, kConductorCars); ++i) {
        const RaceEntryCar* e = organization ? organization->entry(i) : nullptr;
        // A better lap already kept by the entry carries over, so the first order is not made from
        // empty times.
        if (e) cars[i].bestLap = std::min(cars[i].bestLap, e->bestLap);
    }
}

void DynamicsConductorFreePractice::entrySetup(int i, int& value, int& a, int& b, int& flag) {
    battleEntrySetup(*this, i, value, a, b, flag);
}

// Car 0 gets a place of its own; the others are spread out behind the line, 200 m apart, from 500
// m for car 1 to 1300 m for car 5.
void DynamicsConductorFreePractice::startPlacement(int a, int& kind, float& distance, float& speed) {
    if (a == 0) {
        kind = 6;
        distance = 0.0f;
        return;
    }
    kind = 5;
    speed = 120.0f;
    distance = -(200.0f * float(a) + 300.0f);
    const float d = courseLength() - 20.0f;
    // The left side is the last car's distance, 1700 m for 8 cars. On a 1500 m course that exceeds
    // the 1480 m available, so cars 6 and 7 move to 1360 m and 1420 m. A car index above 5 also
    // keeps the divisor above 0.
    if (a > 5 && 200.0f * float(count) + 100.0f > d) {
        // The cars beyond the fifth share the room the course has left.
        const float e = std::min(d, 1300.0f);
        distance = -(e + (d - e) * float(a - 5) / float(count - 5));
    }
}

uint32_t DynamicsConductorFreePractice::currentLapTime(int i) const {
    return cars[i].lap < 1 ? 0 : DynamicsConductor::currentLapTime(i);
}

// --- records and the time trial ------------------------------------------------------------------

int DynamicsConductor::checkRecord(int i, uint32_t ms) {
    if (i != 0 || !organization || organization->noDisplay || organization->recordingRun || startMode_ != 0) return 0;
    if (ms == kNoRaceTime || organization->recordTime < ms) return 0;
    organization->newRecord = 1;
    // A negative place marks a result without a rank and raises no event.
    if (organization->recordPlace >= 0) postEvent(19, 0, 0);
    return 1;
}

void DynamicsConductorTimeTrial::afterCarStages() {
    if (count < 1 || !organization) return;
    CarDynamics& c = cars[0];
    const bool outOfPlay = c.raceState != 0 || organization->startPending || organization->countdownFrames > 0;
    // The two lowest rule flags end the run, but only while the car is in play, so flags set
    // before the start do not.
    if (outOfPlay || (c.ruleFlags & 3) == 0) return;
    if (organization->noDisplay || c.finished) return;
    postEvent(10, 0, 0);
    conductorServices().setRaceState(c, 2);
}

void DynamicsConductorTimeTrial::startLinePassed(int i, uint32_t ms, int, float) {
    CarDynamics& c = cars[i];
    // Only a player's own car is released and announced; a ghost or computer car just has its lap
    // timing started below.
    if (c.driverKind == 0 && c.noCollision == 0) {
        conductorServices().clearRaceState(c);
        postEvent(4, i, 0);
    }
    c.lapStart = ms;
}

// One completed lap ends the trial for any car, whatever the lap option says. The end delay, event
// and record check are kept for counted cars.
void DynamicsConductorTimeTrial::lapCompleted(int i, int lap, uint32_t, uint32_t ms, uint32_t lapTime, int, float) {
    if (!organization || organization->noDisplay) return;
    CarDynamics& c = cars[i];
    conductorServices().setRaceState(c, 3);
    if (carCounted(i)) {
        if (i == 0) startEndDelay(3);
        postEvent(5, i, 2);
        if (startMode_ == 0) checkRecord(i, lapTime);
    }
    reportTimeDiffToBest(i, lapTime);
    onLap(i, lap, ms, lapTime, c.ruleFlags);
    c.lapStart = ms;
}

// Decides whether car 0's run is kept as a ghost. It is when the car drove alone, when car 1 is
// not a second player, or when car 0's best lap is strictly faster than that player's.
void timedRaceEnd(DynamicsConductor& d) {
    RaceOrganization* o = d.organization;
    if (!o || o->noDisplay || o->recordingRun || d.startMode() != 0 || d.count < 1) return;
    const LapRecordInput* input = d.lapInputs[0];
    if (input && (input->frameCounter > 35999 || input->ended)) {
        o->newRecord = 0;  // a run too long for its recording keeps no record
        return;
    }
    const CarDynamics& c0 = d.car(0);
    if (c0.bestLap == kNoRaceTime) return;
    const bool alone = d.count < 2;
    const bool rivalIsPlayer = !alone && d.car(1).driverKind == 0 && d.car(1).noCollision == 0;
    if (alone || !rivalIsPlayer || c0.bestLap < d.car(1).bestLap) o->saveGhost = 1;
}

void DynamicsConductorTimeTrial::onRaceEnd() { timedRaceEnd(*this); }

uint32_t DynamicsConductorTimeTrial::currentLapTime(int i) const {
    const CarDynamics& c = cars[i];
    // lapStart has moved to the finish by then, so the running clock would show the time since the
    // finish.
    if (c.finished) return c.bestLap;
    return c.lap < 1 ? 0 : DynamicsConductor::currentLapTime(i);
}

// --- free run ------------------------------------------------------------------------------------

// Frames a ghost recording holds; a longer lap keeps no lap time in it.
constexpr int32_t kGhostFrames = 36000;

void DynamicsConductorFreeRun::afterCarStages() {
    if (count < 1) return;
    CarDynamics& c = cars[0];
    if (c.holdDown > 0 && --c.holdDown == 0) {
        conductorServices().clearRaceState(c);
        postEvent(4, 0, 0);
    }
}

void DynamicsConductorFreeRun::checkpointPassed(int i, int lap, int checkpoint, uint32_t, uint32_t, uint32_t lapTime) {
    reportTimeDiff(i, checkpoint, lapTime);
    onCheckpoint(i, lap - 1, checkpoint, lapTime, cars[i].ruleFlags);
}

void DynamicsConductorFreeRun::startLinePassed(int i, uint32_t ms, int rest, float fraction) {
    CarDynamics& c = cars[i];
    if (i == 0) {
        if (c.holdDown > 0) {
            // The hold may still be running at the line. Clearing it here keeps afterCarStages
            // from announcing the start a second time.
            c.holdDown = 0;
            conductorServices().clearRaceState(c);
            postEvent(4, 0, 0);
        }
        // The lap count is already raised, so the ghost starts on the same lap as the player.
        if (count >= 2) ghostRestart(*this, lapInputs[1], 1, c.lap, fraction);
        carRecordLap(*this, 0, lapRecordIndex(0, 0), fraction, rest);
    }
    c.lapStart = ms;
}

// For car 0 the steps build on each other: the finished entry is closed, its time compared with
// the ghost's, a better lap made the new ghost, the ghost restarted, and the entry for the next
// lap opened last.
void DynamicsConductorFreeRun::lapCompleted(int i, int lap, uint32_t, uint32_t ms, uint32_t lapTime, int rest, float fraction) {
    CarDynamics& c = cars[i];
    reportTimeDiffToBest(i, lapTime);
    onLap(i, lap, ms, lapTime, c.ruleFlags);
    const bool live = startMode_ == 0;
    if (i == 0 && organization) {
        LapRecordInput* input = lapInputs[0];
        if (live && input && input->frameCounter < kGhostFrames) {
            carRecordLapEnd(*this, 0, lapRecordIndex(0, 1), lapTime, 1);
            const LapRecordEntry* best = count >= 2 ? lapRecordEntry(lapInputs[1], 0) : nullptr;
            const uint32_t stored = best ? uint32_t(best->lapTime) : kNoLapTime;
            if (c.ruleFlags == 0 && lapTime < stored) {
                // This lap's recording becomes the best: the ghost runs it from the next lap.
                organization->setupGhost(0, 0);  // clears the save flag it then gets
                organization->newRecord = 1;
                organization->saveGhost = 1;
            }
        }
        if (count >= 2 && !organization->noDisplay) ghostRestart(*this, lapInputs[1], 1, c.lap, fraction);
        if (live) carRecordLap(*this, 0, lapRecordIndex(0, 0), fraction, rest);
    } else if (c.noCollision != 0) {
        // A ghost that has no next lap recorded drives on by itself (the automatic driving,
        // without the finish that carSetRaceState would mark).
        carStartAutoDrive(c);
    }
    c.lapStart = ms;
}

void DynamicsConductorFreeRun::endStart(int first) {
    DynamicsConductor::endStart(first);
    if (startMode_ != 0 || count < 2) return;
    // A stored best without a time is no best: any lap beats it.
    if (LapRecordEntry* best = lapRecordEntry(lapInputs[1], 0)) {
        if (best->lapTime == 0) best->lapTime = int32_t(kNoLapTime);
    }
}

void DynamicsConductorFreeRun::onCarControls(RaceEntryInput* input, RaceControls& controls) {
    if (startMode_ != 0 || !input || !organization) return;
    const RaceEntryCar* player = organization->entry(0);
    // Records the controls of entry 0's input alone, so a ghost's playback is not recorded over
    // the player's.
    if (player && player->input == input) input->recordInto(controls);
}

uint32_t DynamicsConductorFreeRun::currentLapTime(int i) const {
    return cars[i].lap < 1 ? 0 : DynamicsConductor::currentLapTime(i);
}

// --- licence test --------------------------------------------------------------------------------

void DynamicsConductorLicense::initialize(int mode) {
    DynamicsConductor::initialize(mode);
    if (organization) {
        // No place yet: being negative, it keeps checkRecord from raising its event, and the empty
        // time lets the first result pass as a record.
        organization->recordPlace = -2;
        organization->recordTime = kNoRaceTime;
    }
}

void DynamicsConductorLicense::entrySetup(int i, int& value, int& a, int& b, int& flag) {
    timedEntrySetup(*this, i, value, a, b, flag, 1);
}

void DynamicsConductorLicense::startPlacement(int i, int& kind, float& distance, float& speed) {
    // A negative point with a launch speed uses the grid placement; other points except 0 set a
    // place directly, and 0 leaves the choice to the base version.
    if (options.launchPoint < 0 && options.launchSpeed > 0) {
        gridPlacement(i, kind, distance, speed);
        return;
    }
    if (options.launchPoint != 0) {
        // A positive start point lies on the course's own lap: a scaled course's is farther.
        kind = 1;
        distance = options.launchPoint > 0 && course ? course->scaledDistance(float(options.launchPoint)) : float(options.launchPoint);
    }
    DynamicsConductor::startPlacement(i, kind, distance, speed);
}

void DynamicsConductorLicense::onRaceEnd() { timedRaceEnd(*this); }

uint32_t DynamicsConductorLicense::currentLapTime(int i) const {
    const CarDynamics& c = cars[i];
    if (c.finished) return c.bestLap;
    // With a launch speed the time shows 0 until the line is crossed; from a standing start it
    // runs at once.
    if (options.launchSpeed != 0 && c.lap < 1) return 0;
    return DynamicsConductor::currentLapTime(i);
}

// Judges the cars before the clock moves on, so the stop time below counts from the start of the
// tick.
void DynamicsConductorLicense::advanceClock() {
    const int n = std::min(count, kConductorCars);
    for (int i = 0; i < n && organization; ++i) {
        CarDynamics& c = cars[i];
        if (c.finished) continue;
        const bool player = c.noCollision == 0 && c.driverKind == 0;
        if (player && (c.raceState != 0 || organization->startPending || organization->countdownFrames > 0)) {
            // Faults picked up while the player is not in play are wiped, so they cannot fail the
            // test later.
            c.ruleFlags = 0;
            c.courseOutCount = 0;
            continue;
        }
        // A fault fails the test. The continue keeps a car that stops in the same tick from also
        // finishing.
        if ((c.ruleFlags & 3) != 0) {
            if (!organization->noDisplay) conductorServices().setRaceState(c, 2);
            if (carCounted(i) && !organization->practice) postEvent(9, i, 0);
            if (startMode_ == 0) {
                organization->recordPlace = -1;
                organization->recordTime = kNoRaceTime;
            }
            continue;
        }
        if (options.licenseType == 1) {
            // The stop test ends when the car stands on the stop area with all four wheels; the
            // time within the tick comes from how much speed was left to lose.
            bool onArea = true;
            for (const auto& w : c.wheel) onArea = onArea && (w.surfaceFlags & 1) != 0;
            const float v = std::sqrt(c.speed * c.speed + c.sideSpeed * c.sideSpeed);
            if (onArea && v < 0.2777778f) {
                // At half the speed limit this adds 25 of the tick's 50 units, and at a standstill
                // nothing.
                const uint32_t t = raceClock + uint32_t(int(50.0f * v / 0.2777778f));
                const uint32_t ms = t / 3;
                licenceFinish(i, ms, ms - c.lapStart);
            }
        }
    }
    DynamicsConductor::advanceClock();
}

int DynamicsConductorLicense::lapRecordIndex(int i, int atEnd) const {
    if (!lapsAreSections()) return DynamicsConductor::lapRecordIndex(i, atEnd);
    const CarDynamics& c = cars[i];
    // At the line the lap count has already moved on to the next section (and its checkpoint
    // count back to 0); a sample point inside a section follows a checkpoint of that section.
    const int justCrossed = atEnd && c.sector == 0 ? 1 : 0;
    // Just over the line into lap 3 with the sector at 0, the entry closed is 3 - 1 - 1 = 1, the
    // second section's; crossing then opens entry 2. The lower limit covers a car that has not
    // started.
    return std::max(0, c.lap - 1 - justCrossed);
}

void DynamicsConductorLicense::checkpointPassed(int i, int lap, int checkpoint, uint32_t, uint32_t, uint32_t lapTime) {
    // Numbers the checkpoints through the whole test: with 4 to a section, checkpoint 1 of lap 2
    // becomes 5. The section's own line takes the last number, so lap 1 ends with 3.
    onCheckpoint(i, 0, (lap - 1) * checkpointCountOp() + checkpoint, lapTime, cars[i].ruleFlags);
}

void DynamicsConductorLicense::startLinePassed(int i, uint32_t ms, int, float) {
    if (!isStandingStart()) return;
    CarDynamics& c = cars[i];
    c.lapStart = ms;
    conductorServices().clearRaceState(c);
    if (i == 0) postEvent(4, 0, 0);
}

// Only type 3 ends at the last line. Otherwise the line is reported as a checkpoint and lapStart
// stays put, so the time keeps running over the sections.
void DynamicsConductorLicense::lapCompleted(int i, int lap, uint32_t, uint32_t ms, uint32_t lapTime, int, float) {
    if (options.licenseType == 3 && lap == lapCount()) {
        licenceFinish(i, ms, lapTime);
        return;
    }
    onCheckpoint(i, 0, lap * checkpointCountOp() - 1, lapTime, cars[i].ruleFlags);
}

int DynamicsConductorLicense::finishLinePassed(int i, int, uint32_t, uint32_t ms, uint32_t lapTime) {
    if (options.licenseType != 2) return 0;
    licenceFinish(i, ms, lapTime);
    // The 1 tells crossing that the run ended here, so that it can close the recorded entry.
    return 1;
}

// Ends a test and ranks its time. Practice only announces the finish; a live test also stores the
// place and time, while a replay stores nothing.
void DynamicsConductorLicense::licenceFinish(int i, uint32_t ms, uint32_t time) {
    CarDynamics& c = cars[i];
    conductorServices().setRaceState(c, options.licenseType == 1 ? 1 : 3);
    if (carCounted(i) && organization && !organization->noDisplay) {
        if (organization->practice) {
            postEvent(5, i, 2);
        } else {
            int rank = 0;
            for (int r = 1; r <= 3 && rank == 0; ++r) {
                const uint32_t limit = organization->rankTimeLimit(r);
                // The first limit met wins, and a limit of 0 means that rank has none. With limits
                // of 60000, 62000 and 65000, a time of 61000 gives rank 2.
                if (limit != 0 && time <= limit) rank = r;
            }
            if (rank == 0) {
                postEvent(9, i, 0);  // failed: no rank reached
            } else if (startMode_ != 0) {
                postEvent(5, i, 2);
            }
            if (startMode_ == 0) {
                // A run that reached no rank keeps rank 0 (time over) with its time. The record is
                // checked against the time kept before this run's.
                organization->recordPlace = rank;
                checkRecord(i, time);
                organization->recordTime = time;
            }
        }
    }
    onLap(i, 1, ms, time, c.ruleFlags);
}
