/*
 * Lays out a save as a flat byte stream. The SaveBody writers append in little-endian order and
 * return the object, so a chain of calls reads as the field order. The table functions each append
 * one block and keep no position of their own, so the caller's order of calls is the layout.
 * save_block comes last, because it complements the finished body and computes its size and CRC.
 */
#include "save_builder.h"

#include <cstring>

namespace fixtures {

SaveBody& SaveBody::u8(uint8_t v) {
    data.push_back(v);
    return *this;
}
SaveBody& SaveBody::u16(uint16_t v) { return u8(uint8_t(v)).u8(uint8_t(v >> 8)); }
SaveBody& SaveBody::u32(uint32_t v) { return u16(uint16_t(v)).u16(uint16_t(v >> 16)); }
// The value is made unsigned before the shift, so a negative one splits into its two's complement
// halves.
SaveBody& SaveBody::i64(int64_t v) { return u32(uint32_t(uint64_t(v))).u32(uint32_t(uint64_t(v) >> 32)); }
SaveBody& SaveBody::bytes(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    data.insert(data.end(), b, b + n);
    return *this;
}
SaveBody& SaveBody::fill(size_t n, uint8_t value) {
    data.insert(data.end(), n, value);
    return *this;
}
// Always writes exactly width bytes: a longer string is cut, and one that fills the width has no
// terminator.
SaveBody& SaveBody::text(const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) u8(i < s.size() ? uint8_t(s[i]) : 0);
    return *this;
}
// Only the name carries a length; the data's size is not stored, so a reader has to know it for
// each list.
SaveBody& SaveBody::list(const std::vector<Entry>& entries) {
    u32(uint32_t(entries.size()));
    for (const Entry& e : entries) {
        u16(uint16_t(e.name.size()));
        bytes(e.name.data(), e.name.size());
        bytes(e.data.data(), e.data.size());
    }
    return *this;
}
SaveBody& SaveBody::section(uint32_t id, const std::vector<uint8_t>& d) {
    u32(id).u32(uint32_t(d.size()));
    return bytes(d.data(), d.size());
}

// Appends 304 bytes. cars and wheels are only counts here; the caller must append that many
// records afterwards.
void fixed_part(SaveBody& b, const FixedPart& f) {
    size_t start = b.data.size();
    b.u32(uint32_t(f.day)).u32(uint32_t(f.totalRaces)).u32(0).u32(uint32_t(f.totalWins));
    b.i64(f.credits).i64(f.prizeMoney);
    b.u32(0).u32(uint32_t(f.nextSerial)).u32(uint32_t(f.currentCar)).u32(uint32_t(f.selectedCar));
    b.u32(f.cars).u32(f.wheels).u32(0).u32(0);
    b.fill(48, 0);           // arcade flags
    b.u8(0).fill(63, 0);     // spare byte, carried bytes
    b.u32(uint32_t(f.trophies)).u32(0).u32(0).u32(0).u32(0).u32(0);
    b.u32(uint32_t(f.region)).u32(uint32_t(f.randomState));
    b.fill(96, 0);
    (void)start;
}

// The pattern wraps at 256: seed 1 gives 1, 8, 15 and so on. 508 pattern bytes and two words make
// 516.
void car_record(SaveBody& b, uint8_t seed, int32_t serial) {
    for (int i = 0; i < 508; ++i) b.u8(uint8_t(seed + i * 7));
    b.u32(1).u32(uint32_t(serial));
}

void wheel_record(SaveBody& b, const std::string& name) { b.text(name, 64).u32(1); }

static void empty_detail(SaveBody& b) { b.fill(30, '-').fill(2, 0); }

void licence_table(SaveBody& b, const std::vector<LicenceRun>& runs) {
    for (int t = 0; t < 48; ++t) {
        const LicenceRun* run = nullptr;
        for (const LicenceRun& r : runs) {
            // Eight tests to a licence: licence 1, test 3 is slot 11. If two runs name the same
            // slot, the later one wins.
            if (r.licence * 8 + r.test == t) run = &r;
        }
        // Result, six names of 16 bytes, six times, six stamps, six details.
        b.u32(run ? uint32_t(run->result) : 0xFFFFFFFFu);
        if (run) b.text("DEMO", 16).fill(80, 0);
        else b.fill(96, 0);
        // Only the first of the six ranks holds the run. 359999999 ms is 99:59:59.999, the time of
        // an empty rank.
        for (int r = 0; r < 6; ++r) b.u32(run && r == 0 ? run->time : 359999999);
        b.fill(24, 0);
        for (int r = 0; r < 6; ++r) empty_detail(b);
    }
}

void time_trial_tables(SaveBody& b) {
    for (int c = 0; c < 10; ++c) {
        for (int r = 0; r < 12; ++r) b.u32(359999999);
        b.fill(192, 0).fill(48, 0);
        for (int r = 0; r < 12; ++r) empty_detail(b);
        b.u32(8);
    }
}

void machine_test_tables(SaveBody& b) {
    for (int t = 0; t < 3; ++t) {
        // The third table is empty as plain zeros, in its times and its details, unlike the first
        // two; its size is the same.
        for (int r = 0; r < 12; ++r) b.u32(t == 2 ? 0 : 359999999);
        b.fill(192 + 96 + 48, 0);
        for (int r = 0; r < 12; ++r) {
            if (t == 2) b.fill(32, 0);
            else empty_detail(b);
        }
    }
}

void championship(SaveBody& b) { b.fill(3884, 0); }

void options_block(SaveBody& b, const std::vector<uint64_t>& songs, bool defaultController) {
    const uint32_t values[27] = {0, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 2, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 1, 1, 0, 0};
    for (uint32_t v : values) b.u32(v);
    b.fill(100, 0).u32(0);
    const uint32_t cameras[16] = {0, 2, 2, 0};
    for (uint32_t v : cameras) b.u32(v);
    float scale = 0.1f;
    uint32_t bits;
    std::memcpy(&bits, &scale, 4);
    b.u32(bits).fill(12, 0).fill(256, 0).u32(0);
    b.u32(uint32_t(songs.size())).u16(0).u8(0).u8(0).u16(0).fill(6, 0);
    // The play list has 64 slots of 16 bytes whatever the number of songs, which keeps the fields
    // after it at fixed offsets.
    for (size_t i = 0; i < 64; ++i) {
        if (i < songs.size()) b.i64(int64_t(songs[i])).u8(0).u8(1).u16(uint16_t(i)).fill(4, 0);
        else b.fill(16, 0);
    }
    if (!defaultController) {
        // The same length as the default configuration below: maps 320, carried 80, calibrations
        // 128, carried 64.
        b.fill(592, 0);
        return;
    }
    // Button maps of 4 controller types and 2 players, 80 carried bytes, the calibrations of types
    // 2 and 3 for both players, 64 carried bytes.
    const uint32_t maps[4][10] = {{0, 12, 14, 13, 11, 16, 18, 17, 15, 19},
                                  {1, 12, 14, 13, 11, 16, 18, 17, 15, 19},
                                  {20, 27, 28, 26, 25, 24, 21, 22, 29, 23},
                                  {20, 27, 28, 30, 33, 26, 23, 21, 24, 19}};
    const uint32_t calibrations[2][8] = {{1, 0, 1024, 512, 41, 213, 43, 218}, {1, 0, 1024, 512, 37, 180, 72, 223}};
    for (const auto& map : maps) {
        for (int player = 0; player < 2; ++player) {
            for (uint32_t v : map) b.u32(v);
        }
    }
    b.fill(80, 0);
    for (const auto& calibration : calibrations) {
        for (int player = 0; player < 2; ++player) {
            for (uint32_t v : calibration) b.u32(v);
        }
    }
    b.fill(64, 0);
}

uint32_t crc32_bitwise(const uint8_t* data, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= data[i];
        // The subtraction turns the low bit into a mask of all ones or all zeros, so the
        // polynomial is applied only when a one is shifted out.
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

std::vector<uint8_t> save_block(uint16_t version, uint16_t subVersion, const std::vector<uint8_t>& body) {
    SaveBody h;
    std::vector<uint8_t> stored(body.size());
    for (size_t i = 0; i < body.size(); ++i) stored[i] = uint8_t(~body[i]);
    h.u32(64).u32(uint32_t(body.size())).u16(subVersion).u16(version);
    // The CRC covers the complemented bytes as stored, not the plain body, and leaves out the
    // header and padding.
    h.u32(crc32_bitwise(stored.data(), stored.size()));
    h.text("Base", 48);
    h.bytes(stored.data(), stored.size());
    // The 64-byte header plus a 100-byte body is 164, so 28 zeros bring it to 192. The outer
    // remainder gives no padding when the size already fits; the header keeps the unpadded size.
    h.fill((64 - h.data.size() % 64) % 64, 0);
    return h.data;
}

}  // namespace fixtures
