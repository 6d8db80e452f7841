// The ports of the port table: a pad socket, a USB steering wheel, a player's pad and wheel
// taken together, and a player at another console of a link battle.
#pragma once

#include <cstdint>

#include "game/control/control.h"

// A pad socket (index: console pad port x 4 + multitap slot).
class PSPort : public PortBase {
public:
    void readInput(Control& control) override;
    void readRemote(Control&) override {}
    void setActuator(int index, int value) override;
    void resetActuators() override;
    int isReady() override { return 1; }

    void start(int index);
    // The frame's report of the port's record: state, report id and type; the requested motor
    // values go to the pad thread.
    void refresh(const uint8_t frameData[32], bool recordReady, uint8_t requested[3]);
    // The same from a report and its id alone (a link player's pad).
    void refreshFromReport(const uint8_t frameData[32], uint8_t id);

    uint8_t index = 0;
    uint8_t reportId = 0;
    int32_t type = 0;
    uint8_t data[32] = {};
    int32_t actuatorsOn = 0;
    uint8_t actuators[3] = {};
};

// The controller type of a pad report id (0 when the id is not known).
int pad_type_of_report(uint8_t id);
// The stick response for the direction bits.
int pad_stick_response(int byte);

// A USB steering wheel.
class USBSteeringPort : public PortBase {
public:
    void readInput(Control& control) override;
    void readRemote(Control&) override {}
    void setActuator(int index, int value) override;
    void resetActuators() override;
    int isReady() override { return 1; }
    int repeatStep() override;
    void setSpring(uint8_t b) override;
    void setForce(int a, int b) override;

    void start(int index);
    // One tick: read, identify, spring and sweep, calibrate, send the actuator values.
    void update();
    void setModel(uint16_t vendor, uint16_t product);

    int32_t wheelIndex = 0;
    int32_t identified = 0;
    int32_t sweepPhase = 0;
    int32_t sweepCounter = 0;
    int32_t known = 0;
    struct Report {
        int32_t steering = 0;
        int32_t unused[5] = {};
        int32_t gas = 0;
        int32_t brake = 0;
        int32_t hat = 0;
        uint8_t buttons[12] = {};
        int32_t last = 0;
    } report;
    uint16_t vendor = 0, product = 0;
    int32_t reportLast = 0;
    int32_t previousSteering = 0;
    int8_t actuatorCount = 4;
    uint8_t actuatorValues[4] = {127, 127, 127, 127};
    uint8_t springPhase = 0;
    int32_t centreBand = 144;
    int32_t bandWidth = 52;

private:
    void springStep();
    void sweepStep();
};

// A player's pad and wheel taken together (channels 20 and 21).
class SteeringPSPort : public PortBase {
public:
    void readInput(Control& control) override;
    void readRemote(Control&) override {}
    void setActuator(int index, int value) override;
    void resetActuators() override;
    int isReady() override { return 1; }
    int repeatStep() override;
    void setSpring(uint8_t b) override;
    void setForce(int a, int b) override;

    PSPort* pad = nullptr;
    USBSteeringPort* wheel = nullptr;

private:
    bool wheelAsWheel() const;
};

// A player at link node n.
class IEEE1394Port : public PortBase {
public:
    void readInput(Control&) override {}
    void readRemote(Control& control) override;
    void setActuator(int index, int value) override;
    void resetActuators() override;
    int isReady() override;

    void start(int node, SteeringPSPort* localSource);
    void unpack(const uint8_t packet[100]);

    int32_t node = 0;
    PSPort padCopy;
    USBSteeringPort wheelCopy;
    SteeringPSPort steeringView;
    SteeringPSPort* localSource = nullptr;
};

// Packs a player's wheel and pad into a link packet.
void link_packet_pack(const USBSteeringPort& wheel, const PSPort& pad, uint8_t packet[100]);

// Wheel button word to the console's pad bits.
uint32_t remapButtonBits(uint32_t wheelButtons);

// Whether the saved wheel calibration applies (cleared while the calibration page is open).
extern int32_t wheelCalibrationApplies;
