/*
 * Moves replays and ghosts between saved blocks and the running race. On saving, the race writes
 * its own body behind the header of the kind. On loading, the header is checked first and then the
 * body; a replay or track record is copied into one shared buffer and needs no running race, while
 * a ghost goes straight into the race and fails without one. Loads and saves return the position
 * after the body, or null on failure.
 */
#include "game/race/object/saved_race_kinds.h"

#include <algorithm>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "game/race/conductor/replay_sync.h"
#include "game/race/object/race_object.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/saved_race.h"

namespace Serialize {
namespace {

ReplayData gReplay;
GhostData gGhost;
TrackData gTrack;
MaxSpeed gMaxSpeed;

// The factories hand out the same static object on each call, so two users of one kind share it,
// and the matching release function does nothing.
Base* createReplay(const char*) { return &gReplay; }
Base* createGhost(const char*) { return &gGhost; }
Base* createTrack(const char*) { return &gTrack; }
Base* createMaxSpeed(const char*) { return &gMaxSpeed; }
// The objects live for the whole program.
void keep(Base*) {}

ClassInfo gReplayInfo("ReplayData", {createReplay, keep});
ClassInfo gGhostInfo("GhostData", {createGhost, keep});
ClassInfo gTrackInfo("TrackData", {createTrack, keep});
ClassInfo gMaxSpeedInfo("MaxSpeed", {createMaxSpeed, keep});

// Holds one record at a time: the next replay or track record that loads overwrites it, and
// gReplayLength changes with it. A load that fails its checks leaves both as they were.
uint8_t gReplayBuffer[saved_race::kReplayBufferSize];
uint32_t gReplayLength = 0;

// The body of a saved kind's block, or null (logged) when the header does not fit the data or
// was written for another version.
const uint8_t* bodyOf(const Base& kind, const uint8_t* data, size_t length, uint32_t* bodyLength) {
    if (!data || length < kHeaderFieldsSize) return nullptr;
    SaveHeader h;
    splitHeader(&h, data);
    // Result 2 is the one answer treated as a refusal here; the lengths are tested separately
    // below.
    if (kind.checkHeader(data) == 2) {
        gamePrintf("PC: saved race: version %u, this game reads %u: not loaded\n", unsigned(h.version), unsigned(kind.version()));
        return nullptr;
    }
    // The order matters because the lengths are unsigned: headerLength is known to be no larger
    // than length before it is subtracted. With 100 bytes of data and a header length of 120 the
    // difference would otherwise wrap to a huge number and let the body pass.
    if (h.headerLength < kHeaderFieldsSize || h.headerLength > length || length - h.headerLength < h.bodyLength) {
        gamePrintf("PC: saved race: the body of %u bytes runs past the data: damaged, not loaded\n", h.bodyLength);
        return nullptr;
    }
    *bodyLength = h.bodyLength;
    return data + h.headerLength;
}

// A replay or track record into the replay buffer, once its header has been checked.
const uint8_t* loadIntoBuffer(const Base& kind, const uint8_t* data, size_t length) {
    uint32_t bodyLength = 0;
    const uint8_t* body = bodyOf(kind, data, length, &bodyLength);
    if (!body) return nullptr;
    // The whole body is checked; what does not fit the buffer is then cut off, as the console did.
    if (!saved_race::check(body, bodyLength, nullptr)) return nullptr;
    const uint32_t kept = std::min(bodyLength, saved_race::kReplayBufferSize);
    std::memcpy(gReplayBuffer, body, kept);
    // The tail is cleared so that no bytes of a longer record loaded earlier remain behind a
    // shorter one.
    std::memset(gReplayBuffer + kept, 0, saved_race::kReplayBufferSize - kept);
    gReplayLength = kept;
    // Steps over the whole body in the source data, even when fewer bytes were kept in the buffer.
    return body + bodyLength;
}

// Writes the header, then the body from the running race, with the size taken before either is
// written. The block must have room for both. TrackData and MaxSpeed inherit the ghost's save, so
// their bodies come from writeGhost as well.
uint8_t* saveFromRace(Base& kind, uint8_t* block, bool ghost) {
    RaceBase* race = savedRaceRunningRace();
    if (!race) return nullptr;
    const uint32_t size = kind.bodySize();
    uint8_t* body = kind.writeHeader(block);
    if (ghost) {
        race->writeGhost(body);
    } else {
        race->writeReplay(body);
        replay_sync_saved(race->organization, body, size);
    }
    return body + size;
}

void summaryKind(uint8_t* out, int32_t kind) { saved_race::writeU32(out, uint32_t(kind)); }

}  // namespace

const ClassInfo* ReplayData::classInfo() const { return &gReplayInfo; }
const ClassInfo* GhostData::classInfo() const { return &gGhostInfo; }
const ClassInfo* TrackData::classInfo() const { return &gTrackInfo; }
const ClassInfo* MaxSpeed::classInfo() const { return &gMaxSpeedInfo; }

uint32_t ReplayData::bodySize() {
    RaceBase* race = savedRaceRunningRace();
    return race ? race->replaySize() : 0;
}

uint32_t GhostData::bodySize() {
    RaceBase* race = savedRaceRunningRace();
    return race ? race->ghostSize() : 0;
}

const uint8_t* ReplayData::load(const uint8_t* data, size_t length, Base*) { return loadIntoBuffer(*this, data, length); }
const uint8_t* TrackData::load(const uint8_t* data, size_t length, Base*) { return loadIntoBuffer(*this, data, length); }

// The check also fills the view, which locates the recorded controls inside the body. The race
// takes the ghost first and its controls second, and nothing reaches it unless header, race and
// body all pass.
const uint8_t* GhostData::load(const uint8_t* data, size_t length, Base*) {
    uint32_t bodyLength = 0;
    const uint8_t* body = bodyOf(*this, data, length, &bodyLength);
    RaceBase* race = savedRaceRunningRace();
    saved_race::View v;
    if (!body || !race || !saved_race::check(body, bodyLength, &v)) return nullptr;
    race->loadGhost(body, bodyLength);
    race->readGhostControls(v.controls(), v.controlsSize());
    return body + bodyLength;
}

uint8_t* ReplayData::save(uint8_t* block) { return saveFromRace(*this, block, false); }
uint8_t* GhostData::save(uint8_t* block) { return saveFromRace(*this, block, true); }

// The kind is written before the race is asked, so with no running race the summary still holds
// its kind and nothing more.
void ReplayData::describe(uint8_t* out) {
    summaryKind(out, 2);
    if (RaceBase* race = savedRaceRunningRace()) race->replaySummary(out);
}

void GhostData::describe(uint8_t* out) {
    summaryKind(out, 3);
    if (RaceBase* race = savedRaceRunningRace()) race->ghostSummary(out);
}

// Writes no kind of its own; with no running race the summary is left untouched.
void MaxSpeed::describe(uint8_t* out) {
    if (RaceBase* race = savedRaceRunningRace()) race->ghostSummary(out);
}

}  // namespace Serialize

RaceBase* savedRaceRunningRace() {
    RaceOrganization* o = currentRaceOrganization();
    return o ? static_cast<RaceBase*>(o->race) : nullptr;
}

uint8_t* savedRaceReplayBuffer() { return Serialize::gReplayBuffer; }
uint32_t savedRaceReplayLength() { return Serialize::gReplayLength; }
