#include "demo_track.h"

#include <algorithm>
#include <cstdlib>

#include "demo_car_record.h"

#include "save_builder.h"

namespace fixtures {
namespace {

// Bits written most significant first, as the control recorder's stream holds them.
class BitWriter {
public:
    void bit(int b) {
        if (count_ % 8 == 0) bytes.push_back(0);
        if (b) bytes.back() = uint8_t(bytes.back() | 0x80u >> (count_ % 8));
        ++count_;
    }
    void bits(uint32_t value, int n) {
        for (int i = n - 1; i >= 0; --i) bit(int(value >> i & 1u));
    }
    // v >= 1: n one bits, a zero, then v - 2^n in n bits (n = floor(log2 v)).
    void gamma(uint32_t v) {
        int n = 0;
        while ((v >> (n + 1)) != 0) ++n;
        bits((1u << n) - 1u, n);
        bit(0);
        bits(v - (1u << n), n);
    }
    // The class k of |d| in 3 bits, the sign, then |d| less the class's offset in 2k + 1 bits.
    void delta(int d) {
        static const uint32_t offset[9] = {0, 2, 10, 42, 170, 682, 2730, 10922, 43690};
        const uint32_t m = uint32_t(std::abs(d));
        int k = 0;
        while (m >= offset[k + 1]) ++k;
        bits(uint32_t(k), 3);
        bit(d < 0 ? 1 : 0);
        bits(m - offset[k], 2 * k + 1);
    }
    size_t wholeBytes() const { return count_ / 8; }
    std::vector<uint8_t> bytes;

private:
    size_t count_ = 0;
};

// The change masks' bits of the two fields the run moves.
constexpr uint32_t kThrottleBit = 1u << 2, kBrakeBit = 1u << 3;

// The run's recorded block: its frame count, byte size and stream.
std::vector<uint8_t> recorded_block() {
    BitWriter s;
    int throttle = 0, brake = 0;
    uint32_t run = 0;
    for (int f = 0; f < kDemoTrackFrames; ++f) {
        const int t = demo_track_throttle(f), b = demo_track_brake(f);
        const uint32_t mask = (t != throttle ? kThrottleBit : 0u) | (b != brake ? kBrakeBit : 0u);
        if (f == 0 || mask) {
            if (run > 0) s.gamma(run);
            s.gamma(mask + 1);
            if (mask & kThrottleBit) s.delta(t - throttle);
            if (mask & kBrakeBit) s.delta(b - brake);
            run = 0;
        }
        ++run;
        throttle = t;
        brake = b;
    }
    s.gamma(run);
    s.gamma(1);
    SaveBody block;
    block.u32(uint32_t(kDemoTrackFrames)).u32(uint32_t(8 + s.wholeBytes()));
    block.bytes(s.bytes.data(), s.bytes.size());
    return block.data;
}

void put(std::vector<uint8_t>& at, size_t offset, uint64_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) at[offset + size_t(i)] = uint8_t(value >> (8 * i));
}

// The 42-bit value in seven characters, six bits each, least significant first.
std::string encoded(uint64_t value) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+-";
    std::string out;
    for (int i = 0; i < 7; ++i) out += alphabet[(value >> (6 * i)) & 63u];
    return out;
}

}  // namespace

uint64_t label_code(const std::string& label) {
    uint64_t code = 0;
    for (unsigned char c : label) code += c;
    code &= 0xFFFF;
    for (unsigned char c : label) code = (code << 7 | code >> 57) + c;
    return code;
}

int demo_track_throttle(int frame) { return frame < kDemoTrackThrottleFrames ? 4096 : 0; }
int demo_track_brake(int frame) {
    return frame >= kDemoTrackThrottleFrames && frame < kDemoTrackThrottleFrames + kDemoTrackBrakeFrames ? 4096 : 0;
}

std::vector<uint8_t> demo_track_record() {
    // A header of up to eight cars: the recorded-inputs word at 6424, the controls after it.
    constexpr size_t kHeader = 6428, kCar = 1304;
    std::vector<uint8_t> r(kHeader, 0);
    r[4] = 'K', r[5] = 'Z', r[6] = 'Q', r[7] = 'X';
    put(r, 8, 0x30000, 4);
    for (size_t i = 0; kDemoTrackRace[i]; ++i) r[12 + i] = uint8_t(kDemoTrackRace[i]);
    put(r, 104, label_code(kDemoTrackEvent), 8);
    put(r, 112, label_code(kDemoTrackCourse), 8);
    put(r, 124, 0xFFFFFFFFu, 4);  // no best lap
    put(r, 1296, 1, 4);
    // The player's car in stock form (its part codes and settings from the demo's car tables),
    // the player's input, automatic gears with the aids and traction control allowed.
    const std::vector<uint8_t> car = demo_car_equipment(kDemoTrackCar);
    std::copy(car.begin(), car.end(), r.begin() + kCar);
    put(r, kCar + 496, 256, 4);
    r[kCar + 507] = 1;
    r[kCar + 508] = 1;
    put(r, 6424, 1, 4);
    // The controls: a count of 0 (one block over the whole run), the block padded to 4 bytes.
    std::vector<uint8_t> block = recorded_block();
    const size_t size = (size_t(block[4] | block[5] << 8 | block[6] << 16 | block[7] << 24) + 3) & ~size_t(3);
    block.resize(size, 0);
    r.insert(r.end(), 4, 0);
    r.insert(r.end(), block.begin(), block.end());
    put(r, 0, r.size(), 4);
    return r;
}

std::vector<uint8_t> demo_track_file() { return save_block(4, 0, demo_track_record()); }

std::vector<uint8_t> demo_track_summary() {
    std::vector<uint8_t> s(96, 0);
    put(s, 0, 3, 4);  // a best-lap ghost
    put(s, 8, 359999999u, 4);  // the empty record time: the run has no lap
    put(s, 16, label_code(kDemoTrackCar), 8);
    put(s, 24, label_code(kDemoTrackCourse), 8);
    for (size_t i = 0; kDemoTrackComment[i]; ++i) s[40 + i] = uint8_t(kDemoTrackComment[i]);
    const char mode[] = "TIME TRIAL";
    for (size_t i = 0; mode[i]; ++i) s[57 + i] = uint8_t(mode[i]);
    put(s, 84, uint32_t(kDemoTrackKind), 4);
    put(s, 88, uint32_t(kDemoTrackNumber), 4);
    return s;
}

std::vector<uint8_t> demo_track_icon_sys() {
    std::vector<uint8_t> s(964, 0);
    s[0] = 'P', s[1] = 'S', s[2] = '2', s[3] = 'D';
    const std::string first = "KZ8 BEST LAP", title = first + kDemoTrackComment;
    put(s, 6, first.size(), 2);
    for (size_t i = 0; i < title.size(); ++i) s[0xC0 + i] = uint8_t(title[i]);
    return s;
}

std::string demo_track_folder() {
    // The key: the car's and the course's rows (0: the builder reads no car table), the kind and
    // the number; the unique number 0.
    const uint64_t key = uint64_t(kDemoTrackKind) << 21 | uint64_t(kDemoTrackNumber) << 26;
    return "BASCUS-40611B" + encoded(key);
}

}  // namespace fixtures
