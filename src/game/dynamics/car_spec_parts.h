// A garage car's CarSpec from the rows of its parts and its setting slots: which field comes from
// which column, and how the tuning parts scale them, in the order the parts are applied. Saved
// replays and ghosts rebuild their cars' build sheets through the same steps, so the order
// and the integer truncations are kept as they are.
#pragma once

#include <cstdint>

#include "game/dynamics/car_setting_fields.h"
#include "game/dynamics/car_spec.h"

class CarDataBase;

namespace dynamics {

// The equipment's part categories, in its saved order.
enum CarPartSlot : int {
    kPartBrake, kPartBrakeController, kPartChassis, kPartEngine, kPartDrivetrain, kPartGear, kPartSuspension,
    kPartLsd, kPartFrontTire, kPartRearTire, kPartSteer, kPartLightweight, kPartRacingModify, kPartPortPolish,
    kPartEngineBalance, kPartDisplacement, kPartComputer, kPartNaTune, kPartTurbine, kPartFlywheel, kPartClutch,
    kPartPropellerShaft, kPartMuffler, kPartIntercooler, kPartAscc, kPartTcsc, kPartWheel,
    kCarPartSlots
};


// Tables a tyre row refers to by code.
enum CarTyreTable : int { kTableTireSize = 25, kTableTireForceVol = 26, kTableTireCompound = 27 };

struct CarPartRows {
    const uint8_t* row[kCarPartSlots] = {};  // null: the car has no part of that category
    const int32_t* settings = nullptr;       // kCarSettingFields values
    // A row of a tyre table by its code; null when absent.
    const uint8_t* (*findRow)(const void* context, int table, uint64_t code) = nullptr;
    const void* context = nullptr;
    // The GEAR table's shape: longer rows carry the gearbox type in their own byte 48.
    int gearRowSize = 48;
    int gearRowCount = 0;
};

// The setting's value within a level range: min at level 1, max at the last level.
int levelValue(int min, int max, int levels, int level);

// Fills the fields the parts and settings give; the others keep what the caller put there
// (normally a cleared record). Without the rows every car has, nothing is written and false
// is returned.
bool carSpecFromParts(CarSpec& spec, const CarPartRows& rows);

// The rows of a garage car's parts (its part codes in the equipment's order, 0 none) in the car
// database. False, with a log line, when the database is not loaded or a table's rows are
// shorter than the columns the build sheet reads; a code the database lacks leaves no row.
bool carPartRowsFromDatabase(const CarDataBase& db, const uint64_t* parts, const int32_t* settings, CarPartRows& rows);

// A garage car as the build sheet's source: its code, part codes and settings over the car
// database, so carSpecFromEquipment can choose the course's tyres and complete the record.
class CarPartsSpecSource : public CarSpecSource {
public:
    CarPartsSpecSource(const CarDataBase& db, uint64_t carCode, const uint64_t* parts, const int32_t* settings);
    uint64_t carCode() const override { return carCode_; }
    // The car's row of the FRONTTIRE (28) or REARTIRE (29) table with that kind; 0 when none.
    uint64_t findPart(int table, int kind) const override;
    void fitTyre(int table, uint64_t code) override;
    // A car whose rows cannot make a build sheet leaves it cleared (logged).
    void getSpec(CarSpec& spec) const override;
    bool isRacingModified() const override;
    const uint64_t* parts() const { return parts_; }

private:
    const CarDataBase& db_;
    uint64_t carCode_;
    uint64_t parts_[kCarPartSlots];
    const int32_t* settings_;
};

// The gearbox types of the GEAR rows that do not carry their own.
int carGearboxTypeOfRow(uint64_t gearCode);

}  // namespace dynamics
