/*
 * Builds a car's working drivetrain from its spec and answers questions about its gears.
 * carGearboxFromSpec is the core: it clears the GearCalc and fills it in numbered steps, later
 * ones reading what earlier ones wrote. It needs an engine already built from the same spec, for
 * its idle speed, and may rewrite the spec's ratios, which is why the chart functions work on
 * copies. The rest picks ratios for a wanted top speed and the bands around them, with
 * gearRatiosForTopSpeed shared by the automatic setting and the preview.
 */
#include "game/dynamics/car_gearbox.h"

#include <cstring>

namespace dynamics {

namespace {

// A letter's position here is the differential's numeric code, so the order must match the switch
// on diffCode below: v is 5, t is 7.
constexpr char kDiffLetters[] = "frnmhvyt";
constexpr float kGearboxPi = 3.14159265f;

// Rows by gear count (up to 5, 6, 7): e0, d0, m, l, u1, u0.
constexpr uint8_t kGearSpacing[3][6] = {
    {155, 165, 188, 190, 190, 200},
    {165, 175, 190, 192, 190, 200},
    {170, 180, 192, 194, 190, 200},
};

uint8_t driveKindOf(const CarSpec& spec, uint8_t previous) {
    switch (spec.layout) {
    case kLayoutFR: case kLayoutMR: case kLayoutRR: return kDriveRear;
    case kLayoutFF: return kDriveFront;
    case kLayout4WD:
        switch (spec.type4WD) {
        case 0: return kDriveFrontPrimary;
        case 2: return kDriveSplit;
        case 3: return kDriveSpeedSensing;
        case 4: return kDriveSteerSensing;
        case 5: return kDriveRear;  // the hybrid: an engine at the rear, motors of its own in front
        case 6: return kDriveType6;
        case 7: return kDriveType7;
        default: return kDriveCentreDiff;  // type 1, and a damaged type as the plainest 4WD
        }
    default: return previous;
    }
}

int primaryAxleOf(uint8_t kind) {
    return kind == kDriveFront || kind == kDriveFrontPrimary || kind == kDriveType6 ? 0 : 1;
}

int spacingRow(int gears) { return gears >= 7 ? 2 : gears == 6 ? 1 : 0; }

}  // namespace

uint8_t diffCodeIndex(uint8_t code) {
    for (int i = 0; i < 8; ++i) {
        if (code == uint8_t(kDiffLetters[i])) return uint8_t(i);
    }
    // A code that matches no letter comes back unchanged, so an index from 0 to 7 passes through
    // and the caller has to deal with larger values.
    return code;
}

int carPrimaryAxle(const CarSpec& spec) { return primaryAxleOf(driveKindOf(spec, kDriveRear)); }

float carTyreRadius(const CarSpec& spec, int axle) {
    int widthMm = spec.tyreWidth[axle] * 5;
    if (axle == 1 && widthMm == 0) widthMm = 10;
    const float w = float(widthMm) * 0.001f;
    // Width is stored in 5 mm steps and profile in steps of 5 percent: 41, 11 and a 16 inch rim
    // give a 0.205 m width, a 0.11275 m sidewall and a radius of about 0.316 m.
    const float sidewall = w * float(spec.tyreProfile[axle]) * 0.05f;
    return float(spec.tyreRim[axle]) * 0.0254f / 2.0f + sidewall;
}

void carGearboxFromSpec(CarSpec& spec, GearCalc& g, const CarEngine& engine) {
    // Saved before the clear, because an unknown layout keeps the drive kind the gearbox already
    // had.
    const uint8_t previousKind = g.driveKind;
    std::memset(static_cast<void*>(&g), 0, sizeof g);

    // 1. Drive kind, split and coupling.
    g.driveKind = driveKindOf(spec, previousKind);
    g.primaryAxle = uint8_t(primaryAxleOf(g.driveKind));
    const float split = float(spec.awdSplit) * 0.01f;
    if (spec.layout == kLayout4WD) {
        switch (g.driveKind) {
        case kDriveSplit:
            g.split = spec.awdSplit >= 50 ? 1.0f : split;
            g.couplingTorque = float((spec.awdTorque ? spec.awdTorque : 8) * 10) * kGravity;
            break;
        case kDriveSpeedSensing:
            g.split = split * 0.36f;
            g.couplingTorque = float((spec.awdTorque ? spec.awdTorque : 15) * 10) * kGravity;
            break;
        case kDriveSteerSensing:
            // The setting is taken as degrees and stored as the reciprocal of its radians, so 10
            // gives about 5.73; 0 stays 0 instead of dividing.
            g.split = spec.awdSplit ? 1.0f / (split * 100.0f * kGearboxPi / 180.0f) : 0.0f;
            g.couplingTorque = float((spec.awdTorque ? spec.awdTorque : 15) * 10) * kGravity;
            break;
        default:
            g.split = split;
            break;
        }
    }

    // 2. Differentials: codes left 0 are filled by the drive kind; an undriven axle is forced
    // free. A code that is no differential at all is read as an open one.
    for (int a = 0; a < 2; ++a) {
        uint8_t code = diffCodeIndex(spec.diffCode[a]);
        if (code > 7) code = 2;
        // After this loop 0 can only mean an undriven axle, set just below; even the letter f,
        // whose index is 0, becomes 2.
        if (code == 0) code = 2;
        g.diffCode[a] = code;
    }
    if (g.driveKind == kDriveRear) g.diffCode[0] = 0;
    if (g.driveKind == kDriveFront) g.diffCode[1] = 0;
    for (int a = 0; a < 2; ++a) {
        float* c = g.diffCoefficient[a];
        const float initial = float(spec.diffInitial[a]), accel = float(spec.diffAccel[a]), decel = float(spec.diffDecel[a]);
        switch (g.diffCode[a]) {
        case 5:
            c[0] = initial * initial;
            c[1] = accel * 0.1f * kGravity;
            c[2] = 0.0f;
            break;
        case 7:
            c[0] = initial * 0.01f;
            c[1] = accel * 0.01f;
            c[2] = decel * 0.01f;
            break;
        case 3: case 4: case 6:
            c[0] = initial * kGravity;
            c[1] = accel * 0.01f;
            c[2] = decel * 0.01f;
            break;
        default:
            break;
        }
    }

    // 3, 4. Ratios from the top-speed setting when asked; gear count and type.
    carAutoRatiosFromSpec(spec);
    int count = spec.gearCount > kMaxGears ? kMaxGears : spec.gearCount;
    g.gearboxType = spec.gearboxType;
    g.gearPart = spec.gearPart;
    if (g.gearboxType == kGearboxSingle) count = 1;
    // This has to be settled before clutchless is worked out below, or a one-gear CVT would get
    // the lower clutch floor.
    if (g.gearboxType == kGearboxCvt && count < 2) g.gearboxType = kGearboxStepped;
    g.gearCount = uint8_t(count);

    // 5. Overall ratios.
    const float finalDrive = float(spec.gearRatio[8]) * 0.001f;
    // Ratios are stored in thousandths: 3500 with a final drive of 4100 gives 3.5 * 4.1 = 14.35.
    for (int i = 0; i <= count; ++i) g.ratio[i] = float(spec.gearRatio[i]) * 0.001f * finalDrive;
    g.ratio[0] = -g.ratio[0];

    // 6. Tyres.
    for (int a = 0; a < 2; ++a) {
        // The radius must agree with carTyreRadius, which the automatic ratios were computed from,
        // or the gearing would miss the top speed asked for.
        int widthMm = spec.tyreWidth[a] * 5;
        if (a == 1 && widthMm == 0) widthMm = 10;
        g.tyreWidth[a] = float(widthMm) * 0.001f;
        g.sidewall[a] = g.tyreWidth[a] * float(spec.tyreProfile[a]) * 0.05f;
        g.tyreRadius[a] = float(spec.tyreRim[a]) * 0.0254f / 2.0f + g.sidewall[a];
        g.invRadius[a] = g.tyreRadius[a] != 0.0f ? 1.0f / g.tyreRadius[a] : 0.0f;
    }
    if (g.driveKind == kDriveSpeedSensing && g.tyreRadius[0] != g.tyreRadius[1]) g.speedSensing = 1;

    // 7. Inertias.
    float wheel[2];
    for (int a = 0; a < 2; ++a) {
        wheel[a] = float(spec.wheelInertia[a]) * 0.01f;
        if (wheel[a] != 0.0f) {
            g.wheelTerm[a] = g.tyreRadius[a] / wheel[a];
            if (g.tyreRadius[a] != 0.0f) g.wheelInertia[a] = wheel[a] / (g.tyreRadius[a] * g.tyreRadius[a]);
        }
    }
    g.flywheel = float(spec.flywheel) * 0.001f;
    g.invFlywheel = g.flywheel != 0.0f ? 1.0f / g.flywheel : 0.0f;
    for (int a = 0; a < 2; ++a) {
        float term = 2.0f * wheel[a] + finalDrive * float(spec.shaftInertia[a]) * 0.01f;
        // With tyres of two sizes the other axle turns at its own speed.
        if (g.speedSensing && g.primaryAxle != a && g.tyreRadius[a] != 0.0f) {
            term *= g.tyreRadius[1 - a] / g.tyreRadius[a];
        }
        g.shaftTerm[a] = term;
    }
    const float shaftSum = g.shaftTerm[0] + g.shaftTerm[1];
    g.invShaftSum = shaftSum != 0.0f ? 1.0f / shaftSum : 0.0f;

    // 8, 9. Clutch, upshift, bias; ratios over the primary tyre's radius.
    int clutchMeet = spec.clutchMeetRpm * 10;
    // Slot 0 is the one upshift point shared by the gears; slot k, filled in step 11, is where
    // gear k + 1 drops back to k.
    g.shiftRpm[0] = uint16_t(spec.shiftRpm * 100);
    g.couplingBias = float(spec.awdBias) * kGravity;
    const float radius = g.tyreRadius[g.primaryAxle];
    for (int i = 0; i <= count; ++i) g.ratioOverRadius[i] = radius != 0.0f ? g.ratio[i] / radius : 0.0f;

    // 10. The clutch meets above idle.
    const bool clutchless = g.gearboxType == kGearboxCvt || g.gearboxType == kGearboxClutchless;
    const int meetFloor = clutchless ? engine.idleRpm : engine.idleRpm + 500;
    if (clutchMeet < meetFloor) clutchMeet = meetFloor;
    g.clutchMeetRpm = uint16_t(clutchMeet);

    // 11. Downshift thresholds.
    for (int k = 1; k < count; ++k) {
        // An upshift at 7000 rpm from a ratio of 10 to 7.5 lands at 5250. With a 0.3 m tyre, 10
        // km/h in the new gear is worth 663 rpm, so the downshift waits until 4587, which keeps
        // the box from hunting between the two gears.
        int afterUpshift = 0, at10 = 0;
        if (g.ratio[k] != 0.0f) afterUpshift = int(float(g.shiftRpm[0]) * g.ratio[k + 1] / g.ratio[k]);
        at10 = int(2.777778f * g.ratioOverRadius[k + 1] / kRpmToRadPerSecond);
        int threshold = afterUpshift - at10;
        if (threshold < clutchMeet + 500) threshold = clutchMeet + 500;
        g.shiftRpm[k] = uint16_t(threshold > 65535 ? 65535 : threshold);
    }

    // 12. Clutchless boxes hold their gears as steps over the first.
    if (clutchless && count >= 2 && spec.gearRatio[1] != 0) {
        // This comes last because the steps above need the overall ratios. Gears 0 and 1 keep
        // theirs, and ratioOverRadius still holds the overall values for all of them.
        for (int k = 2; k <= count; ++k) g.ratio[k] = float(spec.gearRatio[k]) / float(spec.gearRatio[1]);
    }
}

void carGearChart(const GearCalc& g, const CarEngine& engine, GearChart& chart) {
    std::memset(static_cast<void*>(&chart), 0, sizeof chart);
    const int count = g.gearCount > kMaxGears ? kMaxGears : g.gearCount;
    chart.count = count;
    for (int i = 0; i <= count; ++i) {
        GearChartEntry& e = chart.gear[i];
        e.lowRpm = i <= 1 ? 1000 : g.shiftRpm[i - 1];
        // Reverse and the top gear have no upshift, so they run to the rev limit. Reverse's
        // negative ratio makes its speeds negative too.
        e.highRpm = i == 0 || i == count ? engine.revLimitRpm : g.shiftRpm[0];
        const float r = g.ratioOverRadius[i];
        if (r != 0.0f) {
            e.lowSpeed = float(e.lowRpm) * kRpmToRadPerSecond / r;
            e.highSpeed = float(e.highRpm) * kRpmToRadPerSecond / r;
        }
    }
}

void carGearChartFromSpec(const CarSpec& spec, GearChart& chart) {
    CarSpec copy = spec;
    CarEngine engine;
    GearCalc gearbox{};
    carEngineFromSpec(copy, engine, 0);
    carGearboxFromSpec(copy, gearbox, engine);
    carGearChart(gearbox, engine, chart);
}

void carFiguresAndChart(const CarSpec& spec, GearChart& chart, CarEngineFigures& figures, const CarCondition* condition) {
    CarSpec copy = spec;
    CarEngine engine;
    GearCalc gearbox{};
    carEngineFromSpec(copy, engine, 0);
    carGearboxFromSpec(copy, gearbox, engine);
    carGearChart(gearbox, engine, chart);
    carPerformanceFigures(engine, figures, condition);
    // The hybrid's figure counts its electric motors too.
    if (spec.layout == kLayout4WD && spec.type4WD == 5) hybridPowerFigure(figures);
}

void gearRatiosForTopSpeed(CarSpec& spec, int topSpeed, int16_t ratios[8], bool clearFlag) {
    if (clearFlag) spec.autoRatios = 0;
    // -1 marks a slot as unset: gears above the count keep it, and so does the whole array when
    // the function returns early below.
    for (int i = 0; i < 8; ++i) ratios[i] = -1;
    const int n = spec.gearCount > kMaxGears ? kMaxGears : spec.gearCount;
    const uint8_t* row = kGearSpacing[spacingRow(n)];
    // t is 0 at 150 km/h and 1 at 400 and is not clamped, so settings outside that range
    // extrapolate the spacing.
    const float t = (float(topSpeed) - 150.0f) / 250.0f;
    const float e0 = 200.0f / row[0], d0 = 200.0f / row[1], m = 200.0f / row[2], l = 200.0f / row[3];
    const float u1 = 200.0f / row[4], u0 = 200.0f / row[5];
    float a = (e0 - d0) * t + d0;
    const float growth = (m - l) * t + l;
    const float first = (u1 - u0) * t + u0;
    const float finalDrive = float(spec.gearRatio[8]) * 0.001f;
    const float speed = float(topSpeed) * 0.2777778f;
    if (n < 1 || speed <= 0.0f || finalDrive == 0.0f) return;
    // The top gear's ratio puts the redline at the wanted speed: 7000 rpm, a 0.3 m tyre, 70 m/s
    // and a final drive of 4 give about 0.785.
    float r = float(spec.redline) * 100.0f * kRpmToRadPerSecond * carTyreRadius(spec, carPrimaryAxle(spec)) / speed / finalDrive;
    for (int g = n; g >= 2; --g) {
        ratios[g] = int16_t(int(r * 1000.0f));
        // The step from gear to gear is itself multiplied by growth on the way down. When the loop
        // ends, r has already been stepped to first gear.
        r *= a;
        a *= growth;
    }
    ratios[1] = int16_t(int(first * r * 1000.0f));
    ratios[0] = n >= 2 ? int16_t((ratios[2] + 3 * ratios[1]) / 4) : ratios[1];
}

void gearRatioBands(int count, const int16_t ratios[8], int16_t low[8], int16_t high[8]) {
    for (int i = 0; i < 8; ++i) low[i] = high[i] = 0;
    if (count > kMaxGears) count = kMaxGears;
    if (count < 1) return;
    high[1] = int16_t(ratios[1] * 9 / 8);
    for (int b = 1; b < count; ++b) {
        // A band reaches a third of the way to its neighbour, leaving the middle third free:
        // ratios of 3000 and 2100 give a low of 2700 for the first and a high of 2400 for the
        // second.
        low[b] = int16_t((ratios[b + 1] + 2 * ratios[b]) / 3);
        high[b + 1] = int16_t((ratios[b] + 2 * ratios[b + 1]) / 3);
    }
    low[count] = int16_t(ratios[count] * 7 / 8);
    low[0] = int16_t(ratios[0] * 7 / 8);
    high[0] = int16_t(ratios[0] * 9 / 8);
}

void gearRatiosPreview(const CarSpec& spec, int topSpeed, int finalDrive, int16_t ratios[8], int16_t low[8],
                       int16_t high[8]) {
    CarSpec trial = spec;
    trial.gearRatio[8] = int16_t(finalDrive);
    gearRatiosForTopSpeed(trial, topSpeed, ratios, false);
    gearRatioBands(trial.gearCount, ratios, low, high);
}

int carAutoRatiosFromSpec(CarSpec& spec) {
    if (!spec.autoRatios || spec.maxSpeed == 0) return 0;
    for (int i = 1; i <= kMaxGears; ++i) spec.gearRatio[i] = -1;
    // The setting's top value stands for itself rather than ten times it.
    const int topSpeed = spec.maxSpeed == 255 ? 255 : spec.maxSpeed * 10;
    int16_t ratios[8];
    // The flag stays set, so the ratios are worked out again at the next conversion; slot 8, the
    // final drive, is read but not changed.
    gearRatiosForTopSpeed(spec, topSpeed, ratios, false);
    for (int i = 0; i < 8; ++i) spec.gearRatio[i] = ratios[i];
    return 1;
}

}  // namespace dynamics
