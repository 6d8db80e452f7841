// The port table on game threads of the console kernel over scripted pads, wheels and link
// nodes: channels, two players, the pad thread's mode set-up and motors, wheel set-up,
// calibration and choice, and the link exchange.
#include <gtest/gtest.h>

#include <cstring>

#include "control_doubles.h"
#include "game/control/control_calibration.h"
#include "game/control/control_devices.h"
#include "game/control/port_table.h"
#include "kernel/sched.h"
#include "kernel_fixture.h"

namespace {

constexpr uint16_t kCrossBit = 1u << 14, kUpBit = 1u << 4;

class PortsTest : public KernelTest {
public:
    void SetUp() override {
        KernelTest::SetUp();
        portTable.forget();
        connectFakeDevices();
        control_set_calibration_source(nullptr);
    }
    void TearDown() override {
        // The controls leave the list on a game thread, as the game's screens do.
        run([this] {
            for (Control* c : {&one, &two, &other})
                if (c->attached) c->unbind();
        });
        KernelTest::TearDown();
        portTable.forget();
        control_set_devices(nullptr);
        control_set_link(nullptr);
        control_set_calibration_source(nullptr);
    }
    FakeDevices& fake = fakeDevices();
    Control one, two, other;
};

TEST_F(PortsTest, TwoPlayersReadTheirOwnPadsFromTheSecondFrameOn) {
    fake.pads[0].connected = fake.pads[1].connected = true;
    fake.pads[1].pressed = kCrossBit;  // held while the pad comes up
    run([this] {
        portTable.init();
        one.bind(20);
        two.bind(21);
        EXPECT_EQ(portTable.channelState(0), 0);
        portTable.update();  // records not ready until the pad thread's first pass
    });
    run([this] {
        EXPECT_EQ(two.state, 0);
        portTable.update();
        EXPECT_EQ(portTable.channelState(0), 1);
        EXPECT_EQ(portTable.channelState(4), 1);
        EXPECT_EQ(portTable.channelState(20), 0);  // not a port channel
        EXPECT_EQ(two.state, 1);
        EXPECT_EQ(two.type, 8);
        EXPECT_EQ(two.held(), kControlDecide);
        EXPECT_EQ(two.pressed(), 0u);  // the pad came back this frame
        EXPECT_EQ(one.held(), 0u);
        fake.pads[0].pressed = kUpBit;
        fake.pads[1].pressed = 0;
        portTable.update();
        EXPECT_EQ(one.pressed(), kControlUp);
        EXPECT_EQ(two.released(), kControlDecide);
        EXPECT_EQ(fake.latches, 3);
    });
}

TEST_F(PortsTest, ChannelsWithoutAPortKeepTheOldOne) {
    fake.pads[0].connected = true;
    run([this] {
        portTable.init();
        other.bind(8);  // a fresh control: no port, empty reads
        EXPECT_EQ(other.port, nullptr);
        portTable.update();
        portTable.update();
        EXPECT_EQ(other.state, 0);
        EXPECT_EQ(other.portReady(), 0);
        other.unbind();
        one.bind(0);
        portTable.update();
        EXPECT_EQ(one.state, 1);
        one.unbind();
        one.bind(9);
        EXPECT_EQ(one.port, &portTable.pads[0]);
        portTable.update();
        EXPECT_EQ(one.state, 1);
    });
}

TEST_F(PortsTest, CatchingUpTicksReuseTheLastSample) {
    fake.pads[0].connected = true;
    run([this] {
        portTable.init();
        one.bind(20);
        portTable.update();
    });
    run([this] {
        portTable.update();
        fake.pads[0].pressed = kUpBit;
        pad_set_repeat_tick(1);
        portTable.update();
        pad_set_repeat_tick(0);
        EXPECT_EQ(one.held(), 0u);
        EXPECT_EQ(fake.latches, 2);
        portTable.update();
        EXPECT_EQ(one.held(), kControlUp);
    });
}

TEST_F(PortsTest, MotorRequestsReachThePadOnceWhenTheyChange) {
    fake.pads[0].connected = true;
    run([this] {
        portTable.init();
        one.bind(20);
        portTable.update();
    });
    run([this] {
        one.setActuator(0, 1);
        one.setActuator(1, 200);
        portTable.update();  // the requests go to the record; the thread sends them
    });
    EXPECT_EQ(fake.pads[0].lastMotors[0], 1);
    EXPECT_EQ(fake.pads[0].lastMotors[1], 200);
    int sends = fake.pads[0].motorSends;
    run([this] {
        one.setActuator(0, 1);
        one.setActuator(1, 200);
        portTable.update();
    });
    EXPECT_EQ(fake.pads[0].motorSends, sends);  // unchanged values are not sent again
    run([] { portTable.update(); });  // requests are renewed each tick, else the motors stop
    EXPECT_EQ(fake.pads[0].lastMotors[1], 0);

    // A pad with one motor: on when the small request is set or the large one is 97 or more.
    fake.pads[0].connected = false;
    fake.pads[0].actuatorCount = 1;
    run([] { portTable.update(); });
    fake.pads[0].connected = true;
    run([this] {
        portTable.update();
        one.setActuator(1, 97);
        portTable.update();
    });
    run([this] {
        one.setActuator(1, 97);
        portTable.update();
    });
    EXPECT_EQ(fake.pads[0].lastMotors[0], 1);
    EXPECT_EQ(fake.pads[0].lastMotors[1], 64);
}

TEST_F(PortsTest, ThePadThreadEndsWhenItsWakeSemaphoreIsGone) {
    fake.pads[0].connected = true;
    run([] {
        portTable.init();
        portTable.update();  // the pad thread's first pass
    });
    const int latches = fake.latches;
    run([] { kernel_delete_sema(portTable.padManager.wakeSema); });
    // A thread that took the failed wait for a wake-up would spin on the devices, ahead of this one.
    bool ran = false;
    run([&] { ran = true; });
    EXPECT_TRUE(ran);
    EXPECT_EQ(fake.latches, latches);
    portTable.padManager.wakeSema = -1;
}

// Shutting the table down ends the pad thread (it returns only once the thread has ended), ends
// the pad library and deletes the table lock and the wake semaphore.
TEST_F(PortsTest, ShutdownEndsThePadThreadAndDeletesItsSemaphores) {
    fake.pads[0].connected = true;
    int lock = -1, wake = -1, thread = -1;
    run([&] {
        portTable.init();
        portTable.update();
        lock = portTable.lock;
        wake = portTable.padManager.wakeSema;
        thread = portTable.padManager.thread;
    });
    ASSERT_GE(lock, 0);
    ASSERT_GE(wake, 0);
    run([] { portTable.shutdown(); });
    run([] {});  // the pad thread, woken by the stop, has run to its end
    EXPECT_EQ(portTable.lock, -1);
    EXPECT_EQ(portTable.padManager.wakeSema, -1);
    run([&] {
        EXPECT_LT(kernel_signal_sema(lock), 0) << "the table lock is deleted";
        EXPECT_LT(kernel_signal_sema(wake), 0) << "the wake semaphore is deleted";
        kernel_thread_status_record status{};
        const int r = kernel_thread_status(thread, &status);
        EXPECT_TRUE(r < 0 || r == SCHED_DORMANT) << "the pad thread has ended: " << r;
    });
}

// Ticks until the wheel port is present (bounded).
int ticksUntilPresent(int wheel) {
    int ticks = 0;
    while (portTable.wheels[wheel].state == 0 && ticks < 200) {
        portTable.update();
        ++ticks;
    }
    return ticks;
}

TEST_F(PortsTest, LogitechWheelSetsUpItsSpringAndSweepsBeforeItCounts) {
    FakeWheel& w = fake.wheels[0];
    w.connected = true;
    w.identity = 0xC294046Du;
    w.report[0] = 512;
    w.report[6] = w.report[7] = 255;
    w.report[8] = 8;
    w.commandFailures = 1;  // a failed spring command is repeated on the next tick
    int ticks = 0;
    run([&] {
        portTable.init();
        one.bind(10);
        ticks = ticksUntilPresent(0);
    });
    // 1 failed + 3 spring commands, 1 tick to centre, 12 driven to 0, 1 centred, 12 driven to
    // 255, 1 centred (identified), then the tick that sets the model.
    EXPECT_EQ(ticks, 32);
    ASSERT_GE(w.calls.size(), 4u);
    EXPECT_EQ(w.calls[0], "failed 240");
    EXPECT_EQ(w.calls[1], "command 240 0 0 0");
    EXPECT_EQ(w.calls[2], "command 240 3 3 30");
    EXPECT_EQ(w.calls[3], "command 32 1 0 0");
    EXPECT_EQ(w.calls[4], "actuators 128 128 128 128");
    EXPECT_EQ(w.calls[5], "actuators 0 0 0 0");
    EXPECT_EQ(w.calls[16], "actuators 0 0 0 0");
    EXPECT_EQ(w.calls[17], "actuators 128 128 128 128");
    EXPECT_EQ(w.calls[18], "actuators 255 255 255 255");
    EXPECT_EQ(w.calls.back(), "actuators 127 127 127 127");  // neutral values sent each tick
    EXPECT_EQ(portTable.wheels[0].centreBand, 144);

    w.report[9] = 1;  // button byte 0 -> 2048: decide
    w.report[0] = 100;
    run([this] {
        portTable.update();
        EXPECT_EQ(one.type, 0x60);
        EXPECT_EQ(one.held(), kControlDecide | kControlLeft);
        EXPECT_EQ(one.analog(0), 100);
        one.setActuator(2, 40);
        portTable.update();
    });
    EXPECT_EQ(w.calls.back(), "actuators 127 127 40 127");

    // Gone while present: state 0 and the set-up again when it comes back.
    w.connected = false;
    run([this] {
        portTable.update();
        EXPECT_EQ(portTable.wheels[0].state, 0);
        EXPECT_EQ(one.state, 0);
    });
    w.connected = true;
    w.calls.clear();
    w.report[0] = 512;
    run([&] { ticks = ticksUntilPresent(0); });
    EXPECT_EQ(ticks, 31);
    EXPECT_EQ(w.calls[0], "command 240 0 0 0");
}

TEST_F(PortsTest, DrivingForceProAndOtherVendorsNeedNoSweep) {
    fake.wheels[0].connected = fake.wheels[1].connected = true;
    fake.wheels[0].identity = 0xC298046Du;
    fake.wheels[1].identity = 0x000406F8u;
    fake.wheels[0].report[0] = fake.wheels[1].report[0] = 512;
    int ticks[2] = {};
    run([&] {
        portTable.init();
        ticks[1] = ticksUntilPresent(1);
        ticks[0] = ticksUntilPresent(0);
    });
    EXPECT_EQ(ticks[1], 1);
    EXPECT_EQ(portTable.wheels[1].centreBand, 192);
    EXPECT_EQ(ticks[0], 3);  // three spring ticks; the fourth tick (inside the first loop) counted
    EXPECT_EQ(portTable.wheels[0].known, 1);
}

bool g_calibrationAsked[2][4];
WheelCalibration g_block;
bool calibration(int player, int kind, WheelCalibration* out) {
    g_calibrationAsked[player][kind] = true;
    *out = g_block;
    return true;
}

TEST_F(PortsTest, SavedCalibrationAppliesToItsProductUnlessItsBoundsAreEqual) {
    struct Case {
        WheelCalibration block;
        uint32_t steering, gas, brake;
        int32_t want_steering, want_gas, want_brake;
    };
    const Case cases[] = {
        {{true, 0, 1024, 0, 0, 256, 0, 256}, 0, 64, 300, 512, 64, 255},
        {{true, 100, 612, 12, 10, 138, 20, 84}, 100, 74, 52, 1000, 128, 128},
        {{true, 300, 300, 0, 0, 255, 0, 255}, 700, 40, 50, 700, 40, 50},  // equal bounds: not applied
        {{true, 0, 1024, 0, 0, 256, 9, 9}, 700, 40, 50, 700, 40, 50},
        {{false, 0, 1024, 0, 0, 256, 0, 256}, 700, 40, 50, 700, 40, 50},
    };
    control_set_calibration_source(calibration);
    FakeWheel& w = fake.wheels[1];
    w.connected = true;
    w.identity = 0xC295046Du;  // stored as 0xC293: calibration kind 2
    w.report[0] = 512;
    run([this] {
        portTable.init();
        two.bind(11);
        ticksUntilPresent(1);
    });
    for (const Case& k : cases) {
        g_block = k.block;
        w.report[0] = k.steering;
        w.report[6] = k.gas;
        w.report[7] = k.brake;
        run([] { portTable.update(); });
        EXPECT_EQ(two.analog(0), k.want_steering);
        EXPECT_EQ(two.analog(1), k.want_gas);
        EXPECT_EQ(two.analog(2), k.want_brake);
    }
    EXPECT_TRUE(g_calibrationAsked[1][2]);
    EXPECT_EQ(portTable.wheels[1].product, 0xC293);
    // The calibration page shows the wheel as it is.
    wheelCalibrationApplies = 0;
    g_block = cases[0].block;
    w.report[0] = 0;
    run([] { portTable.update(); });
    wheelCalibrationApplies = 1;
    EXPECT_EQ(two.analog(0), 0);
}

TEST_F(PortsTest, PlayerChannelChoosesBetweenPadAndWheel) {
    fake.pads[0].connected = true;
    fake.pads[0].pressed = kUpBit;
    FakeWheel& w = fake.wheels[0];
    w.connected = true;
    w.identity = 0x000406F8u;
    w.report[0] = 900;
    w.report[6] = w.report[7] = 255;
    w.report[8] = 8;
    run([this] {
        portTable.init();
        one.bind(20);
        portTable.update();
    });
    run([this] {
        portTable.update();
        EXPECT_EQ(one.type, 0x40);  // both there, set as a wheel
        EXPECT_EQ(one.held(), kControlRight);
        EXPECT_GT(one.portReady(), 0);
    });
    fake.asWheel[0] = false;
    run([this] {
        portTable.update();
        EXPECT_EQ(one.type, 8);  // set as a controller: the pad
        EXPECT_EQ(one.held(), kControlUp);
        EXPECT_EQ(portTable.steering[0].repeatStep(), 0);
        one.setActuator(0, 1);  // to the pad
        portTable.update();
        EXPECT_EQ(portTable.pads[0].actuators[0], 0);  // passed on and cleared
    });
    fake.pads[0].connected = false;
    run([this] {
        portTable.update();
        portTable.update();
        EXPECT_EQ(one.type, 0x40);  // the pad gone: the wheel
        EXPECT_GT(portTable.steering[0].repeatStep(), 0);
        one.setActuator(2, 33);
        EXPECT_EQ(portTable.wheels[0].actuatorValues[2], 33);
    });
}

TEST_F(PortsTest, LinkExchangeSendsThisConsolesPlayerAndReadsTheOthers) {
    fake.pads[0].connected = true;
    fake.pads[0].pressed = kUpBit;
    run([this] {
        portTable.init();
        other.bind(14);  // node 2
        portTable.update();
        EXPECT_EQ(portTable.updateLinks(), 0);  // node unknown
    });
    fake.link.own = 0;
    fake.link.up = true;
    fake.link.connected[0] = fake.link.connected[2] = true;
    // Node 2 sends a pad pressing cross.
    PSPort remotePad;
    remotePad.start(0);
    uint8_t data[32] = {0, 0x79, 0xFF, static_cast<uint8_t>(~(kCrossBit >> 8)), 0x80, 0x80, 0x80, 0x80};
    uint8_t requested[3];
    remotePad.refresh(data, true, requested);
    USBSteeringPort remoteWheel;
    remoteWheel.start(0);
    link_packet_pack(remoteWheel, remotePad, fake.link.packets[2]);
    fake.link.have[2] = true;
    run([this] {
        portTable.update();
        EXPECT_EQ(portTable.updateLinks(), 1);
        EXPECT_EQ(other.held(), kControlDecide);
        EXPECT_EQ(other.portReady(), 1);
    });
    ASSERT_EQ(fake.link.sent.size(), 1u);
    EXPECT_EQ(fake.link.sent[0][60], 0x79);  // this console's pad
    EXPECT_EQ(fake.link.sent[0][70], 0xEF);  // up pressed (record bit 4)
    EXPECT_EQ(fake.link.sent[0][71], 0xFF);
    fake.link.sendWorks = false;
    run([] { EXPECT_EQ(portTable.updateLinks(), 0); });
}

// This console sends only while the link is up and its own node is connected; the vibration of
// the player on this console's own node (node 0 here) reaches player 1's pad, another node's
// stays there.
TEST_F(PortsTest, LinkExchangeNeedsTheLinkAndThisConsolesNodeAndVibratesOnlyItsOwnPlayer) {
    fake.pads[0].connected = true;
    fake.link.own = 0;
    struct Case {
        bool up, ownConnected;
        int result;
    } cases[] = {{false, true, 0}, {true, false, 0}, {true, true, 1}};
    run([] { portTable.init(); });
    for (const Case& c : cases) {
        fake.link.up = c.up;
        fake.link.connected[0] = c.ownConnected;
        fake.link.sent.clear();
        run([&] { EXPECT_EQ(portTable.updateLinks(), c.result) << "up " << c.up << ", own node " << c.ownConnected; });
        EXPECT_EQ(fake.link.sent.size(), size_t(c.result)) << "up " << c.up << ", own node " << c.ownConnected;
    }
    fake.link.connected[2] = true;
    run([this] {
        one.bind(12);  // node 0: this console
        two.bind(14);  // node 2
        portTable.update();
    });
    run([this] {
        two.setActuator(1, 150);
        portTable.update();
    });
    EXPECT_EQ(fake.pads[0].lastMotors[1], 0) << "another console's player";
    run([this] {
        one.setActuator(1, 200);
        portTable.update();
    });
    EXPECT_EQ(fake.pads[0].lastMotors[1], 200) << "this console's player";
}

}  // namespace
