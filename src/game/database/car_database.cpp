#include "game/database/car_database.h"

#include <cstring>
#include <string>
#include <vector>

#include "base/log/log.h"
#include "game/database/car_database_load.h"
#include "game/database/console_formats.h"
#include "game/database/database_services.h"
#include "game/database/table_catalogue.h"

CarDataBase globalCarDataBase;

CarDataBase::CarDataBase() = default;
CarDataBase::~CarDataBase() = default;

int CarDataBase::copy(const CarDataBase& other) {
    paramdb = other.paramdb;
    paramstr = other.paramstr;
    paramunistr = other.paramunistr;
    return 1;
}

CarDataBase& CarDataBase::operator=(const CarDataBase& other) {
    copy(other);
    return *this;
}

const uint8_t* CarDataBase::table(int index) const {
    uint32_t base = read_u32_le(paramdb + 8);
    uint32_t mask = read_u32_le(paramdb + 12);
    uint32_t entry = read_u32_le(paramdb + 16 + 4 * index);
    return paramdb + base + (entry & ~mask);
}

int CarDataBase::findRowIndex(int tableIndex, uint64_t code) const {
    const uint8_t* t = table(tableIndex);
    int rows = read_u16_le(t + 8);
    int size = read_u16_le(t + 10);
    int lo = -1, hi = rows;
    if (rows == 0) return -1;
    for (;;) {
        int mid = (lo + hi) >> 1;
        uint64_t at = read_u64_le(t + 16 + size_t(mid) * size);
        if (at == code) return mid;
        if (at >= code) {
            hi = mid;
        } else {
            lo = mid;
        }
        if (hi == lo + 1) return -1;
    }
}

const uint8_t* CarDataBase::findRow(int tableIndex, uint64_t code) const {
    int row = findRowIndex(tableIndex, code);
    if (row < 0) return nullptr;
    const uint8_t* t = table(tableIndex);
    return t + 16 + size_t(row) * read_u16_le(t + 10);
}

// Blocks were checked whole when loaded (every offset and length inside, a NUL after the
// end); an index from a record is checked here against the count.
const char* ParamStrings::text(int n) const {
    if (!block_ || n < 0 || uint32_t(n) >= read_u32_le(block_ + 4)) return "";
    return reinterpret_cast<const char*>(block_ + read_u32_le(block_ + 16 + 4 * size_t(n)) + 2);
}

uint16_t ParamStrings::length(int n) const {
    if (!block_ || n < 0 || uint32_t(n) >= read_u32_le(block_ + 4)) return 0;
    return read_u16_le(block_ + read_u32_le(block_ + 16 + 4 * size_t(n)));
}

namespace {
// The console file of block i, for when the SQLite form gives nothing.
const uint8_t* load_console_file(int i, size_t& size) {
    size = 0;
    const char* path = data_set_database_path(i);
    std::string bytes;
    if (!database_file_read(path, bytes)) return nullptr;
    // At least one zero byte after the file: a text read from inside it ends within the block.
    size_t rounded = (bytes.size() + 64) & ~size_t(63);
    auto* block = static_cast<uint8_t*>(database_heap_memalign(64, rounded));
    if (!block) return nullptr;
    std::memset(block, 0, rounded);
    std::memcpy(block, bytes.data(), bytes.size());
    size = bytes.size();
    return block;
}
}  // namespace

void CarDataBase::loadBlocks() {
    const uint8_t** blocks[3] = {&paramdb, &paramstr, &paramunistr};
    size_t sizes[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i) {
        database_heap_free(const_cast<uint8_t*>(*blocks[i]));
        *blocks[i] = nullptr;
        size_t size = 0;
        if (const uint8_t* copy = car_database_load_once(i, &size)) {
            *blocks[i] = copy;
            sizes[i] = size;
            continue;
        }
        *blocks[i] = load_console_file(i, sizes[i]);
    }
    // Every lookup reads the table index unchecked, so a missing or damaged paramdb would
    // crash the first menu: stop at start with a text the user can act on instead.
    if (!paramdb) {
        fatal_error("The car database could not be loaded: neither %s nor %s can be read.", car_database_sqlite_path(),
                    data_set_database_path(0));
    }
    std::vector<ParamdbBlock> tables;
    uint32_t magic = 0;
    std::string error;
    if (!paramdb_read(Bytes(paramdb, sizes[0]), tables, magic, error)) {
        fatal_error("The car database %s: %.200s.", data_set_database_path(0), error.c_str());
    }
    if (tables.size() < size_t(kParamTableCount)) {
        fatal_error("The car database %s: it has %u tables, the game needs %d.", data_set_database_path(0),
                    unsigned(tables.size()), kParamTableCount);
    }
    // Lookups step through records by the catalogue's sizes and read the string blocks by index
    // unchecked: a console file that differs is refused here, before any lookup.
    for (const TableDescription& schema : db_table_schemas()) {
        if (schema.index >= tables.size()) continue;
        const TableBlock& block = tables[schema.index].block;
        if (!block.records.empty() && block.recordSize != schema.recordSize) {
            fatal_error("The car database %s: table %u (%s) has %u-byte records, the game needs %u.",
                        data_set_database_path(0), unsigned(schema.index), schema.name, unsigned(block.recordSize),
                        unsigned(schema.recordSize));
        }
    }
    for (int i = 1; i < 3; ++i) {
        std::vector<std::string> strings;
        if (*blocks[i] && !string_file_read(Bytes(*blocks[i], sizes[i]), strings)) {
            fatal_error("The car database %s is damaged (not a string file, or its strings run past its end).",
                        data_set_database_path(i));
        }
    }
}

int carCount() { return read_u16_le(globalCarDataBase.table(kTableCar) + 8); }

uint64_t carCodeAt(int i) {
    const uint8_t* t = globalCarDataBase.table(kTableCar);
    return read_u64_le(t + 16 + size_t(i) * read_u16_le(t + 10));
}

// -1 while no database is loaded, as for a code it lacks.
int carTableRow(uint64_t code) {
    return globalCarDataBase.paramdb ? globalCarDataBase.findRowIndex(kTableCar, code) : -1;
}

int courseCount() { return read_u16_le(globalCarDataBase.table(kTableCourse) + 8); }

uint64_t courseCodeAt(int i) {
    const uint8_t* t = globalCarDataBase.table(kTableCourse);
    return read_u64_le(t + 16 + size_t(i) * read_u16_le(t + 10));
}

int courseTableRow(uint64_t code) {
    return globalCarDataBase.paramdb ? globalCarDataBase.findRowIndex(kTableCourse, code) : -1;
}

int eventTableRow(uint64_t code) { return globalCarDataBase.findRowIndex(kTableEvent, code); }
