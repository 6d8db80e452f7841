// The car objects over a made-up car database: part ids and their names, a car's parts by kind,
// its stock form with the settings its rows prescribe, presets, fitting parts, the owned car's
// parts and prices, its record texts and its saved form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <map>
#include <tuple>
#include <string>
#include <vector>

#include "car_parts_fixture.h"
#include "console_images.h"
#include "base/log/log.h"
#include "game/cars/car_equipments.h"
#include "game/cars/car_information.h"
#include "game/cars/race_database.h"
#include "game/cars/regulation.h"
#include "game/database/car_names.h"
#include "game/database/colour_databases.h"
#include "game/database/message_tables.h"
#include "game/database/name_code.h"
#include "game/database/region_units.h"
#include "game/dynamics/car_spec.h"
#include "game/save/record_tables.h"

namespace {

using car_parts_fixture::Row;

// Rows refer to each other by 64-bit codes, not by strings, so labels, references and expected
// values in these tests go through this one conversion. A label spelt the same in two places
// therefore gives the same code.
uint64_t code(const char* name) { return nameToCode(name); }

// The log lines written while a check runs.
class LogLines {
public:
    // The tap is a plain function with a context pointer, so the object passes itself. The
    // destructor clears the tap instead of putting back an earlier one, so only one instance
    // should live at a time, and it must not be moved while it listens.
    LogLines() { log_set_tap(&LogLines::tap, this); }
    ~LogLines() { log_set_tap(nullptr, nullptr); }
    // Counts by substring, resuming one character after each hit. Callers pass the closing newline
    // as part of the line, so a longer message with the same beginning is not counted.
    int count(const std::string& line) const {
        int n = 0;
        for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) ++n;
        return n;
    }
    std::string text;

private:
    // The bytes come with a length, so the append does not rely on a terminating zero.
    static void tap(const char* bytes, int length, void* context) {
        static_cast<LogLines*>(context)->text.append(bytes, size_t(length));
    }
};

// A car database of a few cars and their parts, installed as the global one.
class CarWorld {
public:
    // A part row of a table for a car.
    Row& part(const char* table, const char* label, const char* car, int kind) {
        Row& r = add(table, label);
        r.code("Car", code(car));
        // CHASSIS and ENGINE rows get no Kind. Their callers pass -1 for it, and that value goes
        // nowhere.
        if (std::strcmp(table, "CHASSIS") != 0 && std::strcmp(table, "ENGINE") != 0) r.set("Kind", kind);
        return r;
    }
    // The returned reference is for chaining column values, and it stays usable after further rows
    // are added. Nothing reaches the database until install() runs, so a row added or changed
    // later needs another install().
    Row& add(const char* table, const char* label) {
        rows_.emplace_back(table, code(label), Row(table));
        return std::get<2>(rows_.back());
    }
    // A CAR row with its stock parts by column name.
    Row& car(const char* label, const std::map<std::string, const char*>& stock) {
        Row& r = add("CAR", label);
        for (const auto& s : stock) r.code(s.first.c_str(), code(s.second));
        return r;
    }
    // Unlike a CAR row, a preset carries a Car column naming the car it is built on, besides its
    // own label. Parts left out of the map keep whatever a fresh Row holds for them.
    Row& preset(const char* table, const char* label, const char* car, const std::map<std::string, const char*>& parts) {
        Row& r = add(table, label);
        r.code("Car", code(car));
        for (const auto& p : parts) r.code(p.first.c_str(), code(p.second));
        return r;
    }

    // Builds the whole database again from all rows collected so far: rows are grouped by table
    // index, each group becomes one block, and the blocks become one image. Because rows_ is not
    // emptied, a test can add a few rows and call this a second time to get the old and the new
    // ones together. The two string lists are replaced outright, so a second call must repeat the
    // entries whose positions are still used.
    void install(const std::vector<std::string>& singleByte, const std::vector<std::string>& texts) {
        std::map<int, std::vector<fixtures::Record>> tables;
        std::map<int, uint16_t> sizes;
        for (auto& [table, label, row] : rows_) {
            const TableDescription& t = car_parts_fixture::tableNamed(table.c_str());
            tables[int(t.index)].push_back(car_parts_fixture::recordOf(row, label));
            sizes[int(t.index)] = t.recordSize;
        }
        std::vector<std::pair<int, std::string>> blocks;
        for (auto& [index, records] : tables)
            blocks.push_back({index, car_parts_fixture::blockOf(index, sizes[index], records)});
        paramdb_ = fixtures::paramdb_with(blocks);
        paramstr_ = fixtures::string_file(singleByte);
        paramunistr_ = fixtures::string_file(texts);
        // The global database keeps raw pointers into the three strings. They must be taken after
        // the strings are assigned, since an assignment may move the bytes, and they are good only
        // until the next install() or the end of this object.
        globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(paramdb_.data());
        globalCarDataBase.paramstr = reinterpret_cast<const uint8_t*>(paramstr_.data());
        globalCarDataBase.paramunistr = reinterpret_cast<const uint8_t*>(paramunistr_.data());
    }

private:
    // A deque because appending to it leaves references to its existing elements valid. With a
    // vector, a Row& held by a caller would dangle as soon as the storage grew.
    std::deque<std::tuple<std::string, uint64_t, Row>> rows_;
    std::string paramdb_, paramstr_, paramunistr_;
};

// The road model lists blue then red, so blue is index 0 and the stock colour, and red is index 1.
// The rally model lists red alone.
constexpr uint32_t kBlue = 0x701, kRed = 0x702;

// Installs the made-up databases in the program's globals before each test and takes them out
// again after it. The parts' defaults are deliberately set inside, above and below their ranges so
// that each clamp has a visible result.
class CarObjectsTest : public testing::Test {
public:
    void SetUp() override {
        // The region is a global that several tests change, so it is put back in TearDown().
        savedRegion_ = regionSetting.value;
        // In region 1 names come from Name1 and Name2 and car prices are the row's figure as
        // stored, which lets the tests compare with the numbers below.
        regionSetting.value = 1;
        // "road": an FR road car without a turbo; "rally": a rally car; "turbo": a 4WD turbo car
        // whose transmission sets its ratios from the top speed.
        world_.car("road", {{"Brake", "r_brk0"}, {"BrakeController", "r_bc0"}, {"Steer", "r_str"},
                            {"Chassis", "r_ch"}, {"RacingModify", "r_body"}, {"Engine", "r_eng"},
                            {"PortPolish", "r_pp0"}, {"NATune", "r_na0"}, {"TurbineKit", "r_tk0"},
                            {"Drivetrain", "r_dt0"}, {"Clutch", "r_cl0"}, {"PropellerShaft", "r_ps0"},
                            {"LSD", "r_lsd"}, {"Gear", "r_gr0"}, {"Suspension", "r_sus"},
                            {"Intercooler", "r_ic0"}, {"Muffler", "r_muf0"}, {"FrontTire", "r_ft0"},
                            {"RearTire", "r_rt0"}, {"ASCC", "r_as0"}, {"TCSC", "r_tc0"}})
            .set("Price", 25000).set("ShopFlags", 4).set("Maker", 20).set("Brand", 24).set("ShortName", 1)
            .set("MakerName", 1).set("Name1", 2).set("Name2", 3).set("Name1JP", 1).set("Name2JP", 4)
            .set("Name1UK", 4).set("Name2UK", 1);
        world_.part("BRAKE", "r_brk0", "road", 0).set("Price", 0);
        world_.part("BRAKE", "r_brk1", "road", 1).set("Price", 1800);
        // The front default 3 serves both ends: it fits under the front maximum 5 and gives 3, and
        // it is cut to the rear maximum 2. The rear default 1 differs from both, so using it by
        // mistake would show in slot 12.
        world_.part("BRAKECONTROLLER", "r_bc0", "road", 0)
            .set("ABSMaxLevelF", 5).set("ABSDefaultF", 3).set("ABSMaxLevelR", 2).set("ABSDefaultR", 1);
        world_.part("STEER", "r_str", "road", 0);
        world_.part("CHASSIS", "r_ch", "road", -1).set("Length", 4520).set("Height", 1360).set("Wheelbase", 2665);
        // The front default 9 lies above its maximum and comes out as 6, while the rear default 4
        // is inside 1..8 and stays.
        world_.part("RACINGMODIFY", "r_body", "road", 0)
            .code("Model", code("model_road")).set("Width", 1785).set("ClFMin", 2).set("ClFMax", 6)
            .set("ClFDefault", 9).set("ClRMin", 1).set("ClRMax", 8).set("ClRDefault", 4);
        Row& engine = world_.part("ENGINE", "r_eng", "road", -1);
        // Aspiration and Displacement are positions in the string lists given to install(): 4 is
        // "NA" among the texts and 2 is "2568cc" among the single-byte strings.
        engine.set("SoundNum", 21).set("MaxPower", 280).set("Aspiration", 4).set("Displacement", 2);
        engine.set("TorquePoints", 6).set("TorqueMul", 100).set("RevLimit", 70).set("ShiftLimit", 68);
        // Six points, 10 to 60 for the speed and 2300 to 3800 for the torque, matching
        // TorquePoints. The specification tests expect a curve of six points from them.
        for (int i = 1; i <= 6; ++i) {
            engine.set(("Rpm" + std::to_string(i)).c_str(), 10 * i);
            engine.set(("Torque" + std::to_string(i)).c_str(), 2000 + 300 * i);
        }
        world_.add("TIRESIZE", "r_size").set("Width", 45).set("Rim", 17).set("Profile", 9);
        world_.part("PORTPOLISH", "r_pp0", "road", 0);
        world_.part("PORTPOLISH", "r_pp1", "road", 1).set("TorqueTopRate", 105).set("TorqueBottomRate", 100);
        world_.part("NATUNE", "r_na0", "road", 0).set("TorqueTopRate", 100).set("TorqueBottomRate", 100);
        world_.part("NATUNE", "r_na2", "road", 2);
        world_.part("TURBINEKIT", "r_tk0", "road", 0).set("TorqueTopRate", 100).set("TorqueBottomRate", 100);
        // The six boost values are all different, so the fitting test notices if two of them are
        // swapped on the way to the settings.
        world_.part("TURBINEKIT", "r_tk1", "road", 1)
            .set("Wastegate", 90).set("Boost1", 11).set("PeakRpm1", 40).set("Response1", 12).set("Boost2", 13)
            .set("PeakRpm2", 55).set("Response2", 14).set("Price", 9000);
        // The default 30 is above the maximum 20, so the stock setting comes out as 20.
        world_.part("DRIVETRAIN", "r_dt0", "road", 0)
            .set("DriveType", 0).set("Param4WDMin", 10).set("Param4WDMax", 20).set("Param4WDDefault", 30);
        // Kind 1 is what part id 86 fits. Its DriveType 2 counts as four-wheel drive in the entry
        // rules, where 0 is FR and 1 is FF.
        world_.part("DRIVETRAIN", "r_dt1", "road", 1).set("DriveType", 2);
        world_.part("CLUTCH", "r_cl0", "road", 0);
        world_.part("PROPELLERSHAFT", "r_ps0", "road", 0);
        // Three cases of one clamp: 5 is raised to the minimum 10, 60 is cut to the maximum 50,
        // and 7 lies within 0..9 and stays.
        world_.part("LSD", "r_lsd", "road", 0)
            .set("InitialFDefault", 5).set("InitialFMin", 10).set("InitialFMax", 40).set("AccelRDefault", 60)
            .set("AccelRMin", 0).set("AccelRMax", 50).set("DecelFDefault", 7).set("DecelFMax", 9);
        // GearRatio6 is above 32767, so it survives only if the 16-bit figure is read as unsigned.
        // The final drive 5000 is cut to 4500 and the top speed 10 is raised to 15.
        world_.part("GEAR", "r_gr0", "road", 0)
            .set("GearCount", 5).set("GearRatioR", 3300).set("GearRatio1", 3500).set("GearRatio5", 800)
            .set("GearRatio6", 64537).set("FinalGearDefault", 5000).set("FinalGearMin", 3000)
            .set("FinalGearMax", 4500).set("MaxSpeedDefault", 10).set("MaxSpeedMin", 15).set("MaxSpeedMax", 30);
        // This gearbox leaves the final-drive range unset, which makes it 0..0. Fitting it
        // therefore forces the final drive to 0 whatever was set before.
        world_.part("GEAR", "r_gr1", "road", 1).set("GearCount", 6).set("GearRatio1", 3100).set("Price", 4000);
        // Camber, ride height and spring rate are clamped: 45 becomes 30, 90 becomes 100, and 30
        // stays in 20..40. Toe is not: 200 is kept although its maximum is 130. Damper and
        // stabiliser defaults are held between 1 and their level count, so with 10 levels 12
        // becomes 10, with 5 levels 0 becomes 1, and with 3 levels 9 becomes 3.
        world_.part("SUSPENSION", "r_sus", "road", 0)
            .set("CamberFMin", 0).set("CamberFMax", 30).set("CamberFDefault", 45).set("CamberRMin", 5)
            .set("CamberRMax", 10).set("CamberRDefault", 7).set("ToeFMin", 120).set("ToeFMax", 130)
            .set("ToeFDefault", 200).set("ToeRDefault", 128).set("SpringRateFMin", 20).set("SpringRateFMax", 40)
            .set("SpringRateFDefault", 30).set("RideHeightRMin", 100).set("RideHeightRMax", 150)
            .set("RideHeightRDefault", 90).set("LeverRatioF", 80).set("LeverRatioR", 70)
            .set("DamperFBoundLevels", 10).set("DamperFBound1Default", 4).set("DamperFBound2Default", 12)
            .set("DamperFReboundLevels", 5).set("DamperFRebound1Default", 0).set("DamperFRebound2Default", 3)
            .set("DamperRBoundLevels", 8).set("DamperRBound1Default", 8).set("DamperRReboundLevels", 6)
            .set("DamperRRebound2Default", 2).set("StabilizerFLevels", 7).set("StabilizerFDefault", 6)
            .set("StabilizerRLevels", 3).set("StabilizerRDefault", 9);
        world_.part("INTERCOOLER", "r_ic0", "road", 0).set("TorqueTopRate", 100).set("TorqueBottomRate", 100);
        world_.part("MUFFLER", "r_muf0", "road", 0).set("TorqueTopRate", 100).set("TorqueBottomRate", 100);
        world_.part("MUFFLER", "r_muf1", "road", 1).set("Price", 1200);
        world_.part("FRONTTIRE", "r_ft0", "road", 0).code("TireSize", code("r_size"));
        world_.part("FRONTTIRE", "r_ft1", "road", 1).set("Price", 800);
        // Kind 12 is the dirt tyre. It stands alone between the first set of kinds and the second,
        // which starts at 13.
        world_.part("FRONTTIRE", "r_ft12", "road", 12).set("Price", 1500);
        // Kind 13 is the second-set counterpart of kind 0, thirteen places on. Without this row
        // and its rear twin the second set could not be fitted.
        world_.part("FRONTTIRE", "r_ft13", "road", 13);
        world_.part("REARTIRE", "r_rt0", "road", 0).code("TireSize", code("r_size"));
        // The price is there to prove that it is not quoted: asking for the price of rear tyre id
        // 68 gives -1, because the front tyre carries the price.
        world_.part("REARTIRE", "r_rt1", "road", 1).set("Price", 700);
        world_.part("REARTIRE", "r_rt12", "road", 12);
        world_.part("REARTIRE", "r_rt13", "road", 13);
        // Levels are held between 1 and their count, so the defaults 2 of 4, 0 of 3, 5 of 5 and 7
        // of 2 come out as 2, 1, 5 and 2.
        world_.part("ASCC", "r_as0", "road", 0)
            .set("VSCParam1Levels", 4).set("VSCParam1Default", 2).set("VSCParamBLevels", 3)
            .set("VSCParamBDefault", 0).set("VUCParam1Levels", 5).set("VUCParam1Default", 5)
            .set("VUCParamBLevels", 2).set("VUCParamBDefault", 7);
        world_.part("TCSC", "r_tc0", "road", 0).set("TCSLevels", 4).set("TCSDefault", 3);

        world_.car("rally", {{"Brake", "y_brk"}, {"Chassis", "y_ch"}, {"RacingModify", "y_body"},
                             {"Engine", "y_eng"}, {"Drivetrain", "y_dt"}, {"Gear", "y_gr"},
                             {"FrontTire", "y_ft"}, {"RearTire", "y_rt"}})
            .set("CarType", 2).set("Price", 30000);
        world_.part("BRAKE", "y_brk", "rally", 0);
        world_.part("CHASSIS", "y_ch", "rally", -1);
        // Body kind 1 is what makes this car a racing modification, both for isRacingModified()
        // and for the NeedTuning rule with value 1.
        world_.part("RACINGMODIFY", "y_body", "rally", 1).code("Model", code("model_rally"));
        world_.part("ENGINE", "y_eng", "rally", -1);
        world_.part("DRIVETRAIN", "y_dt", "rally", 0).set("DriveType", 1);
        // Not among the car's stock parts above. A test fits it by hand to show that a
        // front-wheel-drive car still reports no propeller shaft.
        world_.part("PROPELLERSHAFT", "y_ps", "rally", 0);
        world_.part("GEAR", "y_gr", "rally", 0).set("GearCount", 5);
        world_.part("FRONTTIRE", "y_ft", "rally", 1);
        world_.part("REARTIRE", "y_rt", "rally", 1);

        // An arcade preset of the road car with the semi-racing muffler and its own settings.
        world_.preset("ARCADE_CAR", "road_arcade", "road",
                      {{"Brake", "r_brk1"}, {"BrakeController", "r_bc0"}, {"RacingModify", "r_body"},
                       {"Gear", "r_gr0"}, {"Suspension", "r_sus"}, {"Muffler", "r_muf1"},
                       {"FrontTire", "r_ft0"}, {"RearTire", "r_rt0"}})
            .set("FinalGear", 4100).set("MaxSpeed", 27).set("LSDInitialF", 3).set("LSDDecelR", 8)
            .set("Bound1F", 2).set("Rebound2R", 5).set("DownforceR", 6).set("CamberF", 33).set("ToeR", 127)
            .set("StabilizerR", 2).set("RideHeightF", 301).set("RideHeightR", 302).set("SpringRateR", 520).set("TCSCLevel", 2)
            .set("ASCCLevel", 1).set("TorqueGain", 1050);
        // Races with one entry rule each, and two allowed-car lists.
        const struct {
            const char* race;
            // Null for the race without a rule.
            const char* column;
            // NeedDrivetrain has its own numbering, apart from a row's DriveType: here 1 is FF, 2
            // FR and 3 four-wheel drive, while the drivetrain rows use 1, 0 and 2 for the same
            // layouts.
            int value;
        } races[] = {{"any", nullptr, 0},          {"licence_a", "NeedLicense", 2}, {"ff", "NeedDrivetrain", 1},
                     {"fr", "NeedDrivetrain", 2},  {"awd", "NeedDrivetrain", 3},
                     {"mr", "NeedDrivetrain", 4},  {"rr", "NeedDrivetrain", 5},  {"na", "NeedAspiration", 1}, {"turbo", "NeedAspiration", 2},
                     {"racing", "NeedTuning", 1},  {"tuned", "NeedTuning", 2},  {"normal", "NeedTuning", 3},
                     {"dirt", "NeedTire", 9},      {"other_tyre", "NeedTire", 3}};
        // The code of "-" stands for no list of allowed cars, so these races can fail a car on
        // their single rule alone.
        for (const auto& r : races) {
            Row& row = world_.add("EVENT", r.race);
            row.code("Regulation", code("-"));
            if (r.column) row.set(r.column, r.value);
        }
        world_.add("EVENT", "listed").code("Regulation", code("list_short"));
        world_.add("EVENT", "full_list").code("Regulation", code("list_full"));
        // The dashes in Car3 end the list. Car4 lies behind them and must not be counted, so the
        // list has two cars and not three.
        world_.add("REGULATIONS", "list_short").code("Car1", code("rally")).code("Car2", code("road"))
            .code("Car3", code("-----")).code("Car4", code("road"));
        Row& full = world_.add("REGULATIONS", "list_full");
        // Fills every one of the 32 places and leaves no end mark. The road car sits in the last
        // place, so a search that stops one short would refuse it.
        for (int i = 1; i <= 32; ++i) full.code(("Car" + std::to_string(i)).c_str(), code(i == 32 ? "road" : "x"));
        // Rows name their texts by position in these lists. ShortName 1 is "ROAD" in the first. In
        // the second, Name1 2 and Name2 3 give "Road" and "GT", the JP pair 1 and 4 gives "Maker
        // Road" and "NA", and the UK pair 4 and 1 gives the same two the other way round, so each
        // region's choice can be told apart.
        world_.install({"", "ROAD", "2568cc"}, {"", "Maker Road", "Road", "GT", "NA"});

        std::vector<fixtures::CarColours> models = {{code("model_road"), 4, {kBlue, kRed}},
                                                    {code("model_rally"), 12, {kRed}}};
        // The colour table is handed over in ascending order of the model code, so the order of
        // the literals above does not matter.
        std::sort(models.begin(), models.end(), [](const auto& a, const auto& b) { return a.car < b.car; });
        colours_ = fixtures::carcolor(models, {{kBlue, 0, 0, 0}, {kRed, 0, 0, 0}});
        colourNames_ = fixtures::string_file({""});
        globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(colours_.data());
        globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(colourNames_.data());
    }
    // The globals point into strings owned by this fixture, which die with it. Clearing them keeps
    // a later test in the same process from reading freed memory.
    void TearDown() override {
        globalCarDataBase.paramdb = globalCarDataBase.paramstr = globalCarDataBase.paramunistr = nullptr;
        globalCarColorDatabase.colours = globalCarColorDatabase.names = nullptr;
        regionSetting.value = savedRegion_;
    }

    // Uses EXPECT because gtest's ASSERT macros return from the function without a value and
    // cannot be used in one that returns a car. On failure the test is marked failed and still
    // receives the car.
    CarInformation road() {
        CarInformation car;
        EXPECT_TRUE(car.setCar("road"));
        return car;
    }

protected:
    CarWorld world_;
    // Members and not locals of SetUp(), because the colour database keeps pointers into them for
    // the whole test.
    std::string colours_, colourNames_;
    int32_t savedRegion_ = 1;
};

// --- part ids -------------------------------------------------------------------------------

TEST(CarPartIds, CategoryKindAndNamesFollowTheIdTable) {
    const struct {
        // Ids 65 and 66 are neighbours but have kinds 9 and 12, since kinds 10 and 11 have no id
        // of their own. Ids from 87 on, and negative ones, answer -1 for both questions.
        int id, category, kind;
    } cases[] = {{0, 0, 0},   {3, 1, 1},   {7, 15, 3},  {12, 9, 2},  {25, 19, 2}, {35, 21, 5}, {49, 5, 1},
                 {65, 28, 9}, {66, 28, 12}, {67, 29, 0}, {77, 29, 12}, {82, 12, 4}, {84, 23, 1}, {86, 13, 1},
                 {87, -1, -1}, {88, -1, -1}, {-1, -1, -1}};
    for (const auto& c : cases) {
        EXPECT_EQ(partCategory(c.id), c.category) << c.id;
        EXPECT_EQ(partKind(c.id), c.kind) << c.id;
    }
}

// Walks from id to category and kind and back to the id, so the two directions of the table cannot
// drift apart. The asserts stop the test before a null table or an index past the kinds is used.
TEST(CarPartIds, EveryIdIsTheIdOfItsKindInItsCategory) {
    for (int id = 0; id < kPartIdCount; ++id) {
        const PartKinds* kinds = partKindsOf(partCategory(id));
        ASSERT_NE(kinds, nullptr) << id;
        ASSERT_LT(partKind(id), kinds->count) << id;
        EXPECT_EQ(kinds->ids[partKind(id)], id) << id;
    }
    // The categories' kind counts and the ids of a car without a row.
    const struct {
        // The third number is the id reported when the car has no row in that category. It is
        // usually the category's plain part, but category 5 gives 88, the id for nothing.
        int category, kinds, noRow;
    } categories[] = {{0, 2, 0},   {1, 2, 2},   {4, 4, 26},  {5, 2, 88},  {7, 2, 44},  {8, 2, 13},
                      {9, 3, 10},  {10, 2, 8},  {11, 4, 40}, {12, 5, 78}, {13, 2, 85}, {14, 4, 15},
                      {15, 4, 4},  {16, 2, 46}, {17, 4, 19}, {18, 4, 50}, {19, 3, 23}, {20, 4, 36},
                      {21, 6, 30}, {22, 2, 54}, {23, 2, 83}, {28, 25, 56}, {29, 25, 67}};
    for (const auto& c : categories) {
        const PartKinds* kinds = partKindsOf(c.category);
        ASSERT_NE(kinds, nullptr) << c.category;
        EXPECT_EQ(kinds->count, c.kinds) << c.category;
        EXPECT_EQ(kinds->noRow, c.noRow) << c.category;
    }
    // Numbers inside the range can be without kinds too, so a caller has to test for null before
    // reading the table.
    for (int category : {2, 3, 6, 24, 25, 26, 27, 30, -1}) EXPECT_EQ(partKindsOf(category), nullptr) << category;
    // The second set of tyres has the first set's ids; the arcade sets have none.
    const PartKinds& rear = *partKindsOf(kCatRearTire);
    // The 25 kinds are the first set at 0 to 11, the dirt tyre at 12 and the second set at 13 to
    // 24. For example, kinds 0 and 13 share one id, so the id alone does not tell the sets apart.
    for (int kind = 0; kind < 12; ++kind) EXPECT_EQ(rear.ids[kind + 13], rear.ids[kind]) << kind;
    EXPECT_EQ(rear.ids[10], 88);
    EXPECT_EQ(rear.ids[24], 88);
}

TEST(CarPartIds, NameTablesAreSearchedExactly) {
    const struct {
        const char* name;
        // The result 88 means not found. Each name is looked up in both tables, which shows that
        // they do not mix: names starting with "set_" are found only as settings. Capitals, a bare
        // prefix and an empty name find nothing, and two setting names can share an id, as
        // "set_ayc_off" and "set_lsd_normal" do with 30.
        int shop, setting;
    } cases[] = {{"tir_all", 188, 88},       {"muf_sports", 37, 88},      {"MUF_SPORTS", 88, 88},
                 {"bkt_racing", 1, 88},      {"set_brk_racing", 88, 1},   {"set_ayc_off", 88, 30},
                 {"set_lsd_normal", 88, 30}, {"ayc_on", 35, 88},          {"set_tir_r_control", 88, 76},
                 {"acc", 88, 88},            {"zzz", 88, 88},             {"", 88, 88},
                 {"vcd_on", 86, 88},         {"set_vcd_on", 88, 86},      {"tir_dirt", 66, 88},
                 {"sms_on", 84, 88},         {"set_asm_off", 88, 83},     {"wtr_3", 29, 88},
                 {"set_tur_stage4", 88, 82}, {"tbk_4", 82, 88},           {"acc_on", 88, 88},
                 {"set_muf_semi_racing", 88, 38}, {"set_tir_f_racing_ss", 88, 64}, {"set_shf_normal", 88, 46},
                 {"set_vcd_off", 88, 85},    {"set_tir_r_normal", 88, 67}, {"clt_triple", 7, 88}};
    for (const auto& c : cases) {
        EXPECT_EQ(partIdByName(c.name), c.shop) << c.name;
        EXPECT_EQ(settingPartIdByName(c.name), c.setting) << c.name;
    }
}

TEST(CarPartIds, TextsAreTheMessagesOfTheTable) {
    // Finds the expected text by its message id, so the checks do not depend on the language. An
    // id that is not there gives "?", which makes the comparison fail instead of reading past the
    // table.
    auto text = [](const char* id) {
        const KZQXRealTimeText& m = KZQXMSGDATABASEPARTS::message;
        for (int i = 0; i < m.count; ++i)
            if (std::strcmp(m.ids[i], id) == 0) return std::string(m.text(i));
        return std::string("?");
    };
    EXPECT_EQ(partName(0), text("PTEXT_NORMAL"));
    EXPECT_EQ(partStatusName(0), text("PTEXT_NORMAL"));
    EXPECT_EQ(partName(88), text("PTEXT_NOTHING"));
    // One id has two texts: partName() gives the general one and partStatusName() the grade that
    // is fitted.
    EXPECT_EQ(partName(9), text("PTEXT_COMPUTER"));
    EXPECT_EQ(partStatusName(9), text("PTEXT_COMPUTER_SPORTS"));
    EXPECT_EQ(partStatusName(86), text("PTEXT_CONTROL"));
    // Ids outside the table, 87 and 120 but not 88, fall back to the brake text.
    EXPECT_EQ(partName(87), text("PTEXT_BRAKE"));
    EXPECT_EQ(partStatusName(120), text("PTEXT_BRAKE"));
    EXPECT_EQ(partCategoryName(60), text("PTEXT_TIRE"));
    EXPECT_EQ(partCategoryName(47), text("PTEXT_PROPELLERSHAFT"));
    // These two fallbacks are fixed strings and not messages: 85 has no category text, and 88 is
    // no part.
    EXPECT_STREQ(partCategoryName(85), "no text");
    EXPECT_STREQ(partCategoryName(88), "error text");
}

TEST(CarPartIds, KindPastItsTableGivesTheStockPartLoggedOncePerKind) {
    const PartKinds& front = *partKindsOf(kCatFrontTire);
    const PartKinds& gear = *partKindsOf(kCatGear);
    LogLines log;
    // Kinds 10 and 11 lie inside the table and hold 88 there, so they are an ordinary answer and
    // nothing is logged. Kind 22 is 13 + 9, the second set's copy of kind 9, which is id 65.
    EXPECT_EQ(partKindChecked(front, 10), 88);
    EXPECT_EQ(partKindChecked(front, 11), 88);
    EXPECT_EQ(partKindChecked(front, 22), 65);
    EXPECT_EQ(log.text, "");
    // With 25 kinds the last valid one is 24, so 25 is the first to fall back to the stock id 56.
    // The same kind is asked for twice to show that the second time writes no line.
    EXPECT_EQ(partKindChecked(front, 25), 56);
    EXPECT_EQ(partKindChecked(front, 25), 56);
    EXPECT_EQ(partKindChecked(front, 26), 56);
    // Kind 25 was already reported for front tyres. The transmission still gets its own line, so
    // what is remembered is the pair of category and kind.
    EXPECT_EQ(partKindChecked(gear, 25), 19);
    EXPECT_EQ(log.count("PC: front tyre part kind 25 past its 25 kinds: the stock part instead\n"), 1);
    EXPECT_EQ(log.count("PC: front tyre part kind 26 past its 25 kinds: the stock part instead\n"), 1);
    EXPECT_EQ(log.count("PC: transmission part kind 25 past its 4 kinds: the stock part instead\n"), 1);
}

// --- parts of a car -------------------------------------------------------------------------

TEST_F(CarObjectsTest, StockCarTakesTheSettingsItsRowsPrescribe) {
    CarEquipments car;
    ASSERT_TRUE(car.setCar("road"));
    EXPECT_EQ(car.carCode, code("road"));
    EXPECT_EQ(car.carType, 0);
    EXPECT_EQ(car.colorCode, int32_t(kBlue));
    EXPECT_EQ(car.colorIndex, 0);
    EXPECT_EQ(car.parts[kFieldMuffler], code("r_muf0"));
    EXPECT_EQ(car.parts[kFieldSteer], code("r_str"));
    // The car's row names no wheel, and an unnamed part stays at code 0.
    EXPECT_EQ(car.parts[kFieldWheel], 0u);
    const struct {
        // The slot is an index into the settings array. Slots 8 and 47 both hold the final drive
        // after a gear reset, and a preset changes only the first.
        int slot, value;
    } slots[] = {
        {0, 3300},  {1, 3500}, {5, 800}, {6, 64537},  // ratios as stored (no ratios from the top speed)
        {8, 4500},  {47, 4500},                       // final drive pulled into its range
        {9, 15},                                      // top speed pulled up to its minimum
        {10, 20},                                     // 4WD split: clamp with the minimum above the default
        {11, 3},    {12, 2},                          // both brake levels from the front default
        {13, 6},    {14, 4},                          // downforce
        {21, 30},   {22, 7},                          // camber into its range
        {25, 200},  {26, 128},                        // toe as stored
        {24, 100},  {27, 30},  {29, 80}, {30, 70},    // ride height, spring rate, lever ratios
        {31, 4},    {32, 10},  {33, 1},  {34, 3},     // front dampers: level counts bound them
        {35, 8},    {38, 2},   {39, 6},  {40, 3},     // rear dampers and stabilisers
        {41, 10},   {44, 50},  {45, 7},               // differential into its ranges
        {48, 3},                                      // traction control
        {51, 2},    {52, 1},   {53, 5},  {54, 2},     // stability control levels
    };
    for (const auto& s : slots) EXPECT_EQ(car.settings[s.slot], s.value) << "slot " << s.slot;
}

TEST_F(CarObjectsTest, SetCarRefusesWhatIsNoCarAndStopsAtAModelWithoutColours) {
    CarEquipments car;
    ASSERT_TRUE(car.setCar("road"));
    // A failed lookup must leave the car as it was: the code and the parts are still those of the
    // road car.
    EXPECT_FALSE(car.setCar("nothing"));
    EXPECT_EQ(car.carCode, code("road"));
    EXPECT_EQ(car.parts[kFieldBrake], code("r_brk0"));
    // Without a colour table setCar() fails halfway. The parts are copied before the colour is
    // looked up and the car code is set after it, so a false result can leave parts in a car whose
    // code is still 0.
    globalCarColorDatabase.colours = nullptr;
    CarEquipments uncoloured;
    EXPECT_FALSE(uncoloured.setCar("rally"));
    EXPECT_EQ(uncoloured.parts[kFieldEngine], code("y_eng"));  // the parts were copied
    EXPECT_EQ(uncoloured.carCode, 0u);
}

TEST_F(CarObjectsTest, ArcadePresetNamesItsCarWithItsOwnParts) {
    CarEquipments car;
    // An odd value planted beforehand, to show that a preset does not touch the colour. A plain
    // car would have set its first colour.
    car.colorCode = 1234;
    ASSERT_TRUE(car.setCar("road_arcade"));
    EXPECT_EQ(car.carCode, code("road"));
    EXPECT_EQ(car.carType, 3);
    EXPECT_EQ(car.colorCode, 1234);  // unchanged
    EXPECT_EQ(car.parts[kFieldMuffler], code("r_muf1"));
    // A part the preset does not name is left empty. It is not filled in from the stock car.
    EXPECT_EQ(car.parts[kFieldEngine], 0u);
    const struct {
        // The preset's own figures are taken as they are, without the ranges of the fitted rows:
        // the differential's 3 stays below its minimum 10, and the camber's 33 stays above its
        // maximum 30.
        int slot, value;
    } slots[] = {{8, 4100}, {9, 27}, {41, 3}, {46, 8}, {31, 2}, {38, 5}, {14, 6}, {21, 33},
                 {26, 127}, {40, 2}, {23, 301}, {24, 302}, {28, 520}, {48, 2}, {51, 1}, {50, 1050},
                 {47, 4500}};  // the stock final drive stays the gear reset's
    for (const auto& s : slots) EXPECT_EQ(car.settings[s.slot], s.value) << "slot " << s.slot;
    // A CAR label is not a preset label, so loadPreset() refuses it, whereas setCar() accepts both
    // kinds.
    EXPECT_FALSE(car.loadPreset("road"));
    CarEquipments again;
    ASSERT_NE(globalRow(kTableArcadeCar, code("road_arcade")), nullptr);
    EXPECT_TRUE(again.setPreset(globalRow(kTableArcadeCar, code("road_arcade"))));
    EXPECT_EQ(again.carType, 0);  // the preset's settings are a step of their own
}

TEST_F(CarObjectsTest, PartIdsOfTheFittedRows) {
    CarEquipments car;
    ASSERT_TRUE(car.setCar("road"));
    EXPECT_EQ(car.getPart(kCatBrake), 0);
    EXPECT_EQ(car.getPart(kCatGear), 19);
    EXPECT_EQ(car.getPart(kCatFrontTire), 56);
    EXPECT_EQ(car.getPart(kCatLightweight), 26);  // no row: the category's no-row id
    EXPECT_EQ(car.getPart(kCatPropellerShaft), 46);
    // The stock intercooler row is fitted, yet the id is 88, because the car's aspiration decides
    // before the row does.
    EXPECT_EQ(car.getPart(kCatIntercooler), 88);  // not a turbo car
    EXPECT_EQ(car.getPart(kCatRacingModify), 48);
    EXPECT_EQ(car.getPartName(kCatIntercooler), partText("PTEXT_NO_EQUIP"));
    // An empty-looking turbine reads "nothing" while the intercooler reads "no equipment": the
    // first could be fitted to this car, the second does not apply to it.
    EXPECT_EQ(car.getPartName(kCatTurbineKit), partText("PTEXT_NOTHING"));
    EXPECT_EQ(car.getPartName(kCatGear), partStatusName(19));
    // The same through the getters named for their categories.
    EXPECT_EQ(car.getIntercoolerPartName(), partText("PTEXT_NO_EQUIP"));
    EXPECT_EQ(car.getTurbinePartName(), partText("PTEXT_NOTHING"));
    EXPECT_EQ(car.getGearPartName(), partStatusName(19));
    EXPECT_EQ(car.getFronttirePartName(), partStatusName(56));
    EXPECT_EQ(car.getLightweightRecord(), nullptr);  // no row
    ASSERT_NE(car.getFronttireRecord(), nullptr);
    EXPECT_EQ(car.getFronttireRecord()[16], 0);  // the row's Kind
    // With no body row the answer is 88 and not 48, the id of a plain body. The part counts
    // further down depend on that difference.
    car.parts[kFieldRacingModify] = 0;
    EXPECT_EQ(car.getPart(kCatRacingModify), 88);

    CarEquipments rally;
    ASSERT_TRUE(rally.setCar("rally"));
    // The row is fitted and would otherwise give an id of its own. The layout of the drivetrain
    // overrides it.
    rally.parts[kFieldPropellerShaft] = code("y_ps");
    EXPECT_EQ(rally.getPart(kCatPropellerShaft), 88);  // FF layout
    EXPECT_EQ(rally.getPartName(kCatPropellerShaft), partText("PTEXT_NO_EQUIP"));
    EXPECT_EQ(rally.getPropellershaftPartName(), partText("PTEXT_NO_EQUIP"));
}

TEST_F(CarObjectsTest, ColoursOfTheModelsList) {
    CarEquipments car;
    ASSERT_TRUE(car.setCar("road"));
    // The return value is the position in the model's colour list, or -1 when there is none.
    EXPECT_EQ(car.setColorCode(int32_t(kRed)), 1);
    EXPECT_EQ(car.colorIndex, 1);
    // The code -1 is stored but leaves the index alone, unlike an unknown colour such as 0x999,
    // which sets the index to -1.
    EXPECT_EQ(car.setColorCode(-1), -1);
    EXPECT_EQ(car.colorCode, -1);
    EXPECT_EQ(car.colorIndex, 1);  // kept
    EXPECT_EQ(car.setColorCode(0x999), -1);
    EXPECT_EQ(car.colorIndex, -1);
    EXPECT_TRUE(car.setColorIndex(1));
    EXPECT_EQ(car.colorCode, int32_t(kRed));
    // The model has two colours, so index 2 is the first one past the list.
    EXPECT_FALSE(car.setColorIndex(2));
}

TEST_F(CarObjectsTest, LookupsByIdFallBackToTheStockCode) {
    CarEquipments car;
    ASSERT_TRUE(car.setCar("road"));
    // findPart() takes a category and a kind and gives 0 when no row matches. hasPart() and
    // partCode() take a part id instead.
    EXPECT_EQ(car.findPart(kCatMuffler, 1), code("r_muf1"));
    EXPECT_EQ(car.findPart(kCatMuffler, 3), 0u);
    EXPECT_EQ(car.findPart(kCatLightweight, 0), 0u);  // an empty table
    EXPECT_TRUE(car.hasPart(37));
    EXPECT_FALSE(car.hasPart(38));
    // The car has no row for id 38, and partCode() answers with the stock part where findPart()
    // would answer 0. Test with hasPart() first if the difference matters.
    EXPECT_EQ(car.partCode(38), code("r_muf0"));  // the CAR row's stock muffler
    // The car's row does name an engine and a steering part, but these categories have no kinds,
    // so the answer is 0.
    EXPECT_EQ(car.getStockPartCode(kCatEngine), 0u);
    EXPECT_EQ(car.getStockPartCode(kCatSteer), 0u);
    EXPECT_EQ(car.getStockPartCode(kCatTurbineKit), code("r_tk0"));
}

TEST_F(CarObjectsTest, StockAndTuned) {
    CarEquipments car;
    ASSERT_TRUE(car.setCar("road"));
    EXPECT_TRUE(car.isStock());
    EXPECT_FALSE(car.isTuned());
    EXPECT_EQ(car.countParts(), 0) << "every category on its none part";
    // Changes both tyres to kind 1, whose ids are not the stock ones, and neither the stock test
    // nor the count may notice.
    car.fitTyres(1);
    EXPECT_TRUE(car.isStock());  // tyres do not count
    EXPECT_EQ(car.countParts(), 0);
    car.setPart(37);
    EXPECT_FALSE(car.isStock());
    EXPECT_TRUE(car.isTuned());
    EXPECT_EQ(car.countParts(), 1) << "the sports muffler";
    car.setPart(36);
    EXPECT_FALSE(car.isTuned());
    EXPECT_EQ(car.countParts(), 0);
    // An empty body counts as a change, because id 88 is compared with the plain body's 48.
    // Clearing a part is therefore not the same as making it stock.
    car.parts[kFieldRacingModify] = 0;
    EXPECT_FALSE(car.isStock());
    EXPECT_TRUE(car.isTuned());
    EXPECT_EQ(car.countParts(), 1) << "no racing modification row: its id 88 is not the none id 48";
    car.setPart(37);
    EXPECT_EQ(car.countParts(), 2);
    CarEquipments none;
    // A car that was never set is not stock either, so false here does not imply that it was
    // tuned.
    EXPECT_FALSE(none.isStock());
}

TEST_F(CarObjectsTest, FittingPartsResetsWhatFollowsFromThem) {
    CarEquipments car;
    ASSERT_TRUE(car.setCar("road"));
    car.setPart(79);  // a turbo kit over a fitted NA tune
    // The turbo kit and the natural-aspiration tune exclude each other. Fitting id 42 puts the
    // turbine back to its stock row, and fitting id 79 again does the same to the tune, so the
    // order of the two calls decides which one stays.
    car.setPart(42);
    EXPECT_EQ(car.parts[kFieldNaTune], code("r_na2"));
    EXPECT_EQ(car.parts[kFieldTurbine], code("r_tk0"));
    car.setPart(79);
    EXPECT_EQ(car.parts[kFieldTurbine], code("r_tk1"));
    EXPECT_EQ(car.parts[kFieldNaTune], code("r_na0"));
    // In the order of the settings: for each stage the boost, the speed of its peak and the
    // response.
    const int turbo[6] = {11, 40, 12, 13, 55, 14};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(car.settings[car_setting::Boost1 + i], turbo[i]) << i;
    // hasTurbo() notices the fitted kit while isTurbo() stays false, so the two are not
    // interchangeable.
    EXPECT_TRUE(car.hasTurbo());
    EXPECT_FALSE(car.isTurbo());

    // A value planted to be overwritten. If fitting the gearbox did not reset the gear settings,
    // 3100 would still be there afterwards.
    car.settings[car_setting::finalGearRatio] = 3100;
    car.setPart(20);
    EXPECT_EQ(car.parts[kFieldGear], code("r_gr1"));
    EXPECT_EQ(car.settings[car_setting::gearRatio + 1], 3100);
    EXPECT_EQ(car.settings[car_setting::finalGearRatio], 0);  // the close gearbox's range is 0..0
    car.setPart(60);                             // a tyre the car has no row of: its stock tyre
    EXPECT_EQ(car.parts[kFieldFrontTire], code("r_ft0"));
}

TEST_F(CarObjectsTest, TyreSets) {
    CarEquipments car;
    ASSERT_TRUE(car.setCar("road"));
    EXPECT_TRUE(car.hasFirstSetTyres());
    // The fitted kind 0 is moved to 0 + 13, which is why the road car has a row of kind 13 at each
    // end.
    EXPECT_TRUE(car.fitSecondSetTyres());
    EXPECT_EQ(car.parts[kFieldFrontTire], code("r_ft13"));
    EXPECT_EQ(car.parts[kFieldRearTire], code("r_rt13"));
    EXPECT_TRUE(car.hasSecondSetTyres());
    EXPECT_TRUE(car.fitFirstSetTyres());
    EXPECT_EQ(car.getFronttireKind(), 0);
    EXPECT_FALSE(car.hasDirtTyres());
    EXPECT_TRUE(car.fitDirtTyres());
    EXPECT_TRUE(car.hasDirtTyres());
    EXPECT_FALSE(car.hasArcadeTyresA());
    EXPECT_FALSE(car.hasArcadeTyresB());
    EXPECT_EQ(car.getFronttirePart(), 66);
    EXPECT_EQ(car.getReartirePart(), 77);
    // The dirt tyre is kind 12, and 12 + 13 would be past the last kind, 24. A refusal must leave
    // the fitted tyres in place, as must the arcade set the car has no rows for.
    EXPECT_FALSE(car.fitSecondSetTyres());  // dirt tyres have no second set
    EXPECT_EQ(car.parts[kFieldFrontTire], code("r_ft12"));
    EXPECT_FALSE(car.fitArcadeTyresA());
    EXPECT_EQ(car.parts[kFieldFrontTire], code("r_ft12"));
}

TEST_F(CarObjectsTest, GearRatiosFromTheTopSpeedWhenTheRowAsks) {
    CarEquipments car;
    ASSERT_TRUE(car.setCar("road"));
    // The row's GearFlag is not set, so another reset gives the stored ratio again.
    const int32_t stored = car.settings[car_setting::gearRatio + 1];
    car.resetGear();
    EXPECT_EQ(car.settings[car_setting::gearRatio + 1], stored);
    // A row with the flag set gets its ratios from the gear-ratio calculator: they are no longer
    // the stored ones.
    world_.part("GEAR", "r_gr_auto", "road", 2)
        .set("GearCount", 5).set("GearRatio1", 1).set("GearFlag", 1).set("MaxSpeedDefault", 25)
        .set("MaxSpeedMin", 10).set("MaxSpeedMax", 30).set("FinalGearDefault", 4000).set("FinalGearMax", 5000);
    // Repeats the full string lists because a new install replaces them. The earlier rows are
    // still in the world, so the road car is found in the rebuilt database.
    world_.install({"", "ROAD", "2568cc"}, {"", "Maker Road", "Road", "GT", "NA"});
    CarEquipments automatic;
    ASSERT_TRUE(automatic.setCar("road"));
    automatic.parts[kFieldGear] = code("r_gr_auto");
    automatic.resetGear();
    EXPECT_EQ(automatic.settings[car_setting::gearRatio + 1], 1);  // the reset alone keeps the stored ratios
    // Calculating the ratios is a separate step after the reset. The stored first ratio of 1 is
    // far from any usable gear, so a change is easy to see, and the result must fall from first to
    // second gear.
    automatic.gear_auto_ratios();
    EXPECT_NE(automatic.settings[car_setting::gearRatio + 1], 1);
    EXPECT_GT(automatic.settings[car_setting::gearRatio + 1], automatic.settings[car_setting::gearRatio + 2]);
}

// --- record texts and figures ---------------------------------------------------------------

TEST_F(CarObjectsTest, RecordTextsAndFigures) {
    CarEquipments car;
    ASSERT_TRUE(car.setCar("road"));
    EXPECT_STREQ(car.getShortName(), "ROAD");
    EXPECT_STREQ(car.getName1(), "Road");
    EXPECT_STREQ(car.getName2(), "GT");
    EXPECT_STREQ(car.getMakerDisplayName(), "Maker Road");
    EXPECT_STREQ(car.getBrandName(), "mines");
    EXPECT_STREQ(car.getMakerName(), "mazda");
    EXPECT_STREQ(car.getAspirationText(), "NA");
    EXPECT_STREQ(car.getDisplacementText(), "2568cc");
    EXPECT_STREQ(car.getDriveTrainText(), "FR");
    EXPECT_EQ(car.getShopFlags(), 4);
    EXPECT_EQ(car.getModelCode(), code("model_road"));
    EXPECT_EQ(car.getLength(), 4520);
    EXPECT_EQ(car.getHeight(), 1360);
    EXPECT_EQ(car.getWheelBase(), 2665);
    // The figures come from the car's own chassis row, the one its code names.
    const uint8_t* chassis = car.getChassisRecord();
    ASSERT_NE(chassis, nullptr);
    uint64_t label = 0;
    // Copied out with memcpy because the record is a row of bytes that need not be aligned for a
    // 64-bit read.
    std::memcpy(&label, chassis, sizeof label);
    EXPECT_EQ(label, code("r_ch"));
    EXPECT_EQ(car.getWidth(), 1785);
    EXPECT_EQ(car.getGearNum(), 5);
    EXPECT_EQ(car.getEngineSoundCode(), 21);
    EXPECT_EQ(car.getExhaustSoundKind(), 0);
    // Muffler and turbo kit together move the exhaust sound from 0 to 5.
    car.setPart(37);
    car.setPart(79);
    EXPECT_EQ(car.getExhaustSoundKind(), 5);
    EXPECT_TRUE(car.hasStockWheel());
    EXPECT_EQ(car.getWheelName(), nullptr);

    const UnitSettings saved = activeUnits;
    // 280 PS is about 205.9 kW, and the fraction is dropped, not rounded.
    activeUnits.power = 4;  // kW
    EXPECT_EQ(car.getMaxPower(), 205);
    activeUnits.power = 0;  // PS
    EXPECT_EQ(car.getMaxPower(), 280);
    // The units are a program-wide setting, so the saved copy is put back for the tests that
    // follow.
    activeUnits = saved;
}

// The career's car details: the engine's layout and valve-train texts, its catalogue torque
// (hundredths of kgf m) in hundredths of the active torque unit, truncated, and whether the body
// is a racing modification.
TEST_F(CarObjectsTest, EngineTextsTorqueAndTheRacingBody) {
    world_.car("vee", {{"Brake", "v_brk"}, {"Chassis", "v_ch"}, {"RacingModify", "v_body"}, {"Engine", "v_eng"},
                       {"Drivetrain", "v_dt"}, {"Gear", "v_gr"}, {"FrontTire", "v_ft"}, {"RearTire", "v_rt"}});
    world_.part("BRAKE", "v_brk", "vee", 0);
    world_.part("CHASSIS", "v_ch", "vee", -1);
    // Borrows the road car's model because setCar() needs one that has colours.
    world_.part("RACINGMODIFY", "v_body", "vee", 0).code("Model", code("model_road"));
    // EngineType and Cam are text positions as well. They use 5 and 6, the two entries appended in
    // the install below, so the earlier positions keep their meaning.
    world_.part("ENGINE", "v_eng", "vee", -1).set("EngineType", 5).set("Cam", 6).set("MaxTorque", 2655).set("MaxPower", 250);
    world_.part("DRIVETRAIN", "v_dt", "vee", 0);
    world_.part("GEAR", "v_gr", "vee", 0).set("GearCount", 5);
    world_.part("FRONTTIRE", "v_ft", "vee", 1);
    world_.part("REARTIRE", "v_rt", "vee", 1);
    world_.install({"", "ROAD", "2568cc"}, {"", "Maker Road", "Road", "GT", "NA", "V6", "DOHC"});
    CarEquipments car;
    ASSERT_TRUE(car.setCar("vee"));
    EXPECT_STREQ(car.getEngineTypeText1(), "V6");
    EXPECT_STREQ(car.getEngineTypeText2(), "DOHC");
    EXPECT_FALSE(car.isRacingModified());
    const UnitSettings saved = activeUnits;
    const struct {
        int unit, torque;
    } units[] = {{0, 2655}, {1, 19203}, {2, 26019}};  // kgf m; lb ft 2655 x 7.2329 = 19203.3; N m x 9.8 = 26019
    for (const auto& u : units) {
        activeUnits.torque = u.unit;
        EXPECT_EQ(car.getMaxTorque(), u.torque) << u.unit;
    }
    activeUnits = saved;
    CarEquipments rally;
    ASSERT_TRUE(rally.setCar("rally"));
    EXPECT_TRUE(rally.isRacingModified()) << "its body row is kind 1";
    EXPECT_EQ(rally.getMaxTorque(), 0) << "no torque in its row";
    // A car that was never set answers false, 0 and null, so these getters may be called before
    // setCar().
    CarEquipments none;
    EXPECT_FALSE(none.isRacingModified());
    EXPECT_EQ(none.getMaxTorque(), 0);
    EXPECT_EQ(none.getEngineTypeText1(), nullptr);
}

TEST_F(CarObjectsTest, NamesPastTheListsAreLoggedOnce) {
    LogLines log;
    // The valid brands are 0 to 51 and the valid makers 0 to 45. Past the end the two differ: a
    // brand gives null and a maker an empty string, so only the brand result needs a null check.
    EXPECT_EQ(carBrandName(52), nullptr);
    EXPECT_EQ(carBrandName(52), nullptr);
    EXPECT_STREQ(carMakerName(46), "");
    EXPECT_STREQ(carBrandName(51), "volkswagen");
    EXPECT_STREQ(carMakerName(45), "volkswagen");
    EXPECT_EQ(log.count("PC: car brand 52 past the 52 brand names: no name (no tuner logo)\n"), 1);
    EXPECT_EQ(log.count("PC: car maker 46 past the 46 maker names: no name\n"), 1);
}

TEST_F(CarObjectsTest, CarsByCodeAlone) {
    // A preset has no short name of its own here, so its code is followed to the car it is built
    // on.
    EXPECT_STREQ(db_car_short_name(code("road_arcade")), "ROAD");
    EXPECT_FALSE(db_car_is_locked(code("road")));
    // A code that is in no table counts as locked.
    EXPECT_TRUE(db_car_is_locked(code("nothing")));
}

TEST_F(CarObjectsTest, SpecificationOfTheCarsRows) {
    CarEquipments car;
    ASSERT_TRUE(car.setCar("road"));
    car.setPart(45);  // port polish 105 %: applied twice
    dynamics::CarSpec spec{};
    ASSERT_TRUE(car.getSpec(spec));
    // 1.05 x 1.05 = 1.1025, which in thousandths is 1102 with the rest cut off. Applied once it
    // would be 1050.
    EXPECT_EQ(spec.torqueTop, 1102);
    EXPECT_EQ(spec.curveCount, 6);
}

// --- owned cars -----------------------------------------------------------------------------

TEST_F(CarObjectsTest, OwnedPartsOfANewCar) {
    CarInformation car = road();
    // These are the ids of the new car's fitted parts, or the no-row id where it has none, such as
    // 26. They count as owned from the start.
    for (int id : {0, 2, 19, 50, 56, 67, 85, 30, 48, 83, 54, 26, 44, 13, 10, 8, 40, 78, 15, 4, 46, 36})
        EXPECT_TRUE(car.ownsPart(id)) << id;
    EXPECT_FALSE(car.ownsPart(23));  // the intercooler id of a car that is not a turbo car is none
    EXPECT_FALSE(car.ownsPart(57));
    // The stock rear tyre is taken away first, so that finding it again proves that adding front
    // tyre 56 marked rear tyre 67.
    car.removeOwnedPart(67);
    car.addOwnedPart(56);
    EXPECT_TRUE(car.ownsPart(67));
    car.addOwnedPart(57);
    EXPECT_TRUE(car.ownsPart(68));  // a front tyre marks its rear
    car.addOwnedPart(66);
    EXPECT_FALSE(car.ownsPart(77));  // the dirt tyre marks only itself
    // A copy of the twelve bytes of ownership bits, to show that adding 88 and removing 87 leave
    // them untouched.
    uint8_t before[12];
    std::memcpy(before, car.ownedParts, 12);
    car.addOwnedPart(88);
    car.removeOwnedPart(87);
    EXPECT_EQ(std::memcmp(before, car.ownedParts, 12), 0);
    // Removing is not paired the way adding is: the front tyre goes and its rear twin 68 stays
    // owned.
    car.removeOwnedPart(57);
    EXPECT_FALSE(car.ownsPart(57));
    EXPECT_TRUE(car.ownsPart(68));

    CarInformation rally;
    ASSERT_TRUE(rally.setCar("rally"));
    // The rally car owns both dirt tyres, although it has no rows for them and its fitted tyres
    // are 57 and 68.
    EXPECT_TRUE(rally.ownsPart(66));
    EXPECT_TRUE(rally.ownsPart(77));
    EXPECT_TRUE(rally.ownsPart(57));
    EXPECT_TRUE(rally.ownsPart(68));
}

TEST_F(CarObjectsTest, PricesByRegion) {
    CarInformation car = road();
    const struct {
        int id;
        // The price -1 means not for sale. It is given for rear tyres, with or without a price in
        // the row, and for parts the car has no row of, such as 38. A price of 0 is a real price.
        int32_t price;
    } parts[] = {{1, 1800}, {37, 1200}, {57, 800}, {66, 1500}, {68, -1}, {77, -1}, {38, -1}, {79, 9000}, {0, 0}};
    for (const auto& p : parts) EXPECT_EQ(car.getPartPrice(p.id), p.price) << p.id;
    EXPECT_EQ(car.getPrice(), 25000);
    // A quarter of the price: 25000 / 4 = 6250, and for the muffler 1200 / 4 = 300.
    EXPECT_EQ(car.getSellPrice(), 6250);
    EXPECT_EQ(car.getPartSellPrice(37), 300);
    // Prices are multiplied by 100 in Japan, but the mark -1 is passed on unchanged and does not
    // become -100.
    regionSetting.value = 0;  // Japan
    ASSERT_TRUE(isJapan());
    EXPECT_EQ(car.getPrice(), 2500000);
    EXPECT_EQ(car.getPartPrice(37), 120000);
    EXPECT_EQ(car.getPartPrice(68), -1);
    EXPECT_EQ(car.getPartPrice(38), -1);
}

TEST_F(CarObjectsTest, NamesByRegion) {
    const struct {
        // Region 0 reads the JP columns and region 2 the UK ones, while 1, 3 and 6 read the plain
        // pair. Values outside the list, 7 and -1, are treated like region 0.
        int32_t region;
        const char *first, *second;
    } regions[] = {{0, "Maker Road", "NA"}, {1, "Road", "GT"}, {2, "NA", "Maker Road"}, {3, "Road", "GT"},
                   {6, "Road", "GT"},       {7, "Maker Road", "NA"}, {-1, "Maker Road", "NA"}};
    for (const auto& r : regions) {
        regionSetting.value = r.region;
        EXPECT_STREQ(db_car_name(code("road")), r.first) << r.region;
        EXPECT_STREQ(db_car_name2(code("road")), r.second) << r.region;
    }
    EXPECT_EQ(db_car_name(code("no_car")), nullptr);
}

TEST_F(CarObjectsTest, SavedFormRoundTrips) {
    CarInformation car = road();
    car.setPart(37);
    car.addOwnedPart(57);
    // Gives the condition something other than its starting value, so the round trip would show it
    // missing.
    car.condition.setOdometer(1234);
    uint8_t saved[CarInformation::kSaveSize];
    ASSERT_EQ(car.writeSave(saved), saved + 508);
    // The numbers are stored with the lowest byte first, so the first byte of each field equals
    // its value cut to eight bits.
    EXPECT_EQ(saved[0], uint8_t(code("road")));
    EXPECT_EQ(saved[8], uint8_t(kBlue));
    // The part codes start at byte 24 with eight bytes each, in the order of the part fields.
    EXPECT_EQ(saved[24 + 8 * kFieldMuffler], uint8_t(code("r_muf1")));
    // The ownership bits start at byte 464. Id 57 is in byte 57 / 8 = 7 of them, so at 471.
    EXPECT_EQ(saved[464 + 57 / 8], car.ownedParts[57 / 8]);
    CarInformation copy;
    ASSERT_EQ(copy.readSave(saved), saved + 508);
    uint8_t again[CarInformation::kSaveSize];
    copy.writeSave(again);
    // Saving the copy again and comparing all 508 bytes covers fields that the checks above do not
    // name.
    EXPECT_EQ(std::memcmp(saved, again, sizeof saved), 0);
    EXPECT_TRUE(copy.ownsPart(68));
    // Twelve bytes hold the bits 0 to 95, so 96 is the first id that must be refused without
    // reading on.
    EXPECT_FALSE(copy.ownsPart(96));  // past the owned parts' bits
    EXPECT_FALSE(copy.ownsPart(97));

    CarEquipments preset;
    ASSERT_TRUE(preset.setCar("road_arcade"));
    preset.writeSave(saved);
    // The car type is written even for a preset, whose type is 3, and the byte after it stays 0.
    EXPECT_EQ(saved[16], 3);
    EXPECT_EQ(saved[17], 0);
}

// --- entry rules of a race -------------------------------------------------------------------

TEST_F(CarObjectsTest, EntryRulesOfARace) {
    LicenseRecords licences;
    licences.reset();
    CarInformation stock = road();
    CarInformation tuned = road();
    tuned.setPart(37);
    tuned.setPart(79);
    // The dirt tyre is owned and not fitted. That is enough for the race that asks for dirt tyres.
    tuned.addOwnedPart(66);
    tuned.setPart(86);  // 4WD
    CarInformation rally;
    ASSERT_TRUE(rally.setCar("rally"));
    // The order must match the cars[] array below, which is indexed by these values.
    enum Car { kStock, kTuned, kRally };
    const struct {
        const char* race;
        Car car;
        // Bit 0 is the tyres, 1 the licence, 3 the drivetrain, 4 the car list, 5 the aspiration
        // and 6 the tuning. For example, the tuned car at the "na" race fails on aspiration alone
        // and gives 1 << 5. A tyre rule other than 9, as in "other_tyre", refuses nobody here.
        uint32_t failed;  // flag n in bit n
    } cases[] = {
        {"any", kStock, 0},
        {"licence_a", kStock, 1u << 1},
        {"ff", kStock, 1u << 3},      {"ff", kRally, 0},       {"fr", kStock, 0},       {"fr", kRally, 1u << 3},
        {"awd", kTuned, 0},           {"awd", kStock, 1u << 3}, {"mr", kTuned, 1u << 3}, {"rr", kTuned, 1u << 3},
        {"na", kStock, 0},            {"na", kTuned, 1u << 5}, {"turbo", kStock, 1u << 5}, {"turbo", kTuned, 0},
        {"racing", kStock, 1u << 6},  {"racing", kRally, 0},
        {"tuned", kStock, 1u << 6},   {"tuned", kTuned, 0},
        {"normal", kStock, 0},        {"normal", kTuned, 1u << 6}, {"normal", kRally, 1u << 6},
        {"dirt", kStock, 1u << 0},    {"dirt", kTuned, 0},     {"dirt", kRally, 0},     {"other_tyre", kStock, 0},
        {"listed", kStock, 0},        {"listed", kRally, 0},   {"listed", kTuned, 0},
        {"full_list", kStock, 0},     {"full_list", kRally, 1u << 4},
    };
    const CarInformation* cars[] = {&stock, &tuned, &rally};
    for (const auto& c : cases) {
        const RegurationResult result(code(c.race), *cars[c.car], licences);
        EXPECT_EQ(result.bits(), c.failed) << c.race << " car " << c.car;
        EXPECT_EQ(result.isOk(), c.failed == 0) << c.race << " car " << c.car;
        for (int32_t flag : {result.tireFailed, result.licenseFailed, result.reservedFlag, result.drivetrainFailed,
                             result.carListFailed, result.aspirationFailed, result.tuningFailed})
            EXPECT_TRUE(flag == 0 || flag == 1) << c.race << " car " << c.car;
    }
    // A licence counts as cleared with all eight of its tests passed, not seven.
    for (int t = 0; t < 7; ++t) licences.setResult(1, t, 0);
    EXPECT_EQ(RegurationResult(code("licence_a"), stock, licences).bits(), 1u << 1);
    licences.setResult(1, 7, 0);
    EXPECT_TRUE(RegurationResult(code("licence_a"), stock, licences).isOk());
    licences.reset();
    licences.passAll(1);
    EXPECT_TRUE(RegurationResult(code("licence_a"), stock, licences).isOk());
    RegurationResult reserved;
    // Set by hand to show that this flag takes no part in the verdict, unlike the other six.
    reserved.reservedFlag = 1;
    EXPECT_TRUE(reserved.isOk());
}

// --- the race database ---------------------------------------------------------------------

class RaceDataBaseTest : public CarObjectsTest {
public:
    void SetUp() override {
        // The base set-up must come first: it fills the world with the cars and races that the new
        // rows refer to. The install at the end then replaces its image with a larger one.
        CarObjectsTest::SetUp();
        // "race_a": two listed opponents (the second without a preset), a dirt course, the short
        // list of allowed cars, prizes, target times and rules; "no_opponent" lists none;
        // "full_field" lists 32.
        Row& race = world_.add("EVENT", "race_a");
        race.code("Course", code("loop")).code("Opponent1", code("opp_road")).code("Opponent2", code("opp_gone"));
        // Opponent3 ends the list, so the entry behind it in Opponent4 is not counted.
        race.code("Opponent3", code("-")).code("Opponent4", code("opp_road")).set("OpponentColor1", kRed);
        race.set("OpponentColor2", -1).code("Regulation", code("list_short")).code("RaceMode", code("mode_x"));
        for (int i = 1; i <= 6; ++i) race.set(("Prize" + std::to_string(i)).c_str(), 10 * i);
        // The three columns add up to milliseconds: 1 x 60000 + 23 x 1000 + 456 = 83456. The
        // silver and bronze rows leave a part at 0 to catch one that is skipped.
        race.set("GoldTimeMin", 1).set("GoldTimeSec", 23).set("GoldTimeMs", 456);
        race.set("SilverTimeMin", 2).set("SilverTimeSec", 0).set("SilverTimeMs", 1);
        race.set("BronzeTimeMin", 0).set("BronzeTimeSec", 59).set("BronzeTimeMs", 999);
        race.set("SeriesChampBonus", 7).set("Laps", 5).set("NumEntries", 8).set("LaunchPoint", -3);
        race.set("CountDown", 4).set("StartAction", 2).set("Difficulty", 2).set("NeedTire", 9).set("Name", 3);
        race.set("EnemySkillC2_GTR", 77).set("TwGoodTireGripDown", 15);
        world_.add("EVENT", "no_opponent").code("Opponent1", code("-")).code("Regulation", code("-"));
        Row& full = world_.add("EVENT", "full_field");
        // All 32 places are taken and no end mark follows, so the count has to stop at the size of
        // the record.
        for (int i = 1; i <= 32; ++i) full.code(("Opponent" + std::to_string(i)).c_str(), code("opp_road"));
        // Filename and Unk0E are positions in the single-byte list and DisplayName in the texts.
        // Both lists have something at 5, "LOOP" and "Loop Circuit", so reading the wrong list
        // would show.
        world_.add("COURSE", "loop").set("SurfaceType", 2).set("Filename", 4).set("DisplayName", 5).set("Unk0E", 5);
        // The opponent: the road car with the racing brakes and its own final gear.
        world_.preset("ENEMY_CARS", "opp_road", "road",
                      {{"Brake", "r_brk1"}, {"BrakeController", "r_bc0"}, {"Steer", "r_str"}, {"Chassis", "r_ch"},
                       {"RacingModify", "r_body"}, {"Engine", "r_eng"}, {"Drivetrain", "r_dt0"}, {"Gear", "r_gr0"},
                       {"Suspension", "r_sus"}, {"LSD", "r_lsd"}, {"FrontTire", "r_ft0"}, {"RearTire", "r_rt0"}})
            .set("FinalGear", 4100);
        // The first entries repeat those of the base set-up, because the rows added there still
        // point to them. New strings go at the end.
        world_.install({"", "ROAD", "2568cc", "race_a", "loop_file", "LOOP"}, {"", "Maker Road", "Road", "GT", "NA", "Loop Circuit"});
    }
};

TEST_F(RaceDataBaseTest, TheSelectedRaceAndItsCourse) {
    RaceDataBase db;
    EXPECT_EQ(db.getCourse(), 0u);
    // A failed first selection leaves no event, whereas a failed one after a success keeps the
    // race that was selected.
    EXPECT_FALSE(db.select(code("race_a_missing")));
    EXPECT_EQ(db.event, nullptr);
    ASSERT_TRUE(db.select(code("race_a")));
    EXPECT_EQ(db.raceCode, code("race_a"));
    EXPECT_FALSE(db.select(code("no_such_race")));  // the selection is kept
    EXPECT_EQ(db.raceCode, code("race_a"));
    EXPECT_EQ(db.getCourse(), code("loop"));
    EXPECT_STREQ(db.getCourseName(), "Loop Circuit");
    EXPECT_EQ(db.getCourseKind(), 2);
    EXPECT_STREQ(db.getCourseFilename(), "loop_file");
    EXPECT_STREQ(db.getCourseUnk0E(code("loop")), "LOOP");
    EXPECT_EQ(db.getCourseName(code("no_course")), nullptr);
    // Overrides the race's course, even with a code that has no row. The course's name is then
    // null. Setting 0 takes the override away again.
    EXPECT_EQ(db.setCourse(code("other")), code("other"));
    EXPECT_EQ(db.getCourse(), code("other"));
    EXPECT_EQ(db.getCourseName(), nullptr);
    db.setCourse(0);
    EXPECT_EQ(db.getCourse(), code("loop"));  // the race's own again

    EXPECT_EQ(db.getGoldTime(), 83456u);
    EXPECT_EQ(db.getSilverTime(), 120001u);
    EXPECT_EQ(db.getBronzeTime(), 59999u);
    EXPECT_EQ(db.getNumberOfLaps(), 5);
    EXPECT_EQ(db.getEntries(), 8);
    EXPECT_EQ(db.getLaunchPoint(), -3);
    EXPECT_EQ(db.getCountDown(), 4);
    EXPECT_EQ(db.getStartAction(), 2);
    EXPECT_EQ(db.getDifficulty(), 2);
    EXPECT_EQ(db.getEnemySkillC2_GTR(), 77);
    EXPECT_EQ(db.getTwGoodTireGripDown(), 15);
    EXPECT_EQ(db.getRaceModeCode(), code("mode_x"));
    // Only the lower 32 bits of the list's code.
    EXPECT_EQ(db.getRegulationLow(), uint32_t(code("list_short")));
    EXPECT_STREQ(db_race_name(code("race_a")), "race_a");
    EXPECT_EQ(db_race_name(code("no_such_race")), nullptr);
    EXPECT_STREQ(db_course_name(code("loop")), "loop_file");
    // True for a race whose tyre rule is 9. A race without the rule and an unknown race both
    // answer false.
    EXPECT_TRUE(race_dirt_tire_only("race_a"));
    EXPECT_FALSE(race_dirt_tire_only("any"));
    EXPECT_FALSE(race_dirt_tire_only("no_such_race"));
}

TEST_F(RaceDataBaseTest, PrizesByPlaceAndRegion) {
    RaceDataBase db;
    ASSERT_TRUE(db.select(code("race_a")));
    const struct {
        int place;
        // Places count from 0 and are held inside the six prizes, so -1 pays the first and 7 the
        // sixth. The row's 10 pays 1000, that is 100 times the stored figure, and Japan multiplies
        // by 100 once more: 60 gives 6000 and then 600000.
        int32_t credits;
    } places[] = {{-1, 1000}, {0, 1000}, {1, 2000}, {5, 6000}, {7, 6000}};
    for (const auto& p : places) EXPECT_EQ(db.getPrize(p.place), p.credits) << p.place;
    EXPECT_EQ(db.getSeriesChampBonus(), 700);
    EXPECT_TRUE(db.hasSeriesChampBonus());
    regionSetting.value = 0;
    EXPECT_EQ(db.getPrize(7), 600000);
    EXPECT_EQ(db.getSeriesChampBonus(), 70000);
    ASSERT_TRUE(db.select(code("any")));
    EXPECT_FALSE(db.hasSeriesChampBonus());
}

TEST_F(RaceDataBaseTest, OpponentsAndTheirBuildSheets) {
    RaceDataBase db;
    ASSERT_TRUE(db.select(code("race_a")));
    EXPECT_EQ(db.getNumEntryCars(), 2);  // up to the first "-"
    EXPECT_EQ(db.getEntryCar(0), code("opp_road"));
    // The colour belongs to the race's row and not to the opponent's preset, so one preset can
    // appear in several colours.
    EXPECT_EQ(db.getEntryColor(0), int32_t(kRed));
    EXPECT_EQ(db.getEntryColor(1), -1);
    EXPECT_EQ(db.getOpponentModelCode(0), code("model_road"));
    // The second opponent is counted although its preset does not exist. Its model is 0 and
    // setting it up fails, so a caller has to check each entry.
    EXPECT_EQ(db.getOpponentModelCode(1), 0u);

    CarEquipments car;
    ASSERT_TRUE(db.setupEntryCar(0, car));
    EXPECT_EQ(car.carCode, code("road"));
    EXPECT_EQ(car.colorCode, int32_t(kRed));
    // Red is the second colour of the road model, so the index follows from the race's colour
    // code.
    EXPECT_EQ(car.colorIndex, 1);
    EXPECT_EQ(car.presetFlag, 1);
    EXPECT_EQ(car.getBrakePart(), 1);  // the preset's racing brakes
    EXPECT_EQ(car.settings[car_setting::finalGearRatio], 4100);
    dynamics::CarSpec spec{};
    ASSERT_TRUE(car.getSpec(spec));
    EXPECT_EQ(spec.curveCount, 6);  // the road car's engine
    CarEquipments untouched;
    EXPECT_FALSE(db.setupEntryCar(1, untouched));  // no such preset
    EXPECT_EQ(untouched.presetFlag, 0);

    ASSERT_TRUE(db.select(code("no_opponent")));
    EXPECT_EQ(db.getNumEntryCars(), 0);
    ASSERT_TRUE(db.select(code("full_field")));
    EXPECT_EQ(db.getNumEntryCars(), 32);
    // The entries are 0 to 31, so 32 is the first one refused, even with a full field.
    EXPECT_FALSE(db.setupEntryCar(32, untouched));
}

TEST_F(RaceDataBaseTest, AllowedCarsOfARace) {
    RaceDataBase db;
    const struct {
        const char* race;
        int count;
        uint64_t first;
    } lists[] = {{"any", 0, 0}, {"listed", 2, code("rally")}, {"full_list", 32, code("x")}};
    for (const auto& l : lists) {
        ASSERT_TRUE(db.select(code(l.race)));
        EXPECT_EQ(db.getNumRegulatedCars(), l.count) << l.race;
        // Asking for the first car of an empty list gives 0 and does not fail.
        EXPECT_EQ(db.getRegulatedCar(0), l.first) << l.race;
    }
    ASSERT_TRUE(db.select(code("listed")));
    EXPECT_EQ(db.getRegulatedCar(1), code("road"));
    char name[32];
    db.getRegulatedCarName(name, sizeof name, 1);
    // The full name is the car's two names with a space between them.
    EXPECT_STREQ(name, "Road GT");
    EXPECT_STREQ(db.getRegulatedCarName1(1), "Road");
    ASSERT_TRUE(db.select(code("any")));
    // With no such car the buffer is still written, as an empty string, so the name from the call
    // before does not remain in it.
    db.getRegulatedCarName(name, sizeof name, 0);
    EXPECT_STREQ(name, "");
    EXPECT_EQ(db.getRegulatedCarName1(0), nullptr);
}

TEST_F(RaceDataBaseTest, RecordTablesReadCategoriesAndTargetTimes) {
    EXPECT_EQ(race_category("race_a"), 2);
    EXPECT_EQ(race_category("no_such_race"), -1);
    uint32_t times[3] = {1, 2, 3};
    ASSERT_TRUE(race_preset_times("race_a", times));
    EXPECT_EQ(times[0], 83456u);
    EXPECT_EQ(times[1], 120001u);
    EXPECT_EQ(times[2], 59999u);
    EXPECT_FALSE(race_preset_times("no_such_race", times));
}

TEST(RaceTables, RacesOfRecordsShorterThanTheGamesAreNotRead) {
    fixtures::Record race(400);
    // The label is in its usual place at the start of the record, so the race could be found. It
    // is turned down for the length of its records, which keeps columns from being read past the
    // end of a short one.
    race.u64(0, code("short_race"));
    const std::string paramdb = fixtures::paramdb_with({{32, fixtures::table_block(2087, 32, 400, {race})}});
    globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(paramdb.data());
    RaceDataBase db;
    EXPECT_FALSE(db.select(code("short_race")));
    EXPECT_EQ(race_category("short_race"), -1);
    // The database image is a local string, so the global pointer has to go before the string
    // does. This test has no fixture to do it.
    globalCarDataBase.paramdb = nullptr;
}

TEST(RaceTables, ChampionshipPointsAndRaceTypeNames) {
    // Places count from 0. Negative ones score as the first, and from the sixth place on each gets
    // 1 point.
    const int points[][2] = {{-3, 10}, {0, 10}, {1, 6}, {2, 4}, {3, 3}, {4, 2}, {5, 1}, {6, 1}, {9, 1}};
    for (const auto& p : points) EXPECT_EQ(championshipPoints(p[0]), p[1]) << p[0];
    const struct {
        int type;
        const char* name;
    } types[] = {{1, "Arcade Race"}, {2, "2P Battle"}, {4, "Free Run"},     {5, "Championship"}, {8, "Championship"},
                 {9, "License B-"},  {13, "License S-"}, {14, "License R-"}, {15, "Test 0-400m"}, {17, "Test VMAX"}};
    for (const auto& t : types) EXPECT_STREQ(raceTypeName(t.type), t.name) << t.type;
    // The names cover types 1 to 17, so 0 and 18 are the nearest values outside and give null.
    EXPECT_EQ(raceTypeName(0), nullptr);
    EXPECT_EQ(raceTypeName(18), nullptr);
}

}  // namespace
