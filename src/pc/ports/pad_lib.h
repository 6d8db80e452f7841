// The console's pad library over the PC input: the two ports' 32-byte analog reports built from
// the controller binding sets, short presses kept between two reads, vibration, and the look
// axes the cameras read. Game threads only.
#pragma once

#include <cstdint>

struct InputEvalContext;
struct InputScriptLook;

// The scripted player's look at the road, which steers the script's drive steps (game threads
// call it while they step the race).
void pad_lib_set_road_look(InputScriptLook (*look)());
int pad_lib_init();
int pad_lib_init_ports();
int pad_lib_end();
int pad_port_open(int port, int slot, void* buffer);
int pad_port_close(int port, int slot);
int pad_ready(int port, int slot);
int pad_state(int port, int slot);
int pad_read(int port, int slot, uint8_t record[32]);
int pad_actuator_info(int port, int slot, int a, int b);
int pad_mode_info(int port, int slot, int a, int b);
int pad_request_state(int port, int slot);
int pad_set_actuator_align(int port, int slot, const uint8_t align[6]);
int pad_actuators(int port, int slot, const uint8_t values[6]);
void pad_latch_frame();
void pad_hold_input(bool hold);
bool pad_input_held();
// The menus read the first player's pad and saw the raw word's buttons pressed (scripted input
// counts its menu presses and waits in these reads).
void pad_menu_read(int player, uint32_t raw);
void pad_camera_axes(int port, bool wheel, bool x_skip, bool y_skip, float* x, float* y);
// Port 0's controller and the named devices with a binding set's dead zones, for the debug
// camera's controls (the states stay valid until the thread's next call).
void pad_lib_debug_camera_devices(int set, InputEvalContext* out);
// A player's (0, 1) clutch pedal 0..1 from the controller's or the wheel's bindings (-1 when not
// bound; 0 while a menu holds the input back), and the H-shifter's gate 0..10 (-1 when no gate
// is bound).
float clutch_axis_value(int player, bool wheel);
int input_hshifter_gate(int player);
