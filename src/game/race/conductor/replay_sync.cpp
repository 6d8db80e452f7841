/*
 * Keeps a race's cars frame by frame in memory and checks that a replay of that race drives them
 * bit for bit the same. A start in mode 0 begins keeping and a start in mode 1 begins comparing;
 * the per-frame call then adds or checks one record according to the state held in gCheck. Both
 * paths build their records with buildRecord, so equal simulations give equal bytes. Organisation
 * address, saved bytes, event, course and car count decide whether a replay belongs to the kept
 * race. Differences are only logged and counted; the cars themselves are read, never changed.
 */
#include "game/race/conductor/replay_sync.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

#include "base/stdlib/game_printf.h"
#include "files/settings/settings.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_organization.h"

namespace {

// Frames are stored in up to 16 blocks of 16 MiB, allocated as the race grows, so at most 256 MiB
// is held.
constexpr uint32_t kChunkBytes = 0x1000000;
constexpr int kChunks = 16;
constexpr int kValues = 24;
// 24 floats of 4 bytes, one byte each for gear and race state, and 2 bytes left zero: 96 + 2 + 2 =
// 100. Being a multiple of 4, it lets compareFrame go through a car in 25 whole words.
constexpr uint32_t kCarBytes = 100;
constexpr uint32_t kInputBytes = 16;
constexpr double kFieldRate = 59.94;
// At 59.94 frames per second, 1800 frames are about 30 seconds between two progress lines.
constexpr int kSameSoFarEvery = 1800;

// The order must match the list in carValues: index k names the float at byte 4 * k of a car's
// part of the record.
const char* const kValueNames[kValues] = {"x",        "y",      "z",      "vx",           "vy",         "vz",
                                          "yaw",      "yaw rate", "steer", "throttle",     "brake",      "clutch",
                                          "engine speed", "slipstream", "time scale", "impact", "spin 0", "spin 1",
                                          "spin 2",   "spin 3", "load 0", "load 1",       "load 2",     "load 3"};

enum State { kOff = 0, kKeeping = 1, kComparing = 2 };

struct EntryKey {
    uint64_t car = 0;
    int32_t startNumber = -1, inputId = -1;
    bool operator==(const EntryKey&) const = default;
};

// A missing entry gives the default key, so a place that is empty in both the race and the replay
// counts as the same.
EntryKey entryKeyOf(const RaceOrganization& o, int i) {
    const RaceEntryCar* e = o.entry(i);
    if (!e) return {};
    return {e->information.carCode, e->startNumber, e->information.inputId};
}

struct Check {
    State state = kOff;
    // Only compared as an address, never dereferenced here, so it may outlive the organisation it
    // points to.
    const RaceOrganization* kept = nullptr;
    uint64_t eventCode = 0, courseCode = 0;
    int cars = 0;
    // Bytes per frame for the current car count. The slots are computed from it, so it must not
    // change while chunks hold frames.
    uint32_t recordSize = 0;
    int framesKept = 0;
    std::unique_ptr<uint8_t[]> chunks[kChunks];
    // Next frame of the replay to compare, which is also the number of frames compared so far.
    int frame = 0;
    // Frame of the first difference of either sort, the player's input or a car; -1 while there is
    // none.
    int firstDifference = -1;
    int firstInputDifference = -1;
    int carsDifferent = 0;
    // Set once a car has been logged, or from the start for a car left out; compareFrame skips
    // both.
    bool reported[kConductorCars] = {};
    // Each kept car's entry as the race had it (its car, grid place and input): a replay of the
    // same organisation whose entry was made again since (a ghost of the player's run in its
    // place) plays another car there, which is not compared.
    EntryKey entries[kConductorCars] = {};
    int carsLeftOut = 0;
    // The kept race's replay as it was saved in this run, and whether the replay about to start
    // was made from those very bytes (a replay played back from a memory card gets a new
    // organisation, yet is the kept race).
    std::vector<uint8_t> saved;
    bool savedCopyPlaying = false;
    // A stored replay (read back from a card or the game data) is about to start: its new
    // organisation may lie where the kept one was, so only its bytes tell the kept race.
    bool storedPlaying = false;
};

Check gCheck;
int gOverride = -1;  // -1 as the environment says

// The environment variable, when set, wins over the setting, even to switch the check off: "0", a
// negative number or text that is not a number all give false.
bool enabledFromSources() {
    if (const char* v = std::getenv("KZ8PC_REPLAY_SYNC")) return std::atoi(v) > 0;
    return settings_replay_sync();
}

// The check works on bit patterns, not float equality: 0.0 and -0.0 count as different, while a
// NaN with the same bits counts as equal.
uint32_t bitsOf(float f) {
    uint32_t b;
    std::memcpy(&b, &f, sizeof b);
    return b;
}

void carValues(const dynamics::CarDynamics& c, float v[kValues]) {
    const float list[kValues] = {c.position[0],     c.position[1],    c.position[2],    c.velocity[0],
                                 c.velocity[1],     c.velocity[2],    c.yaw,            c.yawRate,
                                 c.steer,           c.throttlePedal,  c.brake,          c.clutchEngage,
                                 c.engineSpeed,     c.slipstreamAmount, c.timeScale,    c.contactStrength,
                                 c.wheel[0].rollSpeed, c.wheel[1].rollSpeed, c.wheel[2].rollSpeed, c.wheel[3].rollSpeed,
                                 c.wheel[0].load,   c.wheel[1].load,  c.wheel[2].load,  c.wheel[3].load};
    std::memcpy(v, list, sizeof list);
}

void putU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void putI16(uint8_t* p, int16_t v) { std::memcpy(p, &v, 2); }

// Writes 16 bytes of input, then 100 bytes per car, so car 2 starts at 16 + 2 * 100 = 216. The
// buffer must hold replay_sync_record_size(cars) bytes.
void buildRecord(const DynamicsConductor& conductor, int cars, uint8_t* out) {
    // Clearing first gives the two spare bytes of each car a fixed value; they share a compared
    // word with the gear and race state, so leftovers there would show as a difference.
    std::memset(out, 0, replay_sync_record_size(cars));
    const RaceControls& in = conductor.car0Controls;
    out[0] = in.flags;
    out[1] = in.device;
    out[2] = uint8_t(in.shift);
    out[3] = 0;  // the clutch pedal is not part of what is compared
    putI16(out + 4, in.steer);
    putI16(out + 6, in.steerAmount);
    putI16(out + 8, in.throttle);
    putI16(out + 10, in.brake);
    putI16(out + 12, in.altThrottle);
    putI16(out + 14, in.handbrake);
    for (int i = 0; i < cars; ++i) {
        uint8_t* car = out + kInputBytes + kCarBytes * uint32_t(i);
        const dynamics::CarDynamics& c = conductor.car(i);
        float v[kValues];
        carValues(c, v);
        for (int k = 0; k < kValues; ++k) putU32(car + 4 * k, bitsOf(v[k]));
        car[96] = c.gear;
        car[97] = c.raceState;
    }
}

// Whole records only, so none straddles two chunks. Zero before any race has set the record size,
// which slot takes as having no slots.
uint32_t recordsPerChunk() { return gCheck.recordSize ? kChunkBytes / gCheck.recordSize : 0; }

void freeChunks() {
    for (auto& c : gCheck.chunks) c.reset();
}

// The slot of frame n; a new chunk when the frame needs one; null when none can be had.
uint8_t* slot(int n, bool make) {
    // With records of 616 bytes a chunk holds 16777216 / 616 = 27235 of them, so frame 30000 lies
    // in chunk 1 at index 2765.
    const uint32_t per = recordsPerChunk();
    if (per == 0) return nullptr;
    const uint32_t chunk = uint32_t(n) / per;
    if (chunk >= uint32_t(kChunks)) return nullptr;
    std::unique_ptr<uint8_t[]>& c = gCheck.chunks[chunk];
    if (!c) {
        if (!make) return nullptr;
        // A failed allocation returns null instead of throwing, so running out of memory ends the
        // keeping and not the game.
        c.reset(new (std::nothrow) uint8_t[kChunkBytes]);
        if (!c) return nullptr;
    }
    return c.get() + size_t(uint32_t(n) % per) * gCheck.recordSize;
}

void keepFrame(const DynamicsConductor& conductor) {
    uint8_t* at = slot(gCheck.framesKept, true);
    if (!at) {
        gamePrintf("PC: replay sync: the race's first %d frames kept (%.1f s): the rest is not checked\n", gCheck.framesKept,
                   gCheck.framesKept / kFieldRate);
        // Only the keeping stops. The frames already stored and their count stay, so a replay can
        // still be compared over that first part.
        gCheck.state = kOff;
        return;
    }
    buildRecord(conductor, gCheck.cars, at);
    ++gCheck.framesKept;
}

uint32_t wordAt(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

int16_t i16At(const uint8_t* p) {
    int16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

float floatAt(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

void logInputDifference(int n, const uint8_t* race, const uint8_t* replay) {
    gamePrintf("PC: replay sync: frame %d (%.2f s): the player's input differs (race / replay): flags %d / %d, device %d / %d, "
               "shift %d / %d, steer %d / %d, throttle %d / %d, brake %d / %d, handbrake %d / %d\n",
               n, n / kFieldRate, race[0], replay[0], race[1], replay[1], int(int8_t(race[2])), int(int8_t(replay[2])),
               i16At(race + 4), i16At(replay + 4), i16At(race + 8), i16At(replay + 8), i16At(race + 10), i16At(replay + 10),
               i16At(race + 14), i16At(replay + 14));
}

// Logs one car's first differing frame: the values as race / replay pairs, then the other cars
// close by, which helps to tell a contact from a difference that arose in the car alone.
void logCarDifference(const DynamicsConductor& conductor, int n, int i, const uint8_t* race, const uint8_t* replay) {
    char fields[512] = "";
    size_t used = 0;
    int differing = 0;
    for (int k = 0; k < kValues; ++k) {
        if (wordAt(race + 4 * k) == wordAt(replay + 4 * k)) continue;
        // At most eight values are printed, but all differing ones are counted. snprintf returns
        // the length it wanted, so after a cut used can pass the buffer's size; the test against
        // sizeof then stops further writes.
        if (++differing <= 8 && used < sizeof fields) {
            // Nine significant digits are enough to tell any two different floats apart.
            const int w = std::snprintf(fields + used, sizeof fields - used, " %s %.9g / %.9g", kValueNames[k],
                                        double(floatAt(race + 4 * k)), double(floatAt(replay + 4 * k)));
            if (w > 0) used += size_t(w);
        }
    }
    if (race[96] != replay[96] && used < sizeof fields)
        used += size_t(std::max(0, std::snprintf(fields + used, sizeof fields - used, " gear %d / %d", race[96], replay[96])));
    if (race[97] != replay[97] && used < sizeof fields)
        std::snprintf(fields + used, sizeof fields - used, " control %d / %d", race[97], replay[97]);
    char near[256] = "";
    size_t nearUsed = 0;
    const dynamics::CarDynamics& car = conductor.car(i);
    for (int j = 0; j < gCheck.cars; ++j) {
        if (j == i) continue;
        const dynamics::CarDynamics& o = conductor.car(j);
        const double d = std::hypot(double(o.position[0]) - car.position[0], double(o.position[1]) - car.position[1]);
        // Written as a negated test so that a NaN distance is left out too.
        if (!(d < 10.0) || nearUsed >= sizeof near) continue;
        const int w = std::snprintf(near + nearUsed, sizeof near - nearUsed, " %d (%.1f m)", j, d);
        if (w > 0) nearUsed += size_t(w);
    }
    gamePrintf("PC: replay sync: frame %d (%.2f s): car %d differs (driver %d, control %d, rank %d, lap %d at %.1f m; cars near:%s): "
               "%d fields, race / replay:%s\n",
               n, n / kFieldRate, i, car.driverKind, car.raceState, car.racePosition, car.lap, double(car.courseDistance),
               nearUsed ? near : " none", differing, fields);
}

// Compares the replay's current frame with the kept frame of the same number. The input is checked
// until its first difference and each car until its own, so a lasting drift gives one line per car
// and not one per frame.
void compareFrame(const DynamicsConductor& conductor) {
    const int n = gCheck.frame;
    // The replay may last longer than what was kept. Going to kOff here means that logSummary
    // prints nothing for this replay later.
    if (n >= gCheck.framesKept) {
        gamePrintf("PC: replay sync: the replay ran past the race's %d frames kept\n", gCheck.framesKept);
        gCheck.state = kOff;
        return;
    }
    const uint8_t* race = slot(n, false);
    if (!race) {
        gCheck.state = kOff;
        return;
    }
    // Sized for the most cars possible; gCheck.cars is clamped to that count at the start.
    uint8_t now[replay_sync_record_size(kConductorCars)];
    buildRecord(conductor, gCheck.cars, now);
    if (gCheck.firstInputDifference < 0) {
        // The 16 input bytes are four words; the first that differs is enough, as the log line
        // prints the values from the whole block.
        for (int w = 0; w < 4; ++w) {
            if (wordAt(race + 4 * w) == wordAt(now + 4 * w)) continue;
            gCheck.firstInputDifference = n;
            if (gCheck.firstDifference < 0) gCheck.firstDifference = n;
            logInputDifference(n, race, now);
            break;
        }
    }
    for (int i = 0; i < gCheck.cars; ++i) {
        if (gCheck.reported[i]) continue;
        const uint8_t* a = race + kInputBytes + kCarBytes * uint32_t(i);
        const uint8_t* b = now + kInputBytes + kCarBytes * uint32_t(i);
        // Words 0 to 23 are the floats and word 24 holds gear, race state and the two zero bytes.
        for (uint32_t w = 0; w < kCarBytes / 4; ++w) {
            if (wordAt(a + 4 * w) == wordAt(b + 4 * w)) continue;
            ++gCheck.carsDifferent;
            gCheck.reported[i] = true;
            if (gCheck.firstDifference < 0) gCheck.firstDifference = n;
            logCarDifference(conductor, n, i, a, b);
            break;
        }
    }
    if (gCheck.firstDifference < 0 && n > 0 && n % kSameSoFarEvery == 0)
        gamePrintf("PC: replay sync: frame %d (%.2f s): every car the same so far\n", n, n / kFieldRate);
    gCheck.frame = n + 1;
}

// Reads the state to choose its line and prints nothing when it is kOff, so callers must call it
// before they reset the state.
void logSummary() {
    if (gCheck.state == kKeeping) {
        gamePrintf("PC: replay sync: the race kept %d frames (%.1f s) of %d cars\n", gCheck.framesKept, gCheck.framesKept / kFieldRate,
                   gCheck.cars);
    } else if (gCheck.state == kComparing) {
        char leftOut[64] = "";
        if (gCheck.carsLeftOut > 0)
            std::snprintf(leftOut, sizeof leftOut, ", %d of %d not the race's", gCheck.carsLeftOut, gCheck.cars);
        if (gCheck.firstDifference < 0) {
            gamePrintf("PC: replay sync: %d of the race's %d frames compared: every car %sexactly the same%s\n", gCheck.frame,
                       gCheck.framesKept, gCheck.carsLeftOut > 0 ? "compared " : "", leftOut);
        } else {
            gamePrintf("PC: replay sync: %d of the race's %d frames compared: from frame %d %d of %d cars differ, the input %s%s\n",
                       gCheck.frame, gCheck.framesKept, gCheck.firstDifference, gCheck.carsDifferent, gCheck.cars,
                       gCheck.firstInputDifference < 0 ? "not" : "too", leftOut);
        }
    }
}

}  // namespace

// An override takes effect at once; without one the environment and setting are read a single
// time, at the first call, and later changes to them are not seen.
bool replay_sync_enabled() {
    if (gOverride >= 0) return gOverride != 0;
    static std::once_flag once;
    static bool on = false;
    std::call_once(once, [] {
        on = enabledFromSources();
        if (on) gamePrintf("PC: replay sync: on: a race's cars kept frame by frame, its replay compared with them\n");
    });
    return on;
}

// Also forgets the kept race and its saved bytes, so after either value a new race has to be kept
// before a replay can be compared.
void replay_sync_override(bool on) {
    gOverride = on ? 1 : 0;
    freeChunks();
    gCheck.state = kOff;
    gCheck.kept = nullptr;
    gCheck.framesKept = 0;
    gCheck.saved.clear();
    gCheck.savedCopyPlaying = false;
    gCheck.storedPlaying = false;
}

// Takes its own copy of the bytes, and only for the race now kept, so that saving some other
// replay does not replace them.
void replay_sync_saved(const RaceOrganization* organization, const uint8_t* replay, uint32_t size) {
    if (!replay_sync_enabled() || !replay || !organization || organization != gCheck.kept || gCheck.framesKept == 0) return;
    gCheck.saved.assign(replay, replay + size);
}

// Must come before the replay's replay_sync_start, which uses up both flags. Any difference in
// size or content means the stored replay is not the kept race.
void replay_sync_playing(const uint8_t* replay, uint32_t size) {
    gCheck.storedPlaying = true;
    gCheck.savedCopyPlaying = replay_sync_enabled() && replay && !gCheck.saved.empty() && size == gCheck.saved.size() &&
                              std::memcmp(replay, gCheck.saved.data(), size) == 0;
}

// The comparison's results stay readable after replay_sync_end, until the next compared replay
// resets them.
ReplaySyncState replay_sync_state() {
    ReplaySyncState s;
    s.state = gCheck.state;
    s.framesKept = gCheck.framesKept;
    s.framesCompared = gCheck.frame;
    s.firstDifference = gCheck.firstDifference;
    s.firstInputDifference = gCheck.firstInputDifference;
    s.carsDifferent = gCheck.carsDifferent;
    s.carsLeftOut = gCheck.carsLeftOut;
    return s;
}

void replay_sync_start(const DynamicsConductor& conductor) {
    if (!replay_sync_enabled()) return;
    // Sums up a run that was still being kept or compared when this one starts; after
    // replay_sync_end the state is kOff and nothing is printed twice.
    logSummary();
    gCheck.state = kOff;
    const RaceOrganization* o = conductor.organization;
    // Such organisations are neither kept nor compared, and they leave the kept race in place for
    // a later replay.
    if (!o || o->noDisplay || o->unranked || o->recordingRun) return;
    // The entries and reported arrays have kConductorCars places, so the count is held to 0 up to
    // that number.
    const int cars = conductor.count < 0 ? 0 : conductor.count > kConductorCars ? kConductorCars : conductor.count;
    if (conductor.startMode() == 0) {
        gCheck.kept = o;
        gCheck.saved.clear();
        gCheck.eventCode = o->eventCode;
        gCheck.courseCode = o->courseCode;
        gCheck.cars = cars;
        gCheck.framesKept = 0;
        // The old chunks go before the record size changes, since their slots were laid out for
        // the old one.
        freeChunks();
        gCheck.recordSize = replay_sync_record_size(cars);
        for (int i = 0; i < cars; ++i) gCheck.entries[i] = entryKeyOf(*o, i);
        gCheck.state = kKeeping;
        // Frame 0 is the state at the start itself; the comparing branch does the same, so frame
        // numbers line up between race and replay.
        keepFrame(conductor);
    } else if (conductor.startMode() == 1) {
        // The kept race is known by its organisation, a stored replay by its bytes (a
        // demonstration of the kept race's event and course may get an organisation where the
        // kept one was); the event and course guard against another new one made there.
        const bool keptRace = gCheck.storedPlaying ? gCheck.savedCopyPlaying : o == gCheck.kept;
        gCheck.savedCopyPlaying = false;
        gCheck.storedPlaying = false;
        // The car count must match because it sets the record's size and layout; with another
        // count the kept bytes could not be read slot by slot.
        if (keptRace && cars == gCheck.cars && gCheck.framesKept > 0 && o->eventCode == gCheck.eventCode &&
            o->courseCode == gCheck.courseCode) {
            gCheck.frame = 0;
            gCheck.firstDifference = -1;
            gCheck.firstInputDifference = -1;
            gCheck.carsDifferent = 0;
            std::memset(gCheck.reported, 0, sizeof gCheck.reported);
            gCheck.carsLeftOut = 0;
            for (int i = 0; i < cars; ++i) {
                if (entryKeyOf(*o, i) == gCheck.entries[i]) continue;
                // Marking the car as reported makes compareFrame pass over it, without adding it
                // to carsDifferent.
                gCheck.reported[i] = true;
                ++gCheck.carsLeftOut;
                gamePrintf("PC: replay sync: car %d is not the race's (its car, grid place or input changed since the race): "
                           "not compared\n",
                           i);
            }
            gCheck.state = kComparing;
            compareFrame(conductor);
        } else {
            gamePrintf("PC: replay sync: this replay's race was not run in this session: not compared\n");
        }
    }
}

void replay_sync_end() {
    logSummary();
    gCheck.state = kOff;
}

// Expects one call per simulated frame after replay_sync_start, in the race as in the replay: an
// extra or skipped call would shift all later frames against each other. Does nothing when the
// state is kOff.
void replay_sync_frame(const DynamicsConductor& conductor) {
    if (gCheck.state == kKeeping) {
        keepFrame(conductor);
    } else if (gCheck.state == kComparing) {
        compareFrame(conductor);
    }
}
