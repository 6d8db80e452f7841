/*
 * Turns a block of tuning bytes into gains, limits and slip curves, and from these and a car's
 * state works out the levels and pitches of its engine, tyre, road and contact sounds. The bytes
 * pass through tyreSoundTableRepair before they become values, because later divisions and ramps
 * rely on its limits. updateEngineSoundLevels and updateTyreSounds move stored levels on with each
 * call, while the level functions only read. Roll levels and contacts are held in global tables by
 * the car's index modulo 32, so two cars whose indices differ by 32 would share an entry.
 */
#include "game/dynamics/car_sound_levels.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "base/numbers/exact_math.h"
#include "game/dynamics/car_chassis.h"
#include "game/dynamics/car_tyres.h"
#include "game/util/game_numbers.h"

namespace dynamics {

namespace {

// The built-in rows of surface class 0: squeal level, squeal pitch, roll level.
constexpr uint8_t kDefaultRows[3][kSoundTuningRowBytes] = {
    {0x01, 0x04, 0x04, 0x04, 0x0A, 0x56, 0x6E, 0x87, 0x00, 0x98, 0xCC, 0xFF, 0x21, 0x54, 0x8C, 0xFF, 0x00, 0x90, 0xFF, 0xFF,
     0x11, 0x5C, 0x8C, 0xFF, 0x00, 0xA0, 0xFF, 0xFF, 0x1E, 0x1E, 0x1E, 0x01, 0x00, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x01, 0x04, 0x04, 0x04, 0x04, 0x3E, 0x6E, 0xCF, 0x00, 0x48, 0x84, 0xFF, 0x04, 0x40, 0x9C, 0xFF, 0x00, 0x50, 0x7C, 0x97,
     0x00, 0x40, 0x9C, 0xFF, 0x00, 0x50, 0x7C, 0x9B, 0x05, 0x08, 0x08, 0x00, 0x4B, 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x01, 0x04, 0x04, 0x04, 0x68, 0x74, 0x7C, 0x93, 0x00, 0x28, 0x80, 0x97, 0xA8, 0xB0, 0xC0, 0xD4, 0x00, 0x20, 0xE0, 0xFF,
     0xC4, 0xCC, 0xDC, 0xF0, 0x00, 0x34, 0xE0, 0xFF, 0x03, 0x01, 0x01, 0x01, 0x1E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
};

// The dynamics' single bytes from 480 on: {byte, value}.
constexpr uint16_t kSingleBytes[][2] = {
    {480, 10},  {481, 40},  {482, 3},  {483, 30}, {484, 5},  // gear whine
    {486, 80},  {487, 120}, {488, 100}, {489, 1}, {490, 20}, {491, 50}, {492, 150}, {493, 8},  // roll
    {494, 10},                                                                                 // road scale
    {495, 20},  {496, 1},   {497, 25}, {498, 10}, {499, 80}, {500, 8},                         // road layer
    {502, 15},  {503, 1},   {504, 25}, {505, 50}, {506, 200}, {507, 6},                        // road note
    {508, 100}, {509, 100},                                                                    // engine levels
    {510, 95},  {511, 9},                                                                      // decays
    {512, 8},   {513, 1},   {514, 5},  {515, 10}, {516, 15},                                   // kerbs
    {518, 100},                                                                                // contacts
};

// The three groups of four rows fill the start of the block and the single bytes follow from 480
// on. Bytes that neither part sets stay 0.
std::array<uint8_t, kSoundTuningBytes> builtBlock() {
    std::array<uint8_t, kSoundTuningBytes> b{};
    // The other classes take the class-0 shapes: the block's rows are the dynamics' data.
    for (int group = 0; group < 3; ++group)
        for (int row = 0; row < 4; ++row)
            std::memcpy(&b[size_t(kSoundTuningRowBytes * (4 * group + row))], kDefaultRows[group], kSoundTuningRowBytes);
    for (const auto& v : kSingleBytes) b[v[0]] = uint8_t(v[1]);
    return b;
}

// Built on first use, so the values are there even before tyre_sound_setup has run. The reference
// can be written to, which is how the setup replaces them.
SoundTuning& tuningInUse() {
    static SoundTuning t = [] {
        std::array<uint8_t, kSoundTuningBytes> b = builtBlock();
        tyreSoundTableRepair(b.data());
        return soundTuningValues(b.data());
    }();
    return t;
}

constexpr float kKmhStep = 2.777778f;  // a byte in steps of 10 km/h, in m/s

// One 40-byte row as curves: curve 1 over the side slip, curve 2 (its negative side, then its
// positive side) over the slip along the wheel, an offset and a term that grows with speed.
struct TyreCurveSet {
    // The second curve needs room for eight points, up to four on each side of zero. The curves
    // are set up on these arrays, so the arrays must stay where they are for as long as the curves
    // are used.
    float x1[4], y1[4], x2[8], y2[8];
    gameutil::Curve curve1, curve2;
    bool sideSlipSpeed, alongSlipSpeed;  // else the wheel's slip angle and slip ratio
    float offset, threshold, slope;
};

// A row starts with a flag and three point counts, followed by groups of four bytes: x and y of
// curve 1, then x and y of the negative and of the positive side of curve 2. Three scale bytes
// come next, then the second flag, the offset, the threshold and the slope.
void curveSetFromRow(TyreCurveSet& c, const uint8_t* r) {
    c.sideSlipSpeed = r[0] != 0;
    c.alongSlipSpeed = r[31] != 0;
    // The counts are capped at 4 to stay inside both the row and the arrays. Curve 1 keeps at
    // least one point; the sides of curve 2 may be empty.
    const int n1 = std::clamp<int>(r[1], 1, 4), negative = std::min<int>(r[2], 4), positive = std::min<int>(r[3], 4);
    for (int i = 0; i < n1; ++i) {
        // A byte is a ninth of a metre per second, or 0.2 degrees in radians: 90 is 10 m/s as a
        // speed and 18 degrees as an angle.
        c.x1[i] = c.sideSlipSpeed ? r[4 + i] / 9.0f : r[4 + i] * 0.0034906585f;
        // The scale byte works in tenths, so a point of 255 with a scale of 10 gives 1.0.
        c.y1[i] = r[8 + i] * float(r[28]) / 2550.0f;
    }
    const float xScale = c.alongSlipSpeed ? 1.0f / 18.0f : 1.0f / 255.0f;
    int n2 = 0;
    // The negative side is stored outwards from zero and so is read backwards to keep x rising:
    // bytes 10, 20, 30, 40 become -40, -30, -20, -10 in scaled steps, and the positive points
    // follow on.
    for (int i = negative - 1; i >= 0; --i, ++n2) {
        c.x2[n2] = -(r[12 + i] * xScale);
        c.y2[n2] = r[16 + i] * float(r[29]) / 2550.0f;
    }
    for (int i = 0; i < positive; ++i, ++n2) {
        c.x2[n2] = r[20 + i] * xScale;
        c.y2[n2] = r[24 + i] * float(r[30]) / 2550.0f;
    }
    // With both sides empty a single point at zero stands in, so the curve adds nothing but still
    // has a point to read.
    if (n2 == 0) {
        c.x2[0] = c.y2[0] = 0.0f;
        n2 = 1;
    }
    gameutil::curveInit(&c.curve1, n1, c.x1, c.y1);
    gameutil::curveInit(&c.curve2, n2, c.x2, c.y2);
    c.offset = r[32] * 0.01f;
    // The byte is in km/h, converted to m/s and divided by 50 to match the speed term that
    // WheelSlip carries.
    c.threshold = r[33] * 0.2777778f / 50.0f;
    // Chosen so that the speed term adds r[34] / 100 at 100 km/h (27.78 m/s), whatever the
    // threshold. The threshold byte has to stay below 100 for the divisor to be positive.
    c.slope = r[34] * 0.01f * 50.0f / (27.777779f - r[33] * 0.2777778f);
}

// Squeal level, squeal pitch and roll level of surface classes 0..3.
struct TyreCurves {
    TyreCurveSet set[3][4];
    TyreCurves() = default;
    TyreCurves(const TyreCurves&) = delete;
    TyreCurves& operator=(const TyreCurves&) = delete;
};

// The curves point into their own set: built in place, never copied.
void buildCurves(TyreCurves& t, const uint8_t* table) {
    // Class 0 is read from the built-in rows and not from the table, so neither the table's own
    // class-0 rows nor the repair's changes to them reach its curves.
    for (int group = 0; group < 3; ++group)
        for (int cls = 0; cls < 4; ++cls)
            curveSetFromRow(t.set[group][cls],
                            cls == 0 ? kDefaultRows[group] : table + kSoundTuningRowBytes * (4 * group + cls));
}

// The second static runs its initialiser once and fills t where it lies, since a set of curves
// cannot be returned from a function by copy. Later calls only return the reference.
TyreCurves& curvesInUse() {
    static TyreCurves t;
    static const bool built = [] {
        std::array<uint8_t, kSoundTuningBytes> b = builtBlock();
        tyreSoundTableRepair(b.data());
        buildCurves(t, b.data());
        return true;
    }();
    (void)built;
    return t;
}

// The wheel's slip as the curves read it: across the wheel and along it (m/s; along: the rim
// ahead of the ground), its slip angle and slip ratio, and its speed term (the rim's speed / 50).
struct WheelSlip {
    float side, along, angle, ratio, speedTerm;
};

// Turns the ground's velocity by the steering angle into the wheel's own directions. The slip
// along the wheel keeps its sign, above 0 for a spinning wheel and below 0 for a braked one, which
// is why curve 2 has two sides; the side slip is used without a sign.
WheelSlip wheelSlip(const CarDynamics& car, int i) {
    const WheelState& w = car.wheel[i];
    const float a = w.steerAngle;
    const float ground = exactCos(a) * w.groundVelocity[0] - exactSin(a) * w.groundVelocity[1];
    const float across = exactSin(a) * w.groundVelocity[0] + exactCos(a) * w.groundVelocity[1];
    return {std::fabs(across), w.rollSpeed - ground, car.tyre[i].slipAngle, w.slipRatio, std::fabs(w.rollSpeed) / 50.0f};
}

// The curves' combined value plus the speed term above the threshold.
float curveSum(const TyreCurveSet& c, const WheelSlip& s) {
    const float a = gameutil::curveValue(&c.curve1, c.sideSlipSpeed ? s.side : s.angle);
    const float b = gameutil::curveValue(&c.curve2, c.alongSlipSpeed ? s.along : s.ratio);
    // The root of the squares lets either slip alone give its full value and keeps the two
    // together below their plain sum: 0.6 and 0.8 make 1.0, not 1.4.
    float v = std::sqrt(a * a + b * b);
    if (s.speedTerm - c.threshold > 0.0f) v += (s.speedTerm - c.threshold) * c.slope;
    return v;
}

int surfaceClass(uint8_t code) {
    if (code >= 2 && code <= 5) return 1;
    if (code == 6 || (code >= 12 && code <= 14)) return 2;
    return 0;
}

constexpr uint8_t kTyreSoundHold = 6;
// Kept between calls so that tyreRollLevel can read them later and a wheel leaving the ground can
// hold its level for a while.
float gRollLevels[32][4];

// Between lowValue and highValue by x over low..high, held at the ends.
float ramp(float x, float low, float high, float lowValue, float highValue) {
    // The two end tests also cover a range of no width: the division is reached only when x lies
    // strictly between low and high.
    if (x <= low) return lowValue;
    if (x >= high) return highValue;
    return lowValue + (highValue - lowValue) * (x - low) / (high - low);
}

// The share of wheels off the ground.
float airborneShare(const CarDynamics& car) {
    int off = 0;
    for (const WheelState& w : car.wheel) off += w.load <= 0.0f ? 1 : 0;
    return float(off) / 4.0f;
}

// The frame's strongest contact of each car.
struct Contact {
    float strength;
    uint8_t kind, detail;
};
Contact gContacts[32];

// Goes halfway to the target with each call, and whole numbers round down. Towards 127 from 0 it
// runs 63, 95, 111, 119, 123, 125, 126 and stays at 126; towards 0 it does reach 0.
uint8_t averagedLevel(uint8_t old, float target) { return uint8_t((old + std::min(int(target), 127)) / 2); }

// The hold share when the engine gives neither torque nor friction.
constexpr float kIdleHoldShare = 0.375f;

}  // namespace

// The block as built, before any repair. Callers that want to change it take a copy, as
// tyre_sound_setup does.
const uint8_t* soundTuningBlock() {
    static const std::array<uint8_t, kSoundTuningBytes> b = builtBlock();
    return b.data();
}

// Works on the caller's block in place and expects all of its bytes, both the rows and the single
// values behind them.
void tyreSoundTableRepair(uint8_t* t) {
    for (int group = 0; group < 3; ++group) {
        for (int row = 0; row < 4; ++row) {
            uint8_t* r = t + kSoundTuningRowBytes * (4 * group + row);
            r[1] = r[2] = r[3] = 4;
            // In the squeal level group the y bytes of all curve points are cleared, so the rows
            // taken from the table (classes 1 to 3) get their level from the speed term alone. The
            // cap of 50 km/h on the threshold keeps the slope's divisor well above zero.
            if (group == 0) {
                std::memset(r + 8, 0, 4);
                std::memset(r + 16, 0, 4);
                std::memset(r + 24, 0, 4);
                r[33] = std::min<uint8_t>(r[33], 50);
            }
            // The pitch offset is held between 0.5 and 2.0.
            if (group == 1) r[32] = std::clamp<uint8_t>(r[32], 50, 200);
        }
    }
    // Each pair is the low and high speed of a ramp, and the low one should be the smaller. 20 and
    // 5 become 20 and 21. A first byte of 255 leaves no room above it, so 255 and 100 become 99
    // and 100.
    for (const auto& pair : {std::array<int, 2>{489, 490}, {496, 497}, {503, 504}, {513, 515}}) {
        uint8_t& first = t[pair[0]];
        uint8_t& second = t[pair[1]];
        if (first < second) continue;
        if (first == 255) {
            first = second == 0 ? 255 : uint8_t(second - 1);
        } else {
            second = uint8_t(first + 1);
        }
    }
    // This byte becomes whineSpeed, which engine_whine_level divides by.
    if (t[482] == 0) t[482] = 1;
}

SoundTuning soundTuningValues(const uint8_t* b) {
    SoundTuning t{};
    t.whineLow = b[480] / 100.0f;
    t.whineHigh = b[481] / 100.0f;
    t.whineSpeed = b[482] * 9.8f;
    // Makes the pitch run from b[484] / 10 at rest to b[483] / 10 at an engine speed of 1047.1976,
    // which is 10000 rpm in radians per second. Bytes 30 and 5 give a pitch from 0.5 to 3.0.
    t.whineSlope = (b[483] / 10.0f - b[484] / 10.0f) / 1047.1976f;
    t.whinePitchAtRest = b[484] / 10.0f;
    t.rollGainNarrow = b[486] / 100.0f;
    t.rollGainWide = b[487] / 100.0f;
    t.rollVolumeGain = b[488] / 100.0f;
    t.rollSpeedLow = b[489] * kKmhStep;
    t.rollSpeedHigh = b[490] * kKmhStep;
    t.rollPitchLow = b[491] / 100.0f;
    t.rollPitchHigh = b[492] / 100.0f;
    t.rollLimit = b[493] / 10.0f;
    t.roadScale = b[494] / 10.0f;
    // Reads t.roadScale, so it may be called only after that has been set. A byte of 20 at scale 1
    // gives 0.0004, which times the square of 50 m/s makes 1.0.
    const auto gain = [&](int at) { return (b[at] / 1000.0f) * (b[at] / 1000.0f) * t.roadScale; };
    t.roadLayerGain = gain(495);
    t.roadLayerSpeedLow = b[496] * kKmhStep;
    t.roadLayerSpeedHigh = b[497] * kKmhStep;
    t.roadLayerRpmLow = b[498] * 100.0f;
    t.roadLayerRpmHigh = b[499] * 100.0f;
    t.roadLayerLimit = b[500] / 10.0f;
    t.roadNoteGain = gain(502);
    t.roadNoteSpeedLow = b[503] * kKmhStep;
    t.roadNoteSpeedHigh = b[504] * kKmhStep;
    t.roadNotePitchLow = b[505] / 100.0f;
    t.roadNotePitchHigh = b[506] / 100.0f;
    t.roadNoteLimit = b[507] / 10.0f;
    t.engineGain[0] = b[508] / 100.0f;
    t.engineGain[1] = b[509] / 100.0f;
    t.turboDecay = b[510] / 100.0f;
    t.blowOffDecay = b[511] / 10.0f;
    t.kerbGain = b[512] * 0.1f;
    t.kerbSpeedLow = b[513] * kKmhStep;
    t.kerbPitchLow = b[514] * 0.1f;
    t.kerbSpeedHigh = b[515] * kKmhStep;
    t.kerbPitchHigh = b[516] * 0.1f;
    t.contactGain = b[518] / 100.0f;
    return t;
}

// Replaces the tuning and the curves from the same repaired bytes, so the two agree. Both are
// overwritten where they lie, and references handed out earlier see the new values.
void tyre_sound_setup() {
    std::array<uint8_t, kSoundTuningBytes> b{};
    std::memcpy(b.data(), soundTuningBlock(), b.size());
    tyreSoundTableRepair(b.data());
    tuningInUse() = soundTuningValues(b.data());
    buildCurves(curvesInUse(), b.data());
}

const SoundTuning& soundTuning() { return tuningInUse(); }

void updateEngineSoundLevels(CarDynamics& car) {
    const SoundTuning& tuning = soundTuning();
    // The throttle share that only holds the engine's speed: its friction against friction and torque.
    const float sum = car.engineFriction + car.engineTorque;
    // With friction 1 and torque 3 the hold share is 0.25. A sum of 0 would divide by zero, so the
    // fixed share is used instead.
    const float b = sum != 0.0f ? car.engineFriction / sum : kIdleHoldShare;
    const float t = std::min(car.engineThrottle, 1.0f) - b;
    const float engaged = car.clutchState != 0 ? 1.0f : 0.5f;
    // The level is lowest when the throttle just holds the speed and rises on both sides: at b =
    // 0.25 it is 0.25 there, 0.5 with the throttle closed and 1.0 with it full open. An open
    // clutch halves it.
    car.engineSoundLevel[0] =
        averagedLevel(car.engineSoundLevel[0], (std::fabs(t) + b) * engaged * 127.0f * tuning.engineGain[0]);
    // Falls from 1 at the hold share to 0 at full throttle. When b is 1 or more, t cannot be above
    // 0, so the division by 1 - b is not reached.
    const float u = 1.0f - (t > 0.0f ? t / (1.0f - b) : 0.0f);
    const float u16 = std::pow(u, 16.0f);
    // The 16th power makes the level jump early: a tenth of the way from the hold share to full
    // throttle gives about 0.89, against 0.4 at or below the share.
    car.engineSoundLevel[1] =
        averagedLevel(car.engineSoundLevel[1], ((1.0f - u16) * 0.6f + 0.4f) * 127.0f * tuning.engineGain[1]);
    // Only fades here. Cutting to a whole number makes the level reach 0 in the end instead of
    // lingering at 1.
    car.turboSoundLevel = uint8_t(std::min(127, int(float(car.turboSoundLevel) * tuning.turboDecay)));
    car.blowOffStrength *= tuning.blowOffDecay;
}

// Sets each wheel's squeal level and pitch and its roll level, then adds to the car's dirt from
// the roll levels on loose surfaces; a courseSurface of 0 counts that sum eight times.
void updateTyreSounds(CarDynamics& car, int courseSurface) {
    const SoundTuning& t = soundTuning();
    const TyreCurves& curves = curvesInUse();
    float* roll = gRollLevels[car.carIndex & 31];
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        WheelState& w = car.wheel[i];
        if (w.load <= 0.0f) {
            // A wheel off the ground keeps its last sound through five calls and falls silent on
            // the sixth, so a short hop does not cut the squeal.
            if (w.tyreSoundHold > 0) --w.tyreSoundHold;
            if (w.tyreSoundHold == 0) {
                w.tyreSoundLevel = 0.0f;
                w.tyreSoundPitch = 1.0f;
                roll[i] = 0.0f;
            }
            continue;
        }
        w.tyreSoundHold = kTyreSoundHold;
        const float speed = std::fabs(w.rollSpeed);
        if (w.surface == 1 || w.surface == 13) {
            // The speed factor starts at 5 km/h and is full at 30 km/h; the load factor starts at
            // 612.5 N and is full at 3062.5 N.
            w.tyreSoundLevel = std::clamp((speed - 1.388889f) * 0.144f, 0.0f, 1.0f) *
                               std::clamp(w.load / 2450.0f - 0.25f, 0.0f, 1.0f) * t.kerbGain;
            w.tyreSoundPitch = ramp(speed, t.kerbSpeedLow, t.kerbSpeedHigh, t.kerbPitchLow, t.kerbPitchHigh);
            continue;
        }
        const int cls = surfaceClass(w.surface);
        const WheelSlip slip = wheelSlip(car, i);
        const TyreCurveSet& levelSet = curves.set[0][cls];
        float level = curveSum(levelSet, slip);
        // The offset is added only to a level that is not 0, so a wheel without slip stays silent
        // instead of sounding at the offset.
        if (level != 0.0f) level += levelSet.offset;
        const TyreCurveSet& pitchSet = curves.set[1][cls];
        float pitch = curveSum(pitchSet, slip) + pitchSet.offset;
        // The odd wheels start a squeal a little lower.
        if ((i & 1) && w.tyreSoundLevel == levelSet.offset && level != levelSet.offset) pitch *= 0.75f;
        // Stored after the test above, which needs the level of the previous call to see that a
        // squeal is starting.
        w.tyreSoundLevel = level;
        w.tyreSoundPitch = pitch;
        const TyreCurveSet& rollSet = curves.set[2][cls];
        float r = curveSum(rollSet, slip);
        if (r != 0.0f) r += rollSet.offset;
        roll[i] = std::min(1.0f, r);
        if (cls > 0) sum += roll[i];
    }
    // The dirt grows with the time the wheels spend on loose ground: the step's length.
    car.condition.addDirt((courseSurface != 0 ? sum : 8.0f * sum) * 0.001f * car.stepTime);
}

// Gives the value stored by the last updateTyreSounds for this car's index.
float tyreRollLevel(const CarDynamics& car, int wheel) { return gRollLevels[car.carIndex & 31][wheel & 3]; }

// Three cases, tested in this order: a hybrid goes by wheel speeds alone, a car with a single gear
// by its primary axle, and the rest by engine speed and gear. Each sets the pitch, also when the
// level is 0.
float engine_whine_level(const CarDynamics& car, float* pitch) {
    const SoundTuning& t = soundTuning();
    const GearCalc& g = car.params.gearbox;
    if (car.hybrid) {
        *pitch = (std::fabs(car.wheel[0].rollSpeed) + std::fabs(car.wheel[1].rollSpeed)) / 2.0f * 0.012f + 0.4f;
        return carDrivenAxleSpeed(car) * 0.25f;
    }
    if (gearboxIsSingle(g)) {
        // The electric motor whines while it is engaged in its gear.
        if (car.clutchState == 0 || car.gear == 0) {
            *pitch = 1.0f;
            return 0.0f;
        }
        const int a = g.primaryAxle & 1;
        const WheelState& l = car.wheel[2 * a];
        const WheelState& r = car.wheel[2 * a + 1];
        *pitch = std::fabs((l.rollSpeed + r.rollSpeed) / 2.0f) * 0.012f + 0.3f;
        return (l.brakingForce + r.brakingForce) * 0.2f;
    }
    if (car.clutchState == 0) {
        *pitch = 1.0f;
        return 0.0f;
    }
    *pitch = t.whineSlope * std::fabs(car.engineSpeed) + t.whinePitchAtRest;
    const int gear = std::min<int>(car.gear, kMaxGears);
    const float drive = std::min(t.whineSpeed, std::fabs(carDrivenAxleSpeed(car)));
    // A missing first-gear ratio counts as 1 to keep the division below defined.
    const float first = g.ratio[1] != 0.0f ? g.ratio[1] : 1.0f;
    // First gear at whineSpeed or faster gives whineHigh. With levels of 0.1 and 0.4, a gear of
    // half the first one's ratio gives 0.25 at that speed.
    return (t.whineHigh - t.whineLow) * std::fabs(drive * g.ratio[gear] / (t.whineSpeed * first)) + t.whineLow;
}

float road_note_level(const CarDynamics& car, float* pitch) {
    const SoundTuning& t = soundTuning();
    const float s = std::fabs(car.speed);
    *pitch = ramp(s, t.roadNoteSpeedLow, t.roadNoteSpeedHigh, t.roadNotePitchLow, t.roadNotePitchHigh);
    // Grows with the square of the speed up to the limit, and each wheel off the ground takes a
    // quarter away; a car wholly in the air makes no road note.
    return std::min(t.roadNoteLimit, t.roadNoteGain * s * s * (1.0f - airborneShare(car)));
}

float road_layer_level(const CarDynamics& car, uint16_t* rpm) {
    const SoundTuning& t = soundTuning();
    const float s = std::fabs(car.speed);
    *rpm = uint16_t(ramp(s, t.roadLayerSpeedLow, t.roadLayerSpeedHigh, t.roadLayerRpmLow, t.roadLayerRpmHigh));
    return std::min(t.roadLayerLimit, t.roadLayerGain * s * s * (1.0f - airborneShare(car)));
}

float wheel_roll_level(const CarDynamics& car, int wheel, float* pitch) {
    const SoundTuning& t = soundTuning();
    const WheelState& w = car.wheel[wheel & 3];
    const uint8_t code = w.surface;
    // Only these surface codes give a rolling sound. On others, or with the wheel off the ground,
    // the level is 0 and the pitch rests at its low end.
    const bool rolls = code == 0 || code == 1 || code == 7 || code == 8 || code == 9;
    if (!rolls || w.load <= 0.0f) {
        *pitch = t.rollPitchLow;
        return 0.0f;
    }
    const float width = car.params.gearbox.tyreWidth[(wheel & 3) >> 1];
    // Wider tyres roll with a different gain, going from the narrow value at a width of 0.135 to
    // the wide one at 0.355.
    const float gain = ramp(width, 0.135f, 0.355f, t.rollGainNarrow, t.rollGainWide);
    const float d = std::fabs(w.rollSpeed);
    *pitch = ramp(d, t.rollSpeedLow, t.rollSpeedHigh, t.rollPitchLow, t.rollPitchHigh);
    return std::min(t.rollLimit, (d / 100.0f) * (d / 100.0f) * t.rollVolumeGain * gain);
}

// Each kind has its own scale to bring the strength to 0..1; a kind other than 0, 1 or 2 gives 0.
void carContactSound(CarDynamics& car, int kind, int detail, float strength) {
    if (kind == -1) return;
    float x = kind == 0 ? strength / 50000.0f : kind == 1 ? 2.0f * strength : kind == 2 ? std::fabs(strength / 50.0f) : 0.0f;
    x = std::min(1.0f, x);
    // Light touches are dropped: for kind 0 a strength of 8000 gives 0.16 and so nothing, while
    // 25000 gives 0.5.
    if (x < 0.2f) x = 0.0f;
    Contact& c = gContacts[car.carIndex & 31];
    // Only a stronger contact replaces the one held, so the first of two equal ones stays and a
    // strength of 0 is not recorded.
    if (x > c.strength) c = Contact{x, uint8_t(kind), uint8_t(detail)};
}

// Has to run between frames, or an old strong contact would keep hiding new weaker ones. The kind
// and detail stay behind, so they mean something only while the strength is above 0.
void carClearFrameEvents(CarDynamics& car) { gContacts[car.carIndex & 31].strength = 0.0f; }

float contact_sound_level(const CarDynamics& car, float* one, int* kind, int* detail) {
    const Contact& c = gContacts[car.carIndex & 31];
    *one = 1.0f;
    *kind = c.kind;
    *detail = c.detail;
    return c.strength * soundTuning().contactGain;
}

}  // namespace dynamics
