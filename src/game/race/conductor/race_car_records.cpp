/*
 * Turns the state of a race's cars into one byte block and, when an environment variable names a
 * file, writes it there. A small writer appends values to the vector low byte first, so the layout
 * does not depend on the machine's byte order or on structure padding. The head is followed by one
 * fixed-size record for each car in index order.
 */
#include "game/race/conductor/race_car_records.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/dynamics/car_dynamics.h"
#include "game/race/conductor/dynamics_conductor.h"

namespace {

class Writer {
public:
    explicit Writer(std::vector<uint8_t>& out) : out_(out) {}
    void u8(uint8_t v) { out_.push_back(v); }
    // The low byte goes first: 0x1234 is stored as 34 12. The wider writes are built on this one.
    void u16(uint16_t v) {
        u8(uint8_t(v));
        u8(uint8_t(v >> 8));
    }
    void u32(uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    }
    void f32(float v) {
        static_assert(sizeof(float) == 4);
        uint32_t bits;
        // Copies the bit pattern, so two floats match in the file only when they are identical to
        // the last bit.
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void floats(const float* v, int n) {
        for (int i = 0; i < n; ++i) f32(v[i]);
    }

private:
    std::vector<uint8_t>& out_;
};

// The order and widths here are the file format. With four wheels they add up to 8 bytes of small
// fields, 8 of times, 60 of vectors, 52 of single floats and 48 of wheel values, the 176 of
// kCarRecordBytes; a field added here must change that constant.
void carRecord(Writer& w, int index, const dynamics::CarDynamics& c) {
    w.u8(uint8_t(index));
    w.u8(c.gear);
    w.u16(uint16_t(c.lap));
    w.u8(c.finished);
    w.u8(c.racePosition);
    w.u8(c.raceState);
    w.u8(c.frozen);
    w.u32(c.lapStart);
    w.u32(c.bestLap);
    w.floats(c.position, 3);
    w.floats(&c.rotation[0][0], 9);
    w.floats(c.velocity, 3);
    w.f32(c.speed);
    w.f32(c.sideSpeed);
    w.f32(c.yaw);
    w.f32(c.pitch);
    w.f32(c.roll);
    w.f32(c.yawRate);
    w.f32(c.engineSpeed);
    w.f32(c.courseDistance);
    w.f32(c.tripDistance);
    w.f32(c.steer);
    w.f32(c.throttlePedal);
    w.f32(c.brake);
    w.f32(c.handbrake);
    for (const dynamics::WheelState& wheel : c.wheel) w.f32(wheel.rollSpeed);
    for (const dynamics::WheelState& wheel : c.wheel) w.f32(wheel.height);
    for (const dynamics::WheelState& wheel : c.wheel) w.f32(wheel.load);
}

}  // namespace

std::vector<uint8_t> raceCarRecords(const DynamicsConductor& conductor) {
    // Clamped so that a bad count neither reads past the cars nor reserves a huge block.
    const int n = conductor.count < 0 ? 0 : conductor.count > kConductorCars ? kConductorCars : conductor.count;
    std::vector<uint8_t> out;
    out.reserve(kCarRecordsHeadBytes + size_t(n) * kCarRecordBytes);
    Writer w(out);
    for (char c : {'K', 'Z', '8', 'C'}) w.u8(uint8_t(c));
    w.u32(1);
    w.u32(uint32_t(n));
    w.u32(conductor.raceClock);
    for (int i = 0; i < n; ++i) carRecord(w, i, conductor.car(i));
    return out;
}

void raceCarRecordsDump(const DynamicsConductor* conductor) {
    const char* path = std::getenv("KZ8PC_CAR_RECORDS");
    if (!path || !*path) return;
    if (!conductor) {
        gamePrintf("PC: race: no cars to record in %s\n", path);
        return;
    }
    const std::vector<uint8_t> records = raceCarRecords(*conductor);
    bool written = false;
    if (FILE* f = std::fopen(path, "wb")) {
        written = std::fwrite(records.data(), 1, records.size(), f) == records.size();
        // The close comes first in the condition, so the file is closed even after a short write,
        // and a failed final flush counts as a failure.
        written = std::fclose(f) == 0 && written;
    }
    if (written) gamePrintf("PC: race: the cars' records at the end: %s (%d cars)\n", path, conductor->count);
    else gamePrintf("PC: race: the cars' records could not be written to %s\n", path);
}
