// The program's start-up wiring in one place: the platform's service hooks (the held-file box,
// the window's menus, the controller devices, the memory-card folders, the sound's pause, the window's screens, the
// vector fonts' reader, the renderer's readbacks and afterimage planes) and the game's own wiring, all set before the first game thread starts
// and before the start-up report reads them.
#include "base/ui_text/ui_text.h"
#include "console/memcard/memcard_card.h"
#include "console/memcard/memcard_folders.h"
#include "devices/gpu/gpu.h"
#include "devices/overlay/osd_draw.h"
#include "devices/window/window_services.h"
#include "engine/rvg/textures/rvg_planes.h"
#include "engine/rvg/textures/rvg_readback.h"
#include "files/game/data_file.h"
#include "game/boot/game_wiring.h"
#include "game/flow/game_object.h"
#include "game/fonts/vector_font_dwrite.h"
#include "game/fonts/widescreen.h"
#include "game/options/clutch.h"
#include "game/race/conductor/road_look.h"
#include "kz8pc/startup.h"
#include "pc/audio/audio_mix.h"
#include "pc/menus/settings_menu.h"
#include "pc/menus/system_menu.h"
#include "pc/ports/control_devices_pc.h"
#include "pc/ports/input_script.h"
#include "pc/ports/pad_lib.h"

namespace {

// A box naming a held file must be seen while the game starts, before its first frame: the
// display leaves exclusive fullscreen for it.
void box_during_start() {
    if (objectRunnerThread() < 0) gpu_suspend_for_box();
}

// The scripted player steers by the running race's look at the road.
InputScriptLook road_look() {
    const RoadLook look = runningRoadLook();
    return InputScriptLook{look.steer, look.lift, look.brake};
}

}  // namespace

void program_wiring_install() {
    data_file_set_box_hook(box_during_start);
    window_menus_set({settings_menu_is_open, settings_menu_toggle, settings_menu_close, settings_menu_key,
                      system_menu_is_open, system_menu_toggle, system_menu_close, system_menu_key, memcard_busy});
    overlay_set_menu_draws({settings_menu_render, system_menu_frame});
    control_devices_connect_pc();
    pad_lib_set_road_look(road_look);
    clutch_set_readers({clutch_axis_value, input_hshifter_gate});
    memcard_calls_connect_folders();
    audio_set_pause_query(frame_step_paused);  // the sound stands still with the paused game
    vector_fonts_connect_dwrite();
    widescreen_set_screens(
        {gpu_back_buffer_size, gpu_span_size, gpu_screen_count, gpu_screen_span, gpu_spanning, gpu_mark_split_screen});
    // The renderer's owner registry reads back targets and keeps the cut fade's afterimage planes.
    rvg_readbacks_wire();
    rvg_planes_wire();
    gameWiringInstall();
}
