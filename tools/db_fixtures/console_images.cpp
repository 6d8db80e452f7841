/*
 * Builds small binary database images in memory as strings, with numbers written low byte first.
 * put does the work throughout: it writes at a given offset and grows the string when the field
 * lies past its end, so the builders can append, or return to a header word once its value is
 * known. Record and table_block make the blocks that paramdb packs behind an index, and the other
 * builders lay out a whole file each. The with_ functions and truncated then take a finished image
 * and return a changed copy.
 */
#include "console_images.h"

#include <algorithm>
#include <cstring>

namespace fixtures {
namespace {
// Writes the low `bytes` bytes of v, so a larger value is cut without notice: 0x12345 in 2 bytes
// is stored as 45 23. Growth fills any gap with zeros.
void put(std::string& s, size_t at, uint64_t v, int bytes) {
    if (s.size() < at + size_t(bytes)) s.resize(at + size_t(bytes), '\0');
    for (int i = 0; i < bytes; ++i) s[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
}
void pad_to(std::string& s, size_t multiple) {
    while (s.size() % multiple) s += '\0';
}
}  // namespace

// The setters return the record so that calls chain. A field past the constructed size lengthens
// the record, but table_block cuts it back to its record size.
Record& Record::u8(size_t at, uint8_t v) { return put(bytes, at, v, 1), *this; }
Record& Record::u16(size_t at, uint16_t v) { return put(bytes, at, v, 2), *this; }
Record& Record::u32(size_t at, uint32_t v) { return put(bytes, at, v, 4), *this; }
Record& Record::u64(size_t at, uint64_t v) { return put(bytes, at, v, 8), *this; }

std::string table_block(uint16_t version, uint16_t id, uint16_t recordSize, const std::vector<Record>& records) {
    std::string s = "QZRB";
    put(s, 4, version, 2);
    put(s, 6, id, 2);
    put(s, 8, records.size(), 2);
    put(s, 10, recordSize, 2);
    // The whole block's length, head included: 3 records of 8 bytes give 16 + 24 = 40.
    put(s, 12, 16 + records.size() * recordSize, 4);
    for (const Record& r : records) {
        std::string b = r.bytes;
        b.resize(recordSize, '\0');
        s += b;
    }
    return s;
}

std::string paramdb(const std::vector<std::string>& blocks, const char* magic) {
    size_t n = blocks.size();
    // The head is 16 bytes, n block offsets and one end offset, rounded up to 8. For 36 blocks
    // that is 164 bytes, so base is 168.
    size_t base = (4 * n + 20 + 7) & ~size_t(7);
    std::string s(base, '\0');
    std::memcpy(s.data(), magic, 4);
    put(s, 4, n, 4);
    put(s, 8, base, 4);
    put(s, 12, 7, 4);
    for (size_t i = 0; i < n; ++i) {
        pad_to(s, 8);
        put(s, 16 + 4 * i, s.size() - base, 4);
        s += blocks[i];
    }
    // The extra offset marks the end of the last block, whose tail is not padded.
    put(s, 16 + 4 * n, s.size() - base, 4);
    return s;
}

std::string paramdb_with(const std::vector<std::pair<int, std::string>>& tables, uint16_t version) {
    std::vector<std::string> blocks;
    for (int i = 0; i < 36; ++i) blocks.push_back(table_block(version, uint16_t(i), 16, {}));
    // The index must be 0 to 35, as it is not checked; of two blocks for one index the later wins.
    for (const auto& [index, block] : tables) blocks[size_t(index)] = block;
    return paramdb(blocks);
}

std::string string_file(const std::vector<std::string>& strings, uint16_t marker, bool paddedLengths) {
    std::string s = "STDB";
    put(s, 4, strings.size(), 4);
    put(s, 8, marker, 2);
    put(s, 10, 0, 2);
    s.resize(16 + 4 * strings.size(), '\0');
    for (size_t i = 0; i < strings.size(); ++i) {
        // Room for the text and one or two NULs, kept even so that each length word starts at an
        // even offset: 2 or 3 characters take 4 bytes, an empty string 2.
        size_t stored = (strings[i].size() + 2) & ~size_t(1);
        put(s, 16 + 4 * i, s.size(), 4);
        size_t at = s.size();
        put(s, at, paddedLengths ? stored : strings[i].size(), 2);
        s += strings[i];
        s.append(stored - strings[i].size(), '\0');
    }
    put(s, 12, s.size(), 4);
    return s;
}

std::string label_index(const std::vector<std::pair<uint64_t, uint64_t>>& entries) {
    std::string s = "IDDB";
    put(s, 4, entries.size(), 4);
    for (const auto& [code, index] : entries) {
        size_t at = s.size();
        put(s, at, code, 8);
        put(s, at + 8, index, 8);
    }
    return s;
}

std::string carcolor(const std::vector<CarColours>& cars, const std::vector<ColourEntry>& colours) {
    std::string s = "KZQX";
    put(s, 4, 0, 4);
    put(s, 8, cars.size(), 4);
    size_t lists = 24 + 16 * cars.size();
    put(s, 12, lists, 4);
    size_t total = 0;
    size_t listEnd = lists + 4;
    // The colour table must start behind the furthest list, as lists may come in any order or
    // overlap. With one car, lists is 40; offset 4 and 3 colours end at 56.
    for (const CarColours& c : cars) listEnd = std::max(listEnd, lists + (c.listOffset & ~3u) + 4 * c.colours.size());
    for (size_t i = 0; i < cars.size(); ++i) {
        put(s, 24 + 16 * i, cars[i].car, 8);
        put(s, 32 + 16 * i, cars[i].colours.size(), 4);
        put(s, 36 + 16 * i, cars[i].listOffset, 4);
        // The low two bits of listOffset stay in the car's record but do not move the list: 6 is
        // stored as 6 and its colours start at 4.
        for (size_t k = 0; k < cars[i].colours.size(); ++k) put(s, lists + (cars[i].listOffset & ~3u) + 4 * k, cars[i].colours[k], 4);
        total += cars[i].colours.size();
    }
    put(s, lists, total, 4);
    size_t table = listEnd;
    put(s, 16, table, 4);
    put(s, table, colours.size(), 4);
    for (size_t k = 0; k < colours.size(); ++k) {
        put(s, table + 4 + 16 * k, colours[k].code, 4);
        put(s, table + 8 + 16 * k, colours[k].name, 4);
        put(s, table + 12 + 16 * k, colours[k].nameJapanese, 4);
        put(s, table + 16 + 16 * k, colours[k].swatch, 4);
    }
    put(s, 20, s.size(), 4);
    return s;
}

std::string realtime(uint32_t version, const std::vector<std::string>& names,
                     const std::vector<std::vector<std::string>>& texts, uint32_t blockSize) {
    size_t n = names.size();
    std::string s = "MLTX";
    put(s, 4, version, 4);
    put(s, 12, n, 4);
    put(s, 16, blockSize, 4);
    s.resize(20 + 8 * n, '\0');
    std::vector<size_t> textOffsets(n, 0);
    // Text offsets follow the longest text of each entry across languages.
    size_t at = 0;
    for (size_t k = 0; k < n; ++k) {
        textOffsets[k] = at;
        size_t longest = 0;
        for (const auto& language : texts) longest = std::max(longest, language[k].size());
        // Each language block uses the same offsets, so a slot fits the longest translation and a
        // NUL: after "ab" and "abcd" the next text starts at 5.
        at += longest + 1;
    }
    for (size_t k = 0; k < n; ++k) {
        put(s, 20 + 8 * k, s.size(), 4);
        s += names[k];
        s += '\0';
        put(s, 24 + 8 * k, textOffsets[k], 4);
    }
    put(s, 8, s.size(), 4);
    for (const auto& language : texts) {
        std::string block(blockSize, '\0');
        for (size_t k = 0; k < n; ++k) {
            // The copy is clipped so that the block keeps its size: 6 characters at offset 5 of an
            // 8-byte block leave 3.
            std::memcpy(block.data() + textOffsets[k], language[k].data(),
                        std::min(language[k].size(), block.size() - std::min(block.size(), textOffsets[k])));
        }
        s += block;
    }
    return s;
}

std::string truncated(const std::string& file, size_t n) { return file.substr(0, n); }
std::string with_u32(std::string file, size_t at, uint32_t v) { return put(file, at, v, 4), file; }
std::string with_u16(std::string file, size_t at, uint16_t v) { return put(file, at, v, 2), file; }
std::string with_byte(std::string file, size_t at, uint8_t v) { return put(file, at, v, 1), file; }

}  // namespace fixtures
