// A saved race (a replay or a ghost): a header from which the race is set up again exactly as it
// was (race kind, event, course, the options in force, every car's saved equipment and driver
// settings), followed by the players' recorded controls. Integers are little-endian; the layout
// is fixed because memory cards and replay files keep it.
#pragma once

#include <cstddef>
#include <cstdint>

class RaceEntryCar;

namespace saved_race {

constexpr uint32_t kMagic = 0x58515A4Bu;  // "KZQX" in memory order
constexpr uint32_t kVersion = 0x30000;
constexpr int kMaxCars = 32;
constexpr int kConsoleCars = 8;
constexpr uint32_t kCarRecordSize = 640;
constexpr uint32_t kEquipmentSize = 464;
constexpr uint32_t kConditionSize = 32;

// Header offsets.
constexpr uint32_t kWritePosition = 0;
constexpr uint32_t kMagicAt = 4;
constexpr uint32_t kVersionAt = 8;
constexpr uint32_t kNameAt = 12;
constexpr uint32_t kNameSize = 64;
constexpr uint32_t kRaceOptionsAt = 76;
constexpr uint32_t kEventAt = 104;
constexpr uint32_t kCourseAt = 112;
constexpr uint32_t kTotalTimeAt = 120;
constexpr uint32_t kBestLapAt = 124;
constexpr uint32_t kOptionAreaAt = 128;
constexpr uint32_t kOptionAreaSize = 128;
constexpr uint32_t kCarCountAt = 1296;
constexpr uint32_t kFirstCarAt = 1304;
constexpr uint32_t kRecordedInputsAt = 6424;
constexpr uint32_t kConsoleHeaderSize = 6428;

// Car record offsets.
constexpr uint32_t kCarConditionAt = 464;
constexpr uint32_t kCarInputIdAt = 496;
constexpr uint32_t kCarStartNumberAt = 500;
constexpr uint32_t kCarSetupAt = 504;  // setupValue1, setupValue2, wheelMode, aidsAllowed, tractionAllowed

// A played-back replay or track record is held in a buffer of this size.
constexpr uint32_t kReplayBufferSize = 283968;

// The header's size for n cars: 6428 up to 8, then 640 a car more (n capped at 32).
uint32_t blockSize(int cars);
// Where car record n lies: 1304 + 640 n, 4 bytes further from the ninth car on (the console's
// eight records come before the recorded-inputs word).
uint32_t carSlot(int n);

uint32_t readU32(const uint8_t* p);
uint64_t readU64(const uint8_t* p);
void writeU32(uint8_t* p, uint32_t v);
void writeU64(uint8_t* p, uint64_t v);

// A saved race whose header has been checked: every field lies inside the data and holds a value
// this game writes, and the recorded controls (when present) lie inside it too.
struct View {
    const uint8_t* data = nullptr;
    uint32_t size = 0;        // what the write position says: header and controls
    uint32_t headerSize = 0;  // blockSize(cars)
    int cars = 0;
    char name[kNameSize] = {};
    uint64_t eventCode = 0;
    uint64_t courseCode = 0;
    uint32_t totalTime = 0;
    uint32_t bestLap = 0;
    uint32_t recordedInputs = 0;
    const uint8_t* car(int n) const { return data + carSlot(n); }
    const uint8_t* controls() const { return data + headerSize; }
    uint32_t controlsSize() const { return size - headerSize; }
};

// Checks a saved race of size bytes; false (logged, "PC: saved race: ...") when it is damaged,
// was written by another version, or claims more than it holds.
bool check(const uint8_t* data, size_t size, View* out);

// Writes an entry into a car record (640 bytes) and reads one back into an entry. read refuses
// (logged) a record whose condition or driver settings are outside what the game writes.
void writeCar(uint8_t* record, const RaceEntryCar& entry);
bool checkCar(const uint8_t* record, int n);
void readCar(const uint8_t* record, RaceEntryCar& entry);

}  // namespace saved_race
