// A made-up car's part rows, set column by column from the database's table schemas, and the
// car as a synthetic parameter database (each part the one row of its table) with the part codes
// a garage car of it carries.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "console_images.h"
#include "game/database/table_catalogue.h"
#include "game/dynamics/car_spec_parts.h"

namespace car_parts_fixture {

using namespace dynamics;

// Turns named columns and plain numbers into the raw bytes that the car's part readers work on. A
// Row finds its table's schema by name and writes each value at that column's offset, and
// MadeUpCar fills one Row per part plus the player's settings. From there the data goes two ways:
// rows() lends pointers into the car, so the car must outlive them, while databaseOf copies the
// same bytes into records stamped with codes. partsOf returns those codes by part slot, so the two
// lists must agree.
inline const TableDescription& tableNamed(const char* name) {
    for (const auto& t : db_table_schemas())
        if (std::strcmp(t.name, name) == 0) return t;
    // ADD_FAILURE marks the test failed but does not stop it, so a reference must still be
    // returned. The empty description has no columns and a record size of 0, so later set calls on
    // such a Row fail too and write nothing.
    ADD_FAILURE() << "no table " << name;
    static TableDescription none{};
    return none;
}

// One row of a table, set column by column.
class Row {
public:
    explicit Row(const char* table) : table_(tableNamed(table)), bytes_(table_.recordSize, 0) {}
    Row& set(const char* column, double value) {
        for (int i = 0; i < table_.columnCount; ++i) {
            const ColumnDescription& c = table_.columns[i];
            // A column may have no name, and strcmp must not be given null.
            if (!c.name || std::strcmp(c.name, column) != 0) continue;
            uint8_t* at = bytes_.data() + c.offset;
            switch (c.type) {
            case ColumnType::U8:
            // Going through int makes a negative wrap to its two's complement byte: -12 becomes
            // 244, which reads back as -12 from a signed column. Converting a negative double
            // straight to an unsigned type would be undefined. Fractions are cut off, so 7.9 is
            // stored as 7.
            case ColumnType::S8: *at = uint8_t(int(value)); break;
            case ColumnType::U16:
            case ColumnType::S16:
            case ColumnType::Str:
            case ColumnType::Text: {
                const uint16_t v = uint16_t(int(value));
                // memcpy works at any offset, aligned or not, and writes the bytes in the host's
                // order.
                std::memcpy(at, &v, 2);
                break;
            }
            case ColumnType::U32:
            case ColumnType::S32: {
                // int64_t holds the whole range of both types, so 4294967295 survives for U32 and
                // -1 still wraps for S32.
                const uint32_t v = uint32_t(int64_t(value));
                std::memcpy(at, &v, 4);
                break;
            }
            case ColumnType::F32: {
                const float v = float(value);
                std::memcpy(at, &v, 4);
                break;
            }
            default: ADD_FAILURE() << column << " is not a number column";
            }
            return *this;
        }
        // An unknown column fails the test but leaves the bytes alone, and the chain of set calls
        // goes on.
        ADD_FAILURE() << table_.name << " has no column " << column;
        return *this;
    }
    // Writes eight bytes whatever type the schema gives, so the column named must be an eight-byte
    // one. A 64-bit code goes here rather than through set, whose double is exact only up to 53
    // bits.
    Row& code(const char* column, uint64_t value) {
        for (int i = 0; i < table_.columnCount; ++i) {
            const ColumnDescription& c = table_.columns[i];
            if (c.name && std::strcmp(c.name, column) == 0) {
                std::memcpy(bytes_.data() + c.offset, &value, 8);
                return *this;
            }
        }
        ADD_FAILURE() << table_.name << " has no column " << column;
        return *this;
    }
    // The vector is not resized after construction, so this pointer stays good as long as the Row
    // lives.
    const uint8_t* data() const { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }

private:
    // Must stay declared before bytes_: members are initialised in this order, and the size of
    // bytes_ is read from table_.
    const TableDescription& table_;
    std::vector<uint8_t> bytes_;
};

// Tyre rows keyed by table number and code. The pointers are borrowed, not owned.
struct TyreTables {
    std::map<std::pair<int, uint64_t>, const Row*> rows;
    // Static, with the object passed as an untyped context, so that it can serve as the plain
    // function pointer rows() hands out. An unknown pair of table and code gives null.
    static const uint8_t* find(const void* context, int table, uint64_t code) {
        const auto& map = static_cast<const TyreTables*>(context)->rows;
        auto it = map.find({table, code});
        return it == map.end() ? nullptr : it->second->data();
    }
};

// A whole car: every row a car always has, with made-up values.
struct MadeUpCar {
    Row brake{"BRAKE"}, controller{"BRAKECONTROLLER"}, steer{"STEER"}, chassis{"CHASSIS"}, engine{"ENGINE"};
    Row drivetrain{"DRIVETRAIN"}, gear{"GEAR"}, suspension{"SUSPENSION"}, lsd{"LSD"}, front{"FRONTTIRE"};
    Row rear{"REARTIRE"}, racing{"RACINGMODIFY"}, size{"TIRESIZE"}, compound{"TIRECOMPOUND"}, vol{"TIREFORCEVOL"};
    // A second row of the same table, so that the front and rear tyres can differ in size.
    Row rearSize{"TIRESIZE"};
    int32_t settings[kCarSettingFields] = {};
    TyreTables tyres;

    MadeUpCar() {
        brake.set("BrakeTorqueF", 12).set("BrakeTorqueR", 8).set("HandbrakeTorque", 40);
        controller.set("ABSMaxLevelF", 5).set("ABSMinF", 10).set("ABSMaxF", 30);
        controller.set("ABSMaxLevelR", 1).set("ABSMinR", 7).set("ABSMaxR", 20);
        steer.set("SteerLock", 40);
        // For i = 3 the pad point is (30, 197), the dirt point (60, 147) and the wheel point (90,
        // 97).
        for (int i = 1; i <= 6; ++i) {
            const std::string n = std::to_string(i);
            steer.set(("PadX" + n).c_str(), 10 * i).set(("PadY" + n).c_str(), 200 - i);
            steer.set(("DirtX" + n).c_str(), 20 * i).set(("DirtY" + n).c_str(), 150 - i);
            steer.set(("WheelX" + n).c_str(), 30 * i).set(("WheelY" + n).c_str(), 100 - i);
        }
        chassis.set("FrontWeight", 55).set("GripF", 1000).set("GripR", 980).set("Length", 4400);
        chassis.set("Wheelbase", 2600).set("Weight", 1300).set("YawInertia", 40).set("CgHeight", 200);
        // Fills sixteen points, from torque 1100 at 10 to 2600 at 85, while TorquePoints below is
        // 8. The counted part therefore ends at torque 1800 at 45, and the later points hold
        // values beyond the count.
        for (int i = 1; i <= 16; ++i) {
            engine.set(("Torque" + std::to_string(i)).c_str(), 1000 + 100 * i);
            engine.set(("Rpm" + std::to_string(i)).c_str(), 5 + 5 * i);
        }
        engine.set("TorqueMul", 100).set("ClutchMeetRpm", 150).set("IdleRpm", 80).set("RevLimit", 75);
        engine.set("ShiftLimit", 70).set("TorquePoints", 8);
        drivetrain.set("Param4WDDefault", 35).set("DriveType", 2).set("Type4WD", 1).set("EngineBrake", 300);
        drivetrain.set("WheelInertiaF", 200).set("WheelInertiaR", 220).set("ShaftInertiaF", 50);
        drivetrain.set("ShaftInertiaR", 60).set("FlywheelInertia", 150);
        gear.set("Kind", 1).set("GearCount", 6);
        suspension.set("BumpTravelF", 90).set("ReboundTravelR", 110).set("BumpRubberF", 3).set("UnsprungMassR", 170);
        suspension.set("DamperFBoundLevels", 10).set("DamperFBound1Min", 10).set("DamperFBound1Max", 100);
        suspension.set("DamperFReboundLevels", 10).set("DamperFRebound1Min", 20).set("DamperFRebound1Max", 200);
        suspension.set("DamperRReboundLevels", 5).set("DamperRRebound1Min", 40).set("DamperRRebound1Max", 80);
        suspension.set("StabilizerFLevels", 4).set("StabilizerFMin", 10).set("StabilizerFMax", 40);
        suspension.set("CamberGainF", -12).set("CamberGripRX4", 77).set("CamberGripFY1", 190);
        suspension.set("DamperFBoundV1", 11).set("DamperRReboundV2", 44).set("BumpRubberTouchF", 15);
        suspension.set("BumpRubberDampR", 9);
        lsd.set("DiffTypeF", 2).set("DiffTypeR", 3);
        // These codes must match the keys put into tyres below. A code column left unset stays 0,
        // for which tyres has no row, so find returns null.
        front.code("TireSize", 0x51).code("TireCompound1", 0xC1).code("TireCompound2", 0xC1);
        front.code("TireCompound3", 0xC1).code("TireForceVol1", 0xF1).code("TireForceVol3", 0xF1);
        rear.code("TireSize", 0x52).code("TireCompound1", 0xC1).code("TireForceVol1", 0xF1);
        size.set("Width", 45).set("Rim", 17).set("Profile", 9);
        rearSize.set("Width", 49).set("Rim", 18).set("Profile", 8);
        compound.set("Mu", 105).set("SideForceMaxAngle", 60).set("SideForceX8", 255).set("SideForceY3", 180);
        compound.set("SlipMuAX2", 30).set("SideMuBY6", 150).set("WeightGripY4", 170).set("CorneringDragY6", 196);
        compound.set("TireWear", 12).set("SlipVelocityModel", 1).set("NoFrictionCircle", 1);
        vol.set("ForceVolTA", 100).set("ForceVolHT", 70).set("ForceVolWR", 85).set("ForceVolWG", 60);
        racing.set("BodyFront", 2199.9).set("BodyRear", 2100.2).set("BodyWidth", 1780.7).set("BodyHeight", 1290.0);
        racing.set("WeightRate", 1000).set("TreadF", 1510).set("TreadR", 1490).set("YawInertiaRate", 100);
        racing.set("Cd", 32).set("WheelOffsetF", -10).set("WheelOffsetR", 5).set("SwingArmF", 60);
        racing.set("FrontalArea", 2.25);
        // The map holds addresses of this car's own members, so pass the car by reference, as
        // databaseOf does; a copy's map would still point into the first car.
        tyres.rows = {{{kTableTireSize, 0x51}, &size},
                      {{kTableTireSize, 0x52}, &rearSize},
                      {{kTableTireCompound, 0xC1}, &compound},
                      {{kTableTireForceVol, 0xF1}, &vol}};
        const int32_t ratios[9] = {3300, 3500, 2100, 1450, 1100, 900, 780, 64537, 4100};
        // Relies on the nine ratio settings lying one after another from gearRatio on.
        for (int i = 0; i < 9; ++i) settings[car_setting::gearRatio + i] = ratios[i];
        settings[car_setting::maxSpeed] = 25;
        settings[car_setting::frontABS] = 3;
        settings[car_setting::rearABS] = 2;
        settings[car_setting::clF] = 4;
        settings[car_setting::clR] = 9;
        settings[car_setting::frontCamber] = 15;
        // 0x178 is 376; its low byte is 0x78, or 120.
        settings[car_setting::rearRideheight] = 0x178;  // only the low byte is taken
        settings[car_setting::frontToe] = 0x82;
        settings[car_setting::frontSpringrate] = 60;
        settings[car_setting::rearLeverRatio] = 90;
        settings[car_setting::frontDamperF1B] = 4;  // front bound stage 1
        settings[car_setting::frontDamperF1R] = 9;  // front rebound stage 1: not read
        settings[car_setting::rearDamperF1R] = 3;   // rear rebound stage 1
        settings[car_setting::frontStabilizer] = 3;
        settings[car_setting::rearLSDparam] = 12;
        settings[car_setting::frontLSDparam3] = 7;
    }

    // Nothing is copied, so a value changed in the car afterwards shows through the returned rows.
    // gearRowSize is only passed on and does not resize the gear row.
    CarPartRows rows(int gearRowSize = 48) const {
        CarPartRows r;
        r.row[kPartBrake] = brake.data();
        r.row[kPartBrakeController] = controller.data();
        r.row[kPartSteer] = steer.data();
        r.row[kPartChassis] = chassis.data();
        r.row[kPartEngine] = engine.data();
        r.row[kPartDrivetrain] = drivetrain.data();
        r.row[kPartGear] = gear.data();
        r.row[kPartSuspension] = suspension.data();
        r.row[kPartLsd] = lsd.data();
        r.row[kPartFrontTire] = front.data();
        r.row[kPartRearTire] = rear.data();
        r.row[kPartRacingModify] = racing.data();
        r.settings = settings;
        r.findRow = &TyreTables::find;
        // Must be the TyreTables object itself, since find casts this pointer back to that type.
        r.context = &tyres;
        r.gearRowSize = gearRowSize;
        r.gearRowCount = 40;
        return r;
    }
};

// A size of 0 means the row's own size; a smaller one cuts the row short. The code is written last
// and replaces the row's first eight bytes, so a record needs at least eight.
inline fixtures::Record recordOf(const Row& row, uint64_t code, size_t size = 0) {
    fixtures::Record r(size ? size : row.size());
    std::memcpy(r.bytes.data(), row.data(), std::min(r.bytes.size(), row.size()));
    std::memcpy(r.bytes.data(), &code, 8);
    return r;
}

inline std::string blockOf(int table, uint16_t size, std::vector<fixtures::Record> rows) {
    // Orders the records by code as a 64-bit number, so extra records may be given in any order.
    // The vector was taken by value, so the caller's stays as it was.
    std::sort(rows.begin(), rows.end(), [](const fixtures::Record& a, const fixtures::Record& b) {
        uint64_t x, y;
        std::memcpy(&x, a.bytes.data(), 8);
        std::memcpy(&y, b.bytes.data(), 8);
        return x < y;
    });
    return fixtures::table_block(2087, uint16_t(table), size, rows);
}

// The made-up car as a parameter database, each part the one row of its table.
inline std::string databaseOf(const MadeUpCar& car, uint16_t chassisSize = 32,
                       const std::vector<std::pair<int, fixtures::Record>>& extra = {}) {
    // Each code is the table number plus 0x10: table 13 gives 0x1D and table 28 gives 0x2C.
    // partsOf repeats these codes by hand, so change both together.
    const struct {
        int table;
        const Row* row;
        uint64_t code;
    } parts[] = {{0, &car.brake, 0x10},       {1, &car.controller, 0x11}, {2, &car.steer, 0x12},
                 {3, &car.chassis, 0x13},     {5, &car.racing, 0x15},     {6, &car.engine, 0x16},
                 {13, &car.drivetrain, 0x1D}, {17, &car.gear, 0x21},      {18, &car.suspension, 0x22},
                 {21, &car.lsd, 0x25},        {28, &car.front, 0x2C},     {29, &car.rear, 0x2D}};
    std::vector<std::pair<int, std::string>> tables;
    for (const auto& p : parts) {
        // Only the chassis table takes its record size from the caller; the others use their
        // schema's size.
        const uint16_t size = p.table == 3 ? chassisSize : uint16_t(p.row->size());
        std::vector<fixtures::Record> rows = {recordOf(*p.row, p.code, size)};
        // Extras join the part of the same table number and are not resized. One for a table
        // outside the list above, such as 25, is left out.
        for (const auto& e : extra)
            if (e.first == p.table) rows.push_back(e.second);
        tables.push_back({p.table, blockOf(p.table, size, rows)});
    }
    // Code 0x53 repeats the front size under a code that neither tyre part names. The sizes 16, 24
    // and 88 are written out here, while recordOf uses each row's own size, so the two must match.
    tables.push_back({25, blockOf(25, 16, {recordOf(car.size, 0x51), recordOf(car.rearSize, 0x52), recordOf(car.size, 0x53)})});
    tables.push_back({26, blockOf(26, 24, {recordOf(car.vol, 0xF1)})});
    tables.push_back({27, blockOf(27, 88, {recordOf(car.compound, 0xC1)})});
    return fixtures::paramdb_with(tables);
}

// Takes a part slot, not a table number. A slot the made-up car does not fill gives 0.
inline uint64_t partsOf(int slot) {
    switch (slot) {
    case kPartBrake: return 0x10;
    case kPartBrakeController: return 0x11;
    case kPartSteer: return 0x12;
    case kPartChassis: return 0x13;
    case kPartRacingModify: return 0x15;
    case kPartEngine: return 0x16;
    case kPartDrivetrain: return 0x1D;
    case kPartGear: return 0x21;
    case kPartSuspension: return 0x22;
    case kPartLsd: return 0x25;
    case kPartFrontTire: return 0x2C;
    case kPartRearTire: return 0x2D;
    default: return 0;
    }
}


}  // namespace car_parts_fixture
