// The program's start-up wiring in one place: the platform's service hooks (the held-file box,
// the controller devices, the memory-card folders, the sound's pause, the window's screens, the
// vector fonts' reader) and the game's own wiring, all set before the first game thread starts
// and before the start-up report reads them.
#include "console/memcard_folders.h"
#include "files/data_file.h"
#include "game/gl/vector_font_dwrite.h"
#include "game/gl/widescreen.h"
#include "game/options/clutch.h"
#include "game/race/game_object.h"
#include "game/race/game_wiring.h"
#include "platform/audio_mix.h"
#include "platform/control_devices_pc.h"
#include "platform/gpu.h"
#include "platform/neighbours.h"
#include "platform/pad_lib.h"
#include "platform/startup.h"

namespace {

// A box naming a held file must be seen while the game starts, before its first frame: the
// display leaves exclusive fullscreen for it.
void box_during_start() {
    if (objectRunnerThread() < 0) gpu_suspend_for_box();
}

}  // namespace

void program_wiring_install() {
    data_file_set_box_hook(box_during_start);
    control_devices_connect_pc();
    clutch_set_readers({clutch_axis_value, h_shifter_position});
    memcard_calls_connect_folders();
    audio_set_pause_query(frame_step_paused);  // the sound stands still with the paused game
    vector_fonts_connect_dwrite();
    widescreen_set_screens({gpu_back_buffer_size, gpu_span_size, gpu_screen_count, gpu_screen_span, gpu_spanning});
    gameWiringInstall();
}
