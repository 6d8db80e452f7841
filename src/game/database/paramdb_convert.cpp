/*
 * Converts the console's parameter database into an SQLite file with one table per block. The
 * input blocks are first checked against the schema, then the strings and labels are loaded, and
 * one pass over the records gathers warnings. Only after that is the output created, so input
 * refused by these checks does not touch the output path. Tables are then written one by one, with
 * a single LabelTexts shared by the survey and the writing so that a code's text is worked out
 * once.
 */
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <set>

#include "game/database/console_text.h"
#include "game/database/db_convert.h"
#include "game/database/labels.h"
#include "game/database/sqlite_db.h"

namespace {
// Gives the first Label column, or null when the table has none; db_write_table then gives its
// rows empty labels, and the stable sort keeps them in file order.
const ColumnDescription* label_column(const TableDescription& table) {
    for (int i = 0; i < table.columnCount; ++i) {
        if (table.columns[i].type == ColumnType::Label) return &table.columns[i];
    }
    return nullptr;
}

// The version most blocks share: when one table is odd, the error then names that table
// rather than whichever one follows a reference block that may itself be the odd one.
uint16_t common_version(const std::vector<ParamdbBlock>& blocks) {
    std::map<uint16_t, int> counts;
    for (const ParamdbBlock& b : blocks) ++counts[b.block.version];
    uint16_t best = blocks.empty() ? 0 : blocks[0].block.version;
    int bestCount = 0;
    for (const ParamdbBlock& b : blocks) {
        int n = counts[b.block.version];
        // Only a strictly larger count replaces the best, so on a tie the version met first wins:
        // 3, 5, 5 gives 5, but 3, 5 gives 3.
        if (n > bestCount) best = b.block.version, bestCount = n;
    }
    return best;
}
}  // namespace

// The returned reference has to stay valid while further codes are looked up: db_write_table binds
// several of these texts without copying before it steps the statement. The container must
// therefore keep its elements in place as it grows.
const std::string& LabelTexts::text(uint64_t code) {
    auto found = texts_.find(code);
    if (found != texts_.end()) return found->second;
    return texts_.emplace(code, code_to_label(code, labels_)).first->second;
}

// Offsets in records count from base, which must be the start of this table's block and not of the
// whole file. After a failure the rows already inserted are left for the caller to deal with, and
// db stays open.
bool db_write_table(sqlite3* db, const TableDescription& table, const uint8_t* base, const std::vector<size_t>& records,
                    const std::vector<std::string>* paramstr, const std::vector<std::string>* paramunistr,
                    LabelTexts& labels, std::string& error) {
    std::string create = db_schema_create_table(table);
    if (create.empty()) {
        error = std::string(table.name) + ": its name or a column's cannot be written";
        return false;
    }
    if (!db_exec(db, create.c_str(), error)) return false;
    std::string quoted;
    db_quote_identifier(table.name, quoted);
    std::vector<const ColumnDescription*> columns;
    // The INSERT names no columns, so this list must match the columns of the CREATE statement in
    // number and order. Three columns besides the padding give "VALUES (?, ?, ?)".
    for (int i = 0; i < table.columnCount; ++i) {
        if (table.columns[i].type != ColumnType::Padding) columns.push_back(&table.columns[i]);
    }
    std::string sql = "INSERT INTO " + quoted + " VALUES (";
    for (size_t i = 0; i < columns.size(); ++i) sql += i ? ", ?" : "?";
    sql += ")";
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK || !statement) {
        error = std::string(table.name) + ": " + sqlite3_errmsg(db);
        sqlite3_finalize(statement);
        return false;
    }
    const ColumnDescription* labelColumn = label_column(table);
    struct Row {
        std::string label;
        const uint8_t* record;
    };
    std::vector<Row> rows;
    rows.reserve(records.size());
    for (size_t at : records) {
        const uint8_t* record = base + at;
        rows.push_back({labelColumn ? labels.text(read_u64_le(record + labelColumn->offset)) : std::string(), record});
    }
    // std::string compares bytes as unsigned char, a shorter text before one it begins.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.label < b.label; });
    bool ok = true;
    for (const Row& row : rows) {
        // A statement that has been stepped must be reset before SQLite accepts new bindings.
        // Reset keeps the old values, but each parameter is bound again for each row.
        sqlite3_reset(statement);
        int rc = SQLITE_OK;
        for (size_t i = 0; i < columns.size() && rc == SQLITE_OK; ++i) {
            const ColumnDescription& c = *columns[i];
            if (c.type == ColumnType::Label || c.type == ColumnType::Code) {
                // As db_bind_field binds them: the label text, NULL for code 0.
                const std::string& text = labels.text(read_u64_le(row.record + c.offset));
                // SQLITE_STATIC makes SQLite use the text in place, so it must outlive the step;
                // the texts kept in labels do.
                rc = text.empty() ? sqlite3_bind_null(statement, int(i + 1))
                                  : sqlite3_bind_text64(statement, int(i + 1), text.data(), text.size(), SQLITE_STATIC,
                                                        SQLITE_UTF8);
            } else {
                rc = db_bind_field(statement, int(i + 1), c, row.record, paramstr, paramunistr, nullptr);
            }
        }
        if (rc == SQLITE_OK) rc = sqlite3_step(statement);
        // A failed bind skips the step and lands here too, because a finished INSERT returns
        // SQLITE_DONE and not SQLITE_OK.
        if (rc != SQLITE_DONE) {
            error = std::string(table.name) + " row " + row.label + ": " + sqlite3_errmsg(db);
            ok = false;
            break;
        }
    }
    sqlite3_finalize(statement);
    return ok;
}

bool db_convert_paramdb(const ParamdbSources& files, const char* path, std::string& error, WarningList& warnings) {
    std::vector<ParamdbBlock> blocks;
    uint32_t magic = 0;
    if (!paramdb_read(files.paramdb, blocks, magic, error)) return false;
    const std::vector<TableDescription>& tables = db_table_schemas();
    if (blocks.size() != tables.size()) {
        error = "paramdb has " + std::to_string(blocks.size()) + " tables, KZ8's " + std::to_string(tables.size()) +
                " (another game's database?)";
        return false;
    }
    const uint16_t version = common_version(blocks);
    const uint8_t* base = files.paramdb.data();
    for (const TableDescription& table : tables) {
        std::string text;
        if (!schema_check(table, text)) {
            error = "the schema: " + text;
            return false;
        }
        const ParamdbBlock& b = blocks[table.index];
        // The survey and the writing read fields at schema offsets without a bounds check, so the
        // record size has to agree first.
        if (b.block.recordSize != table.recordSize) {
            error = std::string(table.name) + ": its records are not KZ8's size (another game's database?)";
            return false;
        }
        // The id must equal the block's position, so tables stored in another order are refused
        // even if their record sizes happen to match.
        if (b.block.version != version || b.block.id != table.index) {
            error = std::string(table.name) + ": its version or id is not the others'";
            return false;
        }
        std::vector<const uint8_t*> records;
        for (size_t at : b.block.records) records.push_back(base + b.start + at);
        if (!padding_check(table, records, error)) return false;
    }
    std::vector<std::string> strs, texts;
    if (!string_file_read(files.paramstr, strs) || !string_file_read(files.paramunistr, texts)) {
        error = "the string files (paramstr, paramunistr) cannot be read";
        return false;
    }
    LabelMap labelMap;
    label_file_read(files.labelIndex, files.labelStrings, labelMap);
    well_known_labels(labelMap);
    // The label map must be complete by here, since a text once worked out is kept and not looked
    // up again.
    LabelTexts labels(labelMap);

    // Survey: only indices inside their list count as used, so that the unused count is not
    // lowered by indices that point nowhere.
    std::set<uint16_t> seenStr, seenText;
    // Per string: 0 not yet converted, 1 text, 2 bytes.
    std::vector<uint8_t> strKind(strs.size()), textKind(texts.size());
    size_t unlabelled = 0, byteStrings = 0;
    for (const TableDescription& table : tables) {
        const ParamdbBlock& b = blocks[table.index];
        for (size_t at : b.block.records) {
            const uint8_t* record = base + b.start + at;
            for (int i = 0; i < table.columnCount; ++i) {
                const ColumnDescription& c = table.columns[i];
                if (c.type == ColumnType::Label || c.type == ColumnType::Code) {
                    uint64_t code = read_u64_le(record + c.offset);
                    // Uses are counted, not distinct codes: one unlabelled code in three fields
                    // adds 3. Indexing [0] relies on code_to_label giving a non-empty text for a
                    // nonzero code.
                    if (code != 0 && labels.text(code)[0] == '#') ++unlabelled;
                } else if (c.type == ColumnType::Str || c.type == ColumnType::Text) {
                    const bool isText = c.type == ColumnType::Text;
                    const std::vector<std::string>& list = isText ? texts : strs;
                    uint16_t index = read_u16_le(record + c.offset);
                    if (index >= list.size()) continue;
                    (isText ? seenText : seenStr).insert(index);
                    // The result is remembered per string, so a string shared by many records is
                    // converted once, though byteStrings still grows with each use.
                    uint8_t& kind = (isText ? textKind : strKind)[index];
                    if (kind == 0) {
                        std::string converted;
                        kind = console_to_text(list[index], isText, converted) ? 1 : 2;
                    }
                    if (kind == 2) ++byteStrings;
                }
            }
        }
    }
    // With 100 strings of which 90 were seen, and 50 texts of which 45 were seen, this gives 10 +
    // 5 = 15.
    size_t unused = (strs.size() > seenStr.size() ? strs.size() - seenStr.size() : 0) +
                    (texts.size() > seenText.size() ? texts.size() - seenText.size() : 0);
    if (unlabelled) warnings.push_back(std::to_string(unlabelled) + " codes without a label, written #<code>");
    if (byteStrings) warnings.push_back(std::to_string(byteStrings) + " strings that are no text, kept as their bytes");
    if (unused) warnings.push_back(std::to_string(unused) + " strings no record uses, left out");

    // The first block's version can stand for the whole database because the checks above made
    // them equal.
    sqlite3* db = db_create(path, int32_t(magic), blocks[0].block.version, error);
    if (!db) return false;
    bool ok = true;
    for (const TableDescription& table : tables) {
        const ParamdbBlock& b = blocks[table.index];
        if (!db_write_table(db, table, base + b.start, b.block.records, &strs, &texts, labels, error)) {
            ok = false;
            break;
        }
    }
    // db_finish runs after a failed table as well and is told so through ok. Its message goes to a
    // separate string, so the error naming the failed table is not overwritten.
    std::string finishError;
    bool finished = db_finish(db, path, ok, finishError);
    if (ok && !finished) error = finishError;
    return finished;
}
