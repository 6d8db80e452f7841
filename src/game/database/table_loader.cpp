/*
 * Turns the rows of one SQLite table into fixed-size little-endian records and packs records and
 * strings into binary blocks. The table's description drives the load: its columns are matched to
 * the query by name, then each row is converted cell by cell into the column offsets. String cells
 * go into pools shared through the caller, and the record keeps just a 16-bit index, so a pool
 * must be complete before its block is built. Bad cells do not stop a load: they are replaced or
 * cut, with a warning. The two block builders work on plain bytes and need no database.
 */
#include "game/database/table_loader.h"

#include <sqlite3.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "game/database/console_formats.h"
#include "game/database/console_text.h"
#include "game/database/labels.h"
#include "game/database/sqlite_db.h"

// Equal byte strings share one entry, and a new one takes the next position, so indices follow the
// order of first use. With "a", "b", "a" the results are 0, 1, 0. Entries must not be reordered or
// removed once records hold their indices.
uint16_t pool_index(StringPool& pool, const std::string& bytes) {
    auto found = pool.index.find(bytes);
    if (found != pool.index.end()) return uint16_t(found->second);
    uint32_t at = uint32_t(pool.strings.size());
    pool.strings.push_back(bytes);
    pool.index.emplace(bytes, at);
    return uint16_t(at);
}

// The limit counts bytes, not characters; the dots appear just when something was cut.
std::string warning_quote(const std::string& text) {
    if (text.size() <= kWarningQuoteLimit) return "\"" + text + "\"";
    return "\"" + text.substr(0, kWarningQuoteLimit) + "...\"";
}

namespace {
// Both ends are inclusive. 64 bits hold the U32 maximum and the S32 minimum alike, so one signed
// comparison serves each integer type.
struct Range {
    int64_t low, high;
};

// The default serves S32: the loader handles labels, codes, floats and strings in cases of their
// own and skips padding.
Range range_of(ColumnType type) {
    switch (type) {
        case ColumnType::U8:
            return {0, 255};
        case ColumnType::S8:
            return {-128, 127};
        case ColumnType::U16:
            return {0, 65535};
        case ColumnType::S16:
            return {-32768, 32767};
        case ColumnType::U32:
            return {0, 4294967295LL};
        default:
            return {-2147483648LL, 2147483647LL};
    }
}

// A cell's text in a buffer kept across cells, so that reading one allocates nothing once the
// buffer has grown to the longest text.
const std::string& cell_text(sqlite3_value* cell, std::string& buffer) {
    // The text call comes first because it may convert the cell to UTF-8; the byte count then
    // belongs to that converted text. Taking the size from SQLite also keeps text with embedded
    // zero bytes whole.
    const unsigned char* text = sqlite3_value_text(cell);
    int size = sqlite3_value_bytes(cell);
    if (text) {
        buffer.assign(reinterpret_cast<const char*>(text), size_t(size));
    } else {
        buffer.clear();
    }
    return buffer;
}
}  // namespace

// Returns the records end to end, sorted by label code. An absent table and a table without rows
// both give an empty string, so found is what tells them apart. Either pool may be null, in which
// case its columns are written as 0.
std::string db_load_table(sqlite3* db, const TableDescription& table, StringPool* strPool, StringPool* textPool,
                          WarningList& warnings, bool& found) {
    const std::string name = table.name;
    sqlite3_stmt* statement = db_select_rows(db, name, "*");
    found = statement != nullptr;
    if (!found) {
        warnings.push_back(name + ": no such table (the game gets it empty)");
        return {};
    }
    // Pairs a described column with its position in the query result, so names are looked up once
    // per table and not once per row.
    struct Mapped {
        const ColumnDescription* column;
        int index;
    };
    std::vector<Mapped> mapped;
    for (int c = 0; c < table.columnCount; ++c) {
        const ColumnDescription& column = table.columns[c];
        if (column.type == ColumnType::Padding) continue;
        int index = db_column_index(statement, column.name);
        if (index < 0) {
            // The column stays out of the mapping, so this warning comes once and its field keeps
            // the zeros each new row starts with.
            warnings.push_back(name + ": no column " + column.name + " (0 / empty taken)");
            continue;
        }
        mapped.push_back({&column, index});
    }

    // Kept rows lie end to end in stored order, each with its sort key; nothing is allocated per
    // row, and a row's warning prefix is made only when it has a warning.
    const size_t recordSize = table.recordSize;
    std::string stored;
    std::vector<uint64_t> keys;
    std::string text, bytes;
    int64_t rowNumber = 0;
    auto warn = [&](const std::string& what) {
        warnings.push_back(name + " row " + std::to_string(rowNumber) + ": " + what);
    };
    while (sqlite3_step(statement) == SQLITE_ROW) {
        ++rowNumber;
        const size_t start = stored.size();
        // The new bytes are zero, which is what padding and unmapped columns end up holding.
        // Growing may move the buffer, so a row is remembered by its offset and field pointers are
        // computed afresh for each cell.
        stored.resize(start + recordSize);
        uint64_t key = 0;
        bool dropped = false;
        for (const Mapped& m : mapped) {
            const ColumnDescription& column = *m.column;
            auto* field = reinterpret_cast<uint8_t*>(stored.data() + start + column.offset);
            // One call reaches the cell; reading its value costs no further statement call.
            sqlite3_value* cell = sqlite3_column_value(statement, m.index);
            // The type must be read before any text call, since a conversion can change what
            // SQLite reports for the cell.
            int kind = sqlite3_value_type(cell);
            switch (column.type) {
                case ColumnType::Label:
                case ColumnType::Code: {
                    uint64_t code = 0;
                    if (kind == SQLITE_INTEGER) {
                        code = uint64_t(sqlite3_value_int64(cell));
                    } else if (kind != SQLITE_NULL) {
                        if (!label_to_code(cell_text(cell, text), code)) {
                            code = 0;
                            warn(std::string(column.name) + " " + warning_quote(text) + " is not a label or #<hex code>: 0 taken");
                        }
                    }
                    if (column.type == ColumnType::Label) {
                        // Code 0 means no label, whether it came from a null cell, a stored 0 or
                        // text that failed to parse; the last case gives two warnings. A Code
                        // column may be 0 and the row is kept.
                        if (code == 0) {
                            warn("no label: skipped");
                            dropped = true;
                            // This leaves just the switch; the dropped test after it ends the
                            // column loop.
                            break;
                        }
                        key = code;
                    }
                    write_u64_le(field, code);
                    break;
                }
                case ColumnType::F32: {
                    double d = sqlite3_value_double(cell);
                    // Narrowing a value beyond the float range has no defined result: it is
                    // cut to the largest float like other values out of their range.
                    if (!(d >= -FLT_MAX && d <= FLT_MAX) && !std::isnan(d)) {
                        warn(std::string(column.name) + " " + warning_quote(cell_text(cell, text)) +
                             " is outside the float range: cut to fit");
                        d = d < 0 ? -FLT_MAX : FLT_MAX;
                    }
                    float f = float(d);
                    uint32_t bits;
                    // Copies the bit pattern, so the float can be written in little-endian order
                    // like an integer.
                    std::memcpy(&bits, &f, 4);
                    write_u32_le(field, bits);
                    break;
                }
                case ColumnType::Str:
                case ColumnType::Text: {
                    bytes.clear();
                    // A blob is taken as bytes already in the game's encoding and skips
                    // conversion; other non-null cells go through text. A null cell becomes the
                    // empty string, which still gets a pool entry.
                    if (kind == SQLITE_BLOB) {
                        const void* blob = sqlite3_value_blob(cell);
                        int size = sqlite3_value_bytes(cell);
                        if (blob && size > 0) bytes.assign(static_cast<const char*>(blob), size_t(size));
                    } else if (kind != SQLITE_NULL) {
                        bool lost = false;
                        if (text_is_ascii(cell_text(cell, text))) {
                            bytes.assign(text);  // the same bytes, into the kept buffer
                        } else {
                            bytes = text_to_console(text, column.type == ColumnType::Text, lost);
                        }
                        if (lost) warn(std::string(column.name) + ": a character the game's text cannot show ('?' taken)");
                    }
                    // Cut before pooling, so strings that differ just beyond the limit share one
                    // entry.
                    if (bytes.size() > kStringBytesLimit) {
                        warn(std::string(column.name) + ": a string of " + std::to_string(bytes.size()) + " bytes: cut to " +
                             std::to_string(kStringBytesLimit));
                        bytes.resize(kStringBytesLimit);
                    }
                    StringPool* pool = column.type == ColumnType::Str ? strPool : textPool;
                    write_u16_le(field, pool ? pool_index(*pool, bytes) : 0);
                    break;
                }
                default: {
                    int64_t value = 0;
                    if (kind == SQLITE_INTEGER) {
                        value = sqlite3_value_int64(cell);
                    } else if (!db_column_integer(statement, m.index, value)) {
                        warn(std::string(column.name) + " " + warning_quote(cell_text(cell, text)) +
                             " is not a whole number: 0 taken");
                        value = 0;
                    }
                    // Checked at 64 bits before narrowing, so an oversized value is clamped and
                    // does not wrap: 300 in a U8 column becomes 255, and -5 becomes 0.
                    Range r = range_of(column.type);
                    if (value < r.low || value > r.high) {
                        warn(std::string(column.name) + " " + std::to_string(value) + " is outside " + std::to_string(r.low) +
                             " .. " + std::to_string(r.high) + ": cut to fit");
                        value = value < r.low ? r.low : r.high;
                    }
                    uint32_t width = column_width(column.type);
                    // Lowest byte first; the unsigned cast keeps the two's complement pattern, so
                    // -2 in an S16 column is stored as FE FF.
                    for (uint32_t b = 0; b < width; ++b) field[b] = uint8_t(uint64_t(value) >> (8 * b));
                    break;
                }
            }
            if (dropped) break;
        }
        if (dropped) {
            // Takes back the row's bytes so that keys and stored records stay in step: key i
            // belongs to the record at i * recordSize.
            stored.resize(start);
        } else {
            keys.push_back(key);
        }
    }
    sqlite3_finalize(statement);

    // Rows with equal keys keep their stored order. Rows the converter wrote are in code order
    // already and are kept as they lie.
    std::string records;
    // A table without a label column has key 0 in each row, so it passes this test and keeps its
    // stored order.
    if (std::is_sorted(keys.begin(), keys.end())) {
        records = std::move(stored);
    } else {
        std::vector<uint32_t> order(keys.size());
        for (size_t i = 0; i < order.size(); ++i) order[i] = uint32_t(i);
        // Sorts row numbers, so each record is copied just once. Keys 5, 2, 5 give the order 1, 0,
        // 2.
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return keys[a] < keys[b]; });
        records.resize(stored.size());
        for (size_t i = 0; i < order.size(); ++i) {
            std::memcpy(records.data() + i * recordSize, stored.data() + size_t(order[i]) * recordSize, recordSize);
        }
    }
    // The block header holds the row count in 16 bits. Cutting after the sort means the rows with
    // the highest codes are the ones left out.
    if (keys.size() > 65535) {
        warnings.push_back(name + ": more than 65535 rows: the rest left out");
        records.resize(65535 * recordSize);
    }
    return records;
}

// A 16-byte header followed by the records: three records of 12 bytes make a block of 52. A record
// size of 0 gives the header alone, and bytes beyond the last whole record are ignored.
std::string table_block_build(uint16_t recordSize, uint16_t version, uint16_t id, const std::string& records) {
    const size_t count = recordSize ? records.size() / recordSize : 0;
    const size_t total = 16 + count * size_t(recordSize);
    std::string block(total, '\0');
    auto* p = reinterpret_cast<uint8_t*>(block.data());
    std::memcpy(p, "QZRB", 4);
    write_u16_le(p + 4, version);
    write_u16_le(p + 6, id);
    write_u16_le(p + 8, uint16_t(count));
    write_u16_le(p + 10, recordSize);
    write_u32_le(p + 12, uint32_t(total));
    if (count) std::memcpy(p + 16, records.data(), count * size_t(recordSize));
    return block;
}

// Lays out a 16-byte header, a table of 32-bit offsets in list order, then each string as a 16-bit
// length, its bytes and zero padding. For "abc" and "" the entries start at 24 and 30 and the
// total is 34.
std::string string_block_build(const std::vector<std::string>& strings, uint16_t marker, bool paddedLengths) {
    size_t head = 16 + 4 * strings.size();
    size_t total = head;
    // Both passes use this length, so the size computed first matches what is written later.
    auto kept = [](const std::string& s) { return std::min(s.size(), kStringBytesLimit); };
    for (const std::string& s : strings) total += 2 + ((kept(s) + 2) & ~size_t(1));
    std::string file(total, '\0');
    auto* p = reinterpret_cast<uint8_t*>(file.data());
    std::memcpy(p, "STDB", 4);
    write_u32_le(p + 4, uint32_t(strings.size()));
    write_u16_le(p + 8, marker);
    size_t at = head;
    for (size_t i = 0; i < strings.size(); ++i) {
        const std::string& s = strings[i];
        size_t n = kept(s);
        // Rounds up to an even size with room for at least one zero byte: 3 gives 4, 4 gives 6, 0
        // gives 2. Entries therefore start at even offsets.
        size_t stored = (n + 2) & ~size_t(1);
        // Offsets count from the start of the block and point at the length field, not at the
        // text.
        write_u32_le(p + 16 + 4 * i, uint32_t(at));
        // With padded lengths "abc" is recorded as 4, otherwise as 3; the space it occupies is the
        // same.
        write_u16_le(p + at, uint16_t(paddedLengths ? stored : n));
        std::memcpy(p + at + 2, s.data(), n);
        at += 2 + stored;
    }
    write_u32_le(p + 12, uint32_t(total));
    return file;
}
