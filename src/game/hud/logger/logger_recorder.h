// The data logger's recording: a game thread of its own plays the logged race back unpaced and
// samples both tracks into the logger run's sample area, one sample a fixed step of distance;
// the logger's screens watch its state (complete, recorded distance, progress) and stop it.
#pragma once

#include <cstdint>

#include "game/hud/logger/logger_course_map.h"
#include "game/hud/logger/logger_samples.h"

namespace dynamics {
struct CarDynamics;
}

// What the recorder reads of a car after a step: where it is along the race, its gear, the
// speed the display shows, its pedals and its position at the step's end.
LoggerCarFrame loggerCarFrameOf(const dynamics::CarDynamics& car);

// What the recorder drives: the logged race (a single-car replay, track A its first entry,
// track B its second when a second replay was loaded).
class LoggerRace {
public:
    virtual ~LoggerRace() = default;
    // Starts the race as a replay with both tracks' sectors unpassed and its recording flag set.
    virtual void begin() = 0;
    // 1 when the replay asked to end (the request is taken).
    virtual int takeEndRequest() = 0;
    // One 1/60 s step of the replay.
    virtual void tick() = 0;
    // Finishes the race and clears its recording flag.
    virtual void end() = 0;
    virtual float courseLength() const = 0;
    // No replay was loaded for track B.
    virtual bool trackBEmpty() const = 0;
    // The car of a track (0 A, 1 B) as this frame left it.
    virtual void readCar(int track, LoggerCarFrame* out) const = 0;
    // Track A's replay: frames played so far and its frame count.
    virtual void replayProgress(int32_t* done, int32_t* total) const = 0;
    // Loads the course's map into the race's own buffer; false when the course has none.
    virtual bool loadCourseMap(LoggerCourseMap*) { return false; }
};

// The progress bar's values: the recorder writes them and the screens read them, both with the
// kernel's interrupts off.
struct LoggerProgress {
    int32_t done = 0;
    int32_t total = 0;
};

constexpr int kLoggerRecorderPriority = 10;
constexpr int kLoggerRecorderStack = 16384;

// The race being logged, or none (the logger opened without a race).
void loggerSetRace(LoggerRace* race);
LoggerRace* loggerRace();
void loggerSetProgressBar(LoggerProgress* bar);
LoggerProgress* loggerProgressBar();

// Stops and joins a recording still running, then records the logged race into the area on a
// game thread of its own. The area must outlive the join.
void loggerStartRecording(LoggerSampleArea* area);
// Makes the recorder end at its next frame and waits for it.
void loggerStopRecording();
// Waits for a started recorder to end; nothing when none was started.
void loggerJoinRecording();
// A complete recording fills the progress bar.
void loggerUpdateProgress();

LoggerSampleArea* loggerSamples();
// The course map the last recording loaded, or null.
const LoggerCourseMap* loggerCourseMap();
// The run's sample area and the race's course map are let go (the run frees the one, the race
// the other): no screen reads them after.
void loggerForgetSamples();
// Track A's furthest distance of the complete recording (metres).
float loggerRecordedDistance();
bool loggerRecordingComplete();
void loggerClearComplete();

// The recording itself, on the calling thread: the race played to its end (or until the stop
// flag is seen), both tracks sampled each frame, smoothed when it ran to its end. True when
// complete.
bool loggerRecordRun(LoggerRace& race, LoggerSampleArea& area);
