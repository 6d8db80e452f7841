// What the game flow calls in areas that are not built yet. Each declaration moves to its own
// area's header when that area arrives; until then flow_services_placeholder.cpp (what the
// object runner and the frame pacing need) and boot_placeholder.cpp (the boot's loads, the
// screens and the modes' runners) stand in for them.
#pragma once

#include <cstdint>

#include "game/control/control_devices.h"
#include "game/control/port_table.h"
#include "game/database/message_text.h"
#include "game/database/product_config.h"
#include "game/database/region_units.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/screen_buffers.h"
#include "game/save/game_status.h"

// --- display, overlays and the performance monitor -----------------------------------------

double gpu_refresh_rate();
double present_end_time();
double present_wait_total();
void perf_note_tick(bool after_tick, bool decoupled);
bool frame_step_paused();
bool frame_step_take_tick();
void osd_notice_post(const char* text);
void ui_text_format(char* out, const char* format, ...);

// --- sound, cameras, options (the controllers are game/control, the cards game/file) ---------

void sound_tick_frame(double tickTime);

// --- race memory -------------------------------------------------------------------------------

void carModelArenaCreate();
void carModelArenaFree();
void raceMenuHeapCreate();
void raceMenuHeapFree();
// The in-race menus' heap block of kRaceMenuHeapBytes (null outside a race system).
constexpr uint32_t kRaceMenuHeapBytes = 0x80000;
void* raceMenuHeapBlock();

// --- boot loads ------------------------------------------------------------------------------

bool new_game_given();
int data_set_language();
void loadSoundEffectBanks();
void carNameIndexLoad();
// The boot's databases: the car database, colours, race modes, car names, the course folder
// and list (boot_databases.cpp, linked into the game only).
void bootLoadDatabases();
// The game's fonts ("font/system.fnt", "font/system.kf") with "sw_12" as the default face.
void bootLoadFonts();
void courseRegionFolder();
void course_list_build();
void linkInit();
void fsMount(const char* volume);
void fileQueueReset();
void sysconf_lock_create();

// --- screens and the modes' runners ----------------------------------------------------------

namespace kzqx_menu {

struct MovieRequest {
    const char* file;
    int32_t width;
    int32_t height;
    int32_t mode;
    int32_t option1;
    int32_t option2;
};

void runMemorycardWarning();
void runMovieControl(const MovieRequest& request);
// The game flow's memory-card runs (the screen's work buffer and its size, or none).
int runMemorycardControl(int operation, void* buffer, uint32_t size);
int runKzmode();
void runOptionControl();

}  // namespace kzqx_menu

void challenge_set_state(int state);
int challenge_state_for_mode(int mode);
void challenge_scope_begin();
void challenge_scope_end();
void arcade_modes_unlock(kzqx_game::GameStatus* status);

void runArcade();
void runChampionship(bool resume);
void runCareerRace();
void runRacePreview();
void runLicenseTest();
void runMachineTest();
void runFreeRun();
void runReplayTheater(bool demonstration);
bool runArcadeDemo();
void loggerMode();
