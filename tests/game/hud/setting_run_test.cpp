// A setting changed on the car settings screen's slider, committed, saved and loaded back onto
// player 1's race car reaches the build sheet of the race's first car.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console_images.h"
#include "demo_car_database.h"
#include "game/database/colour_databases.h"
#include "game/database/name_code.h"
#include "game/dynamics/car_spec.h"
#include "game/dynamics/car_spec_parts.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/car_settings/setting_rules.h"
#include "game/menu/car_settings/setting_serialize.h"
#include "game/race/kinds/setting_run.h"
#include "game/race/setup/race_entry_car.h"
#include "game/race/setup/race_organization.h"
#include "game/save/game_status.h"
#include "gl_fixture.h"

namespace {

// Player 1's race car as the arcade menu hands it over: car_a1 as new.
void raceCarAsNew(kzqx_game::GameStatus& status) {
    // Builds the car from its code and writes it over car1Cell, so a second call discards any
    // settings stored there since the first. The car1 pointer refers into the same status object,
    // which therefore has to stay in place while car1 is used.
    CarInformation car;
    ASSERT_TRUE(car.setCar("car_a1"));
    kzqx_game::GarageCar& cell = status.menuState.car1Cell;
    cell.record.filled = 1;
    kzqx_menu::storeCarInformation(cell.record, car);
    status.menuState.car1 = &cell;
}

// Rebuilds the spec from the entry's own car code, parts and settings on each call, so the result
// follows whatever was last put into the entry.
int frontSpringRateOfEntry(const RaceEntryCar& entry) {
    const RaceEntryInformation& car = entry.information;
    dynamics::CarPartsSpecSource source(globalCarDataBase, car.carCode, car.parts, car.settings);
    dynamics::CarSpec spec{};
    dynamics::carSpecFromEquipment(spec, source, false, 0, true, nullptr, 0);
    return spec.susp[0].springRate;
}

TEST(SettingRun, ASavedAndLoadedSliderChangeReachesTheRaceCarsBuildSheet) {
    GameFpMode mode;
    DemoCarDataBase demo;
    ASSERT_TRUE(demo.loaded) << demo.error;
    const std::string names = fixtures::string_file({"", "Silver"});
    const std::string colours = fixtures::carcolor({{nameToCode("car_a"), 4, {0x501}}}, {{0x501, 1, 1, 0x80C0C0C0u}});
    // The databases are given bare pointers into the two local strings, so both strings must stay
    // alive and unchanged until the pointers are cleared at the end.
    globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(colours.data());
    globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(names.data());
    kzqx_game::GameStatus status;
    status.reset();
    kzqx_game::GameStatus* saved = gameStatus;
    gameStatus = &status;
    raceCarAsNew(status);

    RaceOrganization organization;
    organization.setEntries(new RaceEntryPS2());
    auto* entry = new RaceEntryCar();
    entry->information.setCar("car_a1");
    organization.entries->add(entry);
    // Measured the same way as the final value: 40 here and 62 at the end shows that the race
    // entry itself changed.
    const int stock = frontSpringRateOfEntry(*entry);
    ASSERT_EQ(stock, 40);

    // The slider moved and committed.
    kzqx_menu::SettingWork work;
    work.takeCar1();
    int n = 0;
    const kzqx_menu::SliderRow* rows = kzqx_menu::settingSliderRows(&n);
    const kzqx_menu::SliderRow* rate = nullptr;
    // Found by name, so the test does not depend on the order of the slider table.
    for (int i = 0; i < n; ++i)
        if (!std::strcmp(rows[i].name, "slider_rate_f")) rate = &rows[i];
    ASSERT_NE(rate, nullptr);
    kzqx_menu::SliderDescription d;
    rate->describe(&d, &work);
    ASSERT_EQ(d.setter(&work, 62, 0), 1);
    work.commitWork();

    // Saved, the car set back to its stock settings, and the setting loaded onto it.
    kzqx_menu::SettingSerialize out;
    // Only the CarEquipments part is assigned, taken from the record after the commit, so the file
    // carries 62.
    static_cast<CarEquipments&>(out.equipments) = kzqx_menu::carInformationOf(status.menuState.car1->record);
    std::vector<uint8_t> file(out.totalSize());
    ASSERT_NE(out.saveSealed(file.data()), nullptr);
    // With the record back at 40, a later 62 can only have come from the saved bytes.
    raceCarAsNew(status);
    CarInformation car = kzqx_menu::carInformationOf(status.menuState.car1->record);
    ASSERT_EQ(car.settings[car_setting::frontSpringrate], 40);
    kzqx_menu::SettingSerialize in;
    ASSERT_NE(in.loadChecked(file.data(), nullptr, file.size()), nullptr);
    EXPECT_EQ(in.applyTo(car), 0);
    // The setting was applied to a local copy, so it must be stored in the record before the race
    // takes the car from there.
    kzqx_menu::storeCarInformation(status.menuState.car1->record, car);

    ASSERT_TRUE(settingCarIntoRace(organization));
    EXPECT_EQ(frontSpringRateOfEntry(*organization.entry(0)), 62);

    gameStatus = saved;
    // The strings end with this test, and later tests must not find pointers to them.
    globalCarColorDatabase.colours = nullptr;
    globalCarColorDatabase.names = nullptr;
}

}  // namespace
