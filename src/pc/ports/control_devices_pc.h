// Connects the game's controller ports to the PC's pad library and wheel calls.
#pragma once

void control_devices_connect_pc();
