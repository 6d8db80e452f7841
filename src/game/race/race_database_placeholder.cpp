// Stands in for the race database's EVENT selection until the race database area is built.
#include "game/base/game_printf.h"
#include "game/database/car_database.h"
#include "game/database/table_catalogue.h"
#include "game/race/race_services.h"

bool RaceDataBase::select(uint64_t code) {
    event_ = race_event_row(code);
    if (!event_) gamePrintf("PC: race event %016llx is not in the race database\n", static_cast<unsigned long long>(code));
    return event_ != nullptr;
}

uint64_t RaceDataBase::getCourse() const {
    if (courseOverride_) return courseOverride_;
    return event_ ? event_->course : 0;
}

void RaceDataBase::setupEntryCar(int k, CarEquipments& car) const {
    if (!event_ || k < 0 || k >= 32) return;
    // An opponent is a preset of the ENEMY_CARS table in the colour the race gives it.
    const uint8_t* row = globalRow(kTableEnemyCars, event_->opponents[k]);
    if (!row || !car.setPreset(row)) return;
    car.setColorCode(event_->opponentColors[k]);
    car.loadPresetSettings(row);
    car.presetFlag = 1;
}
