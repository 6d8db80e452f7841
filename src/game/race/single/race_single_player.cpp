#include "game/race/single/race_single_player.h"

#include "game/control/port_table.h"
#include "game/flow/race_memory.h"
#include "game/hud/objects/race_event_sounds.h"
#include "game/race/setup/race_organization.h"
#include "game/race/setup/saved_race.h"
#include "kernel/static_init.h"

namespace {

// The race's events: 1 the race's end (held until the race takes it), 22 a player's recording is
// full (gone after two frames).
constexpr int kEventRaceEnd = 1;
constexpr int kEventRecordFull = 22;

}  // namespace

RaceSinglePlayer::RaceSinglePlayer() {
    setDisplay(&raceDisplay);
    // A port table never started has no ports behind its channels.
    if (portTable.lock >= 0) playerInput.bind(20);
    // The player's controls are recorded over car 0's block of the race memory (none outside it).
    if (raceControlBlocks() && raceControlBlockCount() > 0) playerInput.manager.attachBlock(raceControlBlocks(), raceControlBlockSize());
}

RaceSinglePlayer::~RaceSinglePlayer() {
    setDisplay(nullptr);
    if (playerInput.attached) playerInput.unbind();
}

namespace {
RaceKindRow<RaceSinglePlayer> kSinglePlayerKind("RaceSinglePlayer");
}  // namespace

void race_single_player_static_ctor() { kSinglePlayerKind.enroll(); }

namespace {
const static_init_unit kRaceSinglePlayerUnit(race_single_player_static_ctor, 0x182028, "race_single_player_static_ctor");
}  // namespace

void RaceSinglePlayer::start(int m) {
    RaceBasic::start(m);
    playerInput.setPlayMode(m);
    // Each replay plays the recording from its start, also after an earlier replay ran it out.
    if (m == kRaceReplay) playerInput.ended = 0;
}

void RaceSinglePlayer::tickBy(float dt) {
    RaceBasic::tickBy(dt);
    if (!organization) return;
    raceDisplayStep(*organization, display, cameras_);
    // The end of the player's record: in a race it is full, in a replay it has run out.
    if (mode == kRaceLive && playerInput.manager.recorder.block && playerInput.manager.recorder.ended)
        organization->postEvent(kEventRecordFull, 0, 2);
    else if (mode == kRaceReplay && playerInput.ended)
        organization->postEvent(kEventRaceEnd, 0, 0);
}

void RaceSinglePlayer::readReplayControls(const uint8_t* data, uint32_t size) {
    playerInput.manager.load(data, size, false);
    playerInput.ended = 0;
}

void RaceSinglePlayer::writeReplayControls(uint8_t* header) {
    saved_race::writeU32(header + saved_race::kRecordedInputsAt, 1);
    const uint32_t at = saved_race::readU32(header + saved_race::kWritePosition);
    uint8_t* end = playerInput.manager.save(header + at);
    saved_race::writeU32(header + saved_race::kWritePosition, uint32_t(end - header));
}

void raceDisplayStep(RaceOrganization& organization, RaceDisplayBase* display, const CameraManager& cameras) {
    racePlayEventSounds(organization);
    if (display) {
        display->setFollowedCar(cameras.followedCar());
        display->setViewKind(cameras.displayViewKind());
        display->update(1.0f / 60.0f);
    }
    raceDiscardDisplayEvents(organization);
}
