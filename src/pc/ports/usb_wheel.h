// The console's USB wheel driver calls over the PC's wheels: a wheel is reported on a port when
// the PC has one there, its report is built from the port's wheel binding set, and its spring and
// force are played on the wheel's force feedback.
#pragma once

#include <cstdint>

struct WheelPortState {
    int32_t steering = 512;  // 1..1023, 512 centred
    int32_t gas = 0, brake = 0;  // 0..255, 255 fully pressed
    int32_t hat = 8;  // 0 up, clockwise to 7 up-left; 8 centred
    uint8_t buttons[12] = {};  // Cross, Square, Circle, Triangle, R1, L1, R2, L2, Select, Start, R3, L3
};

// The wheel state from the values (0..1) of a wheel set's 25 slots and its steering, gas and brake
// dead zones in percent.
WheelPortState wheel_state_from_slots(const float slots[25], const int32_t dead_zones[3]);

int usb_wheel_present(int port);
// The force commands: 0 when the wheel is there (its device is given the force), 3 when not.
int usb_wheel_command(int port, int code, int a, int b, int c);
int usb_wheel_send(int port, const uint8_t values[4]);  // the actuator record: value 2 is the force byte
int usb_wheel_force(int port, const uint8_t values[5]);  // the force record: 0x80, the force byte twice, 0, 0
int usb_wheel_calibration(int flag);
int usb_wheel_identity(int port, uint32_t record[28]);
int usb_wheel_state(int port, uint32_t report[14]);
bool pad_port_read(int port, WheelPortState* out);
int pad_port_is_wheel(int port);
