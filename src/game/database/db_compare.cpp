/*
 * Decides whether two sets of console images hold the same content, and stops at the first
 * difference with a text that says where it is. Images are parsed first, then compared by meaning:
 * string columns hold indices, which are looked up in each side's own lists, so two images whose
 * string files are ordered differently can still be equal. The parameter database and the race
 * tables share one record comparison, while car colours and texts have their own loops.
 */
#include "game/database/db_compare.h"

#include <cstring>

#include "game/database/console_text.h"

namespace {
Bytes bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// A null list or an index past the end reads as the empty text, so such an index equals a real
// empty string on the other side. The static object keeps the returned reference valid.
const std::string& string_at(const std::vector<std::string>* list, uint16_t index) {
    static const std::string empty;
    return list && index < list->size() ? (*list)[index] : empty;
}

// Indices past the end on both sides count as equal, as both give "?".
const std::string& name_at(const std::vector<std::string>& list, uint32_t index) {
    static const std::string unknown = "?";
    return index < list.size() ? list[index] : unknown;
}

// Only cars that offer a colour: a car with an empty list has no CAR_COLOR row, so the
// database cannot hold it, and the console's game offers it nothing either way.
std::vector<const CarColorData::Car*> cars_with_colours(const CarColorData& data) {
    std::vector<const CarColorData::Car*> cars;
    for (const CarColorData::Car& car : data.cars) {
        if (!car.colours.empty()) cars.push_back(&car);
    }
    return cars;
}
}  // namespace

// Record positions in each block count from the start of that side's bytes, so the caller passes
// bytes that begin where the block does. The headers are compared first because the row loop uses
// the first side's row count to index both.
bool table_compare(const TableDescription& table, Bytes first, const TableBlock& a, Bytes second, const TableBlock& b,
                   const std::vector<std::string>* strA, const std::vector<std::string>* textA,
                   const std::vector<std::string>* strB, const std::vector<std::string>* textB, std::string& error) {
    if (a.recordSize != b.recordSize || a.records.size() != b.records.size() || a.version != b.version || a.id != b.id) {
        error = std::string(table.name) + ": its size, rows, version or id";
        return false;
    }
    // Both sides have the same record size by now, so testing one is enough. It must match the
    // description, because the column offsets used below come from there.
    if (a.recordSize != table.recordSize) {
        error = std::string(table.name) + ": its size, rows, version or id";
        return false;
    }
    for (size_t r = 0; r < a.records.size(); ++r) {
        const uint8_t* x = first.data() + a.records[r];
        const uint8_t* y = second.data() + b.records[r];
        for (int i = 0; i < table.columnCount; ++i) {
            const ColumnDescription& c = table.columns[i];
            bool same;
            if (c.type == ColumnType::Str || c.type == ColumnType::Text) {
                const bool isText = c.type == ColumnType::Text;
                // The texts are compared and not the indices: 3 on one side and 7 on the other are
                // equal when both lists give the same text there.
                same = string_at(isText ? textA : strA, read_u16_le(x + c.offset)) ==
                       string_at(isText ? textB : strB, read_u16_le(y + c.offset));
            } else {
                // Padding takes its width from the column's own size, other types from the type.
                // The test is on raw bytes, so padding must match too.
                size_t width = c.type == ColumnType::Padding ? c.size : column_width(c.type);
                same = std::memcmp(x + c.offset, y + c.offset, width) == 0;
            }
            if (!same) {
                // The row is named in the error by the code in its first label column, read from
                // the first side, or by 0 when the table has no such column.
                const ColumnDescription* label = nullptr;
                for (int k = 0; k < table.columnCount && !label; ++k) {
                    if (table.columns[k].type == ColumnType::Label) label = &table.columns[k];
                }
                error = std::string(table.name) + " row " + code_hex16(label ? read_u64_le(x + label->offset) : 0) + " " +
                        (c.type == ColumnType::Padding ? "padding" : c.name);
                return false;
            }
        }
    }
    return true;
}

bool paramdb_compare(const ParamdbImages& first, const ParamdbImages& second, std::string& error) {
    std::vector<ParamdbBlock> a, b;
    uint32_t magicA = 0, magicB = 0;
    if (!paramdb_read(bytes_of(first.paramdb), a, magicA, error)) return false;
    if (!paramdb_read(bytes_of(second.paramdb), b, magicB, error)) return false;
    std::vector<std::string> strA, textA, strB, textB;
    if (!string_file_read(bytes_of(first.paramstr), strA) || !string_file_read(bytes_of(first.paramunistr), textA) ||
        !string_file_read(bytes_of(second.paramstr), strB) || !string_file_read(bytes_of(second.paramunistr), textB)) {
        error = "a string file";
        return false;
    }
    if (a.size() != b.size() || magicA != magicB) {
        error = "the number of tables or the magic";
        return false;
    }
    // The descriptions drive the loop, each naming its block by index. The two images hold equally
    // many blocks here, so the range check on the first covers the second.
    for (const TableDescription& table : db_table_schemas()) {
        if (table.index >= a.size()) {
            error = "the number of tables or the magic";
            return false;
        }
        const ParamdbBlock& x = a[table.index];
        const ParamdbBlock& y = b[table.index];
        // Each image is cut at its block's start, because the record positions are relative to the
        // block and not to the whole file.
        if (!table_compare(table, bytes_of(first.paramdb).subspan(x.start), x.block, bytes_of(second.paramdb).subspan(y.start),
                           y.block, &strA, &textA, &strB, &textB, error)) {
            return false;
        }
    }
    return true;
}

bool shared_compare(const SharedImages& first, const SharedImages& second, std::string& error) {
    const std::vector<TableDescription>& modes = db_mode_table_schemas();
    // Pairs the files with the mode descriptions by position: description 0 must be the race modes
    // and description 1 the race details.
    const std::string* files[2][2] = {{&first.raceModes, &second.raceModes}, {&first.raceDetails, &second.raceDetails}};
    for (int t = 0; t < 2; ++t) {
        TableBlock a, b;
        if (!table_block_read(bytes_of(*files[t][0]), a) || !table_block_read(bytes_of(*files[t][1]), b)) {
            error = std::string(modes[t].name) + ": not a QZRB block";
            return false;
        }
        // No string lists are passed, so a string column here would compare as empty on both
        // sides.
        if (!table_compare(modes[t], bytes_of(*files[t][0]), a, bytes_of(*files[t][1]), b, nullptr, nullptr, nullptr,
                           nullptr, error)) {
            return false;
        }
    }
    CarColorData a, b;
    if (!carcolor_read(bytes_of(first.carcolor), a, error) || !carcolor_read(bytes_of(second.carcolor), b, error)) {
        return false;
    }
    std::vector<std::string> namesA, namesB;
    if (!string_file_read(bytes_of(first.colourNames), namesA) || !string_file_read(bytes_of(second.colourNames), namesB)) {
        error = "carcolor.sdb";
        return false;
    }
    // Cars are matched by position once those without colours are dropped, so an extra colourless
    // car on one side makes no difference, but a changed order does.
    std::vector<const CarColorData::Car*> carsA = cars_with_colours(a), carsB = cars_with_colours(b);
    if (carsA.size() != carsB.size() || a.colours.size() != b.colours.size()) {
        error = "carcolor.db: the number of cars or colours";
        return false;
    }
    for (size_t i = 0; i < carsA.size(); ++i) {
        if (carsA[i]->code != carsB[i]->code || carsA[i]->colours != carsB[i]->colours) {
            error = "carcolor.db: car " + code_hex16(carsA[i]->code) + "'s colours";
            return false;
        }
    }
    for (size_t i = 0; i < a.colours.size(); ++i) {
        const CarColorData::Colour& x = a.colours[i];
        const CarColorData::Colour& y = b.colours[i];
        // Colour names are compared as texts through each side's own list, as their indices may
        // differ.
        if (x.code != y.code || x.swatch != y.swatch || name_at(namesA, x.name) != name_at(namesB, y.name) ||
            name_at(namesA, x.nameJapanese) != name_at(namesB, y.nameJapanese)) {
            error = "carcolor.db: colour " + std::to_string(x.code);
            return false;
        }
    }
    return true;
}

bool texts_compare(const std::string& first, const std::string& second, std::string& error) {
    RealtimeTexts a, b;
    if (!realtime_read(bytes_of(first), a, error) || !realtime_read(bytes_of(second), b, error)) return false;
    if (a.version != b.version || a.names != b.names || a.languages.size() != b.languages.size()) {
        error = "the version, the names or the number of languages";
        return false;
    }
    // The name lists are equal by now, so one index k means the same name on both sides. Each
    // language block must hold a text for every name.
    for (size_t j = 0; j < a.languages.size(); ++j) {
        for (size_t k = 0; k < a.names.size(); ++k) {
            if (a.languages[j][k] != b.languages[j][k]) {
                error = a.names[k] + " in block " + std::to_string(j);
                return false;
            }
        }
    }
    return true;
}
