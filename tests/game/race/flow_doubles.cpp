// Doubles of the boot's loads, the screens and the modes' runners: each notes its call in the
// trace; the career screens and the attract demo follow a script.
#include "flow_doubles.h"

#include <mutex>

#include "game/database/region_units.h"
#include "game/services/flow_services.h"
#include "kernel/kernel.h"

namespace {

// Held for every read and write of g_trace, so notes from different threads go in whole and one at
// a time. flowScript is outside this lock.
std::mutex g_lock;
std::vector<std::string> g_trace;

void note(const std::string& text) {
    std::lock_guard lock(g_lock);
    g_trace.push_back(text);
}

}  // namespace

FlowScript flowScript;

void flowTraceClear() {
    std::lock_guard lock(g_lock);
    g_trace.clear();
}

// Returns a copy made under the lock, so the caller can walk it while further notes are being
// added.
std::vector<std::string> flowTrace() {
    std::lock_guard lock(g_lock);
    return g_trace;
}

bool new_game_given() { return flowScript.newGame; }
int data_set_language() { return 3; }
// The region's own selection runs; its course-region hook notes the region it was given.
void flowNoteRegion(int32_t) { note("regionSelect " + std::to_string(regionSetting.value)); }
void loadSoundEffectBanks() { note("loadSoundEffectBanks"); }
void bootLoadDatabases() { note("databases"); }
void bootLoadFonts() { note("fonts"); }
// This and the next two leave no note, so a trace cannot show whether or when they were called.
void carNameIndexLoad() {}
void courseRegionFolder() {}
void course_list_build() {}
void linkInit() { note("linkInit"); }
void fsMount(const char* volume) { note(std::string("fsMount ") + volume); }
void fileQueueReset() { note("fileQueueReset"); }
void sysconf_lock_create() { note("sysconf_lock_create"); }

void kzqx_menu::runMemorycardWarning() { note("memory-card notice"); }
// Mode and the two options are joined without separators: 640 by 448 with mode 1 and options 0 and
// 2 ends in "640x448 102".
void kzqx_menu::runMovieControl(const MovieRequest& request) {
    note(std::string("movie ") + request.file + " " + std::to_string(request.width) + "x" +
         std::to_string(request.height) + " " + std::to_string(request.mode) + std::to_string(request.option1) +
         std::to_string(request.option2));
}

// The script decides the result of operations 26 and 27 alone; any other succeeds with 1. The
// buffer is never filled: a load shows only in the return value and, if the script asks for it,
// the championship's stored mark.
int kzqx_menu::runMemorycardControl(int operation, void* buffer, uint32_t) {
    note("card " + std::to_string(operation) + (buffer ? " with buffer" : ""));
    if (operation == 27 || operation == 26) {
        if (flowScript.loadSucceeds && flowScript.championshipInLoad) gameStatus->championship.head.stored = 1;
        return flowScript.loadSucceeds;
    }
    return 1;
}

// Each call uses up one scripted result. With {-1, 2} the first call returns 0 and leaves the mode
// alone, the second sets mode 2 and returns 1, and the third notes "end" and ends the calling
// thread.
int kzqx_menu::runKzmode() {
    note("title");
    if (flowScript.titleResults.empty()) {
        note("end");
        // Must not return, since front() below needs a non-empty list.
        kernel_exit_delete_thread();
    }
    int mode = flowScript.titleResults.front();
    flowScript.titleResults.erase(flowScript.titleResults.begin());
    if (mode < 0) return 0;  // the title timed out
    gameStatus->menuState.mode = mode;
    return 1;
}

void kzqx_menu::runOptionControl() { note("options"); }
void challenge_set_state(int state) { note("challenge " + std::to_string(state)); }
// Offset by 100, so mode 3 passed on to challenge_set_state is traced as "challenge 103".
int challenge_state_for_mode(int mode) { return 100 + mode; }
void challenge_scope_begin() { note("challenge scope begin"); }
void challenge_scope_end() { note("challenge scope end"); }
void arcade_modes_unlock(kzqx_game::GameStatus*) { note("arcade unlock"); }

void runArcade() { note("arcade"); }
void runChampionship(bool resume) { note(std::string("championship") + (resume ? " resumed" : "")); }
void runCareerRace() { note("career race"); }
void runRacePreview() { note("race preview"); }
void runLicenseTest() { note("licence test"); }
void runMachineTest() { note("machine test"); }
void runFreeRun() { note("free run"); }
void runReplayTheater(bool demonstration) { note(demonstration ? "demonstration" : "replay theatre"); }
void loggerMode() { note("logger"); }

// Takes one scripted result per call; once the list is empty, each demo runs out uninterrupted.
bool runArcadeDemo() {
    note("demo");
    bool interrupted = !flowScript.demoResults.empty() && flowScript.demoResults.front();
    if (!flowScript.demoResults.empty()) flowScript.demoResults.erase(flowScript.demoResults.begin());
    return interrupted;
}
