// A control's frame logic and the pad and wheel decoding, without the port table's threads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/log/service_hooks.h"
#include "control_doubles.h"
#include "game/control/control_devices.h"
#include "game/control/port_table.h"

namespace {

// A pad report as the pad library gives it: pressed record bits, stick bytes, report id.
void report(PSPort& port, uint8_t id, uint16_t pressed, uint8_t lx = 0x80, uint8_t ly = 0x80) {
    uint8_t data[32] = {};
    data[1] = id;
    uint16_t released = static_cast<uint16_t>(~pressed);
    data[2] = static_cast<uint8_t>(released & 0xFF);
    data[3] = static_cast<uint8_t>(released >> 8);
    data[4] = data[5] = 0x80;
    data[6] = lx;
    data[7] = ly;
    for (int i = 8; i < 20; ++i) data[i] = static_cast<uint8_t>(i * 10);
    uint8_t requested[3];
    port.start(0);
    port.refresh(data, true, requested);
}

// One frame of a control over a port: begin, read, pressures.
void frame(Control& c, PortBase& port) {
    c.port = &port;
    c.beginFrame();
    port.readInput(c);
    c.pressureFromButtons();
}

// Any button, and left or right on a port that is not a wheel turned out of its band.
TEST(Control, RepeatFiresOnPressAfterFirstDelayThenEveryInterval) {
    PSPort pad;
    pad.start(0);
    struct Case {
        const char* what;
        PortBase* port;
        uint32_t button;
    };
    const Case cases[] = {{"no port, down", nullptr, kControlDown},
                          {"a pad, down", &pad, kControlDown},
                          {"a pad, left", &pad, kControlLeft},
                          {"a pad, right", &pad, kControlRight}};
    for (const Case& k : cases) {
        Control c;
        c.port = k.port;
        std::vector<int> fired;
        for (int f = 1; f <= 45; ++f) {
            c.beginFrame();
            c.heldButtons = f > 1 ? k.button : 0u;  // pressed on frame 2
            if (c.repeat(k.button, 30, 3)) fired.push_back(f);
        }
        // The press, the 32nd frame held, then every 4th.
        EXPECT_EQ(fired, (std::vector<int>{2, 33, 37, 41, 45})) << k.what;
        c.beginFrame();
        c.heldButtons = 0;
        EXPECT_EQ(c.repeat(k.button, 30, 3), 0) << k.what;
    }
}

// A wheel's spring and force commands reach the wheel calls from the wheel port and from the
// steering port over it; a pad port takes none. Every local port is ready, and a remote read
// leaves the control as it was.
TEST(Ports, SpringForceReadinessAndRemoteReadsByKindOfPort) {
    connectFakeDevices();
    FakeDevices& fake = fakeDevices();
    fake.wheels[0].connected = true;
    PSPort pad;
    pad.start(0);
    USBSteeringPort wheel;
    wheel.start(0);
    SteeringPSPort steering;
    steering.pad = &pad;
    steering.wheel = &wheel;
    struct Case {
        const char* what;
        PortBase* port;
        std::vector<std::string> wheelCalls;
    };
    const Case cases[] = {
        {"pad", &pad, {}},
        {"wheel", &wheel, {"command 32 5 0 0", "force 128 9 9"}},
        {"steering", &steering, {"command 32 5 0 0", "force 128 9 9"}},
    };
    for (const Case& k : cases) {
        fake.wheels[0].calls.clear();
        k.port->setSpring(5);
        k.port->setForce(9, 3);
        EXPECT_EQ(fake.wheels[0].calls, k.wheelCalls) << k.what;
        EXPECT_EQ(k.port->isReady(), 1) << k.what;
        Control c;
        c.state = 7;
        c.heldButtons = kControlUp;
        k.port->readRemote(c);
        EXPECT_EQ(c.state, 7) << k.what;
        EXPECT_EQ(c.heldButtons, uint32_t(kControlUp)) << k.what;
    }
    control_set_devices(nullptr);
    control_set_link(nullptr);
}

// A link player's actuators are this console's steering port's only on this console's own node.
TEST(LinkPort, ResetsTheLocalActuatorsOnlyOnItsOwnNode) {
    connectFakeDevices();
    fakeDevices().link.own = 2;
    for (int node : {2, 3}) {
        PSPort pad;
        pad.start(0);
        USBSteeringPort wheel;
        wheel.start(0);
        SteeringPSPort local;
        local.pad = &pad;
        local.wheel = &wheel;
        pad.setActuator(1, 200);
        wheel.setActuator(2, 40);
        IEEE1394Port link;
        link.start(node, &local);
        link.resetActuators();
        const bool own = node == 2;
        EXPECT_EQ(pad.actuators[1], own ? 0 : 200) << "node " << node;
        EXPECT_EQ(wheel.actuatorValues[2], own ? 127 : 40) << "node " << node;
    }
    control_set_devices(nullptr);
    control_set_link(nullptr);
}

TEST(Control, WheelTurnedOutOfItsBandSkipsTheFirstDelay) {
    USBSteeringPort wheel;
    wheel.start(0);
    wheel.setModel(0x046D, 0xC294);  // band 144, width 52
    struct Case {
        int32_t steering;
        int step, every;
    };
    // a = |s - 512| - 144; step = (a / 52) & 7, plus 1; fires every ceil(8 * 4 / step) frames.
    for (Case k : {Case{512 + 144 + 7 * 52, 8, 4}, Case{512 + 144, 1, 32}, Case{512 - 144 - 52, 2, 16}}) {
        wheel.report.steering = k.steering;
        EXPECT_EQ(wheel.repeatStep(), k.step);
        Control c;
        c.port = &wheel;
        std::vector<int> fired;
        for (int f = 1; f <= 2 + 2 * k.every; ++f) {
            c.beginFrame();
            c.heldButtons = f > 1 ? uint32_t(kControlRight) : 0u;
            if (c.repeat(kControlRight, 30, 3)) fired.push_back(f);
        }
        EXPECT_EQ(fired, (std::vector<int>{2, 2 + k.every, 2 + 2 * k.every})) << k.steering;
    }
    wheel.report.steering = 512 + 100;
    EXPECT_EQ(wheel.repeatStep(), 0);
    wheel.setModel(0x046D, 0xC298);
    wheel.report.steering = 1000;
    EXPECT_EQ(wheel.repeatStep(), 0);
}

TEST(PadPort, DecodesTheReportIntoTheMenuLayout) {
    PSPort pad;
    Control c;
    // Up (record bit 4), circle (13), start (3).
    report(pad, 0x79, 1u << 4 | 1u << 13 | 1u << 3);
    frame(c, pad);
    EXPECT_EQ(c.state, 1);
    EXPECT_EQ(c.type, 8);
    EXPECT_EQ(c.raw, kPadUp | kPadCircle | kPadStart);
    EXPECT_EQ(c.held(), kControlUp | kControlDecide | kControlStart);
    EXPECT_EQ(c.analog(2), 0x80);
    EXPECT_EQ(c.analog(4), 80);  // an id-0x79 pad keeps its measured pressures
    EXPECT_EQ(c.analog(28), 0);

    // A digital pad: pressures 0 or 128 from the buttons.
    report(pad, 0x41, 1u << 5 | 1u << 15);  // right, square
    frame(c, pad);
    EXPECT_EQ(c.type, 4);
    EXPECT_EQ(c.held(), kControlRight | kControlCancel);
    EXPECT_EQ(c.analog(4), 128);  // right
    EXPECT_EQ(c.analog(5), 0);    // left
    EXPECT_EQ(c.analog(11), 128);  // square

    // Unknown report id: type 0, nothing held, mask 0.
    report(pad, 0x12, 1u << 4);
    frame(c, pad);
    EXPECT_EQ(c.type, 0);
    EXPECT_EQ(c.held(), 0u);
    EXPECT_EQ(c.mask, 0u);
}

TEST(PadPort, AnalogStickAddsDirectionsBeyondTheResponseThreshold) {
    struct Case {
        uint8_t id, x, y;
        uint32_t held;
    };
    const Case cases[] = {
        {0x73, 203, 128, kControlRight}, {0x73, 202, 128, 0},  {0x73, 52, 128, kControlLeft},
        {0x73, 53, 128, 0},              {0x79, 128, 203, kControlDown}, {0x79, 128, 0, kControlUp},
        {0x41, 255, 255, 0},  // a digital pad's stick bytes mean nothing
    };
    for (const Case& k : cases) {
        PSPort pad;
        Control c;
        report(pad, k.id, 0, k.x, k.y);
        frame(c, pad);
        EXPECT_EQ(c.held(), k.held) << int(k.id) << " " << int(k.x) << " " << int(k.y);
    }
    EXPECT_EQ(pad_stick_response(15), 0);
    EXPECT_EQ(pad_stick_response(91), 128);
    EXPECT_EQ(pad_stick_response(165), 129);
    EXPECT_EQ(pad_stick_response(255), 255);
}

TEST(WheelPort, ButtonWordsByModelAndTheRemapTable) {
    struct Case {
        uint16_t vendor, product;
        int button;  // index of the one pressed button byte, -1 none
        int32_t hat;
        int32_t type;
        uint32_t raw, held;
    };
    const Case cases[] = {
        {0x046D, 0xC294, 0, 8, 0x60, 2048, kControlDecide},       // byte 0 -> 2048 (decide 0x2800)
        {0x046D, 0xC294, -1, 2, 0x60, 0x200, kControlRight},      // hat right
        {0x046D, 0xC294, -1, 5, 0x60, 0x180, kControlDown | kControlLeft},
        {0x046D, 0xC293, 2, 8, 0x20, 0x02, kControlSelect},       // byte 2 -> 0x02 -> select
        {0x046D, 0xC298, 5, 8, 0x80, 0x05, kControlUp},           // byte 5 -> 1, which adds 0x04
        {0x06F8, 4, 8, 8, 0x40, 0x0800, kControlDecide},          // byte 8 -> 0x0800
        {0x1234, 1, 0, 8, 0xE0, 0, 0},                            // an unknown model has no buttons
    };
    for (const Case& k : cases) {
        USBSteeringPort wheel;
        wheel.start(0);
        wheel.state = 1;
        wheel.setModel(k.vendor, k.product);
        wheel.report.steering = 512;
        wheel.report.gas = wheel.report.brake = 255;
        wheel.report.hat = k.hat;
        if (k.button >= 0) wheel.report.buttons[k.button] = 1;
        Control c;
        frame(c, wheel);
        EXPECT_EQ(c.type, k.type) << std::hex << k.product;
        EXPECT_EQ(c.raw, k.raw) << std::hex << k.product;
        EXPECT_EQ(c.held(), k.held) << std::hex << k.product;
        EXPECT_EQ(c.analog(0), 512);
        EXPECT_EQ(c.analog(1), 255);
    }
    // Pedals pressed far decide and cancel while the calibration applies.
    USBSteeringPort wheel;
    wheel.start(0);
    wheel.state = 1;
    wheel.setModel(0x046D, 0xC294);
    wheel.report = {};
    wheel.report.steering = 100;
    wheel.report.hat = 8;
    Control c;
    frame(c, wheel);
    EXPECT_EQ(c.held(), kControlLeft | kControlDecide | kControlCancel);
    wheelCalibrationApplies = 0;
    frame(c, wheel);
    EXPECT_EQ(c.held(), kControlLeft);
    wheelCalibrationApplies = 1;

    EXPECT_EQ(remapButtonBits(0x0800 | 0x0040 | 0x0200), 0x0040u | 0x1000u | 0x2000u);
    EXPECT_EQ(remapButtonBits(0x0001), 0u);
}

// Every hat direction and every button byte of each wheel model, one at a time: the button
// word (raw) from the models' tables and the menu bits that word gives (up 0x41, down 0x88,
// left 0x100, right 0x200, start 0x4000, select 0x8000, decide 0x2800, cancel 0x1400).
TEST(WheelPort, EveryHatDirectionAndButtonByteOfEachModel) {
    constexpr uint32_t U = kControlUp, D = kControlDown, L = kControlLeft, R = kControlRight;
    constexpr uint32_t St = kControlStart, Se = kControlSelect, De = kControlDecide, Ca = kControlCancel;
    struct Case {
        uint16_t vendor, product;
        int button;  // the one pressed button byte, -1 none
        int32_t hat;
        uint32_t raw, held;
    };
    const Case cases[] = {
        // The hat, from up clockwise; anything else is centred.
        {0x046D, 0xC294, -1, 0, 0x040, U},     {0x046D, 0xC294, -1, 1, 0x240, U | R},
        {0x046D, 0xC294, -1, 2, 0x200, R},     {0x046D, 0xC294, -1, 3, 0x280, D | R},
        {0x046D, 0xC294, -1, 4, 0x080, D},     {0x046D, 0xC294, -1, 5, 0x180, D | L},
        {0x046D, 0xC294, -1, 6, 0x100, L},     {0x046D, 0xC294, -1, 7, 0x140, U | L},
        {0x046D, 0xC294, -1, 8, 0, 0},         {0x046D, 0xC294, -1, -1, 0, 0},
        {0x046D, 0xC294, -1, 9, 0, 0},         {0x06F8, 4, -1, 3, 0x280, D | R},
        {0x06F8, 4, -1, 7, 0x140, U | L},      {0x046D, 0xC293, -1, 2, 0, 0},  // no hat on this model
        // Twelve button bytes.
        {0x046D, 0xC294, 0, 8, 2048, De},      {0x046D, 0xC294, 1, 8, 4096, Ca},
        {0x046D, 0xC294, 2, 8, 8192, De},      {0x046D, 0xC294, 3, 8, 1024, Ca},
        {0x046D, 0xC294, 4, 8, 8, D},          {0x046D, 0xC294, 5, 8, 1, U},
        {0x046D, 0xC294, 6, 8, 16, 0},         {0x046D, 0xC294, 7, 8, 2, 0},
        {0x046D, 0xC294, 8, 8, 32768, Se},     {0x046D, 0xC294, 9, 8, 16384, St},
        {0x046D, 0xC294, 10, 8, 32, 0},        {0x046D, 0xC294, 11, 8, 4, 0},
        // Six button bytes, with the model's own start, select, decide and cancel.
        {0x046D, 0xC293, 0, 8, 0x01, U},       {0x046D, 0xC293, 1, 8, 0x08, D},
        {0x046D, 0xC293, 2, 8, 0x02, Se},      {0x046D, 0xC293, 3, 8, 0x10, Ca},
        {0x046D, 0xC293, 4, 8, 0x04, St},      {0x046D, 0xC293, 5, 8, 0x20, De},
        // Ten button bytes.
        {0x06F8, 4, 0, 8, 0x0008, D},          {0x06F8, 4, 1, 8, 0x0001, U},
        {0x06F8, 4, 2, 8, 0x4000, St},         {0x06F8, 4, 3, 8, 0x8000, Se},
        {0x06F8, 4, 4, 8, 0x0004, 0},          {0x06F8, 4, 5, 8, 0x0020, 0},
        {0x06F8, 4, 6, 8, 0x0400, Ca},         {0x06F8, 4, 7, 8, 0x2000, De},
        {0x06F8, 4, 8, 8, 0x0800, De},         {0x06F8, 4, 9, 8, 0x1000, Ca},
        // The twelve bytes, then 0x1C cleared and 0x01 -> 0x04, 0x08 -> 0x20, 0x02 -> 0x01, 0x10 -> 0x08.
        {0x046D, 0xC298, 4, 8, 0x20, 0},       {0x046D, 0xC298, 6, 8, 0x08, D},
        {0x046D, 0xC298, 7, 8, 0x03, U},       {0x046D, 0xC298, 11, 8, 0, 0},
        {0x046D, 0xC298, -1, 0, 0x40, U},      {0x046D, 0xC298, -1, 6, 0x100, L},
    };
    for (const Case& k : cases) {
        USBSteeringPort wheel;
        wheel.start(0);
        wheel.state = 1;
        wheel.setModel(k.vendor, k.product);
        wheel.report.steering = 512;
        wheel.report.gas = wheel.report.brake = 255;
        wheel.report.hat = k.hat;
        if (k.button >= 0) wheel.report.buttons[k.button] = 1;
        Control c;
        frame(c, wheel);
        SCOPED_TRACE(testing::Message() << std::hex << k.product << std::dec << " byte " << k.button << " hat " << k.hat);
        EXPECT_EQ(c.raw, k.raw);
        EXPECT_EQ(c.held(), k.held);
    }
    // Each row of the remap table on its own.
    const uint32_t remap[14][2] = {{0x0800, 0x0040}, {0x1000, 0x0080}, {0x2000, 0x0020}, {0x0400, 0x0010},
                                   {0x0002, 0x0001}, {0x0010, 0x0002}, {0x0004, 0x0004}, {0x0020, 0x0008},
                                   {0x8000, 0x0100}, {0x4000, 0x0800}, {0x0040, 0x1000}, {0x0080, 0x4000},
                                   {0x0100, 0x8000}, {0x0200, 0x2000}};
    uint32_t all = 0, allTargets = 0;
    for (const auto& row : remap) {
        EXPECT_EQ(remapButtonBits(row[0]), row[1]) << std::hex << row[0];
        all |= row[0];
        allTargets |= row[1];
    }
    EXPECT_EQ(remapButtonBits(all), allTargets);
    EXPECT_EQ(remapButtonBits(~all & 0xFFFFu), 0u);
}

TEST(LinkPacket, CarriesAWheelAndAPadAcross) {
    USBSteeringPort wheel;
    wheel.start(0);
    wheel.setModel(0x046D, 0xC294);
    wheel.report.steering = 700;
    wheel.report.gas = 10;
    wheel.report.brake = 250;
    wheel.report.hat = 3;
    wheel.report.buttons[4] = 1;
    PSPort pad;
    report(pad, 0x73, 1u << 14);
    uint8_t packet[100];
    link_packet_pack(wheel, pad, packet);
    EXPECT_EQ(packet[0], 1);
    EXPECT_EQ(packet[4] | packet[5] << 8, 700);
    EXPECT_EQ(packet[56] | packet[57] << 8, 0x046D);
    EXPECT_EQ(packet[58] | packet[59] << 8, 0xC294);
    EXPECT_EQ(packet[60], 0x73);
    EXPECT_EQ(packet[64], 7);

    IEEE1394Port remote;
    remote.start(3, nullptr);
    remote.unpack(packet);
    EXPECT_EQ(remote.wheelCopy.state, 1);
    EXPECT_EQ(remote.wheelCopy.report.steering, 700);
    EXPECT_EQ(remote.wheelCopy.report.gas, 10);
    EXPECT_EQ(remote.wheelCopy.report.brake, 250);
    EXPECT_EQ(remote.wheelCopy.report.hat, 3);
    EXPECT_EQ(remote.wheelCopy.report.buttons[4], 1);
    // The sender's wheel model, which decides the remote wheel's buttons and steps.
    EXPECT_EQ(remote.wheelCopy.vendor, 0x046D);
    EXPECT_EQ(remote.wheelCopy.product, 0xC294);
    EXPECT_EQ(remote.padCopy.state, 1);
    EXPECT_EQ(remote.padCopy.type, 7);
    Control c;
    frame(c, remote.padCopy);
    EXPECT_EQ(c.held(), kControlDecide);  // cross
}

}  // namespace

namespace {

bool reportedAtDefault(const char* name) {
    const char* names[512];
    const int n = service_hooks_at_default(names, 512);
    for (int i = 0; i < n && i < 512; ++i)
        if (std::strcmp(names[i], name) == 0) return true;
    return false;
}

// Until the game connects its devices and its link, every call answers as the console does with
// nothing plugged in, and the start-up report names the calls still at their stand-ins.
TEST(ControlDevices, WithNothingConnectedEveryCallFindsNothingAndIsReported) {
    control_set_devices(nullptr);
    control_set_link(nullptr);
    const ControlDevices& d = control_devices();
    const uint8_t bytes[100] = {};
    EXPECT_EQ(d.padModeInfo(0, 0, 1, 0), 0) << "no pad modes";
    EXPECT_EQ(d.padActuatorInfo(0, 0, 0, 0), 0) << "no motors";
    EXPECT_EQ(d.padSetActuatorAlign(0, 0, bytes), 0);
    EXPECT_EQ(d.wheelCommand(0, 0x20, 5, 0, 0), 3) << "no wheel";
    EXPECT_EQ(d.wheelSendActuators(0, bytes), 3) << "no wheel";
    EXPECT_EQ(d.wheelSendForce(0, bytes), 3) << "no wheel";
    EXPECT_EQ(d.wheelIsWheel(0), 1) << "a wheel port is a wheel unless set as a controller";
    d.padMenuRead(0, 0xFFFF);
    EXPECT_FALSE(d.debugCameraFree());
    const LinkCalls& link = control_link();
    EXPECT_LT(link.ownNode(), 0);
    EXPECT_EQ(link.linkUp(), 0);
    EXPECT_EQ(link.nodeConnected(0), 0);
    EXPECT_EQ(link.send(bytes), 0);
    EXPECT_EQ(link.received(0), nullptr);
    for (const char* name : {"control.devices.padRead", "control.devices.wheelCommand", "control.link.send"})
        EXPECT_TRUE(reportedAtDefault(name)) << name;
    connectFakeDevices();
    for (const char* name : {"control.devices.padRead", "control.devices.wheelCommand", "control.link.send"})
        EXPECT_FALSE(reportedAtDefault(name)) << name;
    control_set_devices(nullptr);
    control_set_link(nullptr);
}

}  // namespace
