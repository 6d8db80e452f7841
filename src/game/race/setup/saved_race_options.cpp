/*
 * Keeps the options a race was run under in the 128-byte option area of a saved race's header.
 * Options are stored at fixed offsets behind tags or marker letters, and one left at its default
 * is not written at all. Reading starts from the defaults, accepts a value only behind its mark,
 * and replaces most out-of-range values instead of refusing the race. The options of a running
 * race come from its organisation, then from a replaceable hook, and a ghost's course scale is
 * compared with them.
 */
#include "game/race/setup/saved_race_options.h"

#include <cstdio>
#include <cstring>

#include "base/log/service_hooks.h"
#include "base/stdlib/game_printf.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/saved_race.h"

namespace {

using saved_race::readU32;
using saved_race::readU64;
using saved_race::writeU32;
using saved_race::writeU64;

// Area offsets (the header's less 128).
constexpr uint32_t kScaleTag = 0, kScales = 4, kModeTag = 10, kMode = 14, kLapsTag = 16, kLaps = 20, kLimiter = 22,
                   kTimeTag = 24, kTime = 28, kShift = 30, kTuneTag = 32, kTune = 36, kSurfaceTag = 48, kSurfaces = 52,
                   kFileTag = 116, kFile = 120;
// The course file code is the last field, and its 8 bytes must end exactly where the area does.
static_assert(kFile + 8 == saved_race::kOptionAreaSize);

// Takes exactly four characters and the terminating zero. The first goes in the lowest byte, so
// writeU32 stores the tag in reading order.
constexpr uint32_t tag(const char (&t)[5]) {
    return uint32_t(uint8_t(t[0])) | uint32_t(uint8_t(t[1])) << 8 | uint32_t(uint8_t(t[2])) << 16 | uint32_t(uint8_t(t[3])) << 24;
}
constexpr uint32_t kCSCL = tag("CSCL"), kCSCT = tag("CSCT"), kMODE = tag("MODE"), kLAPS = tag("LAPS"), kTIME = tag("TIME"),
                   kTUNE = tag("TUNE"), kTUNC = tag("TUNC"), kSRAW = tag("SRAW"), kFILE = tag("FILE");
static_assert(kCSCL == 0x4C435343 && kCSCT == 0x54435343 && kMODE == 0x45444F4D && kLAPS == 0x5350414C);
static_assert(kTIME == 0x454D4954 && kTUNE == 0x454E5554 && kTUNC == 0x434E5554 && kSRAW == 0x57415253 && kFILE == 0x454C4946);

// The cast through int16_t extends the sign: the bytes FF FF give -1 here and 65535 from u16.
int32_t s16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }
int32_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put16(uint8_t* p, int32_t v) {
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Out-of-range values are replaced by the fallback, not clamped to the nearer bound.
int32_t within(int32_t v, int32_t lo, int32_t hi, int32_t otherwise) { return v >= lo && v <= hi ? v : otherwise; }

// A scale read back: clamped to the limit and at least the smallest magnitude, keeping its sign.
int32_t boundedScale(int32_t v, int32_t limit, int32_t least) {
    if (v > limit) v = limit;
    if (v < -limit) v = -limit;
    // Zero counts as positive: with a least of 5, 0 becomes 5 and -3 becomes -5.
    if (v > -least && v < least) v = v < 0 ? -least : least;
    return v;
}

SavedRaceOptionHooks gHooks;
const SavedRaceOptionHooks kStandIns{};
const service_hook kHookNames[] = {
    KZ8_SERVICE_HOOK(SavedRaceOptionHooks, inForce, "race.savedOptions.inForce"),
    KZ8_SERVICE_HOOK(SavedRaceOptionHooks, take, "race.savedOptions.take"),
};
const bool gHooksListed = service_hooks_listed<gHooks>(&kStandIns, kHookNames);

}  // namespace

// Replaces the whole set, so a hook left null in the new one is no longer called.
void savedRaceOptionsSetHooks(const SavedRaceOptionHooks& hooks) { gHooks = hooks; }
const SavedRaceOptionHooks& savedRaceOptionHooks() { return gHooks; }

// -1 means no value given; it lies outside both ranges the reader accepts for a surface pair.
SavedRaceOptions::SavedRaceOptions() {
    for (auto& s : surface) s[0] = s[1] = -1;
}

// The scale, multiplier and surface arrays are compared even when their flags are off, so leftover
// values there make two sets unequal.
bool SavedRaceOptions::operator==(const SavedRaceOptions& o) const {
    return scaled == o.scaled && std::memcmp(scale, o.scale, sizeof scale) == 0 && courseMode == o.courseMode &&
           laps == o.laps && minutes == o.minutes && limiterVersion == o.limiterVersion && shiftBits == o.shiftBits &&
           decayPower == o.decayPower && std::memcmp(multipliers, o.multipliers, sizeof multipliers) == 0 &&
           surfaces == o.surfaces && std::memcmp(surface, o.surface, sizeof surface) == 0 && courseFile == o.courseFile;
}

// Touches only the bytes of options that are set. The area must be cleared beforehand, or an old
// tag left in it would be read back as an option.
void savedRaceOptionsWrite(uint8_t* a, const SavedRaceOptions& o) {
    if (o.scaled) {
        // Scales are held in thousandths. If all three divide by 10 they are stored in hundredths
        // under CSCL, so 1500 becomes 150; a single 1255 puts all three under CSCT unchanged.
        const bool hundredths = o.scale[0] % 10 == 0 && o.scale[1] % 10 == 0 && o.scale[2] % 10 == 0;
        writeU32(a + kScaleTag, hundredths ? kCSCL : kCSCT);
        for (int i = 0; i < 3; ++i) put16(a + kScales + 2 * i, hundredths ? o.scale[i] / 10 : o.scale[i]);
    }
    if (o.courseMode) writeU32(a + kModeTag, kMODE), put16(a + kMode, o.courseMode);
    if (o.laps) writeU32(a + kLapsTag, kLAPS), put16(a + kLaps, o.laps);
    if (o.limiterVersion) a[kLimiter] = 'R', a[kLimiter + 1] = uint8_t(o.limiterVersion);
    if (o.minutes) writeU32(a + kTimeTag, kTIME), put16(a + kTime, o.minutes);
    if (o.shiftBits) a[kShift] = 'S', a[kShift + 1] = uint8_t(o.shiftBits);
    // 100 is the neutral multiplier. One different value, or the decay flag, causes all six to be
    // written, since they share one tag.
    bool tuned = o.decayPower;
    for (int32_t m : o.multipliers) tuned = tuned || m != 100;
    if (tuned) {
        writeU32(a + kTuneTag, o.decayPower ? kTUNC : kTUNE);
        for (int i = 0; i < 6; ++i) put16(a + kTune + 2 * i, o.multipliers[i]);
    }
    if (o.surfaces) {
        writeU32(a + kSurfaceTag, kSRAW);
        for (int i = 0; i < 16; ++i) put16(a + kSurfaces + 4 * i, o.surface[i][0]), put16(a + kSurfaces + 4 * i + 2, o.surface[i][1]);
    }
    if (o.courseFile) writeU32(a + kFileTag, kFILE), writeU64(a + kFile, o.courseFile);
}

// Builds the result in a local copy, so an option whose tag is absent ends at its default,
// whatever out held before.
void savedRaceOptionsRead(const uint8_t* a, SavedRaceOptions* out) {
    SavedRaceOptions o;
    const uint32_t scaleTag = readU32(a + kScaleTag);
    if (scaleTag == kCSCL || scaleTag == kCSCT) {
        o.scaled = true;
        for (int i = 0; i < 3; ++i) {
            const int32_t v = s16(a + kScales + 2 * i);
            // Both forms end in thousandths with the same bounds: a magnitude from 50 to 10000. A
            // CSCL value of 3 is raised to 5 and gives 50.
            o.scale[i] = scaleTag == kCSCL ? boundedScale(v, 1000, 5) * 10 : boundedScale(v, 10000, 50);
        }
    }
    if (readU32(a + kModeTag) == kMODE) o.courseMode = within(u16(a + kMode), 1, 4, 0);
    if (readU32(a + kLapsTag) == kLAPS) o.laps = u16(a + kLaps);
    if (readU32(a + kTimeTag) == kTIME) o.minutes = u16(a + kTime);
    if (a[kLimiter] == 'R') o.limiterVersion = a[kLimiter + 1];
    // At least one of the low six bits must be set: 0x40 alone is ignored, while 0x41 is kept
    // whole with its upper bits.
    if (a[kShift] == 'S' && (a[kShift + 1] & 63) != 0) o.shiftBits = a[kShift + 1];
    const uint32_t tuneTag = readU32(a + kTuneTag);
    if (tuneTag == kTUNE || tuneTag == kTUNC) {
        for (int i = 0; i < 6; ++i) {
            const int32_t v = u16(a + kTune + 2 * i);
            // The first two multipliers may be 0; the other four must be at least 10. A value out
            // of range falls back to 100.
            o.multipliers[i] = i < 2 ? within(v, 0, 1000, 100) : within(v, 10, 1000, 100);
        }
        if (tuneTag == kTUNC) {
            // Under TUNC the third slot holds a decay value up to 9999. It is read again from the
            // area because the loop above has already turned anything over 1000, such as 2500,
            // into 100. A decay of 0 or above 9999 drops the flag and leaves the neutral 100.
            const int32_t decay = u16(a + kTune + 4);
            o.decayPower = decay >= 1 && decay <= 9999;
            o.multipliers[2] = o.decayPower ? decay : 100;
        }
    }
    if (readU32(a + kSurfaceTag) == kSRAW) {
        o.surfaces = true;
        for (int i = 0; i < 16; ++i) {
            // Pairs lie 4 bytes apart, so the sixteen fill bytes 52 to 115, right up to the file
            // tag.
            o.surface[i][0] = within(s16(a + kSurfaces + 4 * i), 1, 1000, -1);
            o.surface[i][1] = within(s16(a + kSurfaces + 4 * i + 2), 0, 32767, -1);
        }
    }
    if (readU32(a + kFileTag) == kFILE) o.courseFile = readU64(a + kFile);
    *out = o;
}

// The forced laps and minutes are set before the hook runs, so it sees them and can change them.
// With no hook, the other options stay at their defaults.
SavedRaceOptions savedRaceOptionsInForce(const RaceOrganization& organization) {
    SavedRaceOptions o;
    o.laps = organization.forcedLaps;
    o.minutes = organization.forcedMinutes;
    if (gHooks.inForce) gHooks.inForce(o, organization);
    return o;
}

// Only logs a mismatch; neither the ghost nor the race is changed. The scales are compared as
// stored and multiplied by 0.001 for the message, so 1500 is shown as 1.5.
void savedRaceOptionsCheckGhost(const SavedRaceOptions& ghost, const RaceOrganization& organization) {
    const SavedRaceOptions race = savedRaceOptionsInForce(organization);
    if (std::memcmp(ghost.scale, race.scale, sizeof ghost.scale) != 0) {
        // Standard %g (the game's printf writes it as %f).
        char scales[160];
        std::snprintf(scales, sizeof scales, "x %g y %g z %g, the course is at x %g y %g z %g", ghost.scale[0] * 0.001,
                      ghost.scale[1] * 0.001, ghost.scale[2] * 0.001, race.scale[0] * 0.001, race.scale[1] * 0.001,
                      race.scale[2] * 0.001);
        gamePrintf("PC: course scale: the ghost was saved at %s: it will not follow the road\n", scales);
    }
}
