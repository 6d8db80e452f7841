#include "game/boot/game_wiring.h"

#include "base/numbers/race_random.h"
#include "game/app/pc_frame.h"
#include "game/carmodel/car_model_index.h"
#include "game/cars/race_database.h"
#include "game/control/control_calibration.h"
#include "game/database/car_names.h"
#include "game/database/region_units.h"
#include "game/dynamics/car_readouts.h"
#include "game/dynamics/course_files.h"
#include "game/gl/gl_frame.h"
#include "game/gl/screen_buffers.h"
#include "game/hud/objects/race_display_events.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/screens/memcard_views.h"
#include "game/menu/screens/menu_sound_game.h"
#include "game/race/conductor/conductor_services.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/conductor/physics_workers.h"
#include "game/race/options/race_options.h"
#include "game/race/setup/race_organization.h"
#include "game/save/game_options.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"
#include "game/services/flow_services.h"

namespace {

// The conductor's timing reports reach the head-up display as the display's race events.
void postToDisplay(RaceOrganization& race, int kind, int car, int a, int b) {
    racePostDisplayEvent(race.queue, kind, car, a, b);
}
void installConductorHooks() {
    conductorServices().displayEvent = postToDisplay;
    // What draws the cars reads them blended by the frame's place between ticks.
    dynamics::CarReadoutSources sources;
    sources.frameFraction = frame_interp_fraction;
    sources.playbackRate = DynamicsConductor::runningPlaybackRate;
    sources.physicsThreads = physics_worker_count;
    dynamics::carSetReadoutSources(sources);
}

// The region chosen at boot picks the course folder.
void installRegionHooks() { region_set_course_region_hook(courseSetRegion); }

// The field pacing stands still while the frame step holds the game; the options' screen
// position goes to the display.
void installFieldHooks() {
    rvgSetFrameStepQuery(frame_step_paused);
    setScreenAdjustHook(setScreenAdjust);
}

// The wheel ports apply the calibration block the options keep for the wheel's kind and port.
bool savedCalibration(int player, int kind, WheelCalibration* out) {
    ControllerConfig* config = gameStatus ? &gameStatus->options.controller : nullptr;
    const int32_t* words = config ? config->calibration(kind, player, 0) : nullptr;
    if (!words) return false;
    *out = {words[0] == 1, words[1], words[2], words[3], words[4], words[5], words[6], words[7]};
    return true;
}

// The garage's cars: the menus' car data and car holder, and the car models' index; the race's
// random sequence goes into saves and comes back from them.
void installGameStatusHooks() {
    kzqx_menu::installMenuCarData();
    control_set_calibration_source(savedCalibration);
    kzqx_game::GameStatusHooks hooks = kzqx_game::gameStatusHooks();
    hooks.carFileName = carFileName;
    hooks.raceRandomState = [] { return int32_t(RaceRandom::state()); };
    hooks.restoreRaceRandom = [](int32_t state) { RaceRandom::setState(uint32_t(state)); };
    kzqx_game::setGameStatusHooks(hooks);
}

// The saved record tables' races and the memory-card screens' names come from the race and
// car databases.
const char* courseDisplayName(uint64_t course) { return RaceDataBase().getCourseName(course); }
void installDatabaseNameHooks() {
    setRaceRowHooks({race_category, race_preset_times});
    kzqx_menu::memorycardSetNameLookups({db_car_name, db_car_name2, courseDisplayName});
}

void installMenuHooks() {
    kzqx_menu::installMenuFiles();
    kzqx_menu::installGameSoundPort();
    installArcadeHooks();
    installCareerHooks();
}

}  // namespace

void gameWiringInstall() {
    installConductorHooks();
    installRegionHooks();
    installFieldHooks();
    installGameStatusHooks();
    installDatabaseNameHooks();
    installMenuHooks();
    installGameplayOptions();
    installLinkHooks();
}
