/*
 * Turns whole little-endian file buffers into strings, vectors and maps that own their data,
 * except that table rows stay as byte positions into the caller's buffer. Each reader tests the
 * magic and header first, then does its offset sums in 64 bits so that they cannot wrap before
 * being compared with the buffer size. paramdb_read hands every table to table_block_read, and
 * label_file_read takes its names from string_file_read. A reader that returns false may leave its
 * output partly filled, so use the output only after true.
 */
#include "game/database/console_formats.h"

#include <cstdio>
#include <cstring>

#include "game/database/console_text.h"
#include "game/database/table_catalogue.h"

namespace {
bool has_magic(Bytes file, const char* magic) { return file.size() >= 4 && std::memcmp(file.data(), magic, 4) == 0; }

// The bytes from offset to the next NUL or the end.
std::string c_string(const uint8_t* data, uint64_t from, uint64_t end) {
    uint64_t to = from;
    while (to < end && data[to] != 0) ++to;
    return std::string(reinterpret_cast<const char*>(data + from), size_t(to - from));
}
}  // namespace

// Fills block only after every check has passed, so a refused buffer leaves it as it was.
bool table_block_read(Bytes bytes, TableBlock& block) {
    if (bytes.size() < 16 || !has_magic(bytes, "QZRB")) return false;
    const uint8_t* p = bytes.data();
    uint16_t rows = read_u16_le(p + 8);
    uint16_t size = read_u16_le(p + 10);
    // A row begins with an 8-byte code, which padding_check reads, so shorter records are refused.
    // An empty table may state any size.
    if (rows != 0 && size < 8) return false;
    // Three records of 40 bytes need 16 + 120 = 136 bytes and start at 16, 56 and 96. Extra bytes
    // after the last record are accepted, which paramdb_read depends on.
    if (16 + uint64_t(rows) * size > bytes.size()) return false;
    block.version = read_u16_le(p + 4);
    block.id = read_u16_le(p + 6);
    block.recordSize = size;
    block.records.clear();
    block.records.reserve(rows);
    for (uint32_t r = 0; r < rows; ++r) block.records.push_back(16 + size_t(r) * size);
    return true;
}

// Accepts both spellings of the magic and returns the one found, so the caller can tell them
// apart. On failure, blocks still holds the tables read before the bad one.
bool paramdb_read(Bytes file, std::vector<ParamdbBlock>& blocks, uint32_t& magic, std::string& error) {
    blocks.clear();
    if (file.size() < 16 || !(has_magic(file, "QZPK") || has_magic(file, "QZPk"))) {
        error = "not a paramdb (no QZPK head)";
        return false;
    }
    const uint8_t* p = file.data();
    magic = read_u32_le(p);
    uint32_t count = read_u32_le(p + 4);
    uint32_t base = read_u32_le(p + 8);
    uint32_t mask = read_u32_le(p + 12);
    if (count > 256 || file.size() < 20 + 4 * uint64_t(count)) {
        error = "paramdb's table index runs past the file";
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The mask names bits of the index word that are not part of the offset. With mask 3 and
        // base 0x400, the word 0x121 gives 0x120 + 0x400 = 0x520.
        uint64_t start = uint64_t(read_u32_le(p + 16 + 4 * i) & ~mask) + base;
        ParamdbBlock entry;
        entry.start = size_t(start);
        // The start is tested first because subspan past the end is undefined. The block gets the
        // whole rest of the file, since the index holds no lengths; its own header says how much
        // it uses.
        if (start > file.size() || !table_block_read(file.subspan(size_t(start)), entry.block)) {
            error = "paramdb table " + std::to_string(i) + " is not a QZRB block";
            return false;
        }
        blocks.push_back(std::move(entry));
    }
    return true;
}

// The index of 32-bit offsets starts at byte 16, and each offset counts from the start of the file
// to a 16-bit length followed by the bytes.
bool string_file_read(Bytes file, std::vector<std::string>& strings) {
    strings.clear();
    if (file.size() <= 15 || !has_magic(file, "STDB")) return false;
    const uint8_t* p = file.data();
    uint32_t count = read_u32_le(p + 4);
    // At the largest count allowed, 16 + 4 * count is 0xFFFFFFFC, so the index end still fits in
    // 32 bits.
    if (count > 0x3FFFFFFB || file.size() < 16 + 4 * uint64_t(count)) return false;
    strings.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
        uint64_t at = read_u32_le(p + 16 + 4 * uint64_t(i));
        if (at + 2 > file.size()) return false;
        uint64_t length = read_u16_le(p + at);
        if (at + 2 + length > file.size()) return false;
        while (length > 0 && p[at + 2 + length - 1] == 0) --length;
        // The stored length may include NUL padding, which the loop above has trimmed: length 4
        // over "abc" and a NUL gives "abc". A NUL between other bytes is kept.
        strings.emplace_back(reinterpret_cast<const char*>(p + at + 2), size_t(length));
    }
    return true;
}

// Joins each row code to its string by the string's position in the other file. Labels are added
// to what the map already holds, and a wrong magic or an unreadable string file adds nothing.
void label_file_read(Bytes index, Bytes strings, LabelMap& labels) {
    if (index.size() < 8 || !has_magic(index, "IDDB")) return;
    std::vector<std::string> names;
    if (!string_file_read(strings, names)) return;
    uint32_t count = read_u32_le(index.data() + 4);
    for (uint64_t k = 0; k < count; ++k) {
        uint64_t at = 8 + 16 * k;
        // A count larger than the file ends the loop here, and the complete entries before it are
        // kept.
        if (at + 16 > index.size()) break;
        uint64_t code = read_u64_le(index.data() + at);
        uint64_t name = read_u64_le(index.data() + at + 8);
        if (name >= names.size()) continue;
        // emplace does not overwrite, so the first label for a code wins over later duplicates.
        labels.emplace(code, names[size_t(name)]);
    }
}

bool carcolor_read(Bytes file, CarColorData& data, std::string& error) {
    data.cars.clear();
    data.colours.clear();
    if (file.size() < 24 || !has_magic(file, "KZQX")) {
        error = "carcolor.db is not one (no KZQX head)";
        return false;
    }
    const uint8_t* p = file.data();
    if (read_u32_le(p + 4) != 0) {
        error = "carcolor.db: its header's word 4 is not 0";
        return false;
    }
    uint64_t cars = read_u32_le(p + 8);
    uint64_t lists = read_u32_le(p + 12);
    uint64_t table = read_u32_le(p + 16);
    // This only proves that the car entries and the first word of the other two parts can be read.
    // The colour table is measured below, once its count is known, and each car's list in the
    // loop.
    if (24 + 16 * cars > file.size() || lists + 4 > file.size() || table + 4 > file.size()) {
        error = "carcolor.db: its parts run past the file";
        return false;
    }
    uint64_t colours = read_u32_le(p + table);
    if (table + 4 + 16 * colours > file.size()) {
        error = "carcolor.db: its colour table runs past the file";
        return false;
    }
    for (uint64_t i = 0; i < cars; ++i) {
        const uint8_t* entry = p + 24 + 16 * i;
        CarColorData::Car car;
        car.code = read_u64_le(entry);
        uint64_t count = read_u32_le(entry + 8);
        car.listOffset = read_u32_le(entry + 12);
        // The low two bits of the list offset are not part of the position, yet listOffset keeps
        // them as stored. With lists at 0x200, offset 0x13 reads from 0x210, and three colours end
        // at 0x21C.
        uint64_t at = lists + (car.listOffset & ~3u);
        if (at + 4 * count > file.size()) {
            error = "carcolor.db: car " + code_hex16(car.code) + "'s colours run past the file";
            return false;
        }
        // The range check comes before this, so a damaged count cannot reserve more than the file
        // could hold.
        car.colours.reserve(size_t(count));
        for (uint64_t k = 0; k < count; ++k) car.colours.push_back(read_u32_le(p + at + 4 * k));
        data.cars.push_back(std::move(car));
    }
    for (uint64_t k = 0; k < colours; ++k) {
        const uint8_t* entry = p + table + 4 + 16 * k;
        data.colours.push_back({read_u32_le(entry), read_u32_le(entry + 4), read_u32_le(entry + 8), read_u32_le(entry + 12)});
    }
    return true;
}

// The index gives each entry a name offset, counted from the start of the file, and a text offset,
// counted from the start of a language block. The same text offset therefore serves every
// language.
bool realtime_read(Bytes file, RealtimeTexts& texts, std::string& error) {
    texts = RealtimeTexts{};
    if (file.size() < 20 || !has_magic(file, "MLTX")) {
        error = "not a realtime.dat (no MLTX head)";
        return false;
    }
    const uint8_t* p = file.data();
    const uint64_t size = file.size();
    texts.version = read_u32_le(p + 4);
    uint64_t first = read_u32_le(p + 8);
    uint64_t count = read_u32_le(p + 12);
    uint64_t block = read_u32_le(p + 16);
    // The test of first against size keeps the subtraction below from wrapping, and a zero block
    // size is accepted only for an empty index.
    if (count > 0x1FFFFFFD || 20 + 8 * count > size || first > size || (block == 0 && count != 0)) {
        error = "realtime.dat: its index runs past the file";
        return false;
    }
    // The number of languages is not stored but follows from the space left. A 1000-byte file with
    // first 200 and block 250 has 800 / 250 = 3 languages, and the last 50 bytes are ignored.
    uint64_t languages = block == 0 ? 0 : (size - first) / block;
    // Every text of every block takes at least its NUL byte of the file: more texts than bytes
    // cannot be a real file, and would only fill memory.
    if (languages * count > size) {
        error = "realtime.dat: more texts than the file can hold";
        return false;
    }
    texts.languages.assign(size_t(languages), {});
    for (uint64_t k = 0; k < count; ++k) {
        uint64_t name = read_u32_le(p + 20 + 8 * k);
        uint64_t text = read_u32_le(p + 24 + 8 * k);
        if (name >= size || text >= block) {
            error = "realtime.dat: entry " + std::to_string(k) + " points past the file";
            return false;
        }
        texts.names.push_back(c_string(p, name, size));
        for (uint64_t j = 0; j < languages; ++j) {
            uint64_t start = first + j * block;
            // The block's end bounds the text, so one without a NUL cannot run into the next
            // language.
            texts.languages[size_t(j)].push_back(c_string(p, start + text, start + block));
        }
    }
    return true;
}

// Nonzero padding means the column layout does not match the data. Stops at the first such byte
// and names its row by the code in the record's first 8 bytes.
bool padding_check(const TableDescription& table, const std::vector<const uint8_t*>& records, std::string& error) {
    for (const uint8_t* record : records) {
        for (int c = 0; c < table.columnCount; ++c) {
            const ColumnDescription& column = table.columns[c];
            if (column.type != ColumnType::Padding) continue;
            for (uint32_t b = 0; b < column.size; ++b) {
                unsigned at = column.offset + b;
                if (at < table.recordSize && record[at] != 0) {
                    char text[64];
                    std::snprintf(text, sizeof text, ": padding byte 0x%X is not 0 (row ", at);
                    error = std::string(table.name) + text + code_hex16(read_u64_le(record)) + "): the schema does not fit";
                    return false;
                }
            }
        }
    }
    return true;
}
