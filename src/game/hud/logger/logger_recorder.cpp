/*
 * Plays the logged race on a thread of its own and fills a sample area from it.
 * loggerStartRecording ends any earlier run, resets the flags and starts the thread, which hands
 * the race and area to loggerRecordRun. That loop ticks the race until it asks to end or the stop
 * flag is seen; only a run that was not stopped is smoothed and marked complete. One static state
 * is shared by the recorder and the screens' calls, and the race has to be set before a start, or
 * the thread records nothing.
 */
#include "game/hud/logger/logger_recorder.h"

#include "base/stdlib/game_printf.h"
#include "game/dynamics/car_readouts.h"
#include "kernel/kernel.h"

namespace {

// Plain words shared by the logger's menu thread and the recorder: the kernel runs one game
// thread at a time, and the recorder reads the stop flag once a frame.
struct RecordingState {
    LoggerRace* race = nullptr;
    joinable_thread thread{};
    // Threads started and not yet joined: 0 or 1, because a start joins the previous one first.
    int32_t started = 0;
    volatile int32_t stop = 0;
    volatile int32_t complete = 0;
    float recordedDistance = 0;
    LoggerProgress* progress = nullptr;
    LoggerSampleArea* area = nullptr;
    LoggerCourseMap map{};
    bool hasMap = false;
};

RecordingState& state() {
    static RecordingState s;
    return s;
}

void recordThread(void*) {
    RecordingState& s = state();
    if (s.race && s.area) loggerRecordRun(*s.race, *s.area);
    // Reached without a race or area too, so a started thread reports its end either way.
    finishJoinableThread(&s.thread);
}

}  // namespace

LoggerCarFrame loggerCarFrameOf(const dynamics::CarDynamics& car) {
    LoggerCarFrame f{};
    f.courseDistance = car.courseDistance;
    f.lap = car.lap;
    f.gear = car.gear;
    f.speed = car.shownSpeed;
    f.throttle = car.throttlePedal;
    f.brake = car.brake;
    f.x = dynamics::carDynamicsPosXAt(car, 0.0f);
    f.z = dynamics::carDynamicsPosZAt(car, 0.0f);
    return f;
}

void loggerSetRace(LoggerRace* race) { state().race = race; }
LoggerRace* loggerRace() { return state().race; }
void loggerSetProgressBar(LoggerProgress* bar) { state().progress = bar; }
LoggerProgress* loggerProgressBar() { return state().progress; }
LoggerSampleArea* loggerSamples() { return state().area; }
const LoggerCourseMap* loggerCourseMap() { return state().hasMap ? &state().map : nullptr; }
// Drops the pointers without stopping anything. A running recorder keeps its own reference to the
// area, so it has to be joined before the area is freed.
void loggerForgetSamples() {
    state().area = nullptr;
    state().hasMap = false;
}
float loggerRecordedDistance() { return state().recordedDistance; }
bool loggerRecordingComplete() { return state().complete != 0; }
void loggerClearComplete() { state().complete = 0; }

void loggerStartRecording(LoggerSampleArea* area) {
    // Has to come before the flags are reset: clearing stop while the old recorder still ran would
    // let it carry on, and the join would wait for its whole race.
    loggerStopRecording();
    RecordingState& s = state();
    s.area = area;
    s.started += 1;
    s.stop = 0;
    s.complete = 0;
    // The console ran the recorder on a 16 KB stack of the logger run's; here the thread's stack
    // is the system's own.
    startJoinableThread(&s.thread, recordThread, nullptr, kLoggerRecorderPriority, nullptr, kLoggerRecorderStack);
}

void loggerStopRecording() {
    // The flag stays set until the next start, so loggerRecordRun called directly after this would
    // leave its loop before the first tick.
    state().stop = 1;
    loggerJoinRecording();
}

void loggerJoinRecording() {
    RecordingState& s = state();
    // Skips the join when no thread was started or the last one has already been joined.
    if (s.started == 0) return;
    gamePrintf("logger: waiting for the recording thread\n");
    joinThread(&s.thread);
    s.started -= 1;
    gamePrintf("logger: the recording thread ended\n");
}

void loggerUpdateProgress() {
    RecordingState& s = state();
    const int took = kernel_interrupts_off();
    // Equal values of 1 make the bar full whatever frame count the replay reported last.
    if (s.complete && s.progress) s.progress->done = s.progress->total = 1;
    if (took == 1) kernel_interrupts_on();
}

bool loggerRecordRun(LoggerRace& race, LoggerSampleArea& area) {
    RecordingState& s = state();
    s.area = &area;
    race.begin();
    s.hasMap = race.loadCourseMap(&s.map);
    const float length = race.courseLength();
    // The step has to be in the area before the samplers begin, since each takes its own copy of
    // it there.
    area.step = loggerStepFor(length);
    area.counts[0] = area.counts[1] = 0;
    LoggerTrackSampler samplers[2];
    samplers[0].begin(area, 0, length);
    samplers[1].begin(area, 1, length);
    // Without a replay for track B, track B takes track A's car and so its samples.
    const int carOfB = race.trackBEmpty() ? 0 : 1;
    gamePrintf("logger: recording (lap %.0f m, a sample every %.2f m)\n", double(length), double(area.step));
    int frames = 0;
    for (;;) {
        // The stop flag is tested first, so a stopped run does not take the race's end request.
        if (s.stop || race.takeEndRequest() == 1) break;
        ++frames;
        if (frames % 3600 == 0) gamePrintf("logger: recording, %d frames\n", frames);
        {
            // The end of this section is where the recorder gives the processor up each frame.
            const int took = kernel_interrupts_off();
            if (s.progress) race.replayProgress(&s.progress->done, &s.progress->total);
            if (took == 1) kernel_interrupts_on();
        }
        race.tick();
        for (int track = 0; track < 2; ++track) {
            // A full track is no longer read, but the race still plays on to its end.
            if (area.counts[track] >= LoggerSampleArea::kSamples) continue;
            LoggerCarFrame car{};
            race.readCar(track == 0 ? 0 : carOfB, &car);
            samplers[track].sample(car);
        }
    }
    race.end();
    // Read once after the loop, so a stop that arrives just as the race ends by itself still
    // counts: the samples stay unsmoothed and the recording is not complete.
    const bool stopped = s.stop != 0;
    gamePrintf("logger: recording %s after %d frames (%d / %d samples)\n", stopped ? "stopped" : "complete", frames,
               int(area.counts[0]), int(area.counts[1]));
    if (stopped) return false;
    loggerSmoothTrack(area.tracks[0], area.counts[0]);
    loggerSmoothTrack(area.tracks[1], area.counts[1]);
    s.complete = 1;
    s.recordedDistance = samplers[0].furthest;
    // Fills the bar only because complete is already set.
    loggerUpdateProgress();
    return true;
}
