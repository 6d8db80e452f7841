#include "game/race/kinds/logger_run.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "base/stdlib/game_printf.h"
#include "game/cars/race_database.h"
#include "game/database/display_format.h"
#include "game/database/race_names.h"
#include "game/database/region_units.h"
#include "game/file/file_load.h"
#include "game/file/game_volume.h"
#include "game/menu/car/show_room_car.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/memcard_screen.h"
#include "game/menu/screens/menu_screen.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/course/race_course.h"
#include "game/course_draw/course_particles.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/race/kinds/logger_replay.h"
#include "game/race/kinds/logger_top.h"
#include "game/race/kinds/race_solitaire.h"
#include "game/race/object/race_replay_information.h"
#include "game/race/object/saved_race_kinds.h"
#include "game/race/setup/saved_race.h"
#include "game/race/object/race_object.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_organization.h"
#include "game/save/game_status.h"
#include "kernel/game_heap.h"
#include "kernel/kernel.h"

namespace {

constexpr uint32_t kMenuHeap = 0x20000;
// The licence tests' race types: their kind is shown with the test's number.
constexpr int kLicenceTypeFirst = 9, kLicenceTypeLast = 14;
// The player's recorded controls and the ghost's.
constexpr int kTrackInput[2] = {256, 1};

struct LoggerRunState {
    int32_t next = 0;
    // The game's data-logger mode runs.
    bool modeRunning = false;
    // kzqx_menu::LoggerPageState.
    int32_t pageState = 0;
    RaceOrganization* organization = nullptr;
    LoggerRaceOfOrganization* race = nullptr;
    // The replay controls and requests.
    int32_t running = 0;
    int32_t slow = 0;
    int32_t cameraRequest = 0;
    int32_t sectorRequest = -1;
    // The race's picture is ready to draw (set after each frame's step).
    int32_t frameReady = 0;
    LoggerSectors sectors;
    int32_t graphOptions[5] = {1, 1, 1, 1, 1};
    // The race kind and number of a track loaded from a card (type -1: the menus' race).
    int32_t loadedType = -1, loadedNumber = 0;
};

// The card operation that loads a track record.
constexpr int32_t kLoadTrack = 21;
// The summary the card screen fills after a load: the file's information, then its created time.
constexpr size_t kSummarySize = 104;
constexpr size_t kSummaryTimeAt = 8, kSummaryCommentAt = 40, kSummaryTypeAt = 84, kSummaryNumberAt = 88,
                 kSummaryCreatedAt = 96;

// The longest seek: 30 minutes of the replay.
constexpr int kSeekFrames = 30 * 60 * 60;
constexpr float kSpeedSteps[4] = {1.0f, 0.5f, 0.25f, 0.0f};

LoggerRunState& runState() {
    static LoggerRunState s;
    return s;
}

const AutomobileControlRecord::Recorder* trackRecorder(RaceBase& race, int track) {
    RaceEntryInput* input = race.entryInput(kTrackInput[track]);
    return input ? &input->recordManager().recorder : nullptr;
}

// The logger's pages make no button list of their links: their windows are the root window's.
class LoggerPage : public kzqx_menu::PageManager {
public:
    kzqx_menu::ButtonList* makeButtonList(kzqx_menu::LinkPageRecord, int) override { return nullptr; }
};

// The cameras' input while the replay page steps the race: the replay's play mode, and the
// camera change button pressed in the frame it is asked for.
class LoggerInput : public CameraControl {
public:
    explicit LoggerInput(bool button) : button_(button) {}
    int playMode() const override { return kRaceReplay; }
    uint32_t pressed() const override { return button_ ? uint32_t(kButtonOnBoard) : 0u; }
    uint32_t held() const override { return pressed(); }

private:
    bool button_;
};

// The logger's renderer: the race's picture under the replay's view window, then the menu.
class LoggerRender : public kzqx_menu::RenderBase {
public:
    void draw(FrameBuffer* frame) override {
        kzqx_menu::setClearing(0);
        kzqx_menu::LoggerRaceReplay* window = kzqx_menu::loggerReplayWindow();
        RaceOrganization* o = runState().organization;
        if (frame && window && window->isShown() && runState().frameReady && o && o->race)
            if (auto* race = dynamic_cast<RacePS2Base*>(static_cast<RaceBase*>(o->race))) {
                // The frame cleared to black first: round the view it held the page before (the top
                // page's bars, the graph) as the menu does not clear it.
                frame->drawInto();
                rvgClearColor(0);
                rvgClear(1);
                // The race's overlay into the same view as the picture: over the whole frame its
                // captions stood over the page's controls and readouts.
                race->drawSceneInset(frame, 0, 12, 640, 224, true);
            }
        kzqx_menu::RenderBase::draw(frame);
    }
};

class LoggerControl : public kzqx_menu::ControlBase {
public:
    LoggerRender render;
    LoggerPage pages;
    kzqx_menu::LoggerScreen screen;
};

// The page of a state: the top page, or the page of the replay and the graphs.
const char* pageOfState(int state) { return state == kzqx_menu::kLoggerTopPage ? "top" : "replay_logger"; }

// One page of the control until its windows or the page itself end it.
void loggerPage(LoggerControl& control, const char* name) {
    LoggerRaceOfOrganization* race = runState().race;
    const bool replayPage = std::strcmp(name, "top") != 0 && race;
    LoggerReplayPosition position;
    if (replayPage) {
        race->startReplay();
        runState().sectorRequest = 0;
    }
    gamePrintf("logger: page \"%s\"\n", name);
    control.screen.endPage = 0;
    if (!control.pages.setPage(name, nullptr) || !control.pages.buildPage(nullptr)) {
        runState().pageState = kzqx_menu::kLoggerLeave;
    } else {
        while (!control.pages.done && !control.screen.endPage) {
            control.pages.pad = control.menu.menuPad();
            control.syncRender(control.render);
            control.pages.step();
            if (control.pages.done || control.screen.endPage) break;
            if (replayPage) {
                runState().frameReady = 0;
                loggerReplayFrame(*race, position);
                runState().frameReady = 1;
            }
            control.runFrame();
        }
        // A page ended by the page file itself (no window chose) leaves the control.
        if (!control.screen.endPage) runState().pageState = kzqx_menu::kLoggerLeave;
    }
    gamePrintf("logger: page \"%s\" left (state %d, next %d)\n", name, int(runState().pageState),
               int(runState().next));
    control.pages.leave();
    runState().frameReady = 0;
    if (replayPage) race->finishReplay();
}

}  // namespace

LoggerRaceOfOrganization::LoggerRaceOfOrganization(RaceOrganization& organization)
    : organization_(organization), race_(*static_cast<RaceBase*>(organization.race)) {}

void LoggerRaceOfOrganization::begin() {
    organization_.setRecordingRun(1);
    race_.start(kRaceReplay);
    // The sectors: the course's key-1 sections, whose count the race keeps in its pool.
    LoggerSectors& sectors = runState().sectors;
    auto* solitaire = dynamic_cast<RaceSolitaire*>(&race_);
    const int boundaries = solitaire ? std::min<int>(int(solitaire->replayPool.spare), kLoggerMaxSectors - 1) : 0;
    float values[kLoggerMaxSectors] = {};
    for (int k = 0; k < boundaries; ++k) values[k] = organization_.roadSectionValue(k, 1);
    sectors.setStarts(values, boundaries, courseLength());
    sectors.clearRecords();
}

int LoggerRaceOfOrganization::takeEndRequest() { return race_.takeEndRequest(); }

float LoggerRaceOfOrganization::raceDistance(int track) const {
    if (!race_.conductor || track >= race_.conductor->count) return 0;
    const dynamics::CarDynamics& car = race_.conductor->car(track);
    return float(car.lap - 1) * courseLength() + car.courseDistance;
}

bool LoggerRaceOfOrganization::carFinished(int track) const {
    return race_.conductor && track < race_.conductor->count && race_.conductor->car(track).finished != 0;
}

void LoggerRaceOfOrganization::tick() {
    race_.tick();
    // Each track's sector ends as its run reaches them, with the run's time there.
    const uint32_t ms = race_.conductor ? race_.conductor->raceClockMs() : 0;
    for (int track = 0; track < (trackBEmpty() ? 1 : 2); ++track)
        runState().sectors.pass(track, raceDistance(track), ms, carFinished(track));
}

void LoggerRaceOfOrganization::startReplay() { race_.start(kRaceReplay); }

void LoggerRaceOfOrganization::finishReplay() {
    setStep(1.0f);
    race_.finish();
}

int LoggerRaceOfOrganization::restartIfEnded() {
    if (race_.takeEndRequest() != 1) return 0;
    race_.finish();
    race_.start(kRaceReplay);
    return 1;
}

void LoggerRaceOfOrganization::setStep(float step) {
    if (race_.conductor) race_.conductor->playbackRate = step;
    if (auto* solitaire = dynamic_cast<RaceSolitaire*>(&race_)) solitaire->raceTimeStep = step / 60.0f;
}

void LoggerRaceOfOrganization::seekSector(int sector, float start) {
    // The replay from its start, played at full speed up to the sector's start.
    race_.finish();
    race_.start(kRaceReplay);
    setStep(1.0f);
    for (int frame = 0; sector > 0 && frame < kSeekFrames && raceDistance(0) < start; ++frame) {
        if (race_.takeEndRequest() == 1) break;
        race_.tick();
    }
    if (auto* race = dynamic_cast<RacePS2Base*>(&race_))
        if (ParticlePool* particles = race->particles()) particles->clear();
}

bool LoggerRaceOfOrganization::stepReplay(float step, bool cameraButton, bool cut) {
    const LoggerSectors& sectors = runState().sectors;
    const int before = sectors.sectorAt(raceDistance(0));
    const bool finishedBefore = carFinished(0);
    setStep(step);
    LoggerInput input(cameraButton);
    CameraManager& cameras = race_.cameraManager();
    cameras.setControl(0, &input);
    if (cut) cameras.requestCut(0);
    race_.tick();
    cameras.setControl(0, nullptr);
    return sectors.sectorAt(raceDistance(0)) > before || (!finishedBefore && carFinished(0));
}

void LoggerRaceOfOrganization::changeCamera() {
    LoggerInput input(true);
    CameraManager& cameras = race_.cameraManager();
    cameras.setControl(0, &input);
    cameras.update(&organization_, race_.conductor);
    cameras.setControl(0, nullptr);
}

float LoggerRaceOfOrganization::shownSpeed(int track) const {
    if (track == 1 && trackBEmpty()) return 0;
    return race_.conductor && track < race_.conductor->count ? race_.conductor->car(track).shownSpeed : 0.0f;
}

void LoggerRaceOfOrganization::end() {
    race_.finish();
    organization_.setRecordingRun(0);
}

float LoggerRaceOfOrganization::courseLength() const {
    return organization_.course ? organization_.course->length() : 0.0f;
}

bool LoggerRaceOfOrganization::trackBEmpty() const {
    const AutomobileControlRecord::Recorder* b = trackRecorder(race_, 1);
    return !race_.conductor || race_.conductor->count < 2 || !b || !b->block;
}

void LoggerRaceOfOrganization::readCar(int track, LoggerCarFrame* out) const {
    *out = LoggerCarFrame{};
    if (race_.conductor && track < race_.conductor->count) *out = loggerCarFrameOf(race_.conductor->car(track));
}

bool LoggerRaceOfOrganization::loadCourseMap(LoggerCourseMap* out) {
    auto* solitaire = dynamic_cast<RaceSolitaire*>(&race_);
    const char* name = RaceDataBase().getCourseFilename(organization_.courseCode);
    if (!solitaire || !name || !name[0]) return false;
    // The name comes from the data: it stays a file of the logger's folder.
    if (std::strpbrk(name, "/\\:") || std::strstr(name, "..") || std::strlen(name) > 64) {
        gamePrintf("logger: course map name \"%s\" refused\n", name);
        return false;
    }
    char path[80];
    std::snprintf(path, sizeof path, "logger/%s", name);
    uint32_t size = fileSizeRounded(path, 0);
    if (size == 0) {
        gamePrintf("logger: no course map %s\n", path);
        return false;
    }
    uint8_t* buffer = solitaire->replayPool.courseMapBuffer(path, size);
    if (!buffer) {
        // No room for the whole file: the pool's buffer, the file cut to it.
        buffer = solitaire->replayPool.courseMap;
        size = ReplayMemoryPool::kCourseMapSize;
    }
    if (!buffer || !loadFileBounded(path, buffer, int32_t(size), 0)) return false;
    const int32_t read = fileLoadLastCount();
    return read > 0 && loggerCourseMapRead(buffer, uint32_t(read), path, out);
}

void LoggerRaceOfOrganization::replayProgress(int32_t* done, int32_t* total) const {
    const AutomobileControlRecord::Recorder* a = trackRecorder(race_, 0);
    if (!a || !a->block) {
        *done = *total = 0;
        return;
    }
    *done = int32_t(a->frames);
    *total = int32_t(a->block[0] | a->block[1] << 8 | a->block[2] << 16 | uint32_t(a->block[3]) << 24);
}

void loggerSetNext(int next) { runState().next = next; }
void loggerSetPageState(int state) { runState().pageState = state; }
int loggerPageState() { return runState().pageState; }

bool loggerRaceRecording() {
    const RaceOrganization* o = runState().organization;
    return o && o->recordingRun != 0;
}

bool loggerTrackTextsOf(const RaceOrganization& o, int track, bool trackEmpty, const char* raceId,
                        kzqx_menu::LoggerTrackTexts* out) {
    int type = 0, number = 0;
    race_name_split(raceId ? raceId : "", &type, &number);
    return loggerTrackTextsOfKind(o, track, trackEmpty, type, number, out);
}

bool loggerTrackTextsOfKind(const RaceOrganization& o, int track, bool trackEmpty, int type, int number,
                            kzqx_menu::LoggerTrackTexts* out) {
    *out = kzqx_menu::LoggerTrackTexts{};
    if (track < 0 || track > 1) return false;
    const char* kind = raceTypeName(type);
    if (type >= kLicenceTypeFirst && type <= kLicenceTypeLast)
        std::snprintf(out->mode, sizeof out->mode, "%s%d", kind ? kind : "", number + 1);
    else
        std::snprintf(out->mode, sizeof out->mode, "%s", kind ? kind : "");
    const char* course = RaceDataBase().getCourseName(o.courseCode);
    std::snprintf(out->course, sizeof out->course, "%s", course ? course : "");
    const RaceEntryCar* e = o.entry(track);
    if (!e || trackEmpty) return true;
    // A car the database does not have has no names.
    const char* first = e->information.getName1();
    const char* second = e->information.getName2();
    if (!first) first = "";
    if (!second) second = "";
    std::snprintf(out->car, sizeof out->car, "%s%s%s", first, first[0] && second[0] ? " " : "", second);
    ShowRoomCar car;
    car.SetupShowRoomCar(e->information, e->condition);
    std::snprintf(out->power, sizeof out->power, "%d%s", car.powerInUnits(nullptr, false), activeUnits.powerUnit());
    formatLapTime(out->time, sizeof out->time, e->bestLap);
    std::snprintf(out->comment, sizeof out->comment, "%s", e->driverName);
    // The stamp: year, month and day from the top.
    const uint64_t stamp = e->dateStamp;
    std::snprintf(out->date, sizeof out->date, "%02d/%02d/%04d", int((stamp >> 32) & 0xFF), int((stamp >> 40) & 0xFF),
                  int(stamp >> 48));
    return true;
}

bool loggerTrackTexts(int track, kzqx_menu::LoggerTrackTexts* out) {
    *out = kzqx_menu::LoggerTrackTexts{};
    RaceOrganization* o = runState().organization;
    if (!o) return false;
    // The organisation keeps no race name: the race chosen in the menus is the one logged.
    const bool empty = track == 1 && (!runState().race || runState().race->trackBEmpty());
    if (runState().loadedType >= 0)
        return loggerTrackTextsOfKind(*o, track, empty, runState().loadedType, runState().loadedNumber, out);
    return loggerTrackTextsOf(*o, track, empty, gameStatus ? gameStatus->menuState.raceId : "", out);
}

void loggerSetModeRunning(bool on) { runState().modeRunning = on; }
bool loggerModeRunning() { return runState().modeRunning; }
int loggerNext() { return runState().next; }

bool loggerTrackAvailable(int track) {
    if (track == 1) return loggerRace() != nullptr;
    return loggerModeRunning();
}

void loggerSetRunning(bool on) { runState().running = on; }
bool loggerRunning() { return runState().running != 0; }
void loggerSetSlow(int index) { runState().slow = index; }
int loggerSlow() { return runState().slow; }

void loggerRequestCamera() {
    const int took = kernel_interrupts_off();
    runState().cameraRequest = 1;
    if (took == 1) kernel_interrupts_on();
}

void loggerRequestSector(int sector) {
    const int took = kernel_interrupts_off();
    runState().sectorRequest = sector;
    if (took == 1) kernel_interrupts_on();
}

int loggerTakeSectorRequest() {
    const int took = kernel_interrupts_off();
    const int s = runState().sectorRequest;
    runState().sectorRequest = -1;
    if (took == 1) kernel_interrupts_on();
    return s;
}

bool loggerTakeCameraRequest() {
    const int took = kernel_interrupts_off();
    const bool c = runState().cameraRequest != 0;
    runState().cameraRequest = 0;
    if (took == 1) kernel_interrupts_on();
    return c;
}

void loggerClearReplayControls() {
    runState().running = 0;
    runState().cameraRequest = 0;
    runState().slow = 0;
}

float loggerSpeedStep(int index) { return kSpeedSteps[index < 0 ? 0 : index > 3 ? 3 : index]; }

void loggerReplayFrame(LoggerReplayRace& race, LoggerReplayPosition& position) {
    int s = loggerTakeSectorRequest();
    if (s < 0 && loggerRunning()) {
        s = position.resume;
        position.resume = -1;
    }
    if (race.restartIfEnded() && s < 0) s = position.current;
    if (s >= 0) {
        race.seekSector(s, runState().sectors.starts[std::min(s, kLoggerMaxSectors - 1)]);
        position.current = s;
        position.resume = -1;
    }
    const bool c = loggerTakeCameraRequest();
    if (!loggerRunning() && s < 0 && !c) return;
    if (c && !loggerRunning() && s < 0) {
        // A camera change while paused: the picture changes, the replay stays.
        race.changeCamera();
        return;
    }
    if (race.stepReplay(loggerSpeedStep(loggerSlow()), c, s >= 0)) {
        // One sector a start: the next start replays this one from its beginning.
        position.resume = position.current;
        loggerSetRunning(false);
    }
}

LoggerSectors& loggerSectors() { return runState().sectors; }
int loggerSectorCount() { return runState().sectors.count(); }
uint32_t loggerSectorTime(int track, int sector) { return runState().sectors.time(track, sector); }

bool loggerTrackEmpty(int track) {
    const LoggerRace* race = loggerRace();
    if (!race) return true;
    return track == 1 && race->trackBEmpty();
}

float loggerShownSpeed(int track) {
    const auto* race = dynamic_cast<const LoggerReplayRace*>(loggerRace());
    return race ? race->shownSpeed(track) : 0.0f;
}
int32_t* loggerGraphOptions() { return runState().graphOptions; }

void loggerControlRun() {
    // The samples of both tracks, kept for the run: the recorder writes them until it is joined.
    auto* area = static_cast<LoggerSampleArea*>(gameHeapMemalign(64, sizeof(LoggerSampleArea)));
    {
        LoggerControl control;
        control.screen.pad = &control.menu;
        control.screen.links = &control.pages.links();
        control.pages.reset(&control.render.root, nullptr);
        if (control.pages.loadFile("menu/logger.mbl")) {
            control.attachPads();
            control.render.activate();
            kzqx_menu::setClearing(0);
            const bool recording = loggerRace() && area;
            if (loggerRace() && !area) gamePrintf("logger: no room for the samples: nothing is recorded\n");
            if (recording) loggerStartRecording(area);
            control.pages.setHandlerTable(kzqx_menu::kLoggerPageObjects, kzqx_menu::kLoggerPageObjectCount,
                                          &control.screen);
            runState().pageState = kzqx_menu::kLoggerTopPage;
            while (runState().pageState != kzqx_menu::kLoggerLeave) {
                loggerPage(control, pageOfState(runState().pageState));
            }
            if (recording) loggerStopRecording();
            control.pages.clear();
            kzqx_menu::waitFields(2);
            control.render.deactivate();
            control.detachPads();
        } else {
            gamePrintf("logger: menu/logger.mbl is missing\n");
        }
        control.pages.unload();
    }
    loggerForgetSamples();
    if (area) gameHeapFree(area);
}

namespace {

// The control's run inside a menu heap of its own.
void runWithMenuHeap() {
    void* block = gameHeapMemalign(64, kMenuHeap);
    if (!block) {
        gamePrintf("logger: no room for the screen's menu heap\n");
        return;
    }
    kzqx_menu::resetView();
    menu_heap_push(block, kMenuHeap);
    loggerControlRun();
    kzqx_menu::waitFields(1);
    menu_heap_pop();
    gameHeapFree(block);
}

}  // namespace

namespace {

uint32_t u32At(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// A track record from a card into buffer (kReplayBufferSize bytes); course: the course filter (0
// none); type and number: the race filter. The record's length when one was loaded, else 0.
uint32_t loadTrackRecord(uint8_t* buffer, uint64_t course, int type, int number, uint8_t* summary) {
    std::memset(summary, 0, kSummarySize);
    const int32_t loaded = kzqx_menu::runMemorycardControl(kLoadTrack, uint32_t(course), uint32_t(course >> 32), 0, 0,
                                                           nullptr, nullptr, 0, type, number, summary);
    if (loaded != 1) return 0;
    std::memcpy(buffer, savedRaceReplayBuffer(), saved_race::kReplayBufferSize);
    saved_race::View view;
    if (!saved_race::check(buffer, saved_race::kReplayBufferSize, &view)) return 0;
    return view.size;
}

}  // namespace

void loggerEntryFromSummary(RaceEntryCar& entry, const uint8_t* summary) {
    entry.bestLap = u32At(summary + kSummaryTimeAt);
    std::snprintf(entry.driverName, sizeof entry.driverName, "%.16s", reinterpret_cast<const char*>(summary + kSummaryCommentAt));
    // The card's stamp: second, minute, hour at 1..3, day, month at 4 and 5, the year at 6.
    const uint8_t* t = summary + kSummaryCreatedAt;
    const uint64_t year = uint64_t(t[6] | t[7] << 8);
    entry.dateStamp = year << 48 | uint64_t(t[5]) << 40 | uint64_t(t[4]) << 32 | uint64_t(t[3]) << 24 |
                      uint64_t(t[2]) << 16 | uint64_t(t[1]) << 8;
}

LoggerModeRace::LoggerModeRace() {
    blockSize_ = (RaceBase::kindMaxSize() + 63u) & ~63u;
    block_ = blockSize_ ? gameHeapMemalign(64, blockSize_) : nullptr;
    buffer_ = static_cast<uint8_t*>(gameHeapMemalign(64, saved_race::kReplayBufferSize));
    if (!block_ || !buffer_) gamePrintf("logger: no room for a race of 0x%x bytes and its replay\n", blockSize_);
}

LoggerModeRace::~LoggerModeRace() {
    release();
    if (block_) gameHeapFree(block_);
    if (buffer_) gameHeapFree(buffer_);
}

void LoggerModeRace::release() {
    if (race) RaceBase::destroyKind(race, 0);
    delete organization;
    race = nullptr;
    organization = nullptr;
}

bool LoggerModeRace::loadTrackA() {
    if (!block_ || !buffer_) return false;
    uint8_t summary[kSummarySize];
    const uint32_t size = loadTrackRecord(buffer_, 0, 0, 0, summary);
    if (!size) return false;
    release();
    saved_race::View view;
    saved_race::check(buffer_, size, &view);
    {
        RaceReplayInformation information(view);
        organization = information.createOrganization();
        race = organization ? information.createRace(block_, 0) : nullptr;
    }
    if (!race) {
        gamePrintf("logger: the track's race %s cannot be made\n", view.name);
        release();
        return false;
    }
    race->organization = organization;
    organization->race = race;
    // The record's run is track A's.
    if (!view.recordedInputs || !race->loadRecord(0, buffer_, size)) race->readReplayControls(view.controls(), view.controlsSize());
    if (RaceEntryCar* first = organization->entry(0)) loggerEntryFromSummary(*first, summary);
    runState().loadedType = int32_t(u32At(summary + kSummaryTypeAt));
    runState().loadedNumber = int32_t(u32At(summary + kSummaryNumberAt)) - 1;
    gamePrintf("logger: track A loaded: %s on course %d\n", view.name, int(uint32_t(view.courseCode)));
    return true;
}

namespace {

// Track B from a card: a record of the logged race's course and kind, driven beside track A.
void loadTrackB(RaceOrganization& organization) {
    auto* buffer = static_cast<uint8_t*>(gameHeapMemalign(64, saved_race::kReplayBufferSize));
    if (!buffer) {
        gamePrintf("logger: no room for track B's replay\n");
        return;
    }
    int type = runState().loadedType, number = runState().loadedNumber;
    if (type < 0) race_name_split(gameStatus ? gameStatus->menuState.raceId : "", &type, &number);
    uint8_t summary[kSummarySize];
    const uint32_t size = loadTrackRecord(buffer, organization.courseCode, type, number, summary);
    RaceBase& race = *static_cast<RaceBase*>(organization.race);
    if (size && race.loadRecord(1, buffer, size)) {
        if (RaceEntryCar* second = organization.entry(1)) loggerEntryFromSummary(*second, summary);
        gamePrintf("logger: track B loaded\n");
    }
    gameHeapFree(buffer);
}

}  // namespace

int kzqx_menu::runLoggerControl(RaceOrganization* organization) {
    if (!organization || !organization->race) return 1;
    RaceBase& race = *static_cast<RaceBase*>(organization->race);
    LoggerRaceOfOrganization logged(*organization);
    loggerSetRace(&logged);
    runState().organization = organization;
    runState().race = &logged;
    gamePrintf("logger: starts over the race (course %d)\n", int(uint32_t(organization->courseCode)));
    race.cameraManager().setLoggerView(true);
    runState().next = 0;
    loggerClearReplayControls();
    runWithMenuHeap();
    while (runState().next == 2) {
        loadTrackB(*organization);
        loggerClearReplayControls();
        runState().next = 0;
        runWithMenuHeap();
    }
    race.cameraManager().setLoggerView(false);
    loggerSetRace(nullptr);
    runState().organization = nullptr;
    runState().race = nullptr;
    gamePrintf("logger: ends\n");
    return 1;
}

void loggerRunWithoutRace() {
    loggerSetRace(nullptr);
    runWithMenuHeap();
}
