#include "game/race/object/race_replay_information.h"

#include <new>

#include "base/stdlib/game_printf.h"
#include "game/race/object/race_object.h"
#include "game/race/setup/race_organization.h"

RaceReplayInformation::RaceReplayInformation(const saved_race::View& view) : view_(view) {
    setEvent(view_.eventCode);
    for (int i = 0; i < 6; ++i) raceOptions_[i] = int32_t(saved_race::readU32(view_.data + saved_race::kRaceOptionsAt + 4 * i));
    entryCount_ = view_.cars;
    savedRaceOptionsRead(view_.data + saved_race::kOptionAreaAt, &options_);
}

RaceEntryBase* RaceReplayInformation::newEntryList() { return new (std::nothrow) RaceEntryPS2(); }

void RaceReplayInformation::onEntryAdded(RaceEntryCar& entry) {
    if (entry.index < 0 || entry.index >= view_.cars) return;
    saved_race::readCar(view_.car(entry.index), entry);
}

void RaceReplayInformation::takeOptions(RaceOrganization& organization) {
    // The race plays back under the options it was saved with: its laps and minutes, and the
    // gameplay options' own items (its course scale, course file and course mode among them).
    organization.forcedLaps = options_.laps;
    organization.forcedMinutes = options_.minutes;
    if (savedRaceOptionHooks().take) savedRaceOptionHooks().take(organization, options_);
}

RaceBase* RaceReplayInformation::createRace(void* place, intptr_t argument) const {
    RaceBase* race = RaceBase::createKind(view_.name, place, argument);
    if (!race) gamePrintf("PC: saved race: no race kind \"%s\": it cannot be played\n", view_.name);
    return race;
}
