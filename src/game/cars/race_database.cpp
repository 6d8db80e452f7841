/*
 * Reads race events from the parameter tables and follows the codes in them to courses, opponents'
 * cars and regulation lists. select() comes first: it keeps a pointer to the event's row, and the
 * event getters read columns from that row at fixed byte offsets. With no event selected they give
 * 0, -1 or null. Courses are looked up by code and need no event. The free helpers each build
 * their own RaceDataBase for one question.
 */
#include "game/cars/race_database.h"

#include <algorithm>
#include <cstdio>

#include "game/cars/car_equipments.h"
#include "game/database/console_formats.h"
#include "game/database/message_tables.h"
#include "game/database/name_code.h"
#include "game/database/region_units.h"
#include "game/database/table_catalogue.h"

namespace {

// EVENT columns.
namespace event_column {
// Byte offsets in an event row. Opponent starts 32 codes of 8 bytes, ending at 271; the 32 colours
// of 4 bytes follow from 272 to 399. Prize starts six 16-bit values.
constexpr int Course = 8, Opponent = 16, OpponentColor = 272, Regulation = 400, Laps = 409, NumEntries = 437,
              GoldTime = 452, SilverTime = 456, BronzeTime = 460, Prize = 468, SeriesChampBonus = 482,
              LaunchPoint = 486, RaceMode = 488, Name = 496, NeedTire = 466;
}
namespace course_column {
constexpr int SurfaceType = 8, Filename = 10, DisplayName = 12, Unk0E = 14;
}
constexpr int kOpponents = 32, kListFirst = 8, kListLength = RaceDataBase::kRegulatedCars;
constexpr int kPresetRacingModify = 56, kRacingModifyModel = 24, kRacingModifyTable = 5;

// The code for "-" marks an empty opponent slot or an event without a regulation list.
uint64_t dash() { return nameToCode("-"); }
uint64_t listEnd() { return nameToCode("-----"); }

// The money columns are hundreds of credits; the Japanese region counts a hundred times more.
int32_t money(uint32_t hundreds) { return int32_t(hundreds) * 100 * (isJapan() ? 100 : 1); }

}  // namespace

// Starts from the global car database, so that must be loaded before the object is built.
RaceDataBase::RaceDataBase() { copy(globalCarDataBase); }

// A row of a table whose records are as long as the catalogue's; null otherwise.
const uint8_t* RaceDataBase::row(int table, uint64_t code) const {
    if (!paramdb) return nullptr;
    const std::vector<TableDescription>& schemas = db_table_schemas();
    for (const TableDescription& t : schemas) {
        if (t.index != uint32_t(table)) continue;
        // Callers read columns at fixed offsets without checks of their own, so a table with
        // shorter records is refused here.
        if (read_u16_le(this->table(table) + 10) < t.recordSize) return nullptr;
        return findRow(table, code);
    }
    return nullptr;
}

bool RaceDataBase::select(uint64_t code) {
    const uint8_t* r = row(kTableEvent, code);
    // On failure the event selected before stays in place.
    if (!r) return false;
    raceCode = code;
    event = r;
    courseCode = read_u64_le(r + event_column::Course);
    return true;
}

uint64_t RaceDataBase::getCourse() const {
    // The stored course code wins; the event's own column is read only when that code is 0.
    if (courseCode != 0) return courseCode;
    return event ? read_u64_le(event + event_column::Course) : 0;
}

const char* RaceDataBase::getCourseName(uint64_t code) const {
    const uint8_t* r = row(kTableCourse, code);
    // The display name comes from paramunistr, while the file name is read from paramstr. The
    // column holds a 16-bit number into that string table.
    return r ? ParamStrings(paramunistr).text(read_u16_le(r + course_column::DisplayName)) : nullptr;
}

int RaceDataBase::getCourseKind(uint64_t code) const {
    const uint8_t* r = row(kTableCourse, code);
    return r ? r[course_column::SurfaceType] : 0;
}

const char* RaceDataBase::getCourseFilename(uint64_t code) const {
    const uint8_t* r = row(kTableCourse, code);
    return r ? ParamStrings(paramstr).text(read_u16_le(r + course_column::Filename)) : nullptr;
}

const char* RaceDataBase::getCourseUnk0E(uint64_t code) const {
    const uint8_t* r = row(kTableCourse, code);
    return r ? ParamStrings(paramstr).text(read_u16_le(r + course_column::Unk0E)) : nullptr;
}

uint64_t RaceDataBase::getEntryCar(int n) const {
    // Codes are 8 bytes apart, so opponent 3 is read at 16 + 24 = 40.
    return event && n >= 0 && n < kOpponents ? read_u64_le(event + event_column::Opponent + 8 * n) : 0;
}

int32_t RaceDataBase::getEntryColor(int n) const {
    return event && n >= 0 && n < kOpponents ? int32_t(read_u32_le(event + event_column::OpponentColor + 4 * n)) : -1;
}

// Counts up to the first "-" slot, or all 32 when there is none; slots behind a gap are not
// counted.
int RaceDataBase::getNumEntryCars() const {
    if (!event) return 0;
    int n = 0;
    while (n < kOpponents && getEntryCar(n) != dash()) ++n;
    return n;
}

bool RaceDataBase::setupEntryCar(int n, CarEquipments& car) const {
    const uint8_t* preset = event ? row(kTableEnemyCars, getEntryCar(n)) : nullptr;
    // The colour, settings and flag are applied only after the preset is accepted.
    if (!preset || !car.setPreset(preset)) return false;
    car.setColorCode(getEntryColor(n));
    car.loadPresetSettings(preset);
    car.presetFlag = 1;
    return true;
}

// Follows two links, from the event to the opponent's preset and from there to its racing
// modification row, which holds the model code. A break at either gives 0.
uint64_t RaceDataBase::getOpponentModelCode(int n) const {
    const uint8_t* preset = event ? row(kTableEnemyCars, getEntryCar(n)) : nullptr;
    const uint8_t* body = preset ? row(kRacingModifyTable, read_u64_le(preset + kPresetRacingModify)) : nullptr;
    return body ? read_u64_le(body + kRacingModifyModel) : 0;
}

const uint8_t* RaceDataBase::regulationList() const {
    if (!event) return nullptr;
    const uint64_t list = read_u64_le(event + event_column::Regulation);
    // Null therefore also covers an event that names no list.
    return list == dash() ? nullptr : row(kTableRegulations, list);
}

int RaceDataBase::getNumRegulatedCars() const {
    const uint8_t* list = regulationList();
    if (!list) return 0;
    // A full list has no "-----" marker, so the length limit must be tested before the read.
    int n = 0;
    while (n < kListLength && read_u64_le(list + kListFirst + 8 * n) != listEnd()) ++n;
    return n;
}

uint64_t RaceDataBase::getRegulatedCar(int n) const {
    const uint8_t* list = regulationList();
    // Does not stop at the end marker; n should stay below getNumRegulatedCars().
    return list && n >= 0 && n < kListLength ? read_u64_le(list + kListFirst + 8 * n) : 0;
}

void RaceDataBase::getRegulatedCarName(char* buffer, size_t size, int n) const {
    if (!buffer || size == 0) return;
    // Emptied first, so an event without a list leaves a valid empty string.
    buffer[0] = '\0';
    if (!regulationList()) return;
    CarEquipments car;
    // The car needs this object's tables before setCar can look up the code.
    car.copy(*this);
    car.setCar(getRegulatedCar(n));
    const char* first = car.getName1();
    const char* second = car.getName2();
    std::snprintf(buffer, size, "%s %s", first ? first : "", second ? second : "");
}

const char* RaceDataBase::getRegulatedCarName1(int n) const {
    if (!regulationList()) return nullptr;
    CarEquipments car;
    car.copy(*this);
    car.setCar(getRegulatedCar(n));
    return car.getName1();
}

uint32_t RaceDataBase::getRegulationLow() const { return event ? read_u32_le(event + event_column::Regulation) : 0; }

int32_t RaceDataBase::getPrize(int place) const {
    if (!event) return 0;
    // Place 0 is the winner; places past 5 are paid as the sixth.
    place = std::clamp(place, 0, 5);
    // A column value of 50 pays 5000, or 500,000 in the Japanese region.
    return money(read_u16_le(event + event_column::Prize + 2 * place));
}

int32_t RaceDataBase::getSeriesChampBonus() const {
    return event ? money(read_u16_le(event + event_column::SeriesChampBonus)) : 0;
}

uint32_t RaceDataBase::targetTime(int offset) const {
    if (!event) return 0;
    // Minutes and seconds take one byte each and milliseconds two: 1, 23 and 456 give 83,456 ms.
    return event[offset] * 60000u + event[offset + 1] * 1000u + read_u16_le(event + offset + 2);
}
uint32_t RaceDataBase::getGoldTime() const { return targetTime(event_column::GoldTime); }
uint32_t RaceDataBase::getSilverTime() const { return targetTime(event_column::SilverTime); }
uint32_t RaceDataBase::getBronzeTime() const { return targetTime(event_column::BronzeTime); }

uint64_t RaceDataBase::getRaceModeCode() const { return event ? read_u64_le(event + event_column::RaceMode) : 0; }
int RaceDataBase::getEntries() const { return u8(event_column::NumEntries); }
int RaceDataBase::getNumberOfLaps() const { return u8(event_column::Laps); }
// The cast keeps the sign: 0xFFFF reads as -1, not 65535.
int RaceDataBase::getLaunchPoint() const { return event ? int16_t(read_u16_le(event + event_column::LaunchPoint)) : 0; }

// --- free helpers -------------------------------------------------------------------------------

int championshipPoints(int place) {
    static const int kPoints[6] = {10, 6, 4, 3, 2, 1};
    // Places past the table still score 1, as sixth does; a negative place counts as first.
    if (place > 5) return 1;
    return kPoints[std::max(place, 0)];
}

const char* db_race_name(uint64_t race) {
    RaceDataBase db;
    return db.select(race) ? ParamStrings(db.paramstr).text(read_u16_le(db.event + event_column::Name)) : nullptr;
}

const char* db_course_name(uint64_t course) { return RaceDataBase().getCourseFilename(course); }

bool race_dirt_tire_only(const char* race) {
    RaceDataBase db;
    // The checks run left to right, so the event row is read only after select() has succeeded.
    return race && db.select(nameToCode(race)) && db.event[event_column::NeedTire] == 9;
}

const char* raceTypeName(int type) {
    // Types 5 to 8 share the championship's text; the licences and tests follow it.
    int entry;
    // Types 1 to 4 map to entries 0 to 3, and 9 to 17 map to 5 to 13; any other type outside 5 to
    // 8 gives null.
    if (type >= 1 && type <= 4) entry = type - 1;
    else if (type >= 5 && type <= 8) entry = 4;
    else if (type >= 9 && type <= 17) entry = type - 4;
    else return nullptr;
    return KZQXMSGDATABASERACECATEGORY::message.text(entry);
}

int race_category(const char* race) {
    RaceDataBase db;
    return race && db.select(nameToCode(race)) ? db.getDifficulty() : -1;
}

bool race_preset_times(const char* race, uint32_t times[3]) {
    RaceDataBase db;
    // On failure the caller's array is left untouched.
    if (!race || !db.select(nameToCode(race))) return false;
    times[0] = db.getGoldTime();
    times[1] = db.getSilverTime();
    times[2] = db.getBronzeTime();
    return true;
}
