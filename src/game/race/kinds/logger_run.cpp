#include "game/race/kinds/logger_run.h"

#include <cstdio>
#include <new>

#include "base/stdlib/game_printf.h"
#include "game/cars/race_database.h"
#include "game/database/display_format.h"
#include "game/database/race_names.h"
#include "game/database/region_units.h"
#include "game/menu/car/show_room_car.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/framework/page_manager.h"
#include "game/menu/screens/menu_control.h"
#include "game/menu/screens/menu_screen.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/course/race_course.h"
#include "game/race/kinds/logger_top.h"
#include "game/race/object/race_object.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_organization.h"
#include "game/save/game_status.h"
#include "kernel/game_heap.h"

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
};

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

class LoggerControl : public kzqx_menu::ControlBase {
public:
    kzqx_menu::RenderBase render;
    LoggerPage pages;
    kzqx_menu::LoggerScreen screen;
};

// The page of a state: the top page, or the page of the replay and the graphs.
const char* pageOfState(int state) { return state == kzqx_menu::kLoggerTopPage ? "top" : "replay_logger"; }

// One page of the control until its windows or the page itself end it.
void loggerPage(LoggerControl& control, const char* name) {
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
            control.runFrame();
        }
        // A page ended by the page file itself (no window chose) leaves the control.
        if (!control.screen.endPage) runState().pageState = kzqx_menu::kLoggerLeave;
    }
    gamePrintf("logger: page \"%s\" left (state %d, next %d)\n", name, int(runState().pageState),
               int(runState().next));
    control.pages.leave();
}

}  // namespace

LoggerRaceOfOrganization::LoggerRaceOfOrganization(RaceOrganization& organization)
    : organization_(organization), race_(*static_cast<RaceBase*>(organization.race)) {}

void LoggerRaceOfOrganization::begin() {
    organization_.setRecordingRun(1);
    race_.start(kRaceReplay);
}

int LoggerRaceOfOrganization::takeEndRequest() { return race_.takeEndRequest(); }

void LoggerRaceOfOrganization::tick() { race_.tick(); }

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
    *out = kzqx_menu::LoggerTrackTexts{};
    if (track < 0 || track > 1) return false;
    int type = 0, number = 0;
    race_name_split(raceId ? raceId : "", &type, &number);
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
    return loggerTrackTextsOf(*o, track, empty, gameStatus ? gameStatus->menuState.raceId : "", out);
}

void loggerSetModeRunning(bool on) { runState().modeRunning = on; }
bool loggerModeRunning() { return runState().modeRunning; }
int loggerNext() { return runState().next; }

bool loggerTrackAvailable(int track) {
    if (track == 1) return loggerRace() != nullptr;
    return loggerModeRunning();
}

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
                if (runState().pageState == kzqx_menu::kLoggerReplayPage ||
                    runState().pageState == kzqx_menu::kLoggerGraphPage) {
                    // The replay and graph pages' windows are not built: back to the top page.
                    gamePrintf("logger: the replay and graph pages are not built\n");
                    runState().pageState = kzqx_menu::kLoggerTopPage;
                }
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
    runWithMenuHeap();
    // Loading track B's replay from a card into the race is not built: choosing track B leaves.
    if (runState().next == 2) gamePrintf("logger: loading track B from a card is not built\n");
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
