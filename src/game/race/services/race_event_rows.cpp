// The race's EVENT rows and course surfaces, read through the race database.
#include <map>

#include "game/race/conductor/conductor_services.h"
#include "game/race/setup/race_services.h"

const RaceEventRow* race_event_row(uint64_t code) {
    // Each row is read from the database once and then kept. A std::map does not move its
    // elements, so pointers already handed out stay valid as more rows are added.
    static std::map<uint64_t, RaceEventRow> rows;
    const auto known = rows.find(code);
    if (known != rows.end()) return &known->second;
    RaceDataBase db;
    // A failed select is not remembered: the caller gets null, and the next call with this code
    // tries again.
    if (!db.select(code)) return nullptr;
    RaceEventRow r;
    r.course = db.getCourse();
    r.carCount = uint8_t(db.getEntries());
    r.startStyle = int8_t(db.getStartAction());
    r.countdown = uint8_t(db.getCountDown());
    for (int n = 0; n < 32; ++n) {
        r.opponents[n] = db.getEntryCar(n);
        r.opponentColors[n] = db.getEntryColor(n);
    }
    r.rankTimes[0] = db.getGoldTime();
    r.rankTimes[1] = db.getSilverTime();
    r.rankTimes[2] = db.getBronzeTime();
    raceRuleOptionsFromEventRow(db.event, RaceDataBase::kEventSize, r.rules);
    return &rows.emplace(code, r).first->second;
}

int race_course_kind(uint64_t courseCode) { return RaceDataBase().getCourseKind(courseCode); }
