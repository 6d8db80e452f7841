/*
 * Shows the data logger's menu, either over a finished or running race object or with no race at
 * all, and adapts that race for the recorder. Both entry points set or clear the logger's race,
 * then run the control in a temporary menu heap. With a race present, sampling starts before the
 * page opens and is stopped before the page, the samples and the heap are torn down. The next
 * track, mode flag and page state sit in one static state shared by these functions.
 */
#include "game/race/logger_run.h"

#include <new>

#include "game/base/game_heap.h"
#include "game/base/game_printf.h"
#include "game/menu/menu_control.h"
#include "game/menu/menu_heap.h"
#include "game/menu/menu_screen.h"
#include "game/menu/menu_view.h"
#include "game/menu/page_manager.h"
#include "game/race/dynamics_conductor.h"
#include "game/race/race_course.h"
#include "game/race/race_entry_car.h"
#include "game/race/race_object.h"
#include "game/race/race_organization.h"

namespace {

constexpr uint32_t kMenuHeap = 0x20000;
// The player's recorded controls and the ghost's.
constexpr int kTrackInput[2] = {256, 1};

struct LoggerRunState {
    int32_t next = 0;
    // The game's data-logger mode runs.
    bool modeRunning = false;
    // 0 the top page, 4 leave the control.
    int32_t pageState = 0;
};

LoggerRunState& runState() {
    static LoggerRunState s;
    return s;
}

// Track 0 reads entry input 256 and track 1 reads entry input 1. The result is null when the race
// has no such input, so callers must check it.
const AutomobileControlRecord::Recorder* trackRecorder(RaceBase& race, int track) {
    RaceEntryInput* input = race.entryInput(kTrackInput[track]);
    return input ? &input->recordManager().recorder : nullptr;
}

// Members are destroyed in reverse order, so pages, which is attached to render's root, goes
// before render.
class LoggerControl : public kzqx_menu::ControlBase {
public:
    kzqx_menu::RenderBase render;
    kzqx_menu::PageManager pages;
};

// One page of the control until it ends.
void loggerPage(LoggerControl& control, const char* name) {
    gamePrintf("logger: page \"%s\"\n", name);
    control.pages.setPage(name, nullptr);
    control.pages.buildPage(nullptr);
    control.runPageFrames(control.pages, control.render);
    // The top page's own windows, which choose a track or a page, are not built: leaving the
    // page leaves the control.
    runState().pageState = 4;
    gamePrintf("logger: page \"%s\" left (state %d, next %d)\n", name, int(runState().pageState),
               int(runState().next));
    control.pages.endSubPage();
}

}  // namespace

// organization.race is dereferenced here, so it must be set before construction; runLoggerControl
// checks this first.
LoggerRaceOfOrganization::LoggerRaceOfOrganization(RaceOrganization& organization)
    : organization_(organization), race_(*static_cast<RaceBase*>(organization.race)) {}

// The recording flag is raised before the replay starts and is lowered in end() only after the
// race has finished, so it covers the whole run.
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

// Track B needs a second car in the conductor as well as a recorder that holds a block; lacking
// either, it counts as empty.
bool LoggerRaceOfOrganization::trackBEmpty() const {
    const AutomobileControlRecord::Recorder* b = trackRecorder(race_, 1);
    return !race_.conductor || race_.conductor->count < 2 || !b || !b->block;
}

void LoggerRaceOfOrganization::readCar(int track, LoggerCarFrame* out) const {
    *out = LoggerCarFrame{};
    if (race_.conductor && track < race_.conductor->count) *out = loggerCarFrameOf(race_.conductor->car(track));
}

// The total is the block's first four bytes, lowest first: 0x10, 0x0E, 0, 0 give 0x0E10, or 3600
// frames. Without a block both values are 0, so a caller that divides by the total must allow for
// that.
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
void loggerSetModeRunning(bool on) { runState().modeRunning = on; }
bool loggerModeRunning() { return runState().modeRunning; }
int loggerNext() { return runState().next; }

// Track 1 depends on a race being set, while any other number depends on the data-logger mode
// running.
bool loggerTrackAvailable(int track) {
    if (track == 1) return loggerRace() != nullptr;
    return loggerModeRunning();
}

// The sample area is allocated before the control and freed after it, outside the inner block. If
// there is no room for it the menu still runs, just without recording.
void loggerControlRun() {
    // The samples of both tracks, kept for the run: the recorder writes them until it is joined.
    auto* area = static_cast<LoggerSampleArea*>(gameHeapMemalign(64, sizeof(LoggerSampleArea)));
    {
        LoggerControl control;
        control.pages.reset(&control.render.root, nullptr);
        if (control.pages.loadFile("menu/logger.mbl")) {
            control.attachPads();
            control.render.activate();
            kzqx_menu::setClearing(0);
            const bool recording = loggerRace() && area;
            if (loggerRace() && !area) gamePrintf("logger: no room for the samples: nothing is recorded\n");
            if (recording) loggerStartRecording(area);
            runState().pageState = 0;
            while (runState().pageState != 4) loggerPage(control, "top");
            // Recording stops here, before the pages are cleared, because the recorder may write
            // into the area until then.
            if (recording) loggerStopRecording();
            control.pages.clear();
            kzqx_menu::waitFields(2);
            control.render.deactivate();
            control.detachPads();
        } else {
            gamePrintf("logger: menu/logger.mbl is missing\n");
        }
        // Reached after a failed load too, so both paths unload the pages while the control still
        // exists.
        control.pages.unload();
    }
    if (area) gameHeapFree(area);
}

namespace {

// The control's run inside a menu heap of its own.
void runWithMenuHeap() {
    // The heap has to be pushed before the control is built and popped after it is gone; the block
    // is freed last. Without a block the control is skipped.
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

// Returns 1 on every path, including when there is no race to show.
int kzqx_menu::runLoggerControl(RaceOrganization* organization) {
    if (!organization || !organization->race) return 1;
    RaceBase& race = *static_cast<RaceBase*>(organization->race);
    // This adapter lives on the stack, so the logger's race pointer is cleared before the function
    // returns.
    LoggerRaceOfOrganization logged(*organization);
    loggerSetRace(&logged);
    gamePrintf("logger: starts over the race (course %d)\n", int(uint32_t(organization->courseCode)));
    race.cameraManager().setLoggerView(true);
    runState().next = 0;
    runWithMenuHeap();
    // Loading a second replay needs the top page's track choice, which is not built.
    race.cameraManager().setLoggerView(false);
    loggerSetRace(nullptr);
    gamePrintf("logger: ends\n");
    return 1;
}

// Clearing the race first makes the control skip recording.
void loggerRunWithoutRace() {
    loggerSetRace(nullptr);
    runWithMenuHeap();
}
