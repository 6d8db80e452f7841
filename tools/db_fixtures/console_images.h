// Writers of the console's database files for tests: each lays its file out byte by byte,
// independently of the readers under test, and the damage helpers make the broken variants.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fixtures {

// One record, zero-filled to its size; fields written little-endian.
struct Record {
    std::string bytes;
    explicit Record(size_t size) : bytes(size, '\0') {}
    Record& u8(size_t at, uint8_t v);
    Record& u16(size_t at, uint16_t v);
    Record& u32(size_t at, uint32_t v);
    Record& u64(size_t at, uint64_t v);
};

std::string table_block(uint16_t version, uint16_t id, uint16_t recordSize, const std::vector<Record>& records);
// A paramdb of the given blocks, each at a multiple of 8 after the head; the index offsets are
// relative to the base, as the console writes them.
std::string paramdb(const std::vector<std::string>& blocks, const char* magic = "QZPK");
// A paramdb of 36 tables, each empty unless given.
std::string paramdb_with(const std::vector<std::pair<int, std::string>>& tables, uint16_t version = 2087);
std::string string_file(const std::vector<std::string>& strings, uint16_t marker = 1, bool paddedLengths = false);
std::string label_index(const std::vector<std::pair<uint64_t, uint64_t>>& entries);

struct CarColours {
    uint64_t car;
    uint32_t listOffset;  // from the list area's start; 4 is the first word after its count
    std::vector<uint32_t> colours;
};
struct ColourEntry {
    uint32_t code, name, nameJapanese, swatch;
};
std::string carcolor(const std::vector<CarColours>& cars, const std::vector<ColourEntry>& colours);

// names[k] and texts[language][k]; every language block is blockSize bytes.
std::string realtime(uint32_t version, const std::vector<std::string>& names,
                     const std::vector<std::vector<std::string>>& texts, uint32_t blockSize);

// Damage: the first n bytes; a 32-bit word replaced; a byte replaced.
std::string truncated(const std::string& file, size_t n);
std::string with_u32(std::string file, size_t at, uint32_t v);
std::string with_u16(std::string file, size_t at, uint16_t v);
std::string with_byte(std::string file, size_t at, uint8_t v);

}  // namespace fixtures
