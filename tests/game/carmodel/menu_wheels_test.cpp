// Menu wheels on a race car: the wheel read from its own menu file or the menu car's wheel part,
// the fast/slow choice while driving and the brake fitted again for the wheel shown.
#include "car_parts_fixture.h"
#include "files/settings/settings.h"
#include "game/carmodel/menu_model_switches.h"

namespace {

// The settings callback below captures nothing, so each case hands its threshold to it through
// this variable.
int g_mwSpeed = 0;

// The choice has hysteresis, so a speed hovering near the threshold does not flip the wheel back
// and forth. With a threshold of 100 a slow wheel turns fast at 100, while a fast one stays fast
// at 85 and turns slow at 84.9. A threshold of zero or less keeps the wheel slow at whatever
// speed: 500 km/h with 0 gives false.
TEST(CarMenuWheels, AWheelIsFastFromTheThresholdAndStaysSoDownTo85PerCent) {
    struct Case {
        bool wasFast;
        float kmh;
        int threshold;
        bool fast;
    };
    const Case cases[] = {
        {false, 99, 100, false}, {false, 100, 100, true}, {true, 99, 100, true},  {true, 85, 100, true},
        {true, 84.9f, 100, false}, {false, 90, 100, false}, {true, 500, 0, false}, {false, 10, -5, false},
        {false, 1, 1, true},
    };
    // The settings are shared by the whole program, so they are copied here and put back at the
    // end. The checks in between are EXPECTs, which do not leave the function, so the restore is
    // still reached when a case fails.
    const CarModelSettings saved = carModelSettings();
    carModelSettings().menuWheelsSpeed = [] { return g_mwSpeed; };
    for (const Case& c : cases) {
        g_mwSpeed = c.threshold;
        EXPECT_EQ(race_wheel_at_speed(c.wasFast, c.kmh), c.fast) << c.wasFast << " " << c.kmh << " " << c.threshold;
    }
    carModelSettings() = saved;
}

// The lower limit follows from the threshold: 85 per cent of 20 is 17, so 17.0 keeps the race
// wheel and 16.9 drops it. Coming from the menu wheel, 19.9 is not enough.
TEST(CarMenuWheels, At20KmhAWheelSwitchesToTheRaceWheelAndBackBelow17) {
    struct Case {
        bool raceLast;
        float kmh;
        bool race;
    };
    const Case cases[] = {
        {true, 18.0f, true}, {true, 17.0f, true}, {true, 16.9f, false}, {false, 19.9f, false}, {false, 20.0f, true},
    };
    const CarModelSettings saved = carModelSettings();
    carModelSettings().menuWheelsSpeed = [] { return 20; };
    for (const Case& c : cases) EXPECT_EQ(race_wheel_at_speed(c.raceLast, c.kmh), c.race) << c.raceLast << " " << c.kmh;
    carModelSettings() = saved;
}

TEST(MenuRaceModelLod, TheRaceModelSwitchIsZeroOrOne) {
    // With the switch on, the menu car is shown from the race set (0), else from the menu set (2).
    const struct {
        bool setting;
        int on, set;
    } cases[] = {{true, 1, 0}, {false, 0, 2}};
    const bool saved = settings_menu_race_model();
    for (const auto& c : cases) {
        settings_set_menu_race_model(c.setting);
        EXPECT_EQ(menu_race_model_on(), c.on) << c.setting;
        EXPECT_EQ(menu_car_model_set(), c.set) << c.setting;
    }
    settings_set_menu_race_model(saved);
}

TEST(MenuRaceModelLod, TheSettingsLevelIsInForceFromTheBeginToTheEnd) {
    // The level expected between begin and end is held in during; -1 there means that no level is
    // in force, which is also what must be reported after each end.
    struct Case {
        int setting;
        int flag;
        int during;
    };
    // Automatic (-1) is handed on as it is but reported as level 0; a clear flag begins nothing.
    const Case cases[] = {{-1, 1, 0}, {0, 1, 0}, {2, 1, 2}, {2, 0, -1}};
    const int savedLod = settings_menu_race_model_lod();
    for (const Case& c : cases) {
        settings_set_menu_race_model_lod(c.setting);
        menu_race_model_lod_begin(c.flag);
        EXPECT_EQ(menu_race_model_lod(), c.during) << c.setting << " " << c.flag;
        // The end is called even when the flag was clear and nothing was begun, and must leave the
        // level at -1 then too.
        menu_race_model_lod_end();
        EXPECT_EQ(menu_race_model_lod(), -1) << c.setting << " " << c.flag;
    }
    settings_set_menu_race_model_lod(savedLod);
}

// A menu car file as it lies on the volume (not relocated), its wheel part holding the wheel set.
std::vector<uint8_t> cpMenuCarFile(carmodelbuild::Layout* layout) {
    carmodelbuild::Spec s = cpCarSpec();
    s.wheelFlags = 0;
    return carmodelbuild::build(s, layout);
}

TEST_F(CarPartsTest, TheMenuWheelComesFromItsOwnFileOrTheMenuCarsWheelPart) {
    carmodelbuild::PartSpec wheelSpec;
    wheelSpec.set = cpWheelSet;
    const std::vector<uint8_t> wheelFile = carmodelbuild::buildWheelBlock(wheelSpec);
    carmodelbuild::Layout menuLayout;
    const std::vector<uint8_t> menuCar = cpMenuCarFile(&menuLayout);
    // These two sit on either side of the size limit. The first is 32 bytes long and says so in
    // its word at offset 12, and it loads. The second has the right tag but is one byte short,
    // with that word left zero, and is refused.
    std::vector<uint8_t> exact(32, 0), cut(31, 0);
    std::memcpy(exact.data(), "KZTW", 4);
    carmodelbuild::put32(exact, 12, 32);
    std::memcpy(cut.data(), "KZTW", 4);
    std::vector<uint8_t> early = menuCar, past = menuCar;
    carmodelbuild::put32(early, 16, kCpBase + 20);  // the wheel part inside the header
    // The size stored in the wheel part is made to run 4 bytes past the end of the file. With a
    // part at 1000 in a file of 5000 bytes it would say 4004 and end at 5004.
    carmodelbuild::put32(past, menuLayout.wheel + 12, uint32_t(menuCar.size()) - menuLayout.wheel + 4);
    struct Case {
        const char* wheel;  // the aftermarket wheel's name, or null for the stock one
        const char* carFile;
        std::vector<uint8_t> bytes;
        const char* line;
        bool loaded;
    };
    // Each line is searched for as a part of the log, so a text ending in a colon and a space
    // leaves the byte count open. Empty bytes mean that no file is put on the volume.
    const Case cases[] = {
        {"rays", nullptr, wheelFile, "PC: menu wheel menu/wheel/rays: ", true},
        {"rays", nullptr, exact, "PC: menu wheel menu/wheel/rays: 32 bytes", true},
        {"rays", nullptr, cut, "PC: menu wheel menu/wheel/rays: not read (or not a wheel file), the race wheel drawn", false},
        {"gone", nullptr, {}, "PC: menu wheel menu/wheel/gone: not found, the race wheel drawn", false},
        {nullptr, "menu/cars/test", menuCar, "PC: menu wheel of menu/cars/test: ", true},
        {nullptr, "menu/cars/test", early, "PC: menu wheel of menu/cars/test: no wheel part, the race wheel drawn", false},
        {nullptr, "menu/cars/test", past, "PC: menu wheel of menu/cars/test: no wheel part, the race wheel drawn", false},
        {nullptr, "menu/cars/none", {}, "PC: menu wheel of menu/cars/none: no menu file, the race wheel drawn", false},
    };
    for (const Case& c : cases) {
        // The file table starts empty for each case, or a wheel file from an earlier case would
        // still be found.
        files_ = CpFiles();
        if (!c.bytes.empty()) files_.files[c.wheel ? std::string("menu/wheel/") + c.wheel : c.carFile] = c.bytes;
        CarPartFiles f = carPartFiles();
        f.load = cpLoadWhole;
        setCarPartFiles(f);
        RaceCarModel car;
        ASSERT_TRUE(loadCar(car, cpCarSpec()));
        car.setWheel(c.wheel);
        // The capture starts after the car is loaded, so the count of one line below covers just
        // the two menu wheel calls.
        LogCapture log;
        car.loadMenuWheel(c.carFile);
        car.loadMenuWheel(c.carFile);  // tried once
        // State 1 means loaded and 2 means tried without success. Both count as tried, so the
        // second call logs nothing in either case.
        EXPECT_EQ(car.menuWheelState(), c.loaded ? 1 : 2) << c.line;
        EXPECT_EQ(log.lines().size(), 1u) << log.text();
        EXPECT_TRUE(log.contains(c.line)) << log.text();
        uint32_t bytes = 0;
        const uint8_t* block = car.menuWheelBlock(&bytes);
        EXPECT_EQ(block != nullptr, c.loaded);
        // The 32-byte file loads but is too short to hold a model set, so it is left out here.
        if (c.loaded && c.bytes.size() > 32) {
            // Relocated in place: the wheel's model set is drawn from the block.
            EXPECT_EQ(modelSetModelCount(wheelBlockModelSet(const_cast<uint8_t*>(block), bytes)), 2);
        }
    }
}

bool g_cpMenuWheelsOn = true;

TEST_F(CarPartsTest, SlowWheelsShowTheMenuWheelAndTheBrakeIsFittedForTheWheelShown) {
    cpBrakeFitDefaults();
    carmodelbuild::PartSpec wheelSpec;
    wheelSpec.set = cpWheelSet;
    files_.files["menu/wheel/rays"] = carmodelbuild::buildWheelBlock(wheelSpec);
    CarPartFiles f = carPartFiles();
    f.load = cpLoadWhole;
    setCarPartFiles(f);
    const CarModelSettings saved = carModelSettings();
    carModelSettings().menuWheels = [] { return g_cpMenuWheelsOn; };
    carModelSettings().menuWheelsSpeed = [] { return 100; };
    // Back faces by model set address, in rim radii. The map is local, so the global pointer to it
    // has to be cleared before the test returns.
    std::map<const void*, float> faces;
    g_cpFaces = &faces;
    setModelSetTriangleWalk(cpWalk);

    RaceCarModel car;
    ASSERT_TRUE(loadCar(car, cpCarSpec()));
    car.setWheel("rays");
    car.loadMenuWheel(nullptr);
    ASSERT_EQ(car.menuWheelState(), 1);
    uint32_t bytes = 0;
    uint8_t* menuBlock = const_cast<uint8_t*>(car.menuWheelBlock(&bytes));
    const void* menuSet = wheelBlockModelSet(menuBlock, bytes);
    const void* raceSet = car.block() + layout_.wheelSet;
    // The front brake's disc lies at (0.1 + 0.01) / 0.225 = 0.489 rim radii: the race wheel's
    // back is well clear of it, the menu wheel's reaches 2.5 mm past it.
    faces[raceSet] = 0.3f;
    // Half of the 0.225 rim radius is 0.1125, against the disc at 0.11. The values must be in
    // place before the set-up call, which works out both fits.
    faces[menuSet] = 0.5f;
    LogCapture log;
    setUp(car);
    const RaceTireModel& t = car.tyre(0);
    EXPECT_EQ(t.brakeFitRace, 0.0f);
    // The overlap is just 0.0025, so a fit above 0.004 also leaves a gap between the disc and the
    // wheel.
    EXPECT_GT(t.brakeFitMenu, 0.004f);
    EXPECT_EQ(t.fitWheel, menuSet);
    EXPECT_EQ(car.tyre(1).brakeFitMenu, t.brakeFitMenu);  // the other side copies it
    EXPECT_TRUE(log.contains("PC: brake fit: a race tyre's front brake (disc 0, caliper 0): the menu wheel's back -"))
        << log.text();
    struct Step {
        float kmh;
        bool on;
        bool menu;  // the menu wheel shown
    };
    // The order matters, as each step starts from the wheel the last one left. At 90 the race
    // wheel stays because 85 has not been passed, 84 brings the menu wheel back, and 86 keeps it
    // because 100 is needed again. Switching the setting off shows the race wheel even at 50.
    const Step steps[] = {{99, true, true}, {100.5f, true, false}, {90, true, false}, {84, true, true},
                          {86, true, true}, {50, false, false}, {50, true, true}};
    for (const Step& s : steps) {
        g_cpMenuWheelsOn = s.on;
        // The steps are in km/h while the call takes metres per second, hence the division by 3.6.
        car.chooseWheel(0, s.kmh / 3.6f);
        // A null fit wheel stands for the race wheel, whose brake needs no shift, so the fit in
        // use is then 0.
        EXPECT_EQ(t.fitWheel, s.menu ? menuSet : nullptr) << s.kmh;
        EXPECT_EQ(t.brakeFitInUse(), s.menu ? t.brakeFitMenu : 0.0f) << s.kmh;
        mark();
        car.tyre(0).draw(0, 0, 0, 0, 0, 0, 0);
        const std::vector<uint32_t> drawn = packetsDrawn();
        EXPECT_EQ(wheelPacketsDrawn(drawn, menuSet).size(), s.menu ? 1u : 0u) << s.kmh;
        EXPECT_EQ(wheelPacketsDrawn(drawn, raceSet).size(), s.menu ? 0u : 1u) << s.kmh;
    }
    setModelSetTriangleWalk(nullptr);
    g_cpFaces = nullptr;
    g_cpMenuWheelsOn = true;
    carModelSettings() = saved;
}

}  // namespace
