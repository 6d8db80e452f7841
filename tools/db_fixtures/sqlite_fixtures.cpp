#include "sqlite_fixtures.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <tuple>
#include <utility>
#include <vector>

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

namespace {

// One INSERT of the named columns and their SQL values.
std::string insert(const char* table, const std::vector<std::pair<std::string, std::string>>& values) {
    std::string names, list;
    for (const auto& [name, value] : values) {
        names += (names.empty() ? "\"" : ", \"") + name + "\"";
        list += (list.empty() ? "" : ", ") + value;
    }
    return std::string("INSERT INTO \"") + table + "\" (" + names + ") VALUES (" + list + ");\n";
}
std::string text(const std::string& t) { return "'" + t + "'"; }
std::string number(int v) { return std::to_string(v); }

// The part columns a car row and a preset row share, with the car's own rows.
std::vector<std::pair<std::string, std::string>> partColumns(const std::string& l) {
    return {{"Brake", text(l + "_brk")},       {"BrakeController", text(l + "_bc")}, {"Steer", text(l + "_st")},
            {"Chassis", text(l + "_ch")},      {"RacingModify", text(l + "_body")},  {"Engine", text(l + "_eng")},
            {"Drivetrain", text(l + "_dt")},   {"Gear", text(l + "_gear")},          {"Suspension", text(l + "_sus")},
            {"LSD", text(l + "_lsd")},         {"FrontTire", text(l + "_ft")},       {"RearTire", text(l + "_rt")}};
}

// A single race of the demo on course "a" against two cars' presets, with prizes (the career's
// first prize kind unless another is given: 1 to 4 are the arcade's trophies) and times: one lap,
// so that a race is run to its finish in a couple of minutes.
// A licence test's race (licenceType 3) ends with its last lap: the demo loop has no finish line
// of its own, at which a test of type 2 would end.
// Its entry rules (EVENT's Need... columns) come last, none by default.
std::string demoRace(const std::string& label, const std::string& first, const std::string& second, int trophy = 5,
                     const std::string& third = "", int licenceType = 0,
                     const std::vector<std::pair<std::string, std::string>>& rules = {}) {
    std::vector<std::pair<std::string, std::string>> race = {
        {"Label", text(label)}, {"Course", text("a")}, {"Opponent1", text("opp_" + first)},
        {"Opponent2", text("opp_" + second)}, {"Opponent3", text(third.empty() ? "-" : "opp_" + third)},
        {"Opponent4", text("-")}, {"Regulation", text("-")}, {"Laps", "1"},
        {"NumEntries", "6"}, {"Name", text(label)}, {"CountDown", "3"}, {"StartAction", "0"},
        {"GoldTimeMin", "1"}, {"GoldTimeSec", "30"}, {"GoldTimeMs", "0"}, {"SilverTimeMin", "1"},
        {"SilverTimeSec", "40"}, {"SilverTimeMs", "0"}, {"BronzeTimeMin", "1"}, {"BronzeTimeSec", "50"},
        {"BronzeTimeMs", "0"}, {"Prize1", "50"}, {"Prize2", "30"}, {"Prize3", "20"}, {"Prize4", "10"}, {"Prize5", "5"},
        {"Prize6", "2"}, {"TrophyType", number(trophy)}, {"EnemyDtMasterVolume", "100"}};
    if (licenceType) race.push_back({"LicenseType", number(licenceType)});
    race.insert(race.end(), rules.begin(), rules.end());
    for (int i = 1; i <= 32; ++i) race.push_back({"OpponentColor" + number(i), "-1"});
    // The computer drivers as their skill records make them: 100 percent of each, and no corner
    // speed added (the last is in km/h).
    for (const char* drive : {"RWD", "FWD", "4WD", "GTR"}) {
        for (const char* column : {"EnemyMuVolumeF_", "EnemyMuVolumeR_", "EnemySkillA_", "EnemySkillB_", "EnemySkillC_"})
            race.push_back({std::string(column) + drive, "100"});
        race.push_back({std::string("EnemySkillC2_") + drive, "0"});
    }
    return insert("EVENT", race);
}

// A SUSPENSION row: springs, travel and ride heights, dampers of 6 and 18 (bound) and 8 and 24
// (rebound) at 20 and 80 percent, and camber grip of 0.9 at 10 degrees either way, 1 within 2.
std::vector<std::pair<std::string, std::string>> suspensionRow(const std::string& label, const std::string& car) {
    std::vector<std::pair<std::string, std::string>> row = {{"Label", text(label)}, {"Car", car}, {"Kind", "0"}, {"CamberFDefault", "10"},
                                     {"CamberRDefault", "10"}, {"ToeFDefault", "128"}, {"ToeRDefault", "128"},
                                     {"BumpTravelF", "80"}, {"BumpTravelR", "80"}, {"ReboundTravelF", "80"},
                                     {"ReboundTravelR", "80"}, {"SpringRateFMin", "20"}, {"SpringRateFDefault", "40"},
                                     {"SpringRateFMax", "80"}, {"SpringRateRMin", "20"}, {"SpringRateRDefault", "35"},
                                     {"SpringRateRMax", "80"}, {"CamberFMax", "30"}, {"CamberRMax", "30"},
                                     {"LeverRatioF", "100"}, {"LeverRatioR", "100"}, {"RideHeightFMin", "80"},
                                     {"RideHeightFDefault", "120"}, {"RideHeightFMax", "160"}, {"RideHeightRMin", "80"},
                                     {"RideHeightRDefault", "120"}, {"RideHeightRMax", "160"}, {"UnsprungMassF", "160"},
                                     {"UnsprungMassR", "160"}};
    for (const char* axle : {"F", "R"}) {
        const std::string a = axle;
        for (const auto& [group, slow, fast] : {std::tuple<const char*, const char*, const char*>{"Bound", "6", "18"},
                                                {"Rebound", "8", "24"}}) {
            const std::string g = "Damper" + a + group;
            for (const char* end : {"Min", "Max", "Default"}) {
                row.push_back({g + "1" + end, slow});
                row.push_back({g + "2" + end, fast});
            }
            row.push_back({g + "Levels", "1"});
            row.push_back({g + "V1", "20"});
            row.push_back({g + "V2", "80"});
        }
        const int x[4] = {208, 144, 112, 48}, y[4] = {180, 200, 200, 180};
        for (int i = 0; i < 4; ++i) {
            row.push_back({"CamberGrip" + a + "X" + number(i + 1), number(x[i])});
            row.push_back({"CamberGrip" + a + "Y" + number(i + 1), number(y[i])});
        }
    }
    return row;
}

// The tyre rows' size, compounds and surface grips: 205/45 R16 road tyres, the sports compound
// a tenth grippier than the normal one.
std::string tyreTables() {
    std::string sql = insert("TIRESIZE", {{"Label", text("tyre_205_45_16")}, {"Rim", "16"}, {"Profile", "9"}, {"Width", "41"}});
    struct Curve {
        const char* x;
        const char* y;
        int points[2][8];
    };
    const Curve curves[] = {
        {"SideForceX", "SideForceY", {{0, 32, 64, 96, 128, 160, 208, 255}, {0, 110, 150, 185, 200, 200, 195, 190}}},
        {"SlipMuAX", "SlipMuAY", {{0, 26, 51, 102, 178, 255}, {0, 160, 200, 210, 195, 180}}},
        {"SlipMuBX", "SlipMuBY", {{0, 26, 51, 102, 178, 255}, {0, 160, 200, 210, 195, 180}}},
        {"WeightGripX", "WeightGripY", {{0, 20, 40, 255}, {210, 200, 190, 160}}},
        {"CorneringDragX", "CorneringDragY", {{0, 51, 102, 153, 204, 255}, {0, 20, 40, 55, 65, 70}}},
    };
    const int counts[] = {8, 6, 6, 4, 6};
    for (const auto& [label, mu] : {std::pair<const char*, const char*>{"compound_normal", "100"}, {"compound_sports", "110"}}) {
        std::vector<std::pair<std::string, std::string>> row = {
            {"Label", text(label)}, {"Mu", mu}, {"SideForceMaxAngle", "20"}, {"TireWear", "10"}};
        for (int c = 0; c < 5; ++c) {
            for (int i = 0; i < counts[c]; ++i) {
                row.push_back({curves[c].x + number(i + 1), number(curves[c].points[0][i])});
                row.push_back({curves[c].y + number(i + 1), number(curves[c].points[1][i])});
            }
        }
        for (int i = 1; i <= 6; ++i) {
            row.push_back({"SideMuAY" + number(i), number(220 - 4 * i)});
            row.push_back({"SideMuBY" + number(i), number(220 - 4 * i)});
        }
        sql += insert("TIRECOMPOUND", row);
    }
    // Full grip on surfaces 0, 7 and 9, a little less on 1, less on the loose ones; the three wet
    // surfaces are left 0: each takes its dry surface's value.
    return sql + insert("TIREFORCEVOL", {{"Label", text("grip_road")}, {"ForceVolTA", "100"}, {"ForceVolGU", "95"},
                                         {"ForceVolGR", "70"}, {"ForceVolSA", "60"}, {"ForceVolGV", "65"},
                                         {"ForceVolDT", "75"}, {"ForceVolWT", "70"}, {"ForceVolSF", "100"},
                                         {"ForceVolWD", "60"}, {"ForceVolHT", "100"}});
}

// A STEER row: 35 degrees of lock and its three curves of lock limit (x 0.2 degree) against speed
// (km/h). The pad's (keys and sticks) narrows with speed so that a held key turns the car no harder
// than its tyres hold; the wheel's is the game's default curve; the dirt's keeps more lock for
// sliding.
std::vector<std::pair<std::string, std::string>> steerRow(const std::string& label, const std::string& car) {
    std::vector<std::pair<std::string, std::string>> row = {{"Label", text(label)}, {"Car", car}, {"Kind", "0"}, {"SteerLock", "35"}};
    struct Curve {
        const char *x, *y;
        int speed[6], lock[6];
    };
    const Curve curves[] = {
        {"PadX", "PadY", {0, 20, 50, 90, 140, 220}, {175, 140, 40, 12, 5, 2}},
        {"WheelX", "WheelY", {0, 32, 76, 112, 166, 255}, {255, 202, 138, 94, 62, 47}},
        {"DirtX", "DirtY", {0, 30, 60, 100, 150, 220}, {175, 150, 100, 70, 50, 40}},
    };
    for (const Curve& c : curves) {
        for (int i = 0; i < 6; ++i) {
            row.push_back({c.x + number(i + 1), number(c.speed[i])});
            row.push_back({c.y + number(i + 1), number(c.lock[i])});
        }
    }
    return row;
}

// A FRONTTIRE or REARTIRE row of the given kind on the demo's size, compound and grips.
std::vector<std::pair<std::string, std::string>> tyreRow(const std::string& label, const std::string& car, int kind,
                                                         const char* price) {
    std::vector<std::pair<std::string, std::string>> row = {{"Label", text(label)}, {"Car", car}, {"Kind", number(kind)},
                                                            {"Price", price}, {"TireSize", text("tyre_205_45_16")}};
    for (int k = 1; k <= 4; ++k) {
        row.push_back({"TireCompound" + number(k), text(kind == 1 ? "compound_sports" : "compound_normal")});
        row.push_back({"TireForceVol" + number(k), text("grip_road")});
    }
    return row;
}

// The demo's two-player battle: the two players' cars alone on course "a", one lap.
std::string demoBattle() {
    std::vector<std::pair<std::string, std::string>> race = {
        {"Label", text("A2P0001")}, {"Course", text("a")}, {"Opponent1", text("-")}, {"Opponent2", text("-")},
        {"Opponent3", text("-")}, {"Regulation", text("-")}, {"Laps", "1"}, {"NumEntries", "2"},
        {"Name", text("A2P0001")}, {"CountDown", "3"}, {"StartAction", "0"}, {"EnemyDtMasterVolume", "100"}};
    for (int i = 1; i <= 32; ++i) race.push_back({"OpponentColor" + number(i), "-1"});
    return insert("EVENT", race);
}

// The career's one-round championship of the demo (its race code GDCH0101 in the series
// GDCH0100): the player's car alone on course "a", one lap, and a bonus for the series won.
std::string demoChampionship() {
    std::vector<std::pair<std::string, std::string>> race = {
        {"Label", text("GDCH0101")}, {"Course", text("a")}, {"Opponent1", text("-")}, {"Opponent2", text("-")},
        {"Opponent3", text("-")}, {"Regulation", text("-")}, {"Laps", "1"}, {"NumEntries", "1"},
        {"Name", text("GDCH0101")}, {"CountDown", "3"}, {"StartAction", "0"}, {"Prize1", "40"}, {"Prize2", "20"},
        {"Prize3", "10"}, {"TrophyType", "6"}, {"SeriesChampBonus", "60"}, {"EnemyDtMasterVolume", "100"}};
    for (int i = 1; i <= 32; ++i) race.push_back({"OpponentColor" + number(i), "-1"});
    return insert("EVENT", race);
}

using Columns = std::vector<std::pair<std::string, std::string>>;

// A demo car's columns beyond its stock ones, by table: a column named again replaces the stock
// value, any other is added.
struct CarColumns {
    Columns car, preset, chassis, body, drivetrain, lsd;
};

void put(Columns& row, const Columns& more) {
    for (const auto& [name, value] : more) {
        const auto at = std::find_if(row.begin(), row.end(), [&name](const auto& c) { return c.first == name; });
        if (at != row.end()) {
            at->second = value;
        } else {
            row.push_back({name, value});
        }
    }
}

Columns with(Columns row, const Columns& more) {
    put(row, more);
    return row;
}

// The cars the computer drives in the night race of the normal level, and nowhere else.
// The hatch: front-wheel drive, a mechanical limited-slip front differential (its type given by
// its position, 3) set stiffer than stock.
const CarColumns kHatch = {
    {}, {{"LSDInitialF", "10"}, {"LSDAccelF", "30"}, {"LSDDecelF", "10"}}, {}, {}, {},
    {{"Kind", "1"}, {"DiffTypeF", "3"}, {"InitialFDefault", "10"}, {"InitialFMin", "5"}, {"InitialFMax", "20"},
     {"AccelFDefault", "30"}, {"AccelFMin", "10"}, {"AccelFMax", "60"}, {"DecelFDefault", "10"}, {"DecelFMin", "5"},
     {"DecelFMax", "40"}}};
// The winged GT: four-wheel drive through a speed-sensing coupling (half the torque to spare for
// the front), an active yaw control front differential and a viscous rear one (their types given
// by their letters, y and v), downforce on both axles from its wing, which rises with speed (its
// special kind comes with its name).
const CarColumns kWingedGt = {
    {},
    {{"LSDInitialF", "20"}, {"LSDAccelF", "20"}, {"LSDDecelF", "10"}, {"LSDInitialR", "8"}, {"LSDAccelR", "20"},
     {"DownforceF", "20"}, {"DownforceR", "45"}},
    {{"AdjustableDownforce", "1"}},
    {{"ClFMin", "10"}, {"ClFMax", "30"}, {"ClFDefault", "20"}, {"ClRMin", "30"}, {"ClRMax", "60"}, {"ClRDefault", "45"}},
    {{"Param4WDMin", "50"}, {"Param4WDMax", "50"}, {"Param4WDDefault", "50"}, {"Type4WD", "3"}},
    {{"Kind", "5"}, {"DiffTypeF", std::to_string(int('y'))}, {"InitialFDefault", "20"}, {"InitialFMin", "10"},
     {"InitialFMax", "30"}, {"AccelFDefault", "20"}, {"AccelFMin", "20"}, {"AccelFMax", "20"},
     {"DecelFDefault", "10"}, {"DecelFMin", "10"}, {"DecelFMax", "10"}, {"DiffTypeR", std::to_string(int('v'))},
     {"InitialRDefault", "8"}, {"InitialRMin", "8"}, {"InitialRMax", "8"}, {"AccelRDefault", "20"},
     {"AccelRMin", "20"}, {"AccelRMax", "20"}}};

}  // namespace

std::string paramdb_demo_sql(int totalRows) {
    std::string sql = paramdb_sql(totalRows);
    sql.resize(sql.size() - std::string("COMMIT;\n").size());
    struct DemoCar {
        const char *label, *model, *name1, *name2;
        int length, height, width, wheelBase, power, torque, drive, price;
        const char *powerRpm, *torqueRpm;
        const CarColumns* more = nullptr;
    };
    // The first two can be bought with a new game's money.
    const DemoCar cars[] = {
        {"car_a1", "car_a", "Demo", "Coupe", 4300, 1290, 1740, 2450, 250, 2950, 0, 9000, "7800rpm", "6500rpm"},
        {"car_a2", "car_a", "Demo", "Coupe R", 4300, 1270, 1760, 2450, 320, 3400, 3, 30000, "8300rpm", "7000rpm"},
        {"car_b1", "car_b", "Demo", "Wagon", 4650, 1480, 1770, 2700, 280, 3900, 2, 7500, "6400rpm", "4400rpm"},
        // The Pod (its special kind comes with its name): a wagon's body, raced only as the
        // career race's third opponent, so that its voice, faces and lamps come into a race.
        {"pod_tmv_01", "car_b", "Demo", "Pod", 4650, 1480, 1770, 2700, 280, 3900, 0, 0, "6400rpm", "4400rpm"},
        // The hatch and the winged GT, raced only by the computer (class B's race of the normal
        // level), with their columns beyond the stock ones.
        {"car_c1", "car_a", "Demo", "Hatch", 4100, 1420, 1720, 2500, 230, 2700, 1, 0, "7200rpm", "5600rpm", &kHatch},
        {"cien_dmv_02", "car_w", "Demo", "Wing GT", 4500, 1200, 1900, 2600, 300, 3500, 2, 0, "7600rpm", "6200rpm",
         &kWingedGt},
    };
    const CarColumns stock;
    for (const DemoCar& c : cars) {
        const std::string l = c.label;
        const CarColumns& more = c.more ? *c.more : stock;
        auto carRow = partColumns(l);
        for (const auto& v : std::vector<std::pair<std::string, std::string>>{
                 {"Label", text(l)}, {"Name1", text(c.name1)}, {"Name2", text(c.name2)}, {"Name1JP", text(c.name1)},
                 {"Name2JP", text(c.name2)}, {"Name1UK", text(c.name1)}, {"Name2UK", text(c.name2)},
                 {"ShortName", text(l)}, {"Price", number(c.price)}, {"MakerName", text("DEMO")},
                 {"ShopFlags", "0"}, {"CarType", "0"}, {"RegionLock", "0"}})
            carRow.push_back(v);
        put(carRow, more.car);
        sql += insert("CAR", carRow);
        // Every opponent of the demo race is its car in stock form.
        // Its settings are the stock ones of its gear and suspension rows below.
        auto preset = partColumns(l);
        preset.insert(preset.begin(), {{"Label", text("opp_" + l)}, {"Car", text(l)}});
        for (const auto& v : std::vector<std::pair<std::string, std::string>>{
                 {"MaxSpeed", "22"}, {"FinalGear", "4100"}, {"CamberF", "10"}, {"CamberR", "10"}, {"ToeF", "128"},
                 {"ToeR", "128"}, {"RideHeightF", "120"}, {"RideHeightR", "120"}, {"SpringRateF", "40"},
                 {"SpringRateR", "35"}})
            preset.push_back(v);
        for (const char* damper : {"Bound1", "Bound2", "Rebound1", "Rebound2"}) {
            preset.push_back({std::string(damper) + "F", "1"});
            preset.push_back({std::string(damper) + "R", "1"});
        }
        put(preset, more.preset);
        sql += insert("ENEMY_CARS", preset);
        const std::string car = text(l);
        sql += insert("CHASSIS", with({{"Label", text(l + "_ch")}, {"Car", car}, {"FrontWeight", "55"},
                                       {"Length", number(c.length)}, {"Height", number(c.height)},
                                       {"Wheelbase", number(c.wheelBase)}, {"Weight", "1200"}, {"CgHeight", "60"},
                                       {"GripF", "1000"}, {"GripR", "1000"}},
                                      more.chassis));
        sql += insert("RACINGMODIFY", with({{"Label", text(l + "_body")}, {"Car", car}, {"Kind", "0"},
                                            {"Model", text(c.model)}, {"Width", number(c.width)},
                                            {"BodyWidth", number(c.width)}, {"BodyHeight", number(c.height)},
                                            {"WeightRate", "1000"}, {"TreadF", "1480"}, {"TreadR", "1470"},
                                            {"YawInertiaRate", "100"}, {"Cd", "32"}},
                                           more.body));
        std::vector<std::pair<std::string, std::string>> engine = {
            {"Label", text(l + "_eng")}, {"Car", car}, {"MaxPower", number(c.power)}, {"MaxPowerRpm", text(c.powerRpm)},
            {"MaxTorque", number(c.torque)}, {"MaxTorqueRpm", text(c.torqueRpm)}, {"TorqueMul", "100"},
            {"ClutchMeetRpm", "100"}, {"IdleRpm", "80"}, {"RevLimit", "80"}, {"ShiftLimit", "75"}, {"TorquePoints", "8"}};
        for (int i = 1; i <= 8; ++i) {
            engine.push_back({"Rpm" + number(i), number(10 * i)});
            engine.push_back({"Torque" + number(i), number(c.torque * (60 + 5 * i) / 100)});
        }
        sql += insert("ENGINE", engine);
        sql += insert("DRIVETRAIN", with({{"Label", text(l + "_dt")}, {"Car", car}, {"Kind", "0"},
                                          {"DriveType", number(c.drive)}, {"Type4WD", c.drive == 2 ? "1" : "254"},
                                          {"EngineBrake", "30"}, {"WheelInertiaF", "100"}, {"WheelInertiaR", "100"},
                                          {"FlywheelInertia", "150"}},
                                         more.drivetrain));
        sql += insert("BRAKE", {{"Label", text(l + "_brk")}, {"Car", car}, {"Kind", "0"}, {"BrakeTorqueF", "40"},
                                {"BrakeTorqueR", "25"}, {"HandbrakeTorque", "30"}});
        sql += insert("BRAKECONTROLLER", {{"Label", text(l + "_bc")}, {"Car", car}, {"Kind", "0"}});
        sql += insert("STEER", steerRow(l + "_st", car));
        sql += insert("GEAR", {{"Label", text(l + "_gear")}, {"Car", car}, {"Kind", "0"}, {"GearCount", "5"},
                               {"GearRatioR", "3300"}, {"GearRatio1", "3200"}, {"GearRatio2", "2100"},
                               {"GearRatio3", "1500"}, {"GearRatio4", "1150"}, {"GearRatio5", "900"},
                               {"GearRatio6", "64537"}, {"GearRatio7", "64537"}, {"FinalGearDefault", "4100"},
                               {"FinalGearMax", "5000"}, {"FinalGearMin", "3000"}, {"MaxSpeedDefault", "22"},
                               {"MaxSpeedMin", "15"}, {"MaxSpeedMax", "30"}});
        sql += insert("SUSPENSION", suspensionRow(l + "_sus", car));
        sql += insert("LSD", with({{"Label", text(l + "_lsd")}, {"Car", car}, {"Kind", "0"}}, more.lsd));
        // Sports tyres are sold for every car; the normal ones come with it.
        for (const char* axle : {"ft", "rt"}) {
            const char* table = axle[0] == 'f' ? "FRONTTIRE" : "REARTIRE";
            sql += insert(table, tyreRow(l + "_" + axle, car, 0, "0"));
            sql += insert(table, tyreRow(l + "_" + axle + "_sports", car, 1, axle[0] == 'f' ? "1200" : "0"));
        }
    }
    sql += tyreTables();
    // The single races of the first level: class A's own race and class B's; the other two cars
    // race each on course "a". The first time trial runs on the same course, as do a career
    // championship of two rounds, the career's one beginner event and the 0-400 m machine test.
    for (const auto& [label, first, second] : {std::tuple<const char*, const char*, const char*>{"ARC_A1", "car_a2", "car_b1"},
                                               {"AEBT0001", "car_a1", "car_a2"}, {"AT010001", "car_a1", "car_a2"},
                                               {"ACHA0201", "car_a1", "car_a2"}, {"ACHA0202", "car_a2", "car_b1"},
                                               {"CDEM0001", "car_b1", "car_a1"},
                                               {"M400", "car_a1", "car_a2"}}) {
        // The arcade's single races (class A's own and class B's) win the arcade's first trophy.
        const std::string id = label;
        // The career's demo race has the Pod as its third opponent.
        sql += demoRace(label, first, second, id == "ARC_A1" || id == "AEBT0001" ? 1 : 5, id == "CDEM0001" ? "pod_tmv_01" : "");
    }
    // The B licence's eight tests, each a lap of course "a" in class A's car lent for the test.
    for (int test = 1; test <= 8; ++test) sql += demoRace("L0B000" + number(test), "car_a1", "car_a2", 5, "", 3);
    sql += demoChampionship() + demoBattle();
    // Two beginner cups the career's cars cannot enter: one for front-wheel drive turbo cars
    // (the demo has none), one that asks for the A licence (the demo has no A tests).
    sql += demoRace("CDFF0001", "car_a1", "car_a2", 5, "", 0, {{"NeedDrivetrain", "1"}, {"NeedAspiration", "2"}});
    sql += demoRace("CDLA0001", "car_a1", "car_a2", 5, "", 0, {{"NeedLicense", "2"}});
    sql += insert("COURSE", {{"Label", text("a")}, {"SurfaceType", "0"}, {"Filename", text("a")},
                             {"DisplayName", text("Demo Loop")}});
    sql += insert("COURSE", {{"Label", text("b")}, {"SurfaceType", "0"}, {"Filename", text("b")},
                             {"DisplayName", text("Demo Loop by Night")}});
    // Class B's single race of the normal level, raced at night: against the hatch and the winged
    // GT, the cars only the computer drives.
    sql += demoRace("ANBT0001", "car_c1", "cien_dmv_02", 1);
    return sql + "COMMIT;\n";
}

}  // namespace fixtures
