// A car as the game keeps it: which car, its colour, the row code of every part it carries and
// its settings, over the car database. Its saved part is the 464-byte record that garage cars,
// race entries, replays and ghosts store.
#pragma once

#include <cstddef>
#include <cstdint>

#include "game/cars/car_parts.h"
#include "game/database/car_database.h"
#include "game/dynamics/car_setting_fields.h"

namespace dynamics {
struct CarSpec;
}

// The part codes of a car, in the saved record's order.
enum CarPartField : int {
    kFieldBrake, kFieldBrakeController, kFieldChassis, kFieldEngine, kFieldDrivetrain, kFieldGear, kFieldSuspension,
    kFieldLsd, kFieldFrontTire, kFieldRearTire, kFieldSteer, kFieldLightweight, kFieldRacingModify, kFieldPortPolish,
    kFieldEngineBalance, kFieldDisplacement, kFieldComputer, kFieldNaTune, kFieldTurbine, kFieldFlywheel,
    kFieldClutch, kFieldPropellerShaft, kFieldMuffler, kFieldIntercooler, kFieldAscc, kFieldTcsc, kFieldWheel,
    kCarPartFields
};


// The saved record: exactly the 464 bytes of the save form.
struct CarSaveEquipments {
    uint64_t carCode = 0;
    int32_t colorCode = -1;
    int32_t colorIndex = -1;
    uint16_t carType = 0;  // 0 road, 1 race, 2 rally car; 3 set up from a preset
    uint64_t parts[kCarPartFields] = {};
    int32_t settings[kCarSettingFields] = {};
};
static_assert(sizeof(CarSaveEquipments) == 464);
static_assert(offsetof(CarSaveEquipments, colorCode) == 8 && offsetof(CarSaveEquipments, colorIndex) == 12);
static_assert(offsetof(CarSaveEquipments, carType) == 16 && offsetof(CarSaveEquipments, parts) == 24);
static_assert(offsetof(CarSaveEquipments, settings) == 240);

class CarEquipments : public CarDataBase, public CarSaveEquipments {
public:
    static constexpr uint32_t kSaveSize = 464;

    CarEquipments();
    ~CarEquipments() override = default;
    CarEquipments(const CarEquipments& other);
    CarEquipments& operator=(const CarEquipments& other);

    const uint8_t* readSave(const uint8_t* source);
    uint8_t* writeSave(uint8_t* destination) const;

    // The car in its stock form (or an arcade preset of that code); false when the code names
    // neither, or when the car's model has no colour 0 (the part codes are then copied).
    bool setCar(uint64_t code);
    bool setCar(const char* name);
    bool loadPreset(uint64_t code);
    bool loadPreset(const char* name);
    // A preset row (ARCADE_CAR or ENEMY_CARS layout): its car and parts, then its settings.
    bool setPreset(const uint8_t* row);
    void loadPresetSettings(const uint8_t* row);
    // Fits one part (and resets the settings that follow from it).
    void setPart(int id);
    void resetGear();
    void resetDrivetrain();
    void resetBrakeController();
    void resetRacingModify();
    void resetTurbineKit();
    void resetSuspension();
    void resetLsd();
    void resetAscc();
    void resetTcsc();
    void gear_auto_ratios();
    bool setColorIndex(int32_t index);
    int32_t setColorCode(int32_t code);

    // Fills a cleared build sheet from the car's part rows and settings; false (logged) when
    // the car's rows cannot make one.
    bool getSpec(dynamics::CarSpec& spec) const;

    // Part lookups.
    uint64_t findPart(int category, int kind) const;
    uint64_t findPartCode(int id) const;
    bool hasPart(int id) const { return findPartCode(id) != 0; }
    uint64_t getStockPartCode(int category) const;
    uint64_t partCode(int id) const;
    // The car's row of a part category by the code it holds; null when that code is 0 or has
    // no row.
    const uint8_t* partRecord(int category) const;
    const uint8_t* getCarRecord() const;
    // The CHASSIS row by the code the car holds, looked up whatever that code (the CAR row's
    // way): every car has its chassis.
    const uint8_t* getChassisRecord() const;
    const uint8_t* getAsccRecord() const { return partRecord(kCatAscc); }
    const uint8_t* getBrakecontrollerRecord() const { return partRecord(kCatBrakeController); }
    const uint8_t* getBrakeRecord() const { return partRecord(kCatBrake); }
    const uint8_t* getClutchRecord() const { return partRecord(kCatClutch); }
    const uint8_t* getComputerRecord() const { return partRecord(kCatComputer); }
    const uint8_t* getDisplacementRecord() const { return partRecord(kCatDisplacement); }
    const uint8_t* getDrivetrainRecord() const { return partRecord(kCatDrivetrain); }
    const uint8_t* getEnginebalanceRecord() const { return partRecord(kCatEngineBalance); }
    const uint8_t* getEngineRecord() const { return partRecord(kCatEngine); }
    const uint8_t* getFlywheelRecord() const { return partRecord(kCatFlywheel); }
    const uint8_t* getFronttireRecord() const { return partRecord(kCatFrontTire); }
    const uint8_t* getGearRecord() const { return partRecord(kCatGear); }
    const uint8_t* getIntercoolerRecord() const { return partRecord(kCatIntercooler); }
    const uint8_t* getLightweightRecord() const { return partRecord(kCatLightweight); }
    const uint8_t* getLSDRecord() const { return partRecord(kCatLsd); }
    const uint8_t* getMufflerRecord() const { return partRecord(kCatMuffler); }
    const uint8_t* getNATuneRecord() const { return partRecord(kCatNaTune); }
    const uint8_t* getPortpolishRecord() const { return partRecord(kCatPortPolish); }
    const uint8_t* getPropellershaftRecord() const { return partRecord(kCatPropellerShaft); }
    const uint8_t* getRacingModifyRecord() const { return partRecord(kCatRacingModify); }
    const uint8_t* getReartireRecord() const { return partRecord(kCatRearTire); }
    const uint8_t* getSuspensionRecord() const { return partRecord(kCatSuspension); }
    const uint8_t* getTCSCRecord() const { return partRecord(kCatTcsc); }
    const uint8_t* getTurbineRecord() const { return partRecord(kCatTurbineKit); }
    const uint8_t* getWheelRecord() const { return partRecord(kCatWheel); }
    // The part id of the car's row of a category, with the intercooler's, propeller shaft's and
    // racing modification's rules.
    int getPart(int category) const;
    const char* getPartName(int category) const;
    int getBrakePart() const { return getPart(kCatBrake); }
    int getBrakecontrollerPart() const { return getPart(kCatBrakeController); }
    int getGearPart() const { return getPart(kCatGear); }
    int getSuspensionPart() const { return getPart(kCatSuspension); }
    int getFronttirePart() const { return getPart(kCatFrontTire); }
    int getReartirePart() const { return getPart(kCatRearTire); }
    int getDrivetrainPart() const { return getPart(kCatDrivetrain); }
    int getLSDPart() const { return getPart(kCatLsd); }
    int getRacingModifyPart() const { return getPart(kCatRacingModify); }
    int getAsccPart() const { return getPart(kCatAscc); }
    int getTcscPart() const { return getPart(kCatTcsc); }
    int getLightweightPart() const { return getPart(kCatLightweight); }
    int getPortpolishPart() const { return getPart(kCatPortPolish); }
    int getEnginebalancePart() const { return getPart(kCatEngineBalance); }
    int getDisplacementPart() const { return getPart(kCatDisplacement); }
    int getComputerPart() const { return getPart(kCatComputer); }
    int getNATunePart() const { return getPart(kCatNaTune); }
    int getTurbinePart() const { return getPart(kCatTurbineKit); }
    int getFlywheelPart() const { return getPart(kCatFlywheel); }
    int getClutchPart() const { return getPart(kCatClutch); }
    int getPropellershaftPart() const { return getPart(kCatPropellerShaft); }
    int getIntercoolerPart() const { return getPart(kCatIntercooler); }
    int getMufflerPart() const { return getPart(kCatMuffler); }
    // The status text of each part getter's id (getPartName).
    const char* getAsccPartName() const { return getPartName(kCatAscc); }
    const char* getBrakecontrollerPartName() const { return getPartName(kCatBrakeController); }
    const char* getBrakePartName() const { return getPartName(kCatBrake); }
    const char* getClutchPartName() const { return getPartName(kCatClutch); }
    const char* getComputerPartName() const { return getPartName(kCatComputer); }
    const char* getDisplacementPartName() const { return getPartName(kCatDisplacement); }
    const char* getDrivetrainPartName() const { return getPartName(kCatDrivetrain); }
    const char* getEnginebalancePartName() const { return getPartName(kCatEngineBalance); }
    const char* getFlywheelPartName() const { return getPartName(kCatFlywheel); }
    const char* getFronttirePartName() const { return getPartName(kCatFrontTire); }
    const char* getGearPartName() const { return getPartName(kCatGear); }
    const char* getIntercoolerPartName() const { return getPartName(kCatIntercooler); }
    const char* getLightweightPartName() const { return getPartName(kCatLightweight); }
    const char* getLSDPartName() const { return getPartName(kCatLsd); }
    const char* getMufflerPartName() const { return getPartName(kCatMuffler); }
    const char* getNATunePartName() const { return getPartName(kCatNaTune); }
    const char* getPortpolishPartName() const { return getPartName(kCatPortPolish); }
    const char* getPropellershaftPartName() const { return getPartName(kCatPropellerShaft); }
    const char* getRacingModifyPartName() const { return getPartName(kCatRacingModify); }
    const char* getReartirePartName() const { return getPartName(kCatRearTire); }
    const char* getSuspensionPartName() const { return getPartName(kCatSuspension); }
    const char* getTcscPartName() const { return getPartName(kCatTcsc); }
    const char* getTurbinePartName() const { return getPartName(kCatTurbineKit); }
    int getFronttireKind() const;
    int getReartireKind() const;
    bool isTurbo() const;
    bool hasTurbo() const;
    bool isStock() const;
    bool isTuned() const;
    // The part categories whose fitted part is not the category's "none" part (the propeller
    // shaft only on a layout that has one, the intercooler only on a turbo car).
    int countParts() const;
    bool fitTyres(int kind);
    bool fitArcadeTyresA() { return hasArcadeTyresA() || fitTyres(10); }
    bool fitArcadeTyresB() { return hasArcadeTyresB() || fitTyres(11); }
    bool fitDirtTyres() { return hasDirtTyres() || fitTyres(12); }
    // Both tyre rows of kind 10, 11 or 12: the arcade sets and the dirt tyres.
    bool hasArcadeTyresA() const { return hasTyreKinds(10); }
    bool hasArcadeTyresB() const { return hasTyreKinds(11); }
    bool hasDirtTyres() const { return hasTyreKinds(12); }
    bool fitSecondSetTyres();
    bool fitFirstSetTyres();
    bool hasSecondSetTyres() const;
    bool hasFirstSetTyres() const;

    // Record texts and figures.
    const char* getName1() const;
    const char* getName2() const;
    const char* getShortName() const;
    int getShopFlags() const;
    int getMakerIndex() const;
    int getBrandIndex() const;
    const char* getMakerName() const;
    const char* getBrandName() const;
    const char* getMakerDisplayName() const;
    uint64_t getModelCode() const;
    bool isRacingModified() const;
    int getWidth() const;
    int getLength() const;
    int getHeight() const;
    int getWheelBase() const;
    int getDriveTrain() const;
    const char* getDriveTrainText() const;
    int getGearNum() const;
    bool isCvt() const { return getGearNum() == 2; }
    const char* getAspirationText() const;
    const char* getEngineTypeText1() const;
    const char* getEngineTypeText2() const;
    const char* getDisplacementText() const;
    const char* getMaxPowerRpmText() const;
    const char* getMaxTorqueRpmText() const;
    int getMaxPower() const;
    int getMaxTorque() const;
    int getEngineSoundCode() const;
    int getExhaustSoundKind() const;
    bool hasStockWheel() const { return parts[kFieldWheel] == 0; }
    const char* getWheelName() const;

    int32_t presetFlag = 0;  // 1: set up from a race preset

private:
    void resetSettings();
    int partU16(int category, int column) const;
    int chassisU16(int column) const;
    bool hasTyreKinds(int kind) const { return getFronttireKind() == kind && getReartireKind() == kind; }
    const uint8_t* row(int category, uint64_t code) const;
    const char* text(const uint8_t* row, int column) const;
    const char* singleByteText(const uint8_t* row, int column) const;
};

// The part record field of a part table; -1 for a table that is no part of a car.
int carPartField(int category);

// The brand and maker logo names.
const char* carBrandName(int index);
const char* carMakerName(int index);

// A row of the global car database whose table has the catalogue's record size; null otherwise.
const uint8_t* globalRow(int table, uint64_t code);
// The CAR row a code stands for: a preset's car for an ARCADE_CAR or ENEMY_CARS code.
const uint8_t* carRowOfAnyCode(uint64_t code);

// Names and lock of a car by its code alone (an ARCADE_CAR or ENEMY_CARS code stands for its
// preset's car).
const char* db_car_short_name(uint64_t code);
bool db_car_is_locked(uint64_t code);
