// Save images for tests, laid out from the format description independently of the game's
// writer: a body built field by field, then the 64-byte header, the complemented body and its
// CRC-32 (computed bit by bit here).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

class SaveBody {
public:
    SaveBody& u8(uint8_t v);
    SaveBody& u16(uint16_t v);
    SaveBody& u32(uint32_t v);
    SaveBody& i64(int64_t v);
    SaveBody& bytes(const void* data, size_t n);
    SaveBody& fill(size_t n, uint8_t value);
    SaveBody& text(const std::string& s, size_t width);  // NUL-padded
    // A named record list: {uint32 count, then {uint16 length, name, data}}.
    struct Entry {
        std::string name;
        std::vector<uint8_t> data;
    };
    SaveBody& list(const std::vector<Entry>& entries);
    SaveBody& section(uint32_t id, const std::vector<uint8_t>& data);
    std::vector<uint8_t> data;
};

struct FixedPart {
    int32_t day = 1;
    int32_t totalRaces = 0;
    int32_t totalWins = 0;
    int64_t credits = 0;
    int64_t prizeMoney = 0;
    int32_t nextSerial = 0;
    int32_t currentCar = -1;
    int32_t selectedCar = -1;
    uint32_t cars = 0;
    uint32_t wheels = 0;
    int32_t trophies = 0;
    int32_t region = 0;
    int32_t randomState = 0;
};
void fixed_part(SaveBody& body, const FixedPart& f);

// A 516-byte car record whose bytes are a pattern of the seed, then filled 1 and the serial.
void car_record(SaveBody& body, uint8_t seed, int32_t serial);
void wheel_record(SaveBody& body, const std::string& name);
// A licence test run: its medal (0 gold, 1 silver, 2 bronze) and its best time in ms.
struct LicenceRun {
    int licence, test, result;
    uint32_t time;
};
// The licence table: every test empty but those run.
void licence_table(SaveBody& body, const std::vector<LicenceRun>& runs = {});
// The empty forms of the other fixed tables.
void time_trial_tables(SaveBody& body);
void machine_test_tables(SaveBody& body);
void championship(SaveBody& body);
// The options block with a play list of the given song codes (all on, in order); its controller
// configuration zeros, or the console's default button maps and calibrations.
void options_block(SaveBody& body, const std::vector<uint64_t>& songs, bool defaultController = false);

// The header, complemented body and CRC, padded to a multiple of 64 bytes.
std::vector<uint8_t> save_block(uint16_t version, uint16_t subVersion, const std::vector<uint8_t>& body);
uint32_t crc32_bitwise(const uint8_t* data, size_t n);

}  // namespace fixtures
