/*
 * Packs race entries into a saved race's fixed-size car records, unpacks them, and validates a
 * whole saved race before its fields are used. The byte helpers build integers from single bytes,
 * so the stored form does not depend on the machine's byte order or alignment. check goes first:
 * it fills a View and passes the car records to checkCar, since readCar takes a record's values
 * with no range checks of its own.
 */
#include "game/race/setup/saved_race.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/dynamics/car_condition.h"
#include "game/race/setup/race_entry_car.h"

namespace saved_race {

// The 4 bytes are the recorded-inputs word after the eighth car: 1304 + 8 * 640 + 4 = 6428.
static_assert(kConsoleHeaderSize == kFirstCarAt + kConsoleCars * kCarRecordSize + 4);
static_assert(kCarSetupAt + 5 <= kCarRecordSize);
// The condition is copied as raw bytes both ways, so a change to the struct's size would shift the
// fields after it.
static_assert(sizeof(dynamics::CarCondition) == kConditionSize);

// 1308 is the 1304 bytes before the cars plus the recorded-inputs word, which stays in the block
// at any count. Ten cars need 10 * 640 + 1308 = 7708 bytes; zero cars still take the full 6428.
uint32_t blockSize(int cars) {
    if (cars <= kConsoleCars) return kConsoleHeaderSize;
    if (cars > kMaxCars) cars = kMaxCars;
    return uint32_t(cars) * kCarRecordSize + 1308;
}

uint32_t carSlot(int n) { return kFirstCarAt + kCarRecordSize * uint32_t(n) + (n >= kConsoleCars ? 4 : 0); }

uint32_t readU32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }
uint64_t readU64(const uint8_t* p) { return uint64_t(readU32(p)) | uint64_t(readU32(p + 4)) << 32; }
void writeU32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void writeU64(uint8_t* p, uint64_t v) {
    writeU32(p, uint32_t(v));
    writeU32(p + 4, uint32_t(v >> 32));
}

namespace {

// Returns false every time, so a check can log its reason and fail in one return statement.
__attribute__((format(printf, 1, 2))) bool refuse(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    gamePrintf("PC: saved race: %s: damaged, not loaded\n", text);
    return false;
}

float floatAt(const uint8_t* p) {
    const uint32_t bits = readU32(p);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

}  // namespace

// Checks only values that readCar would pass on unchanged. The four other setup bytes need no
// check because readCar reduces them to 0 or 1.
bool checkCar(const uint8_t* record, int n) {
    const uint8_t* c = record + kCarConditionAt;
    const uint32_t odometer = readU32(c);
    const float engine = floatAt(c + 4), oil = floatAt(c + 8), dirt = floatAt(c + 12);
    if (odometer > dynamics::CarCondition::kOdometerMax) return refuse("car %u's odometer %u is out of range", unsigned(n), odometer);
    // The dirt test is written as a negated range so that NaN, for which both comparisons are
    // false, is refused too.
    if (!std::isfinite(engine) || !std::isfinite(oil) || !(dirt >= 0.0f && dirt <= dynamics::CarCondition::kDirtMax))
        return refuse("car %u's condition is not a number the game keeps", unsigned(n));
    const uint32_t input = readU32(record + kCarInputIdAt);
    if (input != 0 && input != 1 && input != 256) return refuse("car %u's input %u is not one the game gives", unsigned(n), input);
    const uint32_t start = readU32(record + kCarStartNumberAt);
    if (start >= uint32_t(kMaxCars)) return refuse("car %u's start number %u is out of range", unsigned(n), start);
    if (record[kCarSetupAt + 2] > 4) return refuse("car %u's wheel mode %u is out of range", unsigned(n), record[kCarSetupAt + 2]);
    return true;
}

bool check(const uint8_t* data, size_t size, View* out) {
    // This comes before any read: the fixed header fields all lie within the first 6428 bytes.
    if (!data || size < kConsoleHeaderSize) return refuse("%u bytes are shorter than a header", unsigned(size));
    if (readU32(data + kMagicAt) != kMagic) return refuse("no \"KZQX\" mark");
    if (readU32(data + kVersionAt) != kVersion) return refuse("version %x, this game reads %x", readU32(data + kVersionAt), kVersion);
    View v;
    v.data = data;
    // Cars beyond 32 were never stored: the count is clamped as the console did.
    const uint32_t stored = readU32(data + kCarCountAt);
    v.cars = stored > uint32_t(kMaxCars) ? kMaxCars : int(stored);
    v.headerSize = blockSize(v.cars);
    // The end must cover the header for the clamped car count, which keeps the record reads below
    // inside the data and stops controlsSize from wrapping below zero.
    const uint32_t end = readU32(data + kWritePosition);
    if (end < v.headerSize || end > size)
        return refuse("its length %u does not fit a header of %u bytes and the data read", end, v.headerSize);
    v.size = end;
    std::memcpy(v.name, data + kNameAt, kNameSize);
    // The name must end within its 64 bytes, so it can be used as a C string.
    if (!std::memchr(v.name, 0, kNameSize) || v.name[0] == '\0') return refuse("its race kind has no name");
    v.eventCode = readU64(data + kEventAt);
    v.courseCode = readU64(data + kCourseAt);
    v.totalTime = readU32(data + kTotalTimeAt);
    v.bestLap = readU32(data + kBestLapAt);
    v.recordedInputs = readU32(data + kRecordedInputsAt);
    if (v.recordedInputs > 1) return refuse("recorded inputs %u", v.recordedInputs);
    for (int i = 0; i < v.cars; ++i) {
        if (!checkCar(v.car(i), i)) return false;
    }
    // Written only after the last check, so a refused race leaves the caller's View untouched.
    if (out) *out = v;
    return true;
}

// Clears the record first, so bytes that no field fills are stored as zero. An entry without a
// condition is saved with a default-constructed one.
void writeCar(uint8_t* record, const RaceEntryCar& entry) {
    std::memset(record, 0, kCarRecordSize);
    entry.information.writeSave(record);
    const dynamics::CarCondition fresh;
    std::memcpy(record + kCarConditionAt, entry.condition ? entry.condition : &fresh, kConditionSize);
    writeU32(record + kCarInputIdAt, uint32_t(entry.information.inputId));
    writeU32(record + kCarStartNumberAt, uint32_t(entry.startNumber));
    record[kCarSetupAt + 0] = uint8_t(entry.setupValue1);
    record[kCarSetupAt + 1] = uint8_t(entry.setupValue2);
    record[kCarSetupAt + 2] = uint8_t(entry.wheelMode);
    record[kCarSetupAt + 3] = uint8_t(entry.aidsAllowed);
    record[kCarSetupAt + 4] = uint8_t(entry.tractionAllowed);
}

void readCar(const uint8_t* record, RaceEntryCar& entry) {
    entry.information.readSave(record);
    std::memcpy(&entry.savedCondition, record + kCarConditionAt, kConditionSize);
    // The entry now points at its own copy, so the record's buffer need not outlive it for the
    // condition's sake.
    entry.condition = &entry.savedCondition;
    entry.information.inputId = int32_t(readU32(record + kCarInputIdAt));
    entry.startNumber = int32_t(readU32(record + kCarStartNumberAt));
    entry.setupValue1 = record[kCarSetupAt + 0] ? 1 : 0;
    entry.setupValue2 = record[kCarSetupAt + 1] ? 1 : 0;
    entry.wheelMode = record[kCarSetupAt + 2];
    entry.aidsAllowed = record[kCarSetupAt + 3] ? 1 : 0;
    entry.tractionAllowed = record[kCarSetupAt + 4] ? 1 : 0;
}

}  // namespace saved_race
