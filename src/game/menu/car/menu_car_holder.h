// The menus' one show-room car: the car the arcade, career and prize screens show, with an
// equipment record of its own, its colours and the show-room car built from it.
#pragma once

#include <cstdint>

#include "game/save/game_status.h"

// What the car data tells of a car for the menus' displays; 0 (or an empty text) where it tells
// nothing.
struct MenuCarFigures {
    float maxPower = 0;   // PS
    float powerRpm = 0;
    float maxTorque = 0;  // kgf.m
    float torqueRpm = 0;
    int32_t length = 0;     // mm
    int32_t height = 0;     // mm
    int32_t width = 0;      // mm
    int32_t wheelBase = 0;  // mm
    char driveTrain[8] = {};  // "FR", "FF", "4WD", "MR" or "RR"
};

class MenuCarHolder {
public:
    // Builds the show-room car from an equipment and a condition (the car models' side).
    using ShowRoomSetup = void (*)(const kzqx_game::GarageCarRecord& car, const uint8_t* condition);
    static void setShowRoomSetup(ShowRoomSetup setup);
    // The car data's figures of a car; false when it has none for it.
    using FigureSource = bool (*)(const kzqx_game::GarageCarRecord& car, MenuCarFigures* out);
    static void setFigureSource(FigureSource source);

    // Made once at start-up; null when there was no memory.
    static MenuCarHolder* create();
    static MenuCarHolder* instance();
    static void destroyForTest();
    // The game status's "menu car shown" hook: the holder, once made, shows the car.
    static void show(const kzqx_game::GarageCarRecord& car);

    // A copy of the whole car, shown with the condition it carries.
    void setCar(const kzqx_game::GarageCarRecord& car);
    // A car of the code shown as new; an unknown code keeps the previous car.
    bool setCarByCode(const char* code);
    uint64_t modelCode() const;
    int colorCount() const;
    // Null when i is negative or not below the count.
    const char* colorName(int i) const;
    // Every colour's packed word of the model in order, ORed with the mask; gives their count.
    int colorValues(uint32_t* out, int capacity, uint32_t mask) const;
    // The shown car's figures; all 0 without a car or without the car data.
    MenuCarFigures figures() const;
    // Null until a car is set.
    const kzqx_game::GarageCarRecord* shownEquipment() const { return shown_; }

private:
    kzqx_game::GarageCarRecord equipment_{};
    const kzqx_game::GarageCarRecord* shown_ = nullptr;
};
