#include "sqlite_fixtures.h"

#include <sqlite3.h>

#include <cstdio>

#include "game/database/sqlite_db.h"
#include "game/database/table_catalogue.h"

namespace fixtures {

std::string sqlite_from_sql(const std::string& sql, std::string* error) {
    sqlite3* db = nullptr;
    std::string out;
    if (sqlite3_open(":memory:", &db) != SQLITE_OK) {
        if (error) *error = "no SQLite";
        sqlite3_close(db);
        return out;
    }
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        if (error) *error = message ? message : "SQL error";
        sqlite3_free(message);
        sqlite3_close(db);
        return out;
    }
    sqlite3_int64 size = 0;
    unsigned char* bytes = sqlite3_serialize(db, "main", &size, 0);
    if (bytes) out.assign(reinterpret_cast<const char*>(bytes), size_t(size));
    sqlite3_free(bytes);
    sqlite3_close(db);
    return out;
}

bool sqlite_file_from_sql(const std::string& path, const std::string& sql, std::string* error) {
    std::string bytes = sqlite_from_sql(sql, error);
    if (bytes.empty()) return false;
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}

std::string sql_blob(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out = "X'";
    for (unsigned char b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out + "'";
}

namespace {
std::string label_of(const char* table, int row) {
    char text[48];
    std::snprintf(text, sizeof text, "%.12s_%05d", table, row);
    return text;
}

// A value inside the column's range that varies with the row.
std::string value_of(const ColumnDescription& c, const TableDescription& t, int row, int rowsOfCar) {
    switch (c.type) {
        case ColumnType::Code:
            // Codes point at rows of CAR, or at nothing.
            return row % 3 == 0 ? "NULL" : "'" + label_of("CAR", row % rowsOfCar) + "'";
        case ColumnType::U8:
            return std::to_string((row * 7 + c.offset) % 256);
        case ColumnType::S8:
            return std::to_string((row * 5 + c.offset) % 256 - 128);
        case ColumnType::U16:
            return std::to_string((row * 977 + c.offset) % 65536);
        case ColumnType::S16:
            return std::to_string((row * 331 + c.offset) % 65536 - 32768);
        case ColumnType::U32:
        case ColumnType::S32:
            return std::to_string(row * 1000 + c.offset);
        case ColumnType::F32:
            return std::to_string(row * 0.25 + c.offset);
        case ColumnType::Str:
            return "'" + std::string(t.name).substr(0, 4) + std::to_string(row % 50) + "cc'";
        case ColumnType::Text:
            // Japanese text, stored as UTF-8 and written to the game as EUC-JP.
            return row % 2 ? "'\xE3\x81\x82\xE3\x81\x84 " + std::to_string(row % 40) + "'" : "'Caf\xC3\xA9 " + std::to_string(row % 40) + "'";
        default:
            return "NULL";
    }
}
}  // namespace

std::string paramdb_sql(int totalRows) {
    const auto& tables = db_table_schemas();
    const int count = int(tables.size());
    const int perTable = totalRows / count > 0 ? totalRows / count : 1;
    const int extra = totalRows / count > 0 ? totalRows % count : 0;
    std::string sql = "PRAGMA application_id = 1263557201; PRAGMA user_version = 2087; BEGIN;\n";
    for (int i = 0; i < count; ++i) {
        const TableDescription& t = tables[size_t(i)];
        const int rows = perTable + (i < extra ? 1 : 0);
        sql += db_schema_create_table(t) + ";\n";
        for (int row = 0; row < rows; ++row) {
            std::string names, values;
            for (int i = 0; i < t.columnCount; ++i) {
                const ColumnDescription& c = t.columns[i];
                if (c.type == ColumnType::Padding) continue;
                if (!names.empty()) {
                    names += ", ";
                    values += ", ";
                }
                names += std::string("\"") + c.name + "\"";
                values += c.type == ColumnType::Label ? "'" + label_of(t.name, row) + "'" : value_of(c, t, row, perTable);
            }
            sql += std::string("INSERT INTO \"") + t.name + "\" (" + names + ") VALUES (" + values + ");\n";
        }
    }
    return sql + "COMMIT;\n";
}

std::string paramdb_demo_sql(int totalRows) {
    std::string sql = paramdb_sql(totalRows);
    sql.resize(sql.size() - std::string("COMMIT;\n").size());
    struct DemoCar {
        const char *label, *model, *name1, *name2;
        int length, height, width, wheelBase, power, torque, drive;
        const char *powerRpm, *torqueRpm;
    };
    const DemoCar cars[] = {
        {"car_a1", "car_a", "Demo", "Coupe", 4300, 1290, 1740, 2450, 250, 2950, 0, "7800rpm", "6500rpm"},
        {"car_a2", "car_a", "Demo", "Coupe R", 4300, 1270, 1760, 2450, 320, 3400, 3, "8300rpm", "7000rpm"},
        {"car_b1", "car_b", "Demo", "Wagon", 4650, 1480, 1770, 2700, 280, 3900, 2, "6400rpm", "4400rpm"},
    };
    for (const DemoCar& c : cars) {
        const std::string l = c.label;
        sql += "INSERT INTO \"CAR\" (\"Label\", \"Chassis\", \"RacingModify\", \"Engine\", \"Drivetrain\", \"Name1\", "
               "\"Name2\", \"Name1JP\", \"Name2JP\", \"Name1UK\", \"Name2UK\", \"ShortName\", \"Price\", \"MakerName\", "
               "\"ShopFlags\", \"CarType\", \"RegionLock\") VALUES ('" + l + "', '" + l + "_ch', '" + l + "_body', '" + l +
               "_eng', '" + l + "_dt', '" + c.name1 + "', '" + c.name2 + "', '" + c.name1 + "', '" + c.name2 + "', '" +
               c.name1 + "', '" + c.name2 + "', '" + l + "', 30000, 'DEMO', 0, 0, 0);\n";
        sql += "INSERT INTO \"CHASSIS\" (\"Label\", \"Car\", \"FrontWeight\", \"Length\", \"Height\", \"Wheelbase\", "
               "\"Weight\") VALUES ('" + l + "_ch', '" + l + "', 55, " + std::to_string(c.length) + ", " +
               std::to_string(c.height) + ", " + std::to_string(c.wheelBase) + ", 1200);\n";
        sql += "INSERT INTO \"RACINGMODIFY\" (\"Label\", \"Car\", \"Kind\", \"Model\", \"Width\") VALUES ('" + l +
               "_body', '" + l + "', 0, '" + c.model + "', " + std::to_string(c.width) + ");\n";
        sql += "INSERT INTO \"ENGINE\" (\"Label\", \"Car\", \"MaxPower\", \"MaxPowerRpm\", \"MaxTorque\", "
               "\"MaxTorqueRpm\") VALUES ('" + l + "_eng', '" + l + "', " + std::to_string(c.power) + ", '" + c.powerRpm +
               "', " + std::to_string(c.torque) + ", '" + c.torqueRpm + "');\n";
        sql += "INSERT INTO \"DRIVETRAIN\" (\"Label\", \"Car\", \"Kind\", \"DriveType\") VALUES ('" + l + "_dt', '" +
               l + "', 0, " + std::to_string(c.drive) + ");\n";
    }
    return sql + "COMMIT;\n";
}

}  // namespace fixtures
