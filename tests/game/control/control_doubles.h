// Scripted pads, wheels and link nodes under the controller ports: what each port reports,
// and the calls the ports made (mode requests, motors, wheel commands, link packets).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct FakePad {
    bool connected = false;
    uint16_t pressed = 0;  // record bits (bit 4 up, ...), set = pressed
    uint8_t sticks[4] = {0x80, 0x80, 0x80, 0x80};
    uint8_t pressures[12] = {};
    uint8_t id = 0x79;
    int actuatorCount = 2;
    uint8_t lastMotors[6] = {};
    int motorSends = 0;
};

struct FakeWheel {
    bool connected = false;
    uint32_t identity = 0;
    uint32_t report[14] = {};
    int commandFailures = 0;  // the next n commands fail
    std::vector<std::string> calls;
};

struct FakeLink {
    int own = -1;
    bool up = false;
    bool connected[8] = {};
    bool sendWorks = true;
    uint8_t packets[8][100] = {};
    bool have[8] = {};
    std::vector<std::vector<uint8_t>> sent;
};

struct FakeDevices {
    FakePad pads[2];
    FakeWheel wheels[2];
    FakeLink link;
    bool asWheel[2] = {true, true};
    bool held = false;
    int latches = 0;
};

// The doubles reset and connected to the controller ports.
FakeDevices& fakeDevices();
void connectFakeDevices();
