/*
 * Sets up two console pads and drives their motors from a separate thread, while the game reads
 * their reports once a frame. readFrame fills frameData, and wake signals the semaphore on which
 * threadMain waits before it runs pass. That steps records 0 and 4 through their phases, a little
 * further on each wake-up. The two sides keep separate report buffers and meet in requested,
 * copied with interrupts off, and in ready, which says that a pad's set-up has settled. start
 * creates the semaphore and the records before the thread that uses them.
 */
#include "game/control/pad_manager.h"

#include <cstring>

#include "game/control/control_devices.h"
#include "kernel/kernel.h"

namespace {

void failed_read(uint8_t data[32]) {
    data[0] = 0xFF;
    data[1] = 0x00;
    data[2] = data[3] = 0xFF;
}

}  // namespace

void PadManager::resetRecord(PadRecord& r) {
    KernelInterruptsOff off;
    r.threadData[0] = 0xFF;
    r.threadData[1] = 0;
    // toSend keeps zeros past its first two bytes, so against a lastSent of 0xFF the first
    // comparison after a reset differs and the motor values go out.
    std::memset(r.toSend, 0, sizeof r.toSend);
    std::memset(r.lastSent, 0xFF, sizeof r.lastSent);
    r.ready = 0;
    // mainPhase and pressurePhase work down to 0, which means settled; 1 waits for the answer to a
    // request.
    r.mainPhase = 2;
    r.pressurePhase = 3;
    r.actuatorPhase = 2;
}

void PadManager::start() {
    const ControlDevices& d = control_devices();
    stopRequest = -1;
    wakeSema = createSemaphoreRetrying(0);
    woken = 0;
    for (PadRecord& r : records) {
        std::memset(&r, 0, sizeof r);
        failed_read(r.frameData);
        resetRecord(r);
    }
    d.padLibInit();
    d.padLibInitPorts();
    d.padPortOpen(0, 0, buffers_[0]);
    d.padPortOpen(1, 0, buffers_[1]);
    thread = thread_start_retry(threadMain, this, 4, nullptr, 4096);
}

void PadManager::stop() {
    if (wakeSema < 0) return;
    int done = createSemaphoreRetrying(0);
    // A value of 0 or more tells the thread to end and names the semaphore it signals on its way
    // out. It is set before the wake-up so that the woken thread sees it, and wakeSema is deleted
    // after the answer, when the thread no longer waits on it.
    stopRequest = done;
    kernel_signal_sema(wakeSema);
    kernel_wait_sema(done);
    kernel_delete_sema(done);
    kernel_delete_sema(wakeSema);
    wakeSema = -1;
    control_devices().padLibEnd();
}

void PadManager::readFrame() {
    const ControlDevices& d = control_devices();
    if (d.padInputHeld()) return;
    d.padLatchFrame();
    for (int port = 0; port < 2; ++port) {
        PadRecord& r = records[port * 4];
        if (d.padRead(port, 0, r.frameData) == 0) failed_read(r.frameData);
    }
}

void PadManager::wake() {
    if (woken || wakeSema < 0) return;
    woken = 1;
    kernel_signal_sema(wakeSema);
}

void PadManager::threadMain(void* self) {
    auto* m = static_cast<PadManager*>(self);
    for (;;) {
        // A wait that fails (the semaphore gone) ends the thread: looping on it would spin.
        if (kernel_wait_sema(m->wakeSema) < 0) break;
        if (m->stopRequest >= 0) break;
        m->pass();
    }
    if (m->stopRequest >= 0) kernel_signal_sema(m->stopRequest);
    kernel_exit_delete_thread();
}

void PadManager::pass() {
    servicePort(0, records[0]);
    servicePort(1, records[4]);
    woken = 0;
}

void PadManager::servicePort(int port, PadRecord& r) {
    const ControlDevices& d = control_devices();
    if (d.padRead(port, 0, r.threadData) == 0) {
        r.threadData[0] = 0xFF;
        r.threadData[1] = 0;
    }
    int st = d.padState(port, 0);
    if (st == 0 || st == 7) {
        resetRecord(r);
        return;
    }
    // In any other state the phases stay as they are and the next pass looks again.
    if (st != 2 && st != 6) return;

    // Main mode: the analog mode (id 7) when the pad offers it and is not in it.
    if (r.mainPhase == 2) {
        int count = d.padModeInfo(port, 0, 4, -1);
        int current = d.padModeInfo(port, 0, 2, 0);
        if (current == 0) current = d.padModeInfo(port, 0, 1, 0);
        int wanted = -1;
        for (int i = 0; i < count; ++i)
            if (d.padModeInfo(port, 0, 4, i) == 7 && current != 7) {
                wanted = i;
                break;
            }
        if (wanted >= 0) {
            // When this returns 0 the phase stays 2 and the next pass tries again. Otherwise the
            // pressure step starts over as well, after the mode change.
            if (d.padReady(port, 0)) r.mainPhase = 1, r.pressurePhase = 3;
            return;
        }
        r.mainPhase = 0;
    } else if (r.mainPhase == 1) {
        int rs = d.padRequestState(port, 0);
        if (rs == 0) r.mainPhase = 0;
        else if (rs == 1) r.mainPhase = 2;
        else return;
    }
    if (r.mainPhase != 0) return;

    // Pressure-sensitive buttons.
    if (r.pressurePhase == 3) {
        if (r.threadData[0] == 0 && r.threadData[1] == 0x79) r.pressurePhase = 0;
        else if (d.padReady(port, 0)) {
            r.pressurePhase = 2;
            return;
        } else r.pressurePhase = 0;
    } else if (r.pressurePhase == 2) {
        if (d.padReady(port, 0)) r.pressurePhase = 1;
        return;
    } else if (r.pressurePhase == 1) {
        int rs = d.padRequestState(port, 0);
        if (rs == 0) r.pressurePhase = 0;
        else if (rs == 1) r.pressurePhase = 2;
        else return;
    }
    if (r.pressurePhase != 0) return;

    // Motors.
    if (r.actuatorPhase == 2) {
        int count = d.padActuatorInfo(port, 0, -1, 0);
        if (count == 0) r.actuatorPhase = 0;
        else {
            r.actuatorCount = static_cast<uint8_t>(count);
            // With two motors the alignment becomes 0, 1, 0xFF, 0xFF, 0xFF, 0xFF.
            for (int i = 0; i < 6; ++i) r.alignment[i] = i < count ? static_cast<uint8_t>(i) : 0xFF;
            if (d.padSetActuatorAlign(port, 0, r.alignment)) r.actuatorPhase = 1;
        }
    } else if (r.actuatorPhase == 1) {
        {
            // PSPort::refresh writes requested under the same guard, so the motor bytes taken here
            // belong to one frame.
            KernelInterruptsOff off;
            std::memset(r.toSend, 0, sizeof r.toSend);
            uint8_t id = r.threadData[1];
            if (id == 0x41 || id == 0x53 || id == 0x73 || id == 0x79) {
                if (r.actuatorCount == 1) {
                    // One motor: on when either request asks for it.
                    r.toSend[0] = r.requested[0] ? r.requested[0] : r.requested[1] >= 97 ? 1 : 0;
                    r.toSend[1] = 64;
                } else {
                    r.toSend[0] = r.requested[0];
                    r.toSend[1] = r.requested[1];
                }
            }
        }
        if (std::memcmp(r.toSend, r.lastSent, 7) != 0) {
            d.padActuators(port, 0, r.toSend);
            std::memcpy(r.lastSent, r.toSend, 7);
        }
    }
    // The steps above may have changed the pad's state, so it is read again before the record is
    // declared ready.
    st = d.padState(port, 0);
    if (st == 2 || st == 6) r.ready = 1;
}
