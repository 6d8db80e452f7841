// Stands in for the race database's EVENT selection until the race database area is built.
#include "game/base/game_printf.h"
#include "game/database/car_database.h"
#include "game/dynamics/car_spec_parts.h"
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
    car.setCar(event_->opponents[k]);
}

void CarEquipments::setCar(uint64_t code) {
    carCode = code;
    modelCode = car_model_code(code);
    colorCode = 0;
}

bool CarEquipments::getSpec(dynamics::CarSpec& spec) const {
    dynamics::CarPartRows rows;
    return dynamics::carPartRowsFromDatabase(globalCarDataBase, parts, settings, rows) &&
           dynamics::carSpecFromParts(spec, rows);
}
static_assert(sizeof(CarEquipments::parts) / sizeof(uint64_t) == dynamics::kCarPartSlots);
static_assert(sizeof(CarEquipments::settings) / sizeof(int32_t) == dynamics::kCarSettingSlots);
