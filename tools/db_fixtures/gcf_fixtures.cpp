/*
 * Makes test databases in two forms: a binary configuration image, and SQL scripts that fill the
 * SQLite databases. gcf_image works in two passes over its sections, both through one Layout: the
 * first stores the texts and remembers where each lies, the second writes the records that refer
 * to them. The order matters, because a record looks its texts up by value and needs their final
 * offsets. The SQL functions return plain scripts and run nothing; the demo configuration and demo
 * texts are their samples with more statements appended, so the sample's tables must exist before
 * the added rows.
 */
#include "gcf_fixtures.h"

#include <map>

#include "game/database/sqlite_db.h"
#include "game/database/table_catalogue.h"

namespace fixtures {
namespace {
// Writes the low `bytes` bytes of v, low byte first, and grows the image with zeros if the field
// lies past its end.
void put_le(std::string& s, size_t at, uint64_t v, int bytes) {
    if (s.size() < at + size_t(bytes)) s.resize(at + size_t(bytes), '\0');
    for (int i = 0; i < bytes; ++i) s[at + size_t(i)] = char(uint8_t(v >> (8 * i)));
}
// Aligns the end of the image to 4 and adds n zero bytes there. It returns an offset and not a
// pointer, since later growth may move the string's storage; with n = 0 it still gives the aligned
// end.
size_t reserve(std::string& s, size_t n) {
    while (s.size() % 4) s += '\0';
    size_t at = s.size();
    s.resize(at + n, '\0');
    return at;
}

// Kinds whose body points straight at entries. Those in lists() have named lists in between, and
// kind 0 holds two plain numbers; gcf_image picks the layout by these tests.
bool flat(int32_t kind) { return kind == 4 || kind == 6 || kind == 10 || kind == 12 || kind == 13; }
bool lists(int32_t kind) { return kind == 8 || kind == 14 || kind == 15; }

// Must agree with the fields Layout::entry writes for the same kind. Kind 12 has three string
// offsets and two numbers, 5 * 4 = 20 bytes; kind 8 packs 4 + 1 + 1 + 2 + 4 = 12. If a size here
// were too small, the entry's last fields would still grow the image, but the next record's place
// would no longer follow from this size.
size_t entry_size(int32_t kind) {
    switch (kind) {
        case 12: return 20;
        case 8: return 12;
        case 14:
        case 15: return 16;
        default: return 8;
    }
}

// The image being built and the offset of each text stored in it. Offsets stay valid because the
// image grows at its end and nothing is inserted before them.
struct Layout {
    std::string s;
    std::map<std::string, size_t> strings;
    // A fixture may leave out trailing fields: a missing number is written as 0 and a missing text
    // as the empty string.
    int32_t number(const GcfEntry& e, size_t i) { return i < e.numbers.size() ? e.numbers[i] : 0; }
    std::string text(const GcfEntry& e, size_t i) { return i < e.texts.size() ? e.texts[i] : std::string(); }
    // The offset counts from the start of the record, not from the field. Strings lie before the
    // records, so the difference is negative and wraps: a string at 24 seen from a record at 100
    // gives 24 - 100 = -76, stored as 0xFFFFFFB4. The text must have been passed to note() before,
    // as at() throws for an unknown one.
    void str(size_t record, size_t field, const std::string& t) { put_le(s, record + field, uint32_t(strings.at(t) - record), 4); }

    // Fills an entry already reserved at `at`. The order of texts and numbers in the fixture is
    // fixed by the indexes used here, so a change to one case changes the meaning of the fixtures
    // of that kind.
    void entry(int32_t kind, size_t at, const GcfEntry& e) {
        switch (kind) {
            case 12:
                str(at, 0, text(e, 0));
                str(at, 4, text(e, 1));
                str(at, 8, text(e, 2));
                put_le(s, at + 12, uint32_t(number(e, 0)), 4);
                put_le(s, at + 16, uint32_t(number(e, 1)), 4);
                break;
            case 8:
                str(at, 0, text(e, 0));
                // The first two numbers get one byte each and the third two, so larger values are
                // cut: 256 would be stored as 0 here.
                put_le(s, at + 4, uint8_t(number(e, 0)), 1);
                put_le(s, at + 5, uint8_t(number(e, 1)), 1);
                put_le(s, at + 6, uint16_t(number(e, 2)), 2);
                put_le(s, at + 8, uint32_t(number(e, 3)), 4);
                break;
            case 14:
                str(at, 0, text(e, 0));
                str(at, 4, text(e, 1));
                put_le(s, at + 8, uint16_t(number(e, 0)), 2);
                put_le(s, at + 10, uint16_t(number(e, 1)), 2);
                put_le(s, at + 12, uint32_t(number(e, 2)), 4);
                break;
            case 15:
                // This kind starts with a number, and its string offset comes second, at byte 4.
                // The offset still counts from the entry's start.
                put_le(s, at, uint32_t(number(e, 0)), 4);
                str(at, 4, text(e, 0));
                put_le(s, at + 8, uint32_t(number(e, 1)), 4);
                put_le(s, at + 12, uint32_t(number(e, 2)), 4);
                break;
            default:
                str(at, 0, text(e, 0));
                put_le(s, at + 4, uint32_t(number(e, 0)), 4);
                break;
        }
    }
    // Stores a text with its NUL once, however many entries use it; a repeat keeps the first
    // offset. No alignment is needed here, as reserve() pads before the first record.
    void note(const std::string& t) {
        if (strings.count(t)) return;
        strings[t] = s.size();
        s += t;
        s += '\0';
    }
};
}  // namespace

// Section offsets in the table count from the start of the file, while the offsets inside a
// section count from its body, list record or entry.
std::string gcf_image(const std::vector<GcfSectionFixture>& sections) {
    Layout l;
    put_le(l.s, 0, sections.size(), 4);
    put_le(l.s, 4, 8, 4);
    // The table gets its full size before the first string is stored, or the strings would land
    // where the table belongs. With two sections it ends at 24, where the first string then
    // starts.
    l.s.resize(8 + 8 * sections.size(), '\0');
    for (const GcfSectionFixture& sec : sections) {
        for (const GcfEntry& e : sec.entries) {
            for (const std::string& t : e.texts) l.note(t);
            // Stands for the texts an entry leaves out, which entry() looks up as empty strings.
            l.note("");
        }
        for (const GcfList& list : sec.lists) {
            l.note(list.name);
            for (const GcfEntry& e : list.entries) {
                for (const std::string& t : e.texts) l.note(t);
                l.note("");
            }
        }
    }
    for (size_t i = 0; i < sections.size(); ++i) {
        const GcfSectionFixture& sec = sections[i];
        put_le(l.s, 8 + 8 * i, uint32_t(sec.kind), 4);
        // Each section gets an 8-byte body: two numbers for kind 0, a count and an array offset
        // for the others handled here. A kind that none of the branches takes keeps a body of
        // zeros.
        size_t body = reserve(l.s, 8);
        put_le(l.s, 12 + 8 * i, body, 4);
        if (sec.kind == 0) {
            put_le(l.s, body, uint32_t(sec.idle), 4);
            put_le(l.s, body + 4, uint32_t(sec.demoTime), 4);
        } else if (flat(sec.kind)) {
            put_le(l.s, body, sec.entries.size(), 4);
            // The offset array is reserved ahead of the entries and filled as each one gets its
            // place. With the body at 40 and two 8-byte entries, the array is at 48 and the
            // entries at 56 and 64, so the stored offsets are 8 for the array, then 16 and 24.
            size_t array = reserve(l.s, 4 * sec.entries.size());
            put_le(l.s, body + 4, array - body, 4);
            for (size_t k = 0; k < sec.entries.size(); ++k) {
                size_t at = reserve(l.s, entry_size(sec.kind));
                l.entry(sec.kind, at, sec.entries[k]);
                put_le(l.s, array + 4 * k, at - body, 4);
            }
        } else if (lists(sec.kind)) {
            put_le(l.s, body, sec.lists.size(), 4);
            size_t array = reserve(l.s, 4 * sec.lists.size());
            put_le(l.s, body + 4, array - body, 4);
            for (size_t j = 0; j < sec.lists.size(); ++j) {
                const GcfList& list = sec.lists[j];
                // A list record holds the name, the entry count and the offset of the list's own
                // array. That array and its entries follow before the next list's record.
                size_t record = reserve(l.s, 12);
                l.str(record, 0, list.name);
                put_le(l.s, record + 4, list.entries.size(), 4);
                size_t entries = reserve(l.s, 4 * list.entries.size());
                put_le(l.s, record + 8, entries - record, 4);
                for (size_t k = 0; k < list.entries.size(); ++k) {
                    size_t at = reserve(l.s, entry_size(sec.kind));
                    l.entry(sec.kind, at, list.entries[k]);
                    // Entry offsets in a named list count from the list record, not from the
                    // section body as in the flat kinds. With the record at 60 and one entry, the
                    // array is at 72 and the entry at 76, so 16 is stored.
                    put_le(l.s, entries + 4 * k, at - record, 4);
                }
                put_le(l.s, array + 4 * j, record - body, 4);
            }
        }
    }
    return l.s;
}

// Positions run through the whole table and do not restart for each list: SINGLE_RACE has 1 to 3
// and TIME_ATTACK goes on with 4 and 5. The events, services and settings are primary keys, so a
// script appended to this one must bring new names or the insert fails.
std::string gcf_sample_sql() {
    return "PRAGMA user_version = 1;"
           "CREATE TABLE general (setting TEXT PRIMARY KEY, value INTEGER);"
           "INSERT INTO general VALUES ('idle_seconds', 30), ('demo_time_limit', 90);"
           "CREATE TABLE cars (position INTEGER, category TEXT, car TEXT, race TEXT, selectable INTEGER, level INTEGER, race_step INTEGER);"
           "INSERT INTO cars VALUES (1, 'CLASS_A', 'car_a1', 'ARC_A1', 1, 0, 0), (2, 'CLASS_A', 'car_a2', '', 0, 2, 1),"
           " (3, 'CLASS_B', 'car_b1', '', 1, 1, 0);"
           "CREATE TABLE courses (position INTEGER, list TEXT, course TEXT, available INTEGER, flag INTEGER, level INTEGER, length INTEGER);"
           "INSERT INTO courses VALUES (1, 'SINGLE_RACE', 'a', 1, 0, 0, 3000), (2, 'SINGLE_RACE', 'b', 0, 0, 3, 4000),"
           " (3, 'SINGLE_RACE', 'c', 0, 0, 2, 5000), (4, 'TIME_ATTACK', 'd', 1, 0, 1, 6000), (5, 'TIME_ATTACK', 'a', 1, 0, 0, 3000);"
           "CREATE TABLE events (event TEXT PRIMARY KEY, requirement INTEGER);"
           "INSERT INTO events VALUES ('EV_B', 1), ('EV_A', 0);"
           "CREATE TABLE best_times (course TEXT PRIMARY KEY, value INTEGER);"
           "INSERT INTO best_times VALUES ('a', 0);"
           "CREATE TABLE services (service TEXT PRIMARY KEY, price INTEGER);"
           "INSERT INTO services VALUES ('oil_change', 50), ('car_wash', 20), ('initial', 10000);"
           "CREATE TABLE demos (position INTEGER, race TEXT, course TEXT, shop_car TEXT, shop_car_position INTEGER, requirement INTEGER);"
           "INSERT INTO demos VALUES (1, 'DEMO_1', 'a', '', 0, 0);"
           "CREATE TABLE card_demos (position INTEGER, demo TEXT, level INTEGER);"
           "INSERT INTO card_demos VALUES (1, 'card_1', 0), (2, 'card_1', 1);"
           "CREATE TABLE prizes (position INTEGER, prize_set TEXT, car TEXT, color INTEGER, weight INTEGER, unknown INTEGER);"
           "INSERT INTO prizes VALUES (1, 'b_set', 's2000_99', 2, 10, 0), (2, 'a_set', 'car_a1', -1, 5, 0), (3, 'a_set', 'car_b1', 0, 5, 0);";
}

// The career's championship: its series and round, open from the start, and the prize car of
// the series won (one car: given once); and the two-player battle's course.
std::string gcf_demo_championship_sql() {
    // Creates no tables, so it must run after gcf_sample_sql, and once only, because the event
    // names are keys. Its positions 6 and 4 follow the sample's last course, 5, and last prize, 3.
    return "INSERT INTO events VALUES ('GDCH0100', 0), ('GDCH0101', 0);"
           // The two-player battle's one course.
           "INSERT INTO courses VALUES (6, 'TWO_PLAYER', 'a', 1, 0, 0, 3000);"
           "INSERT INTO prizes VALUES (4, 'GDCH0100', 'car_a1', -1, 1, 0);";
}

std::string gcf_demo_sql() {
    // The sample's two card demos are deleted first, so that one row remains. The UPDATE changes
    // the sample's row for course 'b' from available 0 and level 3 to 1 and 0; it matches on list
    // and course, so renaming either in the sample would make it change nothing, without an error.
    return gcf_sample_sql() + "INSERT INTO cars VALUES (4, 'CLASS_COMPULSORY', 'car_b1', 'AT010001', 1, 0, 0);"
                              "DELETE FROM card_demos; INSERT INTO card_demos VALUES (1, 'RP_AT010001', 0);"
                              // The career's beginner event, open from the start.
                              "INSERT INTO events VALUES ('CDEM0001', 0);"
                              // The single races' second course, the demo loop at night, open from the start.
                              "UPDATE courses SET available = 1, level = 0 WHERE list = 'SINGLE_RACE' AND course = 'b';" +
           gcf_demo_championship_sql();
}

std::string common_sample_sql() {
    std::string sql = "PRAGMA user_version = 2052;";
    // The table definitions come from the game's own catalogue, so they follow its columns.
    // RACE_DETAIL and RACE_MODE are filled below without a CREATE of their own and must be among
    // them. COLOR and CAR_COLOR are created by hand, which would fail if the catalogue listed them
    // too.
    for (const TableDescription& t : db_mode_table_schemas()) sql += db_schema_create_table(t) + ";";
    // The inserts name their columns, so the catalogue's other columns need no value here.
    // '(Null)' is an ordinary text, distinct from the SQL NULL beside it, and the rows hold both.
    sql += "INSERT INTO RACE_DETAIL (Label, Type, X, Y) VALUES ('POS', 1, 10, 20), ('LAP', 2, 30, 40);"
           "INSERT INTO RACE_MODE (Label, Id, Detail1, Detail2, Detail3) VALUES ('RACE_MODE_SINGLE', 1, 'POS', 'LAP', '(Null)'),"
           " ('RACE_MODE_TIME_ATTACK', 5, '(Null)', NULL, NULL);"
           "CREATE TABLE COLOR (Code INTEGER, NameIntl TEXT, NameJp TEXT, Red INTEGER, Green INTEGER, Blue INTEGER);"
           "INSERT INTO COLOR VALUES (7, 'Red', 'aka', 255, 0, 0), (3, 'Blue', 'ao', 0, 0, 255);"
           "CREATE TABLE CAR_COLOR (Car TEXT, Position INTEGER, Color INTEGER);"
           "INSERT INTO CAR_COLOR VALUES ('car_b', 2, 7), ('car_b', 0, 3), ('car_a', 1, 7);";
    return sql;
}

std::string common_demo_sql() {
    std::string sql = "PRAGMA user_version = 2052;";
    // The tables must exist before the rows below. Each RACE_MODE row there gives a label, an id
    // and twelve details: the labels of its RACE_DETAIL rows, one '(Null)' text, then SQL NULLs up
    // to twelve. The replay has 6 + 1 + 5. A label changed in one table must be changed in the
    // other as well.
    for (const TableDescription& t : db_mode_table_schemas()) sql += db_schema_create_table(t) + ";";
    // A head-up display for the demo's races: position, laps, times, the event board, warnings,
    // the on-board meters, the course map and the titles; replays and demonstrations show less.
    sql += "INSERT INTO RACE_DETAIL (Label, Type, SubType, AlignY, AlignX, Mode, X, Y, Width, Height) VALUES"
           " ('HUD_RANK', 1, 0, 0, 4, 127, 40, 30, 100, 0),"
           " ('HUD_LAP', 2, 0, 0, 5, 127, 600, 40, 0, 0),"
           " ('HUD_LAPTIME', 11, 5, 0, 5, 127, 600, 70, 0, 0),"
           " ('HUD_TOTAL', 11, 2, 0, 5, 127, 600, 90, 0, 0),"
           " ('HUD_BEST', 11, 3, 0, 5, 127, 600, 110, 0, 0),"
           " ('HUD_BOARD', 7, 0, 0, 2, 127, 320, 120, 0, 0),"
           " ('HUD_WARNING', 6, 0, 0, 2, 127, 320, 200, 0, 0),"
           " ('HUD_METERS', 3, 0, 1, 0, 127, 0, 0, 0, 0),"
           " ('HUD_MAP', 9, 0, 0, 4, 127, 30, 300, 100, 100),"
           " ('HUD_TITLE', 26, 0, 0, 2, 127, 320, 224, 0, 0),"
           " ('HUD_MODE', 26, 1, 0, 2, 127, 320, 160, 0, 0),"
           " ('HUD_CARNAME', 23, 0, 1, 4, 127, 30, 420, 200, 20),"
           // The data logger's track panels: each shows the screen's left 80 units beside the
           // replay, the speed, the gear and the pedals of its track's car.
           " ('HUD_LOG_SPEED', 18, 0, 0, 2, 127, 40, 40, 0, 18),"
           " ('HUD_LOG_GEAR', 19, 1, 0, 2, 127, 40, 90, 0, 0),"
           " ('HUD_LOG_PEDALS', 13, 0, 0, 0, 127, 10, 120, 28, 80);"
           "INSERT INTO RACE_MODE (Label, Id, Detail1, Detail2, Detail3, Detail4, Detail5, Detail6, Detail7, Detail8,"
           " Detail9, Detail10, Detail11, Detail12) VALUES"
           " ('RACE_MODE_SINGLE', 1, 'HUD_RANK', 'HUD_LAP', 'HUD_LAPTIME', 'HUD_TOTAL', 'HUD_BEST', 'HUD_BOARD',"
           " 'HUD_WARNING', 'HUD_METERS', 'HUD_MAP', 'HUD_TITLE', 'HUD_MODE', '(Null)'),"
           " ('RACE_MODE_ENDULANCE', 2, 'HUD_RANK', 'HUD_LAP', 'HUD_LAPTIME', 'HUD_TOTAL', 'HUD_BEST', 'HUD_BOARD',"
           " 'HUD_WARNING', 'HUD_METERS', 'HUD_MAP', 'HUD_TITLE', 'HUD_MODE', '(Null)'),"
           " ('RACE_MODE_REPLAY', 10, 'HUD_RANK', 'HUD_LAP', 'HUD_METERS', 'HUD_TITLE', 'HUD_MODE', 'HUD_CARNAME',"
           " '(Null)', NULL, NULL, NULL, NULL, NULL),"
           " ('RACE_MODE_DEMO', 11, 'HUD_TITLE', 'HUD_MODE', 'HUD_CARNAME', '(Null)', NULL, NULL, NULL, NULL, NULL,"
           " NULL, NULL, NULL),"
           " ('RACE_MODE_FREE_PRACTICE', 12, 'HUD_LAPTIME', 'HUD_BEST', 'HUD_BOARD', 'HUD_METERS', 'HUD_TITLE',"
           " 'HUD_MODE', '(Null)', NULL, NULL, NULL, NULL, NULL),"
           " ('RACE_MODE_TIME_TRIAL', 3, 'HUD_LAPTIME', 'HUD_BEST', 'HUD_BOARD', 'HUD_WARNING', 'HUD_METERS',"
           " 'HUD_MAP', 'HUD_TITLE', 'HUD_MODE', '(Null)', NULL, NULL, NULL),"
           " ('RACE_MODE_LOGGER', 15, 'HUD_LOG_SPEED', 'HUD_LOG_GEAR', 'HUD_LOG_PEDALS', '(Null)', NULL, NULL, NULL,"
           " NULL, NULL, NULL, NULL, NULL);"
           "CREATE TABLE COLOR (Code INTEGER, NameIntl TEXT, NameJp TEXT, Red INTEGER, Green INTEGER, Blue INTEGER);"
           "INSERT INTO COLOR VALUES (7, 'Red', 'aka', 255, 0, 0), (3, 'Blue', 'ao', 0, 0, 255);"
           "CREATE TABLE CAR_COLOR (Car TEXT, Position INTEGER, Color INTEGER);"
           // The demo cars' model is painted red: red comes first, the colour a car is offered
           // and shown in first.
           "INSERT INTO CAR_COLOR VALUES ('car_b', 2, 3), ('car_b', 0, 7), ('car_a', 1, 7);"
           // The winged GT's model, in one colour.
           "INSERT INTO CAR_COLOR VALUES ('car_w', 0, 7);";
    return sql;
}

std::string texts_sample_sql() {
    // The second row has both kinds of gap: an empty string for Japanese, and NULL for EnglishUK
    // and three other languages. The rows name no columns, so each must give eight values in the
    // table's order.
    return "PRAGMA user_version = 2;"
           "CREATE TABLE TEXTS (Name TEXT, Japanese TEXT, EnglishUS TEXT, EnglishUK TEXT, French TEXT, German TEXT,"
           " Italian TEXT, Spanish TEXT);"
           "INSERT INTO TEXTS VALUES ('RACEMSG_SessionBest', 'SB-jp', 'SESSION BEST US', 'SESSION BEST UK', 'MEILLEUR',"
           " 'BESTZEIT', 'MIGLIORE', 'MEJOR'),"
           " ('SETTING_CUSTOM', '', 'CUSTOM US', NULL, 'PERSO', NULL, NULL, NULL);";
}

std::string texts_demo_sql() {
    // Runs behind the sample, which creates TEXTS. The added rows fill just the two English
    // columns and leave the other languages NULL.
    return texts_sample_sql() +
           "INSERT INTO TEXTS (Name, EnglishUS, EnglishUK) VALUES ('RACEDISPLAY_LapTimeLabel', 'Lap', 'Lap'),"
           " ('RACEDISPLAY_TotalTimeLabel', 'Total', 'Total'), ('RACEDISPLAY_BestTimeLabel', 'Best', 'Best'),"
           " ('RACEDISPLAY_LapCountLabel', 'Lap', 'Lap');";
}

}  // namespace fixtures
