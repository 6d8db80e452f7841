/*
 * Turns one run into the numbers of its record code and has them printed as text.
 * makeRaceRecordCode clears the caller's buffer, has raceRecordFields fill the fields from the
 * car, its condition and the course, and passes them with the clock's reading to record_code_make.
 * The condition may be null all the way through, so garageCondition's result can be handed
 * straight on.
 */
#include "game/race/kinds/race_record_code.h"

#include <cstring>

#include "game/cars/car_equipments.h"
#include "game/database/car_database.h"
#include "game/menu/car/show_room_car.h"
#include "game/race/setup/race_services.h"
#include "game/save/game_status.h"
#include "game/save/record_code.h"
#include "game/sound/sound_thread.h"

namespace {

// The second set of tyres counts as the first; on dirt every car is on its dirt tyres.
uint32_t tyreField(int kind, bool dirt) {
    if (dirt) return 12;
    // Kinds from 13 up fold back by 13: kind 15 gives 2, the same field as kind 2, while 0 to 12
    // pass unchanged.
    return uint32_t(kind >= 13 ? kind - 13 : kind);
}

}  // namespace

const dynamics::CarCondition* garageCondition(kzqx_game::GarageCar* cell, dynamics::CarCondition& out) {
    if (!cell || !cell->record.filled) return nullptr;
    // Filled only on this path: after a null result out still holds what the caller had in it, so
    // use the returned pointer.
    std::memcpy(&out, cell->condition(), sizeof out);
    return &out;
}

void raceRecordFields(uint32_t fields[10], uint32_t value, const CarEquipments& car,
                      const dynamics::CarCondition* condition, uint64_t courseCode, int kind) {
    ShowRoomCar room;
    room.SetupShowRoomCar(car, condition);
    const bool dirt = race_course_kind(courseCode) == 2;
    fields[0] = 0;
    fields[1] = uint32_t(carTableRow(car.carCode));
    fields[2] = uint32_t(courseTableRow(courseCode));
    fields[3] = uint32_t(car.countParts());
    fields[4] = uint32_t(room.powerInLanguageUnits(nullptr, false));
    fields[5] = uint32_t(int32_t(room.spec().weight));
    fields[6] = uint32_t(kind);
    fields[7] = value;
    fields[8] = tyreField(car.getFronttireKind(), dirt);
    fields[9] = tyreField(car.getReartireKind(), dirt);
}

void makeRaceRecordCode(char* text, uint32_t value, const CarEquipments& car, const dynamics::CarCondition* condition,
                        uint64_t courseCode, int kind) {
    std::memset(text, 0, kRaceRecordCodeBytes);
    // raceRecordFields writes indices 0 to 9, so kRecordCodeFields must not drop below ten.
    uint32_t fields[kRecordCodeFields];
    raceRecordFields(fields, value, car, condition, courseCode, kind);
    record_code_make(fields, cachedClockNow(), text, kRecordCodeLength);
}
