// A head-up display over a made-up live race: mode rows of the test's choice in the race-mode
// database, one car (or more) on a conductor that is never stepped, and the display in the
// game's memory, recorded into a frame.
#pragma once

#include <memory>
#include <vector>

#include "game/database/colour_databases.h"
#include "game/menu/arcade/arcade_rules.h"
#include "game/hud/display/race_display.h"
#include "game/race/conductor/dynamics_conductor.h"
#include "game/race/object/race_object.h"
#include "game/race/setup/race_organization.h"
#include "hud_frame_fixture.h"
#include "race_mode_rows.h"
#include "widescreen_window.h"

class RaceDisplayFixture : public HudFrameTest {
protected:
    void SetUp() override {
        HudFrameTest::SetUp();
        organization_.setEntries(new RaceEntryPS2());
        organization_.timeLimitActive = 0;
        conductor_.options.laps = 3;
        raceObject_.organization = &organization_;
        raceObject_.conductor = &conductor_;
        organization_.race = &raceObject_;
        addCars(1);
    }
    void TearDown() override {
        globalRaceModeDatabase.modes = globalRaceModeDatabase.details = nullptr;
        globalRaceModeDatabase.currentMode = globalRaceModeDatabase.currentDetail = nullptr;
        widescreen_window::race(4.0f / 3.0f, 4.0f / 3.0f);
        HudFrameTest::TearDown();
    }
    void addCars(int n) {
        for (int i = 0; i < n; ++i) organization_.entries->add(new RaceEntryCar());
        conductor_.count = organization_.entryCount();
        for (int i = 0; i < conductor_.count; ++i) conductor_.car(i).racePosition = uint8_t(i + 1);
    }
    void useModes(const std::vector<HudTestMode>& modes) {
        modes_ = std::make_unique<HudTestModes>(modes);
        globalRaceModeDatabase.modes = modes_->db.modes;
        globalRaceModeDatabase.details = modes_->db.details;
    }

    std::unique_ptr<HudTestModes> modes_;
    RaceOrganization organization_;
    DynamicsConductor conductor_;
    RacePS2Base raceObject_;
};

// The arcade menu's choice of a race: the player's car, the course and the race (null: none).
inline kzqx_menu::ArcadeMenuResult arcadeChoice(const char* car, const char* course, const char* raceId) {
    kzqx_menu::ArcadeMenuResult chosen{};
    chosen.clear();
    chosen.car1Code = car;
    chosen.courseCode = course;
    chosen.raceId = raceId;
    return chosen;
}
