// The console pad handling: one record per pad socket, read once a frame for the ports, and a
// console thread that keeps each pad in the wanted mode (analog, pressure-sensitive buttons,
// both motors) and sends the motor values when they change.
#pragma once

#include <cstdint>

struct PadRecord {
    uint8_t frameData[32];
    uint8_t threadData[32];
    uint8_t requested[3];
    uint8_t alignment[6];
    uint8_t toSend[7];
    uint8_t lastSent[7];
    uint8_t ready;
    uint8_t mainPhase, pressurePhase, actuatorPhase;
    uint8_t actuatorCount;
};

class PadManager {
public:
    // Resets the records, starts the pad library and both ports, and the thread.
    void start();
    // Offered, not used by the game: ends the thread and the pad library.
    void stop();
    // The frame's reads of pad ports 1 and 2 (records 0 and 4).
    void readFrame();
    // At most one wake-up per pass of the thread.
    void wake();
    // One pass over both ports (the thread's body; tests call it directly too).
    void pass();

    PadRecord records[8] = {};
    int32_t stopRequest = -1;
    int32_t wakeSema = -1;
    int32_t woken = 0;
    int32_t thread = -1;

private:
    static void threadMain(void* self);
    void resetRecord(PadRecord& r);
    void servicePort(int port, PadRecord& r);
    uint8_t buffers_[2][256] = {};
};
