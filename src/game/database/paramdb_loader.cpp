/*
 * Turns the SQLite form of the car and race database into binary images. Each table, in schema
 * order, becomes a block, while the texts of all tables gather in two shared pools. The blocks are
 * then laid behind a header of offsets, and the pools become the two string images. The pools can
 * be written out only after the last table is loaded, because each table is handed both of them to
 * fill.
 */
#include "game/database/paramdb_loader.h"

#include <sqlite3.h>

#include <cstring>

#include "game/database/console_formats.h"
#include "game/database/sqlite_db.h"

bool db_load_paramdb(const void* bytes, size_t count, ParamdbImages& images, WarningList& warnings, std::string& error) {
    sqlite3* db = db_open(bytes, count, error);
    if (!db) return false;
    uint32_t magic = uint32_t(db_query_integer(db, "PRAGMA application_id"));
    if (magic != kMagicQZPK && magic != kMagicQZPk) magic = kMagicQZPK;
    uint16_t version = uint16_t(db_query_integer(db, "PRAGMA user_version"));
    if (version == 0) version = 2087;

    StringPool strPool, textPool;
    const auto& tables = db_table_schemas();
    std::vector<std::string> blocks;
    blocks.reserve(tables.size());
    int found = 0;
    KnownNames known;
    for (const TableDescription& table : tables) {
        bool present = false;
        std::string records = db_load_table(db, table, &strPool, &textPool, warnings, present);
        if (present) ++found;
        blocks.push_back(table_block_build(table.recordSize, version, uint16_t(table.index), records));
        known_names_add(table, known);
    }
    extras_read(db, known, images.extras);
    sqlite3_close(db);

    if (found == 0) {
        error = "it has none of paramdb's tables";
        return false;
    }
    if (strPool.strings.size() > 65535 || textPool.strings.size() > 65535) {
        error = "more than 65535 different strings";
        return false;
    }

    const size_t n = tables.size();
    // Sixteen bytes of header and n + 1 offsets of four bytes make 4n + 20, rounded up to a
    // multiple of 8: two tables need 28 bytes, so their data starts at 32.
    const size_t base = (4 * n + 20 + 7) & ~size_t(7);
    size_t total = base;
    for (const std::string& block : blocks) total = ((total + 7) & ~size_t(7)) + block.size();
    std::string paramdb(base, '\0');
    paramdb.reserve(total);
    // Fetched anew for each write, since growing the string can move its buffer.
    auto head = [&]() { return reinterpret_cast<uint8_t*>(paramdb.data()); };
    write_u32_le(head(), magic);
    write_u32_le(head() + 4, uint32_t(n));
    write_u32_le(head() + 8, uint32_t(base));
    write_u32_le(head() + 12, 7);
    for (size_t i = 0; i < n; ++i) {
        paramdb.resize((paramdb.size() + 7) & ~size_t(7), '\0');
        write_u32_le(head() + 16 + 4 * i, uint32_t(paramdb.size() - base));
        paramdb += blocks[i];
    }
    // One offset past the last table marks the end of the data, counted from base like the others
    // but without padding.
    write_u32_le(head() + 16 + 4 * n, uint32_t(paramdb.size() - base));
    images.paramdb = std::move(paramdb);
    images.paramstr = string_block_build(strPool.strings, 1, false);
    images.paramunistr = string_block_build(textPool.strings, 0xFFFF, true);
    return true;
}
