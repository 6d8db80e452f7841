// The data logger's runs: the logger over a race just driven (from the quick menu after a run
// against the clock) and the game's data-logger mode, with the recorder driving the logged race.
#pragma once

#include <cstdint>

#include "game/hud/logger/logger_recorder.h"
#include "game/hud/logger/logger_sectors.h"

class RaceBase;
class RaceEntryCar;
class RaceOrganization;

// What the replay page plays: the logged race as a replay that can be stepped at a speed, put
// back at a sector's start and started over at its end, with its cameras told of the changes.
class LoggerReplayRace {
public:
    virtual ~LoggerReplayRace() = default;
    virtual void startReplay() = 0;
    virtual void finishReplay() = 0;
    // 1 when the replay had ended and was started over.
    virtual int restartIfEnded() = 0;
    // Both tracks at the start of the sector (metres along the race).
    virtual void seekSector(int sector, float start) = 0;
    // One step of step x 1/60 s; cameraButton: the cameras see their change button pressed;
    // cut: they cut to a new camera. True when track A's car ended a sector in it.
    virtual bool stepReplay(float step, bool cameraButton, bool cut) = 0;
    // The cameras alone, their change button pressed.
    virtual void changeCamera() = 0;
    // The speed a track's car shows now (m/s).
    virtual float shownSpeed(int track) const = 0;
};

// The recorder's view of a single-car race: track A is the first entry's car, driven by the
// player's recorded controls, track B the second entry's (the ghost's controls) when it has any.
class LoggerRaceOfOrganization : public LoggerRace, public LoggerReplayRace {
public:
    explicit LoggerRaceOfOrganization(RaceOrganization& organization);
    void begin() override;
    int takeEndRequest() override;
    void tick() override;
    void end() override;
    float courseLength() const override;
    bool trackBEmpty() const override;
    void readCar(int track, LoggerCarFrame* out) const override;
    void replayProgress(int32_t* done, int32_t* total) const override;
    // "logger/" and the course's map name, into the race's course map buffer.
    bool loadCourseMap(LoggerCourseMap* out) override;

    void startReplay() override;
    void finishReplay() override;
    int restartIfEnded() override;
    void seekSector(int sector, float start) override;
    bool stepReplay(float step, bool cameraButton, bool cut) override;
    void changeCamera() override;
    float shownSpeed(int track) const override;

private:
    // The race distance of a track's car and whether it has finished.
    float raceDistance(int track) const;
    bool carFinished(int track) const;
    // The replay's frame step: the conductor's fraction and the race's step time.
    void setStep(float step);
    RaceOrganization& organization_;
    RaceBase& race_;
};

// The replay controls the page's windows set and its loop takes.
void loggerSetRunning(bool on);
bool loggerRunning();
// 0 normal, 1 slow.
void loggerSetSlow(int index);
int loggerSlow();
void loggerRequestCamera();
void loggerRequestSector(int sector);
// The requests, taken and cleared: the sector (-1 none) and the camera change.
int loggerTakeSectorRequest();
bool loggerTakeCameraRequest();
// Playing stopped at normal speed, no request.
void loggerClearReplayControls();
// The frame step of a speed index: 1, 1/2, 1/4, then 0.
float loggerSpeedStep(int index);

// Where the replay stands: the sector it last jumped to and the one to replay when playing
// resumes (-1 none).
struct LoggerReplayPosition {
    int current = 0;
    int resume = -1;
};
// One frame of the replay page: the sector requested (or the one to resume, or the current one
// after the replay started over) is jumped to, the race steps while playing or jumping or when
// the camera changes; track A ending a sector stops playing there.
void loggerReplayFrame(LoggerReplayRace& race, LoggerReplayPosition& position);

// The logged race's sectors and the queries of the screens.
LoggerSectors& loggerSectors();
int loggerSectorCount();
uint32_t loggerSectorTime(int track, int sector);
// No run is loaded for the track.
bool loggerTrackEmpty(int track);
// The speed a track's car shows in the replay now (m/s); 0 without a replay.
float loggerShownSpeed(int track);
// The five graph options, kept for the program's run: throttle, brake, speed curves, track A
// shown, track B shown.
int32_t* loggerGraphOptions();

// What the caller does when the logger's control has ended: 0 leave, 1 load track A, 2 load
// track B.
void loggerSetNext(int next);
int loggerNext();
// The page the logger's control shows next (kzqx_menu::LoggerPageState).
void loggerSetPageState(int state);
int loggerPageState();
// The game's data-logger mode runs.
void loggerSetModeRunning(bool on);
bool loggerModeRunning();
// Track B can be chosen when a race is logged; track A only in the data-logger mode.
bool loggerTrackAvailable(int track);

namespace kzqx_menu {
// The logger over the organisation's race (its race object must be set); returns 1.
int runLoggerControl(RaceOrganization* organization);
}  // namespace kzqx_menu

// The data-logger mode's own race: memory for one race object of the largest kind and a replay
// buffer, the race rebuilt from each track record loaded as track A.
class LoggerModeRace {
public:
    LoggerModeRace();
    ~LoggerModeRace();
    LoggerModeRace(const LoggerModeRace&) = delete;
    LoggerModeRace& operator=(const LoggerModeRace&) = delete;
    // Track A from a card (any course): the card screen's load, then the record's race made in
    // place of the last one; false when nothing was loaded (the last race stays).
    bool loadTrackA();
    // The race and its organisation are deleted.
    void release();

    RaceOrganization* organization = nullptr;
    RaceBase* race = nullptr;

private:
    void* block_ = nullptr;
    uint32_t blockSize_ = 0;
    uint8_t* buffer_ = nullptr;
};

// The loaded record's run into a track's entry: its time, comment and the card's date from the
// card screen's summary (96 bytes of the file's information, then its created time).
void loggerEntryFromSummary(RaceEntryCar& entry, const uint8_t* summary);

// The logger with no race: its top page alone.
void loggerRunWithoutRace();
// The logger's control over the logged race, if any: the recording runs while its top page is
// shown, and is stopped and joined before it ends.
void loggerControlRun();
