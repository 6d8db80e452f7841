// The race information of a played-back race: everything is taken from a saved race's checked
// header (event, course, race options, every car's stored record and the options in force).
#pragma once

#include <cstdint>

#include "game/race/setup/race_information.h"
#include "game/race/setup/saved_race.h"
#include "game/race/setup/saved_race_options.h"

class RaceBase;

class RaceReplayInformation : public RaceInformation {
public:
    // view: a saved race that saved_race::check accepted; its data must outlive the information.
    explicit RaceReplayInformation(const saved_race::View& view);

    uint64_t eventCode() const override { return view_.eventCode; }
    uint64_t courseCode() const override { return view_.courseCode; }
    int entryCount() const override { return view_.cars; }
    RaceEntryBase* newEntryList() override;
    void onEntryAdded(RaceEntryCar& entry) override;
    // The stored start numbers stand.
    void arrangeEntries(RaceOrganization&) override {}
    void takeOptions(RaceOrganization& organization) override;

    // The race kind the header names; null (logged) when no kind of that name is registered.
    RaceBase* createRace(void* place, intptr_t argument) const;
    const SavedRaceOptions& options() const { return options_; }

private:
    saved_race::View view_;
    SavedRaceOptions options_;
};
