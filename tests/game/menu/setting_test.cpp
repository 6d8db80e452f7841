// The car settings screen's rules over the demo disc's car database: the saved setting and its
// stored form, its application part group by part group, the sliders' ranges and writers, the
// gear ratio ranges for several gearboxes, and the value texts in the region's units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "console_images.h"
#include "demo_car_database.h"
#include "game/cars/car_parts.h"
#include "game/cars/race_database.h"
#include "game/database/table_catalogue.h"
#include "game/menu/framework/menu_sound.h"
#include "game/database/colour_databases.h"
#include "game/database/message_tables.h"
#include "game/database/name_code.h"
#include "game/database/region_units.h"
#include "game/dynamics/car_gearbox.h"
#include "game/dynamics/car_spec.h"
#include "game/menu/arcade/arcade_rules.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/car/show_room_car.h"
#include "game/menu/car_settings/setting_items.h"
#include "game/menu/car_settings/setting_rules.h"
#include "game/menu/car_settings/setting_serialize.h"
#include "game/save/game_status.h"
#include "game_fp_mode.h"

namespace kzqx_menu {
namespace {

uint32_t crc32Of(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}
uint32_t u32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16) | uint32_t(p[3]) << 24; }
uint16_t u16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

class SettingTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(demo_.loaded) << demo_.error;
        // One colour for the demo cars' model, so that they are made with their settings.
        colourNames_ = fixtures::string_file({"", "Silver"});
        colours_ = fixtures::carcolor({{nameToCode("car_a"), 4, {0x501}}}, {{0x501, 1, 1, 0x80C0C0C0u}});
        globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(colours_.data());
        globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(colourNames_.data());
        savedStatus_ = gameStatus;
        savedUnits_ = activeUnits;
        status_.reset();
        gameStatus = &status_;
        useCar("car_a1");
    }
    void TearDown() override {
        gameStatus = savedStatus_;
        activeUnits = savedUnits_;
        globalCarColorDatabase.colours = nullptr;
        globalCarColorDatabase.names = nullptr;
    }
    void useCar(const char* name) {
        CarInformation car;
        ASSERT_TRUE(car.setCar(name));
        kzqx_game::GarageCar& cell = status_.menuState.car1Cell;
        cell.record.filled = 1;
        storeCarInformation(cell.record, car);
        status_.menuState.car1 = &cell;
    }
    CarInformation car1() const { return carInformationOf(status_.menuState.car1->record); }
    // The demo data's row of a part category of car1, to change for one test.
    uint8_t* row(int category) { return const_cast<uint8_t*>(car1().partRecord(category)); }
    static const SliderRow* slider(const char* name) {
        int n = 0;
        const SliderRow* rows = settingSliderRows(&n);
        for (int i = 0; i < n; ++i)
            if (!std::strcmp(rows[i].name, name)) return &rows[i];
        return nullptr;
    }
    // The LSD rows' kind that stands for the AYC differential (part 35), or -1.
    static int aycKind() {
        const PartKinds* kinds = partKindsOf(kCatLsd);
        for (int k = 0; kinds && k < kinds->count; ++k)
            if (kinds->ids[k] == 35) return k;
        return -1;
    }
    std::string text(SettingWork& w, const char* name) {
        char buffer[128] = {};
        EXPECT_TRUE(settingItemText(w, name, buffer, int(sizeof buffer))) << name;
        return buffer;
    }

    GameFpMode mode_;
    DemoCarDataBase demo_;
    kzqx_game::GameStatus status_;
    kzqx_game::GameStatus* savedStatus_ = nullptr;
    UnitSettings savedUnits_;
    std::string colours_, colourNames_;
};

TEST_F(SettingTest, TheSettingFileHoldsTheCarsEquipmentComplementedUnderItsHeader) {
    SettingSerialize setting;
    static_cast<CarEquipments&>(setting.equipments) = car1();
    setting.equipments.settings[car_setting::frontSpringrate] = 55;
    std::vector<uint8_t> file(setting.totalSize());
    ASSERT_GE(file.size(), 64u + 464u);
    ASSERT_NE(setting.saveSealed(file.data()), nullptr);
    EXPECT_EQ(u32(&file[0]), 64u);
    EXPECT_EQ(u32(&file[4]), 464u);
    EXPECT_EQ(u16(&file[8]), 2087);
    EXPECT_EQ(u16(&file[10]), 1);
    EXPECT_EQ(u32(&file[12]), crc32Of(&file[64], 464)) << "the CRC covers the stored (complemented) bytes";
    EXPECT_EQ(std::memcmp(&file[16], "Base\0", 5), 0);
    for (size_t i = 21; i < 64; ++i) EXPECT_EQ(file[i], 0) << i;
    uint8_t body[464];
    setting.equipments.writeSave(body);
    for (size_t i = 0; i < 464; ++i) ASSERT_EQ(uint8_t(~file[64 + i]), body[i]) << "body byte " << i;

    // Loaded back, also when written under another sub-version of the same version.
    for (const uint16_t sub : {uint16_t(2087), uint16_t(2000)}) {
        std::vector<uint8_t> copy = file;
        copy[8] = uint8_t(sub), copy[9] = uint8_t(sub >> 8);
        SettingSerialize loaded;
        EXPECT_EQ(loaded.checkHeader(copy.data()), sub == 2087 ? 0 : 1);
        ASSERT_NE(loaded.loadChecked(copy.data(), nullptr, copy.size()), nullptr) << sub;
        EXPECT_EQ(loaded.equipments.carCode, setting.equipments.carCode);
        EXPECT_EQ(loaded.equipments.settings[car_setting::frontSpringrate], 55);
    }
    // Another version is refused by its header; a damaged body by its CRC.
    std::vector<uint8_t> other = file;
    other[10] = 2;
    EXPECT_EQ(SettingSerialize().checkHeader(other.data()), 2);
    std::vector<uint8_t> damaged = file;
    damaged[64 + 300] ^= 1;
    SettingSerialize refused;
    EXPECT_EQ(refused.loadChecked(damaged.data(), nullptr, damaged.size()), nullptr);
}

// The setting the screen made current is the one the save kind's create function hands out;
// with none current there is none.
TEST_F(SettingTest, TheCurrentSettingIsTheOneTheSaveKindCreates) {
    const Serialize::ClassInfo* info = nullptr;
    for (const Serialize::ClassInfo* i = Serialize::classList(); i; i = i->next)
        if (!std::strcmp(i->name, "SettingSerialize")) info = i;
    ASSERT_NE(info, nullptr);
    SettingSerialize setting;
    for (SettingSerialize* current : {&setting, static_cast<SettingSerialize*>(nullptr)}) {
        setCurrentSettingSerialize(current);
        EXPECT_EQ(currentSettingSerialize(), current);
        EXPECT_EQ(info->routines.create("SettingSerialize"), current);
    }
}

TEST_F(SettingTest, ALoadedSettingAppliesTheGroupsWhosePartsMatch) {
    const CarInformation stock = car1();
    SettingSerialize setting;
    static_cast<CarEquipments&>(setting.equipments) = stock;
    setting.equipments.settings[car_setting::frontSpringrate] = 70;
    setting.equipments.settings[car_setting::finalGearRatio] = 3500;
    setting.equipments.settings[car_setting::maxSpeed] = 25;
    setting.equipments.settings[car_setting::gearAutoFinal] = 3600;
    setting.equipments.settings[car_setting::torqueGain] = 1234;  // never taken
    struct Case {
        const char* what;
        bool otherCar, otherSuspension;
        int32_t result, springRate, finalGear;
    } cases[] = {
        {"the same car", false, false, 0, 70, 3500},
        {"its suspension changed", false, true, 1, stock.settings[car_setting::frontSpringrate], 3500},
        {"another car", true, false, -1, stock.settings[car_setting::frontSpringrate], stock.settings[car_setting::finalGearRatio]},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CarEquipments car = stock;
        if (c.otherCar) car.carCode = nameToCode("car_b1");
        if (c.otherSuspension) car.parts[kFieldSuspension] = nameToCode("another_suspension");
        EXPECT_EQ(setting.applyTo(car), c.result);
        EXPECT_EQ(car.settings[car_setting::frontSpringrate], c.springRate);
        EXPECT_EQ(car.settings[car_setting::finalGearRatio], c.finalGear);
        EXPECT_EQ(car.settings[car_setting::torqueGain], stock.settings[car_setting::torqueGain]);
        if (c.result >= 0) {
            EXPECT_EQ(car.settings[car_setting::maxSpeed], 25);
            EXPECT_EQ(car.settings[car_setting::gearAutoFinal], 3600);
        }
    }
}

TEST_F(SettingTest, EachSliderTakesItsRangeFromTheCarsParts) {
    // The demo car's rows: spring rates 20..80 (40 and 35), ride heights 80..160 (120), camber
    // 0..30 (1.0 degree), one damper level, final gear 3.000..5.000 (4.100), top-speed levels
    // 15..30 (22), and no toe range.
    struct Case {
        const char* name;
        int32_t first, end, value;
    } cases[] = {
        {"slider_rate_f", 20, 81, 40},          {"slider_rate_r", 20, 81, 35},
        {"slider_height_f", 80, 161, 120},      {"slider_height_r", 80, 161, 120},
        {"slider_camber_f", 0, 31, 10},         {"slider_toe_f", 0, 1, 128},
        {"slider_bound_f", 1, 2, 1},            {"slider_damper_r", 1, 2, 1},
        {"slider_gear_ratio_final", 3000, 5001, 4100}, {"slider_gear_auto_level", 15, 31, 22},
        {"slider_rebound_r", 1, 2, 1},          {"slider_aero_f", 0, 151, 0},
    };
    // A front downforce range of 0.00 to 1.50 for this test.
    row(kCatRacingModify)[17] = 0, row(kCatRacingModify)[18] = 150;
    SettingWork w;
    w.takeCar1();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SliderRow* r = slider(c.name);
        ASSERT_NE(r, nullptr);
        SliderDescription d;
        r->describe(&d, &w);
        EXPECT_EQ(d.first, c.first);
        EXPECT_EQ(d.end, c.end);
        EXPECT_EQ(d.value, c.value);
        EXPECT_EQ(d.step, 1);
        EXPECT_EQ(d.mode, 0);
    }
    // Without a race car every slider has one position and the regulated writers refuse.
    status_.menuState.car1 = nullptr;
    SettingWork none;
    int n = 0;
    const SliderRow* rows = settingSliderRows(&n);
    ASSERT_EQ(n, 40);
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(rows[i].name);
        if (i > 0) {
            EXPECT_LT(std::strcmp(rows[i - 1].name, rows[i].name), 0) << "sorted";
        }
        SliderDescription d;
        rows[i].describe(&d, &none);
        EXPECT_EQ(d.first, 0);
        EXPECT_EQ(d.end, 1);
        EXPECT_EQ(d.value, 0);
        const bool gear = !std::strncmp(rows[i].name, "slider_gear_ratio", 17);
        EXPECT_EQ(d.setter(&none, 0, 0), gear ? 1 : 0);
    }
}

TEST_F(SettingTest, TheConditionsFollowTheRowsOfTheFittedParts) {
    // The demo car's rows: ranges of spring rate, ride height, camber and final gear; a level
    // count other than 1 (none given) for the anti-roll bars and the brake controller; the stock
    // suspension; no toe, downforce, differential or drive-train range; no traction or stability
    // control row.
    struct Case {
        const char* name;
        bool (*condition)(const SettingWork&);
        bool holds;
    } cases[] = {
        {"spring rate", isSpringRateAdjustable, true}, {"ride height", isRideHeightAdjustable, true},
        {"camber", isCamberAdjustable, true},          {"final gear", isFinalGearAdjustable, true},
        {"anti-roll bars", isStabilizerAdjustable, true}, {"brake balance", isBrakeBalanceAdjustable, true},
        {"dampers", isDamperAdjustable, false},        {"full custom", isFullCustomSuspension, false},
        {"toe", isToeAdjustable, false},               {"aero", isAeroAdjustable, false},
        {"lsd initial", isLsdInitialAdjustable, false}, {"lsd accel", isLsdAccelAdjustable, false},
        {"lsd decel", isLsdDecelAdjustable, false},    {"4wd", isVcdAdjustable, false},
        {"tcs", isTcsAdjustable, false},               {"ascc", isAsccAdjustable, false},
        {"ayc", isAycFitted, false},
    };
    SettingWork w;
    for (const Case& c : cases) EXPECT_EQ(c.condition(w), c.holds) << c.name;
    // One anti-roll bar level on both axles: nothing to adjust; one axle with more is enough.
    row(kCatSuspension)[71] = 1, row(kCatSuspension)[75] = 1;
    EXPECT_FALSE(isStabilizerAdjustable(w));
    row(kCatSuspension)[75] = 3;
    EXPECT_TRUE(isStabilizerAdjustable(w));
    status_.menuState.car1 = nullptr;
    SettingWork none;
    for (const Case& c : cases) EXPECT_FALSE(c.condition(none)) << c.name;
}

// Each condition reads its own columns: the brake controller's level counts (front byte 17, rear
// byte 21), the differential's rear initial range (bytes 29 and 30) and the others of its rows.
TEST_F(SettingTest, TheConditionsReadTheirOwnColumns) {
    SettingWork w;
    uint8_t* brake = row(kCatBrakeController);
    uint8_t* lsd = row(kCatLsd);
    ASSERT_NE(brake, nullptr);
    ASSERT_NE(lsd, nullptr);
    const std::vector<uint8_t> keptBrake(brake, brake + 32), keptLsd(lsd, lsd + 44);
    struct Case {
        int front, rear;
        bool adjustable;
    };
    for (const Case& k : {Case{1, 1, false}, Case{1, 3, true}, Case{4, 1, true}, Case{2, 2, true}}) {
        brake[17] = uint8_t(k.front), brake[21] = uint8_t(k.rear);
        EXPECT_EQ(isBrakeBalanceAdjustable(w), k.adjustable) << k.front << " " << k.rear;
    }
    // The differential's ranges: initial front 19..20, rear 29..30; accel front 22..23, rear
    // 32..33; decel front 25..26, rear 35..36.
    struct Range {
        const char* name;
        bool (*condition)(const SettingWork&);
        int min, max;
    };
    const Range ranges[] = {
        {"initial front", isLsdInitialAdjustable, 19, 20}, {"initial rear", isLsdInitialAdjustable, 29, 30},
        {"accel front", isLsdAccelAdjustable, 22, 23},     {"accel rear", isLsdAccelAdjustable, 32, 33},
        {"decel front", isLsdDecelAdjustable, 25, 26},     {"decel rear", isLsdDecelAdjustable, 35, 36},
    };
    for (const Range& r : ranges) {
        std::copy(keptLsd.begin(), keptLsd.end(), lsd);
        for (int c = 17; c < 37; ++c) lsd[c] = 5;  // every range closed
        EXPECT_FALSE(r.condition(w)) << r.name;
        lsd[r.max] = 9;
        EXPECT_TRUE(r.condition(w)) << r.name;
        lsd[r.max] = 5, lsd[r.min] = 1;
        EXPECT_TRUE(r.condition(w)) << r.name;
    }
    // The suspension's camber ranges (front 17..18, rear 20..21) and toe ranges (front 23..24,
    // rear 26..27).
    uint8_t* arms = row(kCatSuspension);
    const std::vector<uint8_t> keptArms(arms + 17, arms + 28);
    const Range suspensionRanges[] = {
        {"camber front", isCamberAdjustable, 17, 18}, {"camber rear", isCamberAdjustable, 20, 21},
        {"toe front", isToeAdjustable, 23, 24},       {"toe rear", isToeAdjustable, 26, 27},
    };
    for (const Range& r : suspensionRanges) {
        for (int c = 17; c < 28; ++c) arms[c] = 5;
        EXPECT_FALSE(r.condition(w)) << r.name;
        arms[r.max] = 9;
        EXPECT_TRUE(r.condition(w)) << r.name;
        arms[r.max] = 5, arms[r.min] = 1;
        EXPECT_TRUE(r.condition(w)) << r.name;
    }
    std::copy(keptArms.begin(), keptArms.end(), arms + 17);
    // The final gear's range is one 16-bit pair (minimum at byte 38, maximum at 36) and nothing
    // else of the row.
    uint8_t* gear = row(kCatGear);
    ASSERT_NE(gear, nullptr);
    const std::vector<uint8_t> keptGear(gear + 36, gear + 40);
    gear[36] = 0x10, gear[37] = 0x0E, gear[38] = 0x10, gear[39] = 0x0E;
    EXPECT_FALSE(isFinalGearAdjustable(w));
    gear[37] = 0x0F;
    EXPECT_TRUE(isFinalGearAdjustable(w));
    std::copy(keptGear.begin(), keptGear.end(), gear + 36);
    std::copy(keptBrake.begin(), keptBrake.end(), brake);
    std::copy(keptLsd.begin(), keptLsd.end(), lsd);
    // Ride heights are 16-bit: front minimum and maximum at bytes 80 and 82, rear at 86 and 88
    // (the defaults at 84 and 90).
    uint8_t* suspension = row(kCatSuspension);
    const std::vector<uint8_t> keptSuspension(suspension + 80, suspension + 92);
    const struct {
        int frontMax, rearMax;
        bool adjustable;
    } heights[] = {{100, 100, false}, {100, 120, true}, {120, 100, true}, {100, 100 + 256, true}};
    for (const auto& k : heights) {
        for (int at = 80; at < 92; at += 2) suspension[at] = 100, suspension[at + 1] = 0;
        suspension[82] = uint8_t(k.frontMax), suspension[83] = uint8_t(k.frontMax >> 8);
        suspension[88] = uint8_t(k.rearMax), suspension[89] = uint8_t(k.rearMax >> 8);
        EXPECT_EQ(isRideHeightAdjustable(w), k.adjustable) << k.frontMax << " " << k.rearMax;
    }
    std::copy(keptSuspension.begin(), keptSuspension.end(), suspension + 80);
}

class RecordedSounds : public SoundPort {
public:
    void playEffect(int n) override { effects.push_back(n); }
    void playMusic(int, int, float, bool) override {}
    void stopMusic() override {}
    std::vector<int> effects;
};

// A race needs dirt tyres when its event asks for them, or, for an arcade race ("A..."), when the
// kept course is a dirt course (kind 2). A part that breaks the race's rules is refused with
// sound 4 and the page that says so.
TEST_F(SettingTest, DirtRacesAndPartsTheRulesRefuse) {
    RaceDataBase db;
    ASSERT_TRUE(db.select(nameToCode("AEBT0001")));
    uint8_t* event = const_cast<uint8_t*>(db.event);
    uint8_t* course = const_cast<uint8_t*>(db.findRow(kTableCourse, nameToCode("a")));
    ASSERT_NE(course, nullptr);
    const uint8_t keptTire = event[466], keptKind = course[8];
    RecordedSounds sounds;
    setSoundPort(&sounds);
    std::strcpy(status_.menuState.raceId, "AEBT0001");
    SettingWork w;

    event[466] = 0;
    EXPECT_FALSE(isSettingDirtRace("AEBT0001"));
    EXPECT_EQ(settingPartPreCheck(w, "set_sus_normal"), nullptr);
    EXPECT_TRUE(sounds.effects.empty());
    event[466] = 9;
    EXPECT_TRUE(isSettingDirtRace("AEBT0001")) << "the event asks for dirt tyres";
    EXPECT_STREQ(settingPartPreCheck(w, "set_sus_normal"), "not_to_change") << "the car has none";
    EXPECT_EQ(sounds.effects, std::vector<int>{4});
    event[466] = keptTire;

    struct Case {
        const char* race;
        uint64_t course;
        int kind;
        bool dirt;
    };
    const Case cases[] = {
        {"AEBT0001", nameToCode("a"), 2, true},  {"AEBT0001", nameToCode("a"), 1, false},
        {"AEBT0001", nameToCode("a"), 0, false}, {"AEBT0001", 0, 2, false},
        {"CDEM0001", nameToCode("a"), 2, false},  // not an arcade race: its event decides
        {"", nameToCode("a"), 2, false},
    };
    for (const Case& k : cases) {
        course[8] = uint8_t(k.kind);
        setSettingCourseCode(k.course);
        EXPECT_EQ(isSettingDirtRace(k.race), k.dirt) << k.race << " kind " << k.kind << " course " << k.course;
    }
    EXPECT_FALSE(isSettingDirtRace(nullptr));
    course[8] = keptKind;
    setSettingCourseCode(0);
    setSoundPort(nullptr);
    status_.menuState.raceId[0] = 0;
}

TEST_F(SettingTest, TheWritersChangeOnlyTheWorkingCopy) {
    SettingWork w;
    w.takeCar1();
    const int before = car1().settings[car_setting::frontSpringrate];
    SliderDescription d;
    slider("slider_rate_f")->describe(&d, &w);
    EXPECT_EQ(d.setter(&w, 60, 0), 1);
    EXPECT_EQ(w.work.settings[car_setting::frontSpringrate], 60);
    EXPECT_EQ(car1().settings[car_setting::frontSpringrate], before) << "not committed yet";
    slider("slider_damper_f")->describe(&d, &w);
    EXPECT_EQ(d.setter(&w, 1, 0), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(w.work.settings[car_setting::frontDamperF1B + i], 1) << i;
    // A gear the car does not have (five gears) keeps its value.
    const int sixth = w.work.settings[car_setting::gearRatio + 6];
    slider("slider_gear_ratio_6")->describe(&d, &w);
    EXPECT_EQ(d.end - d.first, 1);
    EXPECT_EQ(d.setter(&w, 1234, 0), 1);
    EXPECT_EQ(w.work.settings[car_setting::gearRatio + 6], sixth);
    w.commitWork();
    EXPECT_EQ(w.changed, 1);
    EXPECT_EQ(car1().settings[car_setting::frontSpringrate], 60);
    w.work.settings[car_setting::frontSpringrate] = 21;
    w.takeCar1();
    EXPECT_EQ(w.work.settings[car_setting::frontSpringrate], 60) << "the uncommitted change is dropped";
}

TEST_F(SettingTest, EachWriterSetsItsOwnFieldsAndNoOther) {
    using namespace car_setting;
    struct Case {
        const char* name;
        std::vector<int> fields;
    } cases[] = {
        {"slider_aero_f", {clF}}, {"slider_aero_r", {clR}},
        {"slider_bound_f", {frontDamperF1B, frontDamperF2B}}, {"slider_bound_r", {rearDamperF1B, rearDamperF2B}},
        {"slider_brake_f", {frontABS}}, {"slider_brake_r", {rearABS}},
        {"slider_camber_f", {frontCamber}}, {"slider_camber_r", {rearCamber}},
        {"slider_damper_f", {frontDamperF1B, frontDamperF2B, frontDamperF1R, frontDamperF2R}},
        {"slider_damper_r", {rearDamperF1B, rearDamperF2B, rearDamperF1R, rearDamperF2R}},
        {"slider_elec_ascc", {settingASCC}}, {"slider_elec_aycc", {rearLSDparam}}, {"slider_elec_vcdc", {param4WD}},
        {"slider_gear_ratio_final", {finalGearRatio}},
        {"slider_height_f", {frontRideheight}}, {"slider_height_r", {rearRideheight}},
        {"slider_lsd_accl_f", {frontLSDparam2}}, {"slider_lsd_accl_r", {rearLSDparam2}},
        {"slider_lsd_decl_f", {frontLSDparam3}}, {"slider_lsd_decl_r", {rearLSDparam3}},
        {"slider_lsd_init_f", {frontLSDparam}}, {"slider_lsd_init_r", {rearLSDparam}},
        {"slider_rate_f", {frontSpringrate}}, {"slider_rate_r", {rearSpringrate}},
        {"slider_rebound_f", {frontDamperF1R, frontDamperF2R}}, {"slider_rebound_r", {rearDamperF1R, rearDamperF2R}},
        {"slider_stabilizer_f", {frontStabilizer}}, {"slider_stabilizer_r", {rearStabilizer}},
        {"slider_toe_f", {frontToe}}, {"slider_toe_r", {rearToe}},
    };
    constexpr int32_t kUntouched = -7, kMoved = 99;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SettingWork w;
        w.takeCar1();
        for (int32_t& v : w.work.settings) v = kUntouched;
        const SliderRow* r = slider(c.name);
        ASSERT_NE(r, nullptr);
        SliderDescription d;
        r->describe(&d, &w);
        d.setter(&w, kMoved, 0);  // stored whether or not the regulations allow it
        for (int i = 0; i < kCarSettingFields; ++i) {
            const bool written = std::find(c.fields.begin(), c.fields.end(), i) != c.fields.end();
            EXPECT_EQ(w.work.settings[i], written ? kMoved : kUntouched) << "field " << i;
        }
    }
    // The traction control slider runs opposite to its level: position 1 is the highest level.
    SettingWork w;
    w.takeCar1();
    SliderDescription d;
    slider("slider_elec_tcsc")->describe(&d, &w);
    const int levels = d.end - 1;
    ASSERT_EQ(d.first, 1);
    d.setter(&w, 1, 0);
    EXPECT_EQ(w.work.settings[settingTCSC], levels);
    d.setter(&w, levels, 0);
    EXPECT_EQ(w.work.settings[settingTCSC], 1);
    // The highest level starts the slider at position 1, the lowest at the last position.
    for (const int level : {levels, 1}) {
        CarInformation car = car1();
        car.settings[settingTCSC] = level;
        storeCarInformation(status_.menuState.car1->record, car);
        slider("slider_elec_tcsc")->describe(&d, &w);
        EXPECT_EQ(d.value, levels - level + 1) << level << " of " << levels;
    }
    // The reverse and the five forward gears of the demo car: each slider starts at its own
    // ratio and its writer stores only that ratio.
    const char* gears[] = {"slider_gear_ratio_0", "slider_gear_ratio_1", "slider_gear_ratio_2",
                           "slider_gear_ratio_3", "slider_gear_ratio_4", "slider_gear_ratio_5"};
    for (int n = 0; n < 6; ++n) {
        SCOPED_TRACE(gears[n]);
        for (int g = 0; g < 6; ++g) w.work.settings[gearRatio + g] = 1000 + g;
        slider(gears[n])->describe(&d, &w);
        EXPECT_EQ(d.value, 1000 + n);
        EXPECT_EQ(d.setter(&w, kMoved, 0), 1);
        for (int g = 0; g < 6; ++g) EXPECT_EQ(w.work.settings[gearRatio + g], g == n ? kMoved : 1000 + g) << g;
    }
}

TEST_F(SettingTest, WithTheAycDifferentialTheRearInitialSliderHasOnePositionAtZero) {
    uint8_t* lsd = row(kCatLsd);
    ASSERT_NE(lsd, nullptr);
    const std::vector<uint8_t> kept(lsd, lsd + 44);
    const int ayc = aycKind();
    ASSERT_GE(ayc, 0);
    lsd[16] = uint8_t(ayc);  // the row's kind: the AYC differential
    lsd[29] = 2, lsd[30] = 9;  // the rear initial torque range, here the AYC levels
    SettingWork w;
    w.takeCar1();
    SliderDescription d;
    slider("slider_lsd_init_r")->describe(&d, &w);
    EXPECT_EQ(d.first, 0);
    EXPECT_EQ(d.end, 1);
    EXPECT_EQ(d.value, 0);
    slider("slider_elec_aycc")->describe(&d, &w);
    EXPECT_EQ(d.first, 2);
    EXPECT_EQ(d.end, 10);
    EXPECT_EQ(d.value, car1().settings[car_setting::rearLSDparam]);
    // Another differential with that range: the rear initial slider has it.
    lsd[16] = kept[16];
    slider("slider_lsd_init_r")->describe(&d, &w);
    EXPECT_EQ(d.first, 2);
    EXPECT_EQ(d.end, 10);
    std::copy(kept.begin(), kept.end(), lsd);
}

// The byte offsets of the part rows' columns (the rows' layouts): every other byte of the row is
// filled, so that a slider reading another column, or a 16-bit column as 8-bit or the other way
// round, shows another range.
TEST_F(SettingTest, EachSliderReadsItsOwnColumns) {
    constexpr int kLevels = -1;  // a "levels" range, 1..the column
    struct Case {
        const char* name;
        int category, minAt, maxAt;
        bool wide;
    } cases[] = {
        {"slider_aero_f", kCatRacingModify, 17, 18, false},   {"slider_aero_r", kCatRacingModify, 58, 59, false},
        {"slider_bound_f", kCatSuspension, kLevels, 43, false}, {"slider_bound_r", kCatSuspension, kLevels, 57, false},
        {"slider_brake_f", kCatBrakeController, kLevels, 17, false},
        {"slider_brake_r", kCatBrakeController, kLevels, 21, false},
        {"slider_camber_f", kCatSuspension, 17, 18, false},   {"slider_camber_r", kCatSuspension, 20, 21, false},
        {"slider_damper_f", kCatSuspension, kLevels, 43, false}, {"slider_damper_r", kCatSuspension, kLevels, 57, false},
        {"slider_elec_aycc", kCatLsd, 29, 30, false},         {"slider_elec_vcdc", kCatDrivetrain, 17, 18, false},
        {"slider_height_f", kCatSuspension, 80, 82, true},    {"slider_height_r", kCatSuspension, 86, 88, true},
        {"slider_lsd_accl_f", kCatLsd, 22, 23, false},        {"slider_lsd_accl_r", kCatLsd, 32, 33, false},
        {"slider_lsd_decl_f", kCatLsd, 25, 26, false},        {"slider_lsd_decl_r", kCatLsd, 35, 36, false},
        {"slider_lsd_init_f", kCatLsd, 19, 20, false},        {"slider_lsd_init_r", kCatLsd, 29, 30, false},
        {"slider_rate_f", kCatSuspension, 33, 34, false},     {"slider_rate_r", kCatSuspension, 36, 37, false},
        {"slider_rebound_f", kCatSuspension, kLevels, 50, false}, {"slider_rebound_r", kCatSuspension, kLevels, 64, false},
        {"slider_stabilizer_f", kCatSuspension, kLevels, 71, false},
        {"slider_stabilizer_r", kCatSuspension, kLevels, 75, false},
        {"slider_toe_f", kCatSuspension, 23, 24, false},      {"slider_toe_r", kCatSuspension, 26, 27, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t* r = row(c.category);
        ASSERT_NE(r, nullptr);
        // From the first column after the row's kind to one byte past the slider's last one.
        const int filled = c.maxAt + (c.wide ? 3 : 2);
        const std::vector<uint8_t> kept(r, r + filled);
        std::fill(r + 17, r + filled, uint8_t(0xA5));
        const int low = c.wide ? 300 : 2, high = c.wide ? 1200 : 11;
        auto put = [&](int at, int v) {
            r[at] = uint8_t(v);
            if (c.wide) r[at + 1] = uint8_t(v >> 8);
        };
        if (c.minAt != kLevels) put(c.minAt, low);
        put(c.maxAt, high);
        SettingWork w;
        w.takeCar1();
        SliderDescription d;
        slider(c.name)->describe(&d, &w);
        EXPECT_EQ(d.first, c.minAt == kLevels ? 1 : low);
        EXPECT_EQ(d.end, high + 1);
        std::copy(kept.begin(), kept.end(), r);
    }
}

TEST_F(SettingTest, GearRatioRangesFollowTheTopSpeedRatiosForEachGearbox) {
    // A row of eight gears counts as seven, as the gearbox does.
    for (const int gears : {2, 3, 4, 5, 6, 7, 8}) {
        SCOPED_TRACE(gears);
        const int n = std::min(gears, 7);
        row(kCatGear)[17] = uint8_t(gears);
        SettingWork w;
        w.takeCar1();
        dynamics::CarSpec spec{};
        ASSERT_TRUE(w.work.getSpec(spec));
        ASSERT_EQ(spec.gearCount, gears);
        int16_t r[8], low[8], high[8];
        dynamics::gearRatiosPreview(spec, w.work.settings[car_setting::maxSpeed] * 10, w.work.settings[car_setting::gearAutoFinal], r, low,
                                    high);
        // The ranges as the settings pages set them out: gear 1 up to 9/8 of its ratio, the top
        // gear down to 7/8, every other bound a third of the way to the next gear, the reverse
        // 7/8 to 9/8 of its ratio.
        int lowest[8] = {}, highest[8] = {};
        highest[1] = r[1] * 9 / 8;
        lowest[n] = r[n] * 7 / 8;
        for (int i = 1; i < n; ++i) lowest[i] = (r[i + 1] + 2 * r[i]) / 3;
        for (int i = 2; i <= n; ++i) highest[i] = (r[i - 1] + 2 * r[i]) / 3;
        lowest[0] = r[0] * 7 / 8;
        highest[0] = r[0] * 9 / 8;
        for (int g = 0; g <= n; ++g) {
            const GearRatioRange range = settingGearRatioRange(w.work, g);
            EXPECT_EQ(range.scaleFirst, lowest[n]) << g;
            EXPECT_EQ(range.scaleLast, highest[1]) << g;
            EXPECT_EQ(range.allowedFirst, lowest[g]) << g;
            EXPECT_EQ(range.allowedLast, highest[g]) << g;
            if (g > 0) {
                EXPECT_LT(range.allowedFirst, range.allowedLast) << g;
            }
        }
        SliderDescription d;
        const std::string name = "slider_gear_ratio_" + std::to_string(n);
        slider(name.c_str())->describe(&d, &w);
        EXPECT_EQ(d.first, lowest[n]);
        EXPECT_EQ(d.end, highest[1] + 1);
        EXPECT_EQ(d.allowedFirst, lowest[n]);
        EXPECT_EQ(d.allowedEnd, highest[n] + 1);
        EXPECT_EQ(d.value, w.work.settings[car_setting::gearRatio + n]);
    }
}

TEST_F(SettingTest, TheTopSpeedLevelRewritesTheGearsAndTheRangesFinalGear) {
    SettingWork w;
    w.takeCar1();
    w.work.settings[car_setting::finalGearRatio] = 3800;
    const int reverse = w.work.settings[car_setting::gearRatio];
    EXPECT_EQ(settingApplyTopSpeed(w, 28), 1);
    EXPECT_EQ(w.work.settings[car_setting::maxSpeed], 28);
    EXPECT_EQ(w.work.settings[car_setting::gearAutoFinal], 3800);
    EXPECT_EQ(w.work.settings[car_setting::gearRatio], reverse);
    status_.menuState.car1 = nullptr;
    SettingWork none;
    EXPECT_EQ(settingApplyTopSpeed(none, 28), 0);
}

TEST_F(SettingTest, ValueTextsShowTheSettingsInTheirUnits) {
    const std::string degree = KZQXMSGSETTING::message.text(3);
    const std::string level = KZQXMSGSETTING::message.text(2);
    // A toe range and an aerodynamic one for this test.
    row(kCatSuspension)[23] = 120, row(kCatSuspension)[24] = 136;
    row(kCatRacingModify)[17] = 0, row(kCatRacingModify)[18] = 150;
    SettingWork w;
    w.takeCar1();
    w.work.settings[car_setting::frontToe] = 127;
    w.work.settings[car_setting::rearToe] = 128;
    w.work.settings[car_setting::clF] = 5;
    w.work.settings[car_setting::clR] = 100;
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"spring_rate_f", "4.0" + std::string(KZQXMSGSETTING::message.text(0))},
        {"spring_rate_r", "3.5" + std::string(KZQXMSGSETTING::message.text(0))},
        {"spring_height_f", "120" + std::string(KZQXMSGSETTING::message.text(1))},
        {"spring_camber_f", "1.0" + degree},
        {"spring_toe_f", "-0.5" + degree},
        {"spring_toe_r", "0.0" + degree},
        {"aero_f", "0.05"},
        {"aero_r", "1.00"},
        {"gear_ratio_0", "3.300"},
        {"gear_ratio_1", "3.200"},
        {"gear_ratio_5", "0.900"},
        {"gear_ratio_6", "----"},
        {"gear_ratio_final", "4.100"},
        {"gear_ratio_auto", level + " 22"},
        {"spring_damper_f", "----"},
        {"elec_tcsc", "----"},
        {"lsd_int_f", "----"},
        {"user_carname", "Demo"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(text(w, c.name), c.text) << c.name;
    }

    // The top speed in the chosen speed unit, two decimals.
    dynamics::CarSpec spec{};
    ASSERT_TRUE(w.work.getSpec(spec));
    dynamics::GearChart chart{};
    dynamics::carGearChartFromSpec(spec, chart);
    const float mps = chart.gear[chart.count].highSpeed;
    ASSERT_GT(mps, 10.0f);
    for (const auto& [system, factor, unit] : {std::tuple<int, float, const char*>{0, 3.6f, "km/h"}, {1, 3.6f * 0.62139f, "mph"}}) {
        activeUnits.system = system;
        const int hundredths = int(mps * factor * 100.0f);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%d.%02d%s", hundredths / 100, hundredths % 100, unit);
        EXPECT_EQ(text(w, "gear_max_speed"), expected);
    }
}

// The differential's and the drive train's texts: the AYC's fitted or none word, the rear initial
// torque (0 with the AYC), the four-wheel drive's share as a percentage; "----" while the row's
// range allows no adjustment.
TEST_F(SettingTest, TheAycRearInitialAndDriveShareTextsFollowTheFittedRows) {
    uint8_t* lsd = row(kCatLsd);
    uint8_t* drive = row(kCatDrivetrain);
    ASSERT_NE(lsd, nullptr);
    ASSERT_NE(drive, nullptr);
    const std::vector<uint8_t> keptLsd(lsd, lsd + 44), keptDrive(drive, drive + 20);
    const int ayc = aycKind();
    ASSERT_GE(ayc, 0);
    const std::string fitted = partText("PTEXT_EQUIP"), nothing = partText("PTEXT_NOTHING");
    ASSERT_NE(fitted, nothing);
    struct Case {
        bool ayc;
        int rearMin, rearMax, shareMin, shareMax;
        const char *aycText, *rearText, *shareText;
    } cases[] = {
        {false, 5, 5, 0, 0, "none", "----", "----"},
        {false, 2, 9, 10, 90, "none", "7", "60 %"},
        {true, 2, 9, 10, 90, "fitted", "0", "60 %"},  // the AYC's levels are its own slider's
        {true, 5, 5, 50, 50, "fitted", "----", "----"},
    };
    for (const Case& c : cases) {
        std::copy(keptLsd.begin(), keptLsd.end(), lsd);
        std::copy(keptDrive.begin(), keptDrive.end(), drive);
        for (int col = 19; col <= 20; ++col) lsd[col] = 5;  // no front initial range
        if (c.ayc) lsd[16] = uint8_t(ayc);
        lsd[29] = uint8_t(c.rearMin), lsd[30] = uint8_t(c.rearMax);
        drive[17] = uint8_t(c.shareMin), drive[18] = uint8_t(c.shareMax);
        SettingWork w;
        w.takeCar1();
        w.work.settings[car_setting::rearLSDparam] = 7;
        w.work.settings[car_setting::param4WD] = 60;
        SCOPED_TRACE(std::string(c.aycText) + " " + c.rearText + " " + c.shareText);
        EXPECT_EQ(text(w, "parts_oth_ayc_s"), std::string(c.aycText) == "fitted" ? fitted : nothing);
        EXPECT_EQ(text(w, "lsd_int_r"), c.rearText);
        EXPECT_EQ(text(w, "elec_vcdc"), c.shareText);
    }
    std::copy(keptLsd.begin(), keptLsd.end(), lsd);
    std::copy(keptDrive.begin(), keptDrive.end(), drive);
    status_.menuState.car1 = nullptr;
    SettingWork none;
    for (const char* name : {"parts_oth_ayc_s", "lsd_int_r", "elec_vcdc", "parts_eng_turbine"})
        EXPECT_EQ(text(none, name), "----") << name;
}

TEST_F(SettingTest, WithoutARaceCarEveryTextIsEmptyAndOnlyTheNoneMarksShow) {
    status_.menuState.car1 = nullptr;
    SettingWork w;
    for (const char* name : {"spring_rate_f", "gear_ratio_1", "gear_max_speed", "parts_sus_s_kit", "parts_tir_f",
                             "elec_ascc", "aero_f"})
        EXPECT_EQ(text(w, name), "----") << name;
    EXPECT_EQ(text(w, "car_current_power"), "");
    EXPECT_EQ(text(w, "user_carname"), "");
    int n = 0;
    const FactoryRow* rows = settingItemRows(&n);
    ASSERT_EQ(n, 162);
    for (int i = 0; i < n; ++i) {
        bool shown = false;
        if (!settingItemShown(w, rows[i].name, &shown)) continue;
        const bool none = !std::strcmp(rows[i].name, "attach_ayc_off") || !std::strncmp(rows[i].name, "disable_", 8);
        EXPECT_EQ(shown, none) << rows[i].name;
    }
}

TEST_F(SettingTest, APartIsFittedOnlyWhenTheCarOwnsIt) {
    SettingWork w;
    w.takeCar1();
    bool shown = false;
    ASSERT_TRUE(settingItemShown(w, "attach_sus_normal", &shown));
    EXPECT_TRUE(shown);
    w.work.settings[car_setting::frontSpringrate] = 77;
    RecordedSounds sounds;
    setSoundPort(&sounds);
    settingFitPart(w, "set_sus_racing");
    EXPECT_EQ(w.changed, 0) << "not owned";
    EXPECT_EQ(sounds.effects, std::vector<int>{4});
    EXPECT_EQ(car1().settings[car_setting::frontSpringrate], 40);
    settingFitPart(w, "set_sus_normal");
    EXPECT_EQ(w.changed, 1) << "owned: fitted again";
    EXPECT_EQ(car1().settings[car_setting::frontSpringrate], 40) << "its settings reset";
    EXPECT_EQ(sounds.effects, (std::vector<int>{4, 7}));
    setSoundPort(nullptr);
    EXPECT_EQ(settingPartPreCheck(w, "set_sus_normal"), nullptr) << "no race: every part passes";
}

// A garage car's single-race class comes from car 1's weight per whole unit of power in the
// language's unit, as the show-room car of the same car and condition gives them; without a car
// there is no ratio and no class.
TEST_F(SettingTest, TheGarageClassRatioIsCar1sWeightPerWholeUnitOfTheLanguagesPower) {
    const UnitSettings savedRegion = regionUnits;
    dynamics::CarCondition condition;
    std::memcpy(static_cast<void*>(&condition), status_.menuState.car1->record.information + kzqx_game::kCarConditionOffset,
                sizeof condition);
    ShowRoomCar shown;
    shown.SetupShowRoomCar(car1(), &condition);
    ASSERT_TRUE(shown.built());
    for (int unit : {0, 1, 4}) {  // PS, HP, kW
        SCOPED_TRACE(unit);
        regionUnits.power = unit;
        activeUnits.power = unit == 4 ? 0 : 4;  // the units in effect do not count
        const int power = shown.powerInLanguageUnits(nullptr, false);
        ASSERT_GT(power, 0);
        const float ratio = menuCar1PowerRatio();
        EXPECT_FLOAT_EQ(ratio, float(shown.spec().weight) / float(power));
    }
    // A kilowatt is 1.36 PS: the same car weighs more per unit.
    regionUnits.power = 0;
    const float perPs = menuCar1PowerRatio();
    regionUnits.power = 4;
    EXPECT_GT(menuCar1PowerRatio(), perPs * 1.3f);
    status_.menuState.car1 = nullptr;
    EXPECT_EQ(menuCar1PowerRatio(), -1.0f);
    char letter = 0;
    int step = 0;
    EXPECT_FALSE(garageRaceClass(menuCar1PowerRatio(), &letter, &step));
    EXPECT_EQ(letter, '-');
    regionUnits = savedRegion;
}

}  // namespace
}  // namespace kzqx_menu
