// Readers of the console's database files. Each takes the whole file as one buffer, checks
// every range before touching it, and refuses a damaged file with a fixed text. They log
// nothing: the callers decide what a refusal means.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

struct TableDescription;

using Bytes = std::span<const uint8_t>;

inline uint16_t read_u16_le(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
inline uint32_t read_u32_le(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t read_u64_le(const uint8_t* p) { return uint64_t(read_u32_le(p)) | (uint64_t(read_u32_le(p + 4)) << 32); }
inline void write_u16_le(uint8_t* p, uint16_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}
inline void write_u32_le(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
inline void write_u64_le(uint8_t* p, uint64_t v) {
    write_u32_le(p, uint32_t(v));
    write_u32_le(p + 4, uint32_t(v >> 32));
}

constexpr uint32_t kMagicQZPK = 0x4B505A51;  // "QZPK" read little-endian
constexpr uint32_t kMagicQZPk = 0x6B505A51;  // "QZPk"

// A table block ("QZRB"): record positions count from the block's first byte.
struct TableBlock {
    uint16_t version = 0;
    uint16_t id = 0;
    uint16_t recordSize = 0;
    std::vector<size_t> records;
};

// One block of a paramdb, at its start within the file.
struct ParamdbBlock {
    size_t start = 0;
    TableBlock block;
};

// Label map: row code to label bytes.
using LabelMap = std::unordered_map<uint64_t, std::string>;

struct CarColorData {
    struct Car {
        uint64_t code = 0;
        uint32_t listOffset = 0;
        std::vector<uint32_t> colours;
    };
    struct Colour {
        uint32_t code = 0;
        uint32_t name = 0;
        uint32_t nameJapanese = 0;
        uint32_t swatch = 0;
    };
    std::vector<Car> cars;
    std::vector<Colour> colours;
};

struct RealtimeTexts {
    uint32_t version = 0;
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> languages;  // per language block, texts in entry order
};

bool table_block_read(Bytes bytes, TableBlock& block);
bool paramdb_read(Bytes file, std::vector<ParamdbBlock>& blocks, uint32_t& magic, std::string& error);
bool string_file_read(Bytes file, std::vector<std::string>& strings);
void label_file_read(Bytes index, Bytes strings, LabelMap& labels);
bool carcolor_read(Bytes file, CarColorData& data, std::string& error);
bool realtime_read(Bytes file, RealtimeTexts& texts, std::string& error);
// Every record is the description's record size long.
bool padding_check(const TableDescription& table, const std::vector<const uint8_t*>& records, std::string& error);
