// The catalogue of every fixed-size record the databases hold: the 36 parameter tables and the
// two race display tables, with their columns, types, offsets and one-line meanings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ColumnType : uint16_t {
    Label = 0,
    Code = 1,
    U8 = 2,
    S8 = 3,
    U16 = 4,
    S16 = 5,
    U32 = 6,
    S32 = 7,
    F32 = 8,
    Str = 9,
    Text = 10,
    Padding = 11,
};

struct ColumnDescription {
    const char* name;  // null for padding
    ColumnType type;
    uint16_t offset;
    uint32_t size;
    const char* description;  // null for padding
};

struct TableDescription {
    const char* name;
    uint32_t index;  // block index in paramdb; 0xFFFFFFFF for the race display tables
    uint16_t recordSize;
    const char* description;
    const ColumnDescription* columns;
    int32_t columnCount;
};

constexpr int kParamTableCount = 36;
constexpr uint32_t kNoTableIndex = 0xFFFFFFFF;

// Table indices the game looks up by number.
enum ParamTable : int {
    kTableBrake = 0,
    kTableCar = 30,
    kTableEnemyCars = 31,
    kTableEvent = 32,
    kTableRegulations = 33,
    kTableCourse = 34,
    kTableArcadeCar = 35,
};

// Built once on first use, kept until the program ends.
const std::vector<TableDescription>& db_table_schemas();
const std::vector<TableDescription>& db_mode_table_schemas();

bool schema_check(const TableDescription& table, std::string& error);
uint32_t column_width(ColumnType type);
