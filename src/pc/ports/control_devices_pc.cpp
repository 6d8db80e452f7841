/*
 * Plugs the PC's pad, wheel and debug camera functions into the game through one constant table.
 * The same call gives the debug camera two callbacks: whether a menu is open, and its devices from
 * the pad library.
 */
#include "pc/ports/control_devices_pc.h"

#include "devices/window/debug_camera.h"
#include "devices/window/window_services.h"
#include "game/control/control_devices.h"
#include "pc/menus/settings_menu.h"
#include "pc/menus/system_menu.h"
#include "pc/ports/pad_lib.h"
#include "pc/ports/usb_wheel.h"

namespace {

bool menus_open() { return settings_menu_is_open() || system_menu_is_open(); }

// Filled by position, so the order must match the fields of ControlDevices; two swapped functions
// of the same type would still compile.
const ControlDevices k_pc = {pad_lib_init,       pad_lib_init_ports,     pad_lib_end,       pad_port_open,
                             pad_state,          pad_read,               pad_mode_info,     pad_ready,
                             pad_request_state,  pad_actuator_info,      pad_set_actuator_align,
                             pad_actuators,      pad_latch_frame,        pad_hold_input,    pad_input_held,
                             usb_wheel_state,    usb_wheel_identity,     usb_wheel_command, usb_wheel_send,
                             usb_wheel_force,    pad_port_is_wheel,      pad_menu_read,
                             pad_camera_axes,    debug_camera_free};

}  // namespace

void control_devices_connect_pc() {
    control_set_devices(&k_pc);
    DebugCameraSources sources;
    sources.menus_open = menus_open;
    sources.devices = pad_lib_debug_camera_devices;
    debug_camera_connect(sources);
}
