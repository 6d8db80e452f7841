/*
 * Checks the byte layout of the race car records and the file they can be dumped to.
 * `dressTwoCars` fills a conductor with known values, and `raceCarRecords` turns it into a 16-byte
 * header followed by 176 bytes for each car. The tests read fields back at fixed offsets, compare
 * two conductors that differ only in links and parameters, and compare a dumped file with the
 * records in memory.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/conductor/race_car_records.h"

namespace {

// The bytes 04 03 02 01 give 0x01020304. `at` throws if the records are too short, so a missing
// field fails the test instead of reading past the end.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b.at(at)) | uint32_t(b.at(at + 1)) << 8 | uint32_t(b.at(at + 2)) << 16 | uint32_t(b.at(at + 3)) << 24;
}

// Two cars with values whose IEEE single bit patterns are known.
void dressTwoCars(DynamicsConductor& c) {
    c.count = 2;
    c.raceClock = 123456;
    // Only car 1 gets values, so they are found only if the second record starts at the right
    // offset.
    dynamics::CarDynamics& car = c.car(1);
    car.gear = 4;
    car.lap = 3;
    car.racePosition = 2;
    // Four different bytes, so a wrong byte order shows.
    car.lapStart = 0x01020304;
    car.position[0] = 1.5f;    // 0x3FC00000
    car.position[1] = -2.0f;   // 0xC0000000
    car.velocity[2] = 0.25f;   // 0x3E800000
    car.wheel[3].load = 7.25f;  // 0x40E80000
}

}  // namespace

TEST(RaceCarRecords, HoldTheCarsValuesInFixedLittleEndianFields) {
    auto c = std::make_unique<DynamicsConductorSinglePlayer>();
    dressTwoCars(*c);
    const std::vector<uint8_t> b = raceCarRecords(*c);
    ASSERT_EQ(b.size(), 16u + 2 * 176u);
    EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "KZ8C");
    EXPECT_EQ(le32(b, 4), 1u);
    EXPECT_EQ(le32(b, 8), 2u);
    EXPECT_EQ(le32(b, 12), 123456u);
    const size_t car1 = 16 + 176;
    EXPECT_EQ(b[car1], 1);      // the car's index
    EXPECT_EQ(b[car1 + 1], 4);  // gear
    EXPECT_EQ(b[car1 + 2], 3);  // lap, low byte
    EXPECT_EQ(b[car1 + 3], 0);
    EXPECT_EQ(b[car1 + 5], 2);  // race position
    EXPECT_EQ(le32(b, car1 + 8), 0x01020304u);
    EXPECT_EQ(le32(b, car1 + 16), 0x3FC00000u);
    EXPECT_EQ(le32(b, car1 + 20), 0xC0000000u);
    // Velocity z is the third float after twelve others: 192 + 16 + 48 + 8 = byte 264.
    EXPECT_EQ(le32(b, car1 + 16 + 12 * 4 + 8), 0x3E800000u);  // velocity z after position and rotation
    EXPECT_EQ(le32(b, car1 + 172), 0x40E80000u);             // the last wheel's load ends the record
}

TEST(RaceCarRecords, NeitherLinksNorParametersReachTheRecords) {
    auto a = std::make_unique<DynamicsConductorSinglePlayer>();
    auto b = std::make_unique<DynamicsConductorSinglePlayer>();
    dressTwoCars(*a);
    dressTwoCars(*b);
    for (int i = 0; i < 2; ++i) {
        b->car(i).organization = 0x11111111;
        b->car(i).course = 0x22222222;
        b->car(i).input = 0x33333333;
        b->car(i).stepTime = 9.0f;
    }
    EXPECT_EQ(raceCarRecords(*a), raceCarRecords(*b));
    // The counter-check: one changed position must alter the bytes, or the equality above would
    // prove nothing.
    b->car(0).position[2] = 0.5f;
    EXPECT_NE(raceCarRecords(*a), raceCarRecords(*b));
}

TEST(RaceCarRecords, AreWrittenToTheFileTheTestHookNames) {
    auto c = std::make_unique<DynamicsConductorSinglePlayer>();
    dressTwoCars(*c);
    const std::string path = ::testing::TempDir() + "race_car_records_test.bin";
    // A file left by an earlier run could otherwise pass for this dump.
    std::remove(path.c_str());
#ifdef _WIN32
    _putenv_s("KZ8PC_CAR_RECORDS", path.c_str());
#else
    setenv("KZ8PC_CAR_RECORDS", path.c_str(), 1);
#endif
    // The variable is set only around this call, so later tests in the same process don't write
    // the file too.
    raceCarRecordsDump(c.get());
#ifdef _WIN32
    _putenv_s("KZ8PC_CAR_RECORDS", "");
#else
    unsetenv("KZ8PC_CAR_RECORDS");
#endif
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // Larger than the expected 368 bytes, so a dump with extra bytes at its end also fails the
    // comparison.
    std::vector<uint8_t> read(1024);
    read.resize(std::fread(read.data(), 1, read.size(), f));
    std::fclose(f);
    std::remove(path.c_str());
    EXPECT_EQ(read, raceCarRecords(*c));
}
