// Made-up parts rows of a car and an equipment that fills a CarSpec from them the way the car
// database does: every field from its row or setting, unused gear ratios -1, unused curve
// points at rpm 255 with no torque, the marker 9.
#pragma once

#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "game/database/name_code.h"
#include "game/dynamics/car_spec.h"

struct MadeUpRows {
    const char* id = "test_car_01";
    // CHASSIS
    int length = 4400, wheelbase = 2600, weight = 1300, frontWeight = 55, yawInertia = 30;
    // RACINGMODIFY
    int treadF = 1500, treadR = 1500, bodyWidth = 1750, bodyHeight = 1300, cd = 30;
    bool racing = false;
    // DRIVETRAIN and GEAR
    int layout = 0, type4WD = 0, awdSplit = 0, awdTorque = 0, gearboxType = 0;
    std::vector<int> ratios = {3300, 3500, 2100, 1450, 1100, 900};  // reverse, then the gears
    int finalDrive = 4100;
    // ENGINE
    std::vector<int> curveRpm = {10, 20, 30, 40, 50, 60, 70};
    std::vector<int> curveTorque = {1500, 1900, 2200, 2400, 2450, 2300, 2000};
    int idle = 80, revLimit = 75, shiftLimit = 70, torqueUnit = 30;
    // TURBINEKIT settings
    int wastegate = 0, turboRpm = 0, turboBoost = 0, turboRate = 0;
    // TIRE rows
    int tyreWidth = 225, rim = 17, profile = 45;
    int frontBrake = 12, rearBrake = 8;
};

class MadeUpEquipment : public dynamics::CarSpecSource {
public:
    explicit MadeUpEquipment(const MadeUpRows& rows) : rows_(rows) {}
    uint64_t carCode() const override { return nameToCode(rows_.id); }
    uint64_t findPart(int table, int kind) const override {
        for (const auto& p : tyreRows) {
            if (p.table == table && p.kind == kind) return p.code;
        }
        return 0;
    }
    void fitTyre(int table, uint64_t code) override { fitted.push_back({table, 0, code}); }
    bool isRacingModified() const override { return rows_.racing; }
    void getSpec(dynamics::CarSpec& s) const override {
        const MadeUpRows& r = rows_;
        s.marker = 9;
        s.length = int16_t(r.length);
        s.wheelBase = int16_t(r.wheelbase);
        s.weight = int16_t(r.weight);
        s.frontWeight = uint8_t(r.frontWeight);
        s.yawInertia = uint8_t(r.yawInertia);
        s.pitchInertia = uint8_t(r.yawInertia);
        s.rollInertia = uint8_t(r.yawInertia >> 1);
        s.treadFront = int16_t(r.treadF);
        s.treadRear = int16_t(r.treadR);
        s.width = int16_t(r.bodyWidth);
        s.height = int16_t(r.bodyHeight);
        s.dragShare = uint8_t(r.cd);
        s.layout = uint8_t(r.layout);
        s.type4WD = uint8_t(r.type4WD);
        s.awdSplit = uint8_t(r.awdSplit);
        s.awdTorque = uint8_t(r.awdTorque);
        s.gearboxType = uint8_t(r.gearboxType);
        s.gearCount = uint8_t(r.ratios.size() - 1);
        for (int i = 0; i < 8; ++i) s.gearRatio[i] = i < int(r.ratios.size()) ? int16_t(r.ratios[size_t(i)]) : int16_t(-1);
        s.gearRatio[8] = int16_t(r.finalDrive);
        s.curveCount = uint8_t(r.curveRpm.size());
        for (size_t i = 0; i < 16; ++i) {
            s.curveRpm[i] = i < r.curveRpm.size() ? uint8_t(r.curveRpm[i]) : 255;
            s.curveTorque[i] = i < r.curveTorque.size() ? uint16_t(r.curveTorque[i]) : 0;
        }
        s.torqueGain = 1000;
        s.torqueTop = 1000;
        s.torqueBottom = 100;
        s.idle = uint8_t(r.idle);
        s.redline = uint8_t(r.revLimit);
        s.shiftRpm = uint8_t(r.shiftLimit);
        s.torqueUnit = uint16_t(r.torqueUnit);
        s.flywheel = 150;
        s.clutchMeetRpm = 150;
        s.turboMax = uint8_t(r.wastegate);
        s.turboRpm[0] = uint8_t(r.turboRpm);
        s.turboBoost[0] = uint8_t(r.turboBoost);
        s.turboRate[0] = uint8_t(r.turboRate);
        for (int a = 0; a < 2; ++a) {
            s.tyreWidth[a] = uint8_t(r.tyreWidth / 5);
            s.tyreRim[a] = uint8_t(r.rim);
            s.tyreProfile[a] = uint8_t(r.profile / 5);
            s.wheelInertia[a] = 120;
            s.shaftInertia[a] = 20;
        }
        s.brakeTorque[0] = uint8_t(r.frontBrake);
        s.brakeTorque[1] = uint8_t(r.rearBrake);
        s.brakeTorque[2] = 30;
        s.tyre[0].surfaceGrip[0] = 100;
        s.tyre[0].surfaceGrip[1] = 90;
        s.tyre[0].surfaceGrip[9] = 110;
        if (steer) steer(s);
    }
    // The steering row's part of the fill, when a test gives one (none: no steering curves).
    std::function<void(dynamics::CarSpec&)> steer;

    struct TyreRow {
        int table, kind;
        uint64_t code;
    };
    std::vector<TyreRow> tyreRows;
    mutable std::vector<TyreRow> fitted;

private:
    MadeUpRows rows_;
};

inline dynamics::CarSpec specFromRows(const MadeUpRows& rows, int raceKind = 0) {
    MadeUpEquipment equipment(rows);
    dynamics::CarSpec spec;
    std::memset(&spec, 0xCD, sizeof spec);  // the conversion must clear what it does not fill
    dynamics::carSpecFromEquipment(spec, equipment, false, raceKind, false, nullptr, 0);
    return spec;
}

// Tyres that drive and corner, and flat camber grip, on a made-up CarSpec: every compound slot
// the same road tyre (mu 1 at 20 % slip and a peak of 1.1 at 50 % either way, peak side force at
// 12.5 degrees).
inline void fitRoadTyres(dynamics::CarSpec& s) {
    for (auto& t : s.tyre) {
        t.grip = 100;
        t.maxAngle = 20;
        t.lateralCount = 4;
        const uint8_t angle[4] = {0, 64, 160, 255}, side[4] = {0, 150, 200, 190};
        std::memcpy(t.lateralAngle, angle, 4);
        std::memcpy(t.lateralForce, side, 4);
        for (dynamics::CarSpecSlipCurve* c : {&t.negativeSlip, &t.positiveSlip}) {
            c->count = 4;
            const uint8_t slip[4] = {0, 51, 128, 255}, mu[4] = {0, 200, 220, 180}, second[4] = {220, 220, 220, 200};
            std::memcpy(c->slip, slip, 4);
            std::memcpy(c->mu, mu, 4);
            std::memcpy(c->secondMu, second, 4);
        }
        t.loadCount = 2;
        t.load[0] = 0, t.load[1] = 255;
        t.loadGrip[0] = t.loadGrip[1] = 200;
        t.dragCount = 2;
        t.dragAngle[0] = 0, t.dragAngle[1] = 255;
        t.dragForce[0] = 0, t.dragForce[1] = 60;
    }
    for (int a = 0; a < 2; ++a) {
        s.camberCount[a] = 2;
        s.camberX[a][0] = 200, s.camberX[a][1] = 56;
        s.camberY[a][0] = s.camberY[a][1] = 200;
    }
}

// The suspension rows and settings every car in the database has (the parts rows above leave them
// empty): springs of 60 (x 980 N/m) on direct levers, 120 (x 0.25 kg) of unsprung mass per wheel,
// dampers of 6 and 18 (x 49 N) at 0.2 and 0.8 m/s, ride heights of 100 mm with 80 mm of travel
// either way, and the wheels set straight (toe 128).
inline void fitSuspension(dynamics::CarSpec& s) {
    for (auto& a : s.susp) a = {60, 20, 5, 120, 20, 6, 80, 18, 20, 6, 80, 18, 30, 20, {0, 0}};
    for (int a = 0; a < 2; ++a) {
        s.rideHeight[a] = 100;
        s.suspRate[a] = 100;
        s.strokeLimit[a] = s.strokeExt[a] = 80;
        s.toe[a] = 128;
    }
    s.cgOffset = 250;
}
