// The career pages' items: their texts from the numbers (the formats of the page items), and the
// demo data's dealer, garage and parts-shop pages on the demo's car, colour and race data, played
// by scripted keys: what each page shows, the colour the car is bought in, the money and garage
// after the purchases.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/memory/game_heap_block.h"
#include "car_spec_fixture.h"
#include "db_fixtures/gcf_fixtures.h"
#include "db_fixtures/sqlite_fixtures.h"
#include "demo_career.h"
#include "game/cars/car_parts.h"
#include "game/database/car_database.h"
#include "game/database/colour_databases.h"
#include "game/database/gcf_sqlite.h"
#include "game/database/name_code.h"
#include "game/database/paramdb_loader.h"
#include "game/database/region_units.h"
#include "game/database/shared_tables_loader.h"
#include "game/dynamics/car_condition.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/car/menu_car_holder.h"
#include "game/menu/car/show_room_car.h"
#include "game/menu/career/kzmode_car_data.h"
#include "game/menu/framework/widgets.h"
#include "game/menu/screens/event_board.h"
#include "game/menu/screens/kzmode_items.h"
#include "game/menu/screens/kzmode_screen.h"
#include "game/save/game_status.h"
#include "menu_fixture.h"
#include "page_builder/page_script.h"
#include "save_fixture.h"
#include "support/log_capture.h"

namespace kzqx_menu {
namespace {

TEST(CareerItemTexts, PricesCompletionAndMileageAsThePagesPrintThem) {
    char text[64];
    struct Sell {
        int32_t price;
        int flags;
        const char* shown;
    } sells[] = {{10001, 0, "2,500"}, {3, 0, "0"}, {7500, 0, "1,875"}, {7500, kShopNotSecondHand, "----"}, {-1, 0, "----"}};
    for (const Sell& s : sells) {
        careerSellPriceText(s.price, s.flags, text, sizeof text);
        EXPECT_STREQ(text, s.shown) << s.price << " " << s.flags;
    }
    struct Buy {
        int32_t price;
        int flags;
        bool buyNotForSale;
        const char* shown;
    } buys[] = {{1234567, 0, false, "1,234,567"},
                {7500, kShopNotAtDealer, false, "----"},
                {7500, kShopNotAtDealer, true, "7,500"},  // the setting clears the flag
                {7500, kShopNotSecondHand, false, "7,500"},
                {-1, 0, false, "----"}};
    for (const Buy& b : buys) {
        careerBuyPriceText(b.price, b.flags, b.buyNotForSale, text, sizeof text);
        EXPECT_STREQ(text, b.shown) << b.price << " " << b.flags << " " << b.buyNotForSale;
    }
    careerPartPriceText(true, true, 1200, text, sizeof text);
    EXPECT_STREQ(text, careerBoughtText());
    EXPECT_STREQ(careerBoughtText(), "\xB9\xD8\xC6\xFE\xBA\xD1") << "EUC-JP, until the texts give the language's";
    careerPartPriceText(true, false, 1200, text, sizeof text);
    EXPECT_STREQ(text, "1,200");
    careerPartPriceText(true, false, 0, text, sizeof text);
    EXPECT_STREQ(text, "0");
    careerPartPriceText(true, false, -1, text, sizeof text);
    EXPECT_STREQ(text, "----");
    careerPartPriceText(false, false, 1200, text, sizeof text);
    EXPECT_STREQ(text, "----");

    struct Completion {
        float fraction;
        const char* shown;
    } completions[] = {{1.0f, "100.0 %"}, {0.9996f, "99.9 %"}, {0.5f, "50.0 %"}, {0.0f, "0.0 %"}, {0.0123f, "1.2 %"}};
    for (const Completion& c : completions) {
        careerCompletionText(c.fraction, text, sizeof text);
        EXPECT_STREQ(text, c.shown) << c.fraction;
    }
    // Steps of 2 m: 10 km is 5000 steps, 100 tenths of a km; a mile (1609 m) about 805 steps.
    careerMileageText(5000, false, "km", text, sizeof text);
    EXPECT_STREQ(text, "10.0 km");
    careerMileageText(805, true, "mile", text, sizeof text);
    EXPECT_STREQ(text, "1.0 mile");
}

TEST(CareerItemTexts, ItemCodesAndLicenceCups) {
    char code[32];
    careerItemCode("car_b1_price", code, sizeof code);
    EXPECT_STREQ(code, "car_b1");
    careerItemCode("L0B0003_time", code, sizeof code);
    EXPECT_STREQ(code, "L0B0003");
    careerItemCode("CDEM0001", code, sizeof code);
    EXPECT_STREQ(code, "CDEM0001");
    EXPECT_STREQ(careerCupPicture(0), "cup_gold");
    EXPECT_STREQ(careerCupPicture(1), "cup_silver");
    EXPECT_STREQ(careerCupPicture(2), "cup_bronze");
    EXPECT_EQ(careerCupPicture(3), nullptr);
    EXPECT_EQ(careerCupPicture(-1), nullptr);
    // The table's licence cups: licence x 16 + test - 1 ("b" 0, "a" 1, "ib" 2, "ia" 3, "s" 4, "r" 5).
    int count = 0;
    const FactoryRow* rows = careerItemRows(&count);
    std::map<std::string, intptr_t> cups, prizes;
    for (int i = 0; i < count; ++i) {
        if (std::strncmp(rows[i].name, "disp_license_cup_", 17) == 0) cups[rows[i].name] = rows[i].args[0];
        if (std::strncmp(rows[i].name, "race_prize_", 11) == 0) prizes[rows[i].name] = rows[i].args[0];
    }
    EXPECT_EQ(cups.size(), 48u);
    EXPECT_EQ(cups["disp_license_cup_ia5"], 52);
    EXPECT_EQ(cups["disp_license_cup_r8"], 5 * 16 + 7);
    EXPECT_EQ(cups["disp_license_cup_b1"], 0);
    EXPECT_EQ(cups["disp_license_cup_s1"], 4 * 16);
    EXPECT_EQ(cups["disp_license_cup_a3"], 16 + 2);
    EXPECT_EQ(cups["disp_license_cup_ib8"], 2 * 16 + 7);
    // The race's prizes by place: "race_prize_1" the winner's.
    ASSERT_EQ(prizes.size(), 6u);
    for (int place = 1; place <= 6; ++place) EXPECT_EQ(prizes["race_prize_" + std::to_string(place)], place - 1);
    for (int i = 1; i < count; ++i) EXPECT_LT(std::strcmp(rows[i - 1].name, rows[i].name), 0) << rows[i].name;
    // With the picture item and the event boards' 29 rows, the career's 221.
    EXPECT_EQ(count + 1 + 29, 221);
}

// ---- the demo pages

KzmodeControl* g_careerRunning = nullptr;

// The items' names and texts of the running screen's tree.
std::map<std::string, std::string> careerShownTexts() {
    std::map<std::string, std::string> out;
    if (!g_careerRunning) return out;
    std::vector<Object*> open{&g_careerRunning->renderer.root};
    if (ButtonList* list = g_careerRunning->pages.list()) open.push_back(list);
    while (!open.empty()) {
        Object* o = open.back();
        open.pop_back();
        for (Object* c = o->firstChild; c; c = c->nextSibling) open.push_back(c);
        // Items of one name (a list's rows) are kept as name, name#2, ...
        if (auto* item = dynamic_cast<Item*>(o); item && item->record && item->shownText()) {
            std::string key = item->record.name();
            for (int n = 2; out.count(key); ++n) key = std::string(item->record.name()) + "#" + std::to_string(n);
            out[key] = item->shownText();
        }
    }
    return out;
}

// The running page's button list: its focus and each button's height and distance from the
// list's centre, as the screen would draw them now.
struct CareerListPlaces {
    int focus = -1;
    std::vector<float> distances, heights;
};
CareerListPlaces careerListPlaces() {
    CareerListPlaces out;
    ButtonList* list = g_careerRunning ? g_careerRunning->pages.list() : nullptr;
    if (!list) return out;
    out.focus = list->focusIndex();
    for (int i = 0; i < list->count(); ++i) {
        Button* b = list->button(i);
        out.distances.push_back(std::fabs(b->screenY() - list->absoluteY()));
        out.heights.push_back(b->height);
    }
    return out;
}

// Presses after quiet fields, the page's texts noted before the presses asked to.
struct CareerPadScript : PadSource {
    PadFrame read(int channel) override {
        PadFrame f{true};
        if (channel != 20) return f;
        // A screen that would not end backs out, which the test counts as a fault.
        if (script.empty()) {
            if (++idle % 30 == 0) {
                f.held = 0x80;
                ++backedOut;
            }
            return f;
        }
        if (script.front().note) {
            notes.push_back(careerShownTexts());
            lists.push_back(careerListPlaces());
            if (atNote) atNote();
            script.front().note = false;
        }
        f.held = script.front().button;
        script.pop_front();
        return f;
    }
    void press(uint32_t button, bool note = false, int quiet = 30) {
        for (int i = 0; i < quiet; ++i) script.push_back({0, false});
        script.push_back({button, note});
    }
    struct Step {
        uint32_t button;
        bool note;
    };
    std::deque<Step> script;
    std::vector<std::map<std::string, std::string>> notes;
    std::vector<CareerListPlaces> lists;
    std::function<void()> atNote;  // run at each note, on the screen as it is then
    int idle = 0, backedOut = 0;
};

constexpr uint32_t kPageDecide = 0x40, kPageCancel = 0x80, kPageLeft = 4, kPageDown = 2;

class CareerDemoPagesTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        std::string error;
        pagebuild::PageBinary root, career;
        std::vector<pagebuild::LinkPage> links;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoCareerRootPmb, &root, &error)) << error;
        ASSERT_TRUE(pagebuild::parsePageScript(kDemoCareerPmb, &career, &error)) << error;
        ASSERT_TRUE(pagebuild::parseLinkScript(kDemoCareerMbl, &links, &error)) << error;
        files()["menu/kz_mode.mbl"] = pagebuild::build(links);
        files()["menu/US/kz_mode1.pmb"] = pagebuild::build(root);
        files()["menu/US/kz_mode2.pmb"] = pagebuild::build(career);
        // The demo's cars, colours and product configuration, as the game reads them.
        std::string sql = fixtures::paramdb_demo_sql(400);
        sql.insert(sql.rfind("COMMIT;"), extraSql());
        const std::string paramdb = fixtures::sqlite_from_sql(sql, &error);
        ASSERT_FALSE(paramdb.empty()) << error;
        WarningList warnings;
        ASSERT_TRUE(db_load_paramdb(paramdb.data(), paramdb.size(), cars_, warnings, error)) << error;
        const std::string common = fixtures::sqlite_from_sql(fixtures::common_demo_sql(), &error);
        ASSERT_TRUE(db_load_shared_tables(common.data(), common.size(), shared_, warnings, error)) << error;
        globalCarDataBase.paramdb = reinterpret_cast<const uint8_t*>(cars_.paramdb.data());
        globalCarDataBase.paramunistr = reinterpret_cast<const uint8_t*>(cars_.paramunistr.data());
        globalCarDataBase.paramstr = reinterpret_cast<const uint8_t*>(cars_.paramstr.data());
        globalCarColorDatabase.colours = reinterpret_cast<const uint8_t*>(shared_.carcolor.data());
        globalCarColorDatabase.names = reinterpret_cast<const uint8_t*>(shared_.colourNames.data());
        const std::string gcf = fixtures::sqlite_from_sql(fixtures::gcf_demo_sql(), &error);
        GcfWarnings gcfWarnings;
        ASSERT_TRUE(gcf_from_sqlite(gcf.data(), gcf.size(), demoConfig_, gcfWarnings, error)) << error;
        config_ = std::make_unique<SaveConfigScope>(demoConfig_);
        installMenuCarData();
        MenuCarHolder::create();
        status.reset();
        status.fixed.credits = 10000;
        services.sources.status = &status;
        services.sources.config = config_->config();
        services.idleSeconds = 1;
        fillCareerCarData(&services.sources);
        setMenuPadSource(&pad);
    }
    void TearDown() override {
        setMenuPadSource(nullptr);
        g_careerRunning = nullptr;
        MenuCarHolder::destroyForTest();
        kzqx_game::setGameStatusHooks({});
        config_.reset();
        globalCarDataBase.paramdb = globalCarDataBase.paramunistr = globalCarDataBase.paramstr = nullptr;
        globalCarColorDatabase.colours = globalCarColorDatabase.names = nullptr;
        MenuTest::TearDown();
    }
    // Statements run on the demo's car and race data before it is loaded.
    virtual std::string extraSql() const { return ""; }
    int run(const char* page) {
        status.menuState.setReturnPage(page, 0);
        status.menuState.mode = 0;
        KzmodeControl control(services);
        g_careerRunning = &control;
        stepped() = &control.renderer.root;
        const int result = control.run();
        stepped() = root;
        g_careerRunning = nullptr;
        EXPECT_TRUE(pad.script.empty()) << "the script was not played to its end";
        EXPECT_EQ(pad.backedOut, 0) << "the screen did not end with the script";
        return result;
    }
    int32_t colourOf(const kzqx_game::GarageCar* car) {
        int32_t colour = -1;
        std::memcpy(&colour, car->record.equipment + 12, 4);
        return colour;
    }

    kzqx_game::GameStatus status;
    KzmodeServices services;
    CareerPadScript pad;

private:
    ParamdbImages cars_;
    SharedImages shared_;
    GcfConfig demoConfig_;
    std::unique_ptr<SaveConfigScope> config_;
};

// The dealer's row, then the car's page: its price, name and drive from the car data, the colour
// box over the car's two colours; left chooses blue, the car is bought in it and ridden.
TEST_F(CareerDemoPagesTest, TheDealerSellsTheDemoWagonInTheColourChosen) {
    pad.press(kPageDecide, true);  // the maker's row: the demo wagon
    pad.press(kPageLeft, true, 60);  // the colour box: its next colour
    pad.press(kPageDecide, true);  // "buy"
    pad.press(kPageDecide);  // "yes"
    pad.press(kPageDecide);  // ride it
    pad.press(kPageCancel);  // the race-class page, then the root page
    pad.press(kPageCancel);
    run("cd/demo");
    ASSERT_EQ(pad.notes.size(), 3u);
    EXPECT_EQ(pad.notes[0]["car_b1_price"], "Cr. 7,500");
    EXPECT_EQ(pad.notes[0]["money"], "10,000");
    std::map<std::string, std::string>& car = pad.notes[1];
    EXPECT_EQ(car["price"], "7,500");
    EXPECT_EQ(car["name"], "Demo");
    EXPECT_EQ(car["drive"], "4WD");
    EXPECT_EQ(car["colour_name"], "Red");
    EXPECT_EQ(pad.notes[2]["colour_name"], "Blue");
    // Bought in blue (the car's second colour): the money is 7,500 less and the car heads the
    // garage as the current car.
    EXPECT_EQ(status.menuState.colorIndex, 1);
    EXPECT_EQ(status.fixed.credits, 2500);
    ASSERT_EQ(status.carCount(), 1);
    EXPECT_STREQ(status.garageCar(0)->makerName(), "car_b1");
    EXPECT_EQ(colourOf(status.garageCar(0)), 1);
    ASSERT_NE(status.currentCar(), nullptr);
    EXPECT_EQ(status.menuState.menuCarModel, nullptr) << "the car view went with its page";
}

// Without the money the purchase is refused with the dealer's message page; nothing is paid.
TEST_F(CareerDemoPagesTest, TheDealerRefusesAPurchaseTheMoneyDoesNotCover) {
    status.fixed.credits = 7499;
    pad.press(kPageDecide);
    pad.press(kPageDecide, false, 60);  // "buy": the message page opens instead
    pad.press(kPageCancel, true);  // the message, the car's page, the dealer, the class page
    pad.press(kPageCancel);
    pad.press(kPageCancel);
    pad.press(kPageCancel);
    pad.press(kPageCancel);  // the root page
    run("cd/demo");
    ASSERT_EQ(pad.notes.size(), 1u);
    EXPECT_NE(pad.notes[0].find("message"), pad.notes[0].end()) << "the no-money page";
    EXPECT_EQ(status.fixed.credits, 7499);
    EXPECT_EQ(status.carCount(), 0);
    EXPECT_NE(std::find(sound.effects.begin(), sound.effects.end(), 4), sound.effects.end());
}

// The class page's choices a player's car, money or licences refuse, each with its message page
// over the page it was chosen on (the refusal sound), whose "OK" goes back to that page: without
// a car the parts shop and the event's start; with the wagon (four-wheel drive, no turbo) and
// 20,000 credits, the dealer's second car at 30,000, the cup for front-wheel drive turbo cars
// (its rules, not a licence) and the cup that asks for the A licence. Nothing is bought or handed
// to the game loop.
TEST_F(CareerDemoPagesTest, TheClassPageRefusesWhatTheCarTheMoneyOrTheLicencesDoNotAllow) {
    struct Row {
        const char* what;
        bool withCar;
        const char* keys;  // d down, x decide, c cancel; from the class page's event
        const char* refusal;
        const char* under;
    } rows[] = {
        {"parts shop", false, "dddx" "x" "cc", "00cmn/ride_car", "r/beginner/gdemo_e"},
        {"event start", false, "xx" "x" "ccc", "00cmn/ride_car", "r/beginner/gdemo_e_entry"},
        {"dealer's second car", true, "dxdxx" "x" "cccc", "00cmn/no_money", "cd/demo_car"},
        {"turbo cup", true, "dddddddxx" "x" "ccc", "00cmn/regulation_violation", "r/beginner/gdemo_e_entry"},
        {"A licence cup", true, "ddddddddxx" "x" "ccc", "00cmn/license_violation", "r/beginner/gdemo_e_entry"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        status.reset();
        if (r.withCar) {
            ASSERT_NE(status.buyCar(nameToCode("car_b1"), 0), nullptr);
            status.setCurrentCar(0);
        }
        status.fixed.credits = 20000;
        sound.effects.clear();
        pad.script.clear();
        for (const char* k = r.keys; *k; ++k)
            pad.press(*k == 'd' ? kPageDown : *k == 'x' ? kPageDecide : kPageCancel, false, 60);
        LogCapture log;
        run("r/beginner/gdemo_e");
        const std::string text = log.text();
        const size_t refused = text.find(std::string("menus: career page ") + r.refusal + "\n");
        ASSERT_NE(refused, std::string::npos) << text;
        // The page under the message comes back after it.
        EXPECT_NE(text.find(std::string("menus: career page ") + r.under + "\n", refused), std::string::npos) << text;
        EXPECT_NE(std::find(sound.effects.begin(), sound.effects.end(), 4), sound.effects.end());
        EXPECT_EQ(status.menuState.mode, 0);
        EXPECT_EQ(status.fixed.credits, 20000);
        EXPECT_EQ(status.carCount(), r.withCar ? 1 : 0);
    }
}

// The parts shop: the sports tyres' price for the current car; bought and fitted, their price
// turns into the bought text and the money is 1,200 (the demo's front sports tyre) less; the
// power with them is shown before the purchase.
TEST_F(CareerDemoPagesTest, ThePartsShopSellsTheCurrentCarItsSportsTyres) {
    ASSERT_NE(status.buyCar(nameToCode("car_b1"), 0), nullptr);
    status.setCurrentCar(0);
    status.fixed.credits = 5000;
    pad.press(kPageDecide, true);  // the sports tyres
    pad.press(kPageDecide);  // "yes": bought and fitted
    pad.press(kPageCancel, true);  // the shop, the class page, the root page
    pad.press(kPageCancel);
    pad.press(kPageCancel);
    run("ts/ts_tr");
    ASSERT_EQ(pad.notes.size(), 2u);
    EXPECT_EQ(pad.notes[0]["tyre_price"], "1,200");
    EXPECT_EQ(pad.notes[0]["money"], "5,000");
    EXPECT_EQ(pad.notes[0]["carname"], "DemoWagon");
    EXPECT_EQ(pad.notes[1]["tyre_price"], careerBoughtText());
    EXPECT_EQ(pad.notes[1]["money"], "3,800");
    EXPECT_EQ(status.fixed.credits, 3800);
    const int sports = partIdByName("tir_sports");
    EXPECT_TRUE(careerOwnsPart(status.currentCar(), sports));
}

// The garage: a row a car with its name; the current car is shown in 3-D while the page lasts.
TEST_F(CareerDemoPagesTest, TheGarageListsTheCarsAndShowsTheCurrentOne) {
    ASSERT_NE(status.buyCar(nameToCode("car_b1"), 1), nullptr);
    status.setCurrentCar(0);
    pad.press(0, true);
    pad.press(kPageCancel);  // the garage, the class page, the root page
    pad.press(kPageCancel);
    pad.press(kPageCancel);
    run("hm/hm_garage");
    ASSERT_EQ(pad.notes.size(), 1u);
    EXPECT_EQ(pad.notes[0]["sale"], "1,875");  // a quarter of 7,500
    EXPECT_EQ(status.menuState.menuCar, status.currentCar()) << "the garage's car view shows the current car";
    bool row = false;
    for (const auto& [name, text] : pad.notes[0])
        if (text == "Demo Wagon") row = true;
    EXPECT_TRUE(row) << "the garage's row of the car";
}

// The cups the licence page shows, by picture.
std::map<std::string, int> cupsShown(const std::map<std::string, std::string>& texts) {
    std::map<std::string, int> cups;
    for (const auto& [name, text] : texts)
        for (const char* cup : {"cup_gold", "cup_silver", "cup_bronze"})
            if (name == cup || name.rfind(std::string(cup) + "#", 0) == 0) ++cups[cup];
    return cups;
}

// The tests a vertical top list shows around its focus: the buttons' pitch is their height and
// the gap of 4, the focused one at the list's centre once the eight (252 high) overflow the
// list's 200; a button is drawn while nearer than 1.8 of its heights, fading with the distance.
void expectTopListAround(const CareerListPlaces& list, int focus) {
    ASSERT_EQ(list.distances.size(), 8u);
    EXPECT_EQ(list.focus, focus);
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(list.distances[size_t(k)], std::abs(k - focus) * 32.0f, 0.5f);
        const float d = list.distances[size_t(k)] / (1.8f * list.heights[size_t(k)]);
        EXPECT_EQ(d < 1, std::abs(k - focus) <= 1) << "only the focused test and its neighbours are drawn";
    }
}

// The licence centre (the race-class page's last button): the B licence's eight tests, the first
// focused; each test run shows its cup (gold, silver, bronze); the last test's car and target
// times. While a test before it has no result the last test is refused with its message page
// (the refusal sound), and nothing is handed to the game loop.
TEST_F(CareerDemoPagesTest, TheLicenceCentreShowsTheCupsAndRefusesTheLastTestBeforeTheSevenAreRun) {
    status.licenses.setResult(0, 0, 0);
    status.licenses.setResult(0, 1, 1);
    status.licenses.setResult(0, 4, 2);
    for (int i = 0; i < 6; ++i) pad.press(kPageDown);
    pad.press(kPageDecide);  // the licence centre
    for (int i = 0; i < 7; ++i) pad.press(kPageDown, i == 0, 40);  // to the last test
    pad.press(kPageDecide, true, 40);  // refused
    pad.press(kPageDecide, true);  // the message's "ok"
    pad.press(kPageCancel, true);  // the licence centre again: back to the class page
    pad.press(kPageCancel);  // the root page, then the screen ends
    pad.press(kPageCancel);
    run("r/beginner/gdemo_e");
    ASSERT_EQ(pad.notes.size(), 4u);
    std::map<std::string, std::string>& centre = pad.notes[0];
    EXPECT_EQ(centre["L0B0008_car"], "Demo Coupe");
    EXPECT_EQ(centre["L0B0008_gold"], "1'30.000");
    EXPECT_EQ(centre["L0B0008_silver"], "1'40.000");
    EXPECT_EQ(centre["L0B0008_bronze"], "1'50.000");
    EXPECT_EQ(cupsShown(centre), (std::map<std::string, int>{{"cup_bronze", 1}, {"cup_gold", 1}, {"cup_silver", 1}}));
    expectTopListAround(pad.lists[0], 0);
    expectTopListAround(pad.lists[1], 7);
    EXPECT_EQ(pad.notes[2]["message"], "PASS THE FIRST SEVEN TESTS FIRST");
    EXPECT_NE(std::find(sound.effects.begin(), sound.effects.end(), 4), sound.effects.end());
    expectTopListAround(pad.lists[3], 7);
    EXPECT_EQ(status.menuState.mode, 0);
    EXPECT_STREQ(status.menuState.raceId, "");
}

// With the first seven tests run the last one is handed to the game loop: its race code, the
// licence test's mode, a day gone by; the player comes back to the licence centre.
TEST_F(CareerDemoPagesTest, TheLastTestGoesToTheGameLoopOnceTheSevenBeforeItAreRun) {
    for (int test = 0; test < 7; ++test) status.licenses.setResult(0, test, 2);
    const int day = status.fixed.day;
    for (int i = 0; i < 7; ++i) pad.press(kPageDown);
    pad.press(kPageDecide, true);
    run("lc/lc_b");
    EXPECT_EQ(cupsShown(pad.notes[0]), (std::map<std::string, int>{{"cup_bronze", 7}}));
    EXPECT_EQ(status.menuState.mode, 6);
    EXPECT_STREQ(status.menuState.raceId, "L0B0008");
    EXPECT_EQ(status.fixed.day, day + 1);
    EXPECT_STREQ(status.menuState.returnPage, "lc/lc_b");
}

// Back from a test the licence centre starts on that test's button (the race code's last digit),
// once: the race code is used up.
TEST_F(CareerDemoPagesTest, BackFromATestTheLicenceCentreStartsOnThatTest) {
    const struct {
        const char* raceId;
        int focus;
    } cases[] = {{"L0B0003", 2}, {"L0B0008", 7}, {"L0B0001", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raceId);
        status.menuState.setRaceId(c.raceId);
        pad.notes.clear();
        pad.lists.clear();
        pad.press(0, true, 40);
        pad.press(kPageCancel);
        pad.press(kPageCancel);
        pad.press(kPageCancel);
        run("lc/lc_b");
        ASSERT_EQ(pad.lists.size(), 1u);
        expectTopListAround(pad.lists[0], c.focus);
        EXPECT_STREQ(status.menuState.raceId, "");
    }
}

// The text a row of the table writes for the running screen, the row built as a page builds it.
std::string careerRowText(KzmodeControl* control, const char* name) {
    int count = 0;
    const FactoryRow* rows = careerItemRows(&count);
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(rows[i].name, name) != 0) continue;
        std::unique_ptr<Object> object(rows[i].factory(control, nullptr, nullptr, ItemRecord{}, rows[i].args));
        auto* item = dynamic_cast<Item*>(object.get());
        if (!item) return "(no item)";
        item->update();
        return item->shownText();
    }
    return "(no row)";
}

// A car's catalogue figures as the car data would give them.
bool careerStubDetails(const kzqx_game::GarageCar*, CareerCarDetails* out) {
    out->aspiration = "Turbo";
    out->displacement = "1998cc";
    out->engineType1 = "I4";
    out->engineType2 = "DOHC";
    out->powerRpm = "6500rpm";
    out->torqueRpm = "3000rpm";
    out->height = 1400, out->length = 4300, out->width = 1700, out->wheelBase = 2500;
    out->cataloguePower = 280, out->catalogueTorque = 3200;
    return true;
}

// The status page's records, the shown car's catalogue texts and the services' prices, each row
// with its own argument: the figures set, the texts as the page prints them (metric units, PS and
// kgf.m).
TEST_F(CareerDemoPagesTest, TheStatusSpecificationAndServiceRowsWriteTheirOwnFigure) {
    const UnitSettings saved = activeUnits;
    activeUnits.system = 0, activeUnits.power = 0, activeUnits.torque = 0;
    ASSERT_NE(status.buyCar(nameToCode("car_b1"), 0), nullptr);
    status.setCurrentCar(0);
    status.menuState.menuCar = status.garageCar(0);
    status.fixed.prizeCarCount = 2;
    status.fixed.totalRaces = 8;
    status.fixed.totalWins = 3;
    status.fixed.trophyCount = 4;
    status.fixed.totalPrizeMoney = 1234567;
    status.fixed.totalDistance = 5000;  // steps of 2 m: 10 km
    // One gold, two silver and three bronze cups.
    status.licenses.setResult(0, 0, 0);
    status.licenses.setResult(0, 1, 1);
    status.licenses.setResult(1, 0, 1);
    status.licenses.setResult(1, 1, 2);
    status.licenses.setResult(2, 0, 2);
    status.licenses.setResult(5, 7, 2);
    services.sources.carDetails = careerStubDetails;
    KzmodeControl control(services);
    struct Row {
        const char* name;
        const char* shown;
    } rows[] = {
        {"status_ave_prize_car", "2"},
        {"status_avg_win", "37 %"},  // 3 of 8, rounded down
        {"status_no_cars", "1"},
        {"status_no_lc_g", "1"},
        {"status_no_lc_s", "2"},
        {"status_no_lc_b", "3"},
        {"status_no_trophy", "4"},
        {"status_prize_money", "1,234,567"},
        {"status_ttl_car_price", "7,500"},  // the demo wagon's price
        {"status_ttl_milage", "10.0 km"},
        {"status_ttl_races", "8"},
        {"status_ttl_wins", "3"},
        {"spec_aspiration", "Turbo"},
        {"spec_displacement", "1998cc"},
        {"spec_displacement_real", "1998cc"},
        {"spec_engine_type", "I4 DOHC"},
        {"spec_height", "1400 mm"},
        {"spec_length", "4300 mm"},
        {"spec_width", "1700 mm"},
        {"spec_wheel_base", "2500 mm"},
        {"spec_max_power", "280PS/6500rpm"},
        {"spec_max_torque", "32.00kgf.m/3000rpm"},
        {"price_car_wash", "20"},
        {"price_oil_change", "50"},
        {"price_wheel", "0"},  // the demo sets no price
        {"user_money", "2,500"},  // 10,000 less the wagon's 7,500
        {"user_carname", "Demo"},
        {"user_carname_full", "DemoWagon"},
    };
    for (const Row& r : rows) EXPECT_EQ(careerRowText(&control, r.name), r.shown) << r.name;
    // No car shown: its prices are the blank of a missing figure.
    kzqx_game::GarageCar* shown = status.menuState.menuCar;
    status.menuState.menuCar = nullptr;
    EXPECT_EQ(careerRowText(&control, "car_buy_price"), "----");
    EXPECT_EQ(careerRowText(&control, "car_sell_price"), "----");
    status.menuState.menuCar = shown;
    // Imperial: the distance over 80 instead of 50 (8000 steps, 100 tenths).
    activeUnits.system = 1;
    status.fixed.totalDistance = 8000;
    EXPECT_EQ(careerRowText(&control, "status_ttl_milage"), "10.0 miles");
    activeUnits = saved;
}

// The built car's rows: its power as built, and the weight over the catalogue's power and torque
// (argument 2 and 3) or the built figures' (0 and 1), in thousandths. The catalogue: 280 PS at
// 6800 rpm, 40.0 kgf.m; as built 99.99 PS at 6400 rpm, 36.26 kgf.m.
TEST_F(CareerDemoPagesTest, TheBuiltCarsRowsTakeTheBuiltOrTheCatalogueFigures) {
    const UnitSettings savedActive = activeUnits, savedRegion = regionUnits;
    activeUnits.system = 0, activeUnits.power = 0, activeUnits.torque = 0;
    regionUnits = activeUnits;
    ShowRoomCar& car = menuShowRoomCar();
    car.setupFromSpec(specFromRows(MadeUpRows{}), nullptr);
    ASSERT_TRUE(car.built());
    car.figures.maxPower = 99.99f;
    car.figures.maxPowerRpm = 6400;
    car.figures.maxTorque = 36.26f;
    car.figures.maxTorqueRpm = 4400;
    car.catalogue.power = 280;
    car.catalogue.powerRpm = 68;
    car.catalogue.torque = 400;
    car.catalogue.torqueRpm = 40;
    const float mass = car.params().mass;
    auto thousandths = [](float ratio) {
        const int v = int(ratio);
        char text[32];
        std::snprintf(text, sizeof text, "%d.%03d", v / 1000, v % 1000);
        return std::string(text);
    };
    KzmodeControl control(services);
    EXPECT_EQ(careerRowText(&control, "spec_max_power_real"), "99PS/6400rpm");
    EXPECT_EQ(careerRowText(&control, "spec_p_w_ratio"), thousandths(mass / 280.0f * 1000.0f));
    EXPECT_EQ(careerRowText(&control, "spec_t_w_ratio"), thousandths(mass * 10.0f / 400.0f * 1000.0f));
    EXPECT_EQ(careerRowText(&control, "spec_p_w_ratio_real"), thousandths(mass / 99.0f * 1000.0f));
    EXPECT_EQ(careerRowText(&control, "spec_t_w_ratio_real"), thousandths(mass * 10.0f / 362.0f * 1000.0f));
    EXPECT_EQ(careerRowText(&control, "spec_weight"), std::to_string(int(mass)) + " kg");
    activeUnits = savedActive;
    regionUnits = savedRegion;
    car = ShowRoomCar();
}

// The race rows on the demo's race data, one test's row changed: the launch speed of 99 km/h, a
// gold time with thousandths and a silver time past the hour. The prizes are hundreds of credits
// (a hundred times more in Japan); the rows named by their item's code read that race.
class CareerRaceRowsTest : public CareerDemoPagesTest {
public:
    std::string extraSql() const override {
        // Test 5 asks for the B licence and four-wheel drive, and allows two cars only.
        return "UPDATE EVENT SET LaunchSpeed = 99, GoldTimeMs = 250, SilverTimeMin = 61 WHERE Label = 'L0B0003';\n"
               "INSERT INTO REGULATIONS (Label, Car1, Car2, Car3) VALUES ('reg_demo', 'car_a1', 'car_b1', '-----');\n"
               "UPDATE EVENT SET Regulation = 'reg_demo', NeedLicense = 1, NeedDrivetrain = 3 WHERE Label = 'L0B0005';\n";
    }
    void SetUp() override {
        CareerDemoPagesTest::SetUp();
        pagebuild::PageBinary bin;
        pagebuild::Page page;
        page.name = "p";
        for (const char* name : {"L0B0003_time", "L0B0004_time", "L0B0003_car", "NOPE0001_car", "L0B0003_speed",
                                 "L0B0004_speed", "user_day_unit", "plain", "NOPE0001_speed", "car_b1_price", "NOPE_price"})
            page.root.push_back(makeItem(name, 0, 0, 10, 10));
        page.root[6].hasText = true;
        page.root[6].text = "DAY %03d";
        bin.pages = {page};
        bytes_ = pagebuild::build(bin);
        ASSERT_TRUE(file_.open(bytes_.data(), uint32_t(bytes_.size()), "race rows"));
        savedUnits_ = activeUnits;
        savedRegion_ = regionSetting.value;
        activeUnits.system = 0, activeUnits.power = 0;
        regionSetting.value = 1;
    }
    void TearDown() override {
        activeUnits = savedUnits_;
        regionSetting.value = savedRegion_;
        CareerDemoPagesTest::TearDown();
    }
    // The text of a row built on the item of that name, as a page builds it.
    std::string textOn(KzmodeControl* control, const char* row, const char* item) {
        int count = 0;
        const FactoryRow* rows = careerItemRows(&count);
        const ItemRecord record = file_.findItem(file_.findPage("p").rootItems(), item);
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(rows[i].name, row) != 0) continue;
            std::unique_ptr<Object> object(rows[i].factory(control, nullptr, nullptr, record, rows[i].args));
            auto* shown = dynamic_cast<Item*>(object.get());
            if (!shown) return "(no item)";
            shown->update();
            return shown->shownText() ? shown->shownText() : "(none)";
        }
        return "(no row)";
    }

    std::vector<uint8_t> bytes_;
    PageBinary file_;
    UnitSettings savedUnits_;
    int32_t savedRegion_ = 1;
};

TEST_F(CareerRaceRowsTest, TheRaceRowsShowTheRacesPrizesTimesCarAndLaunchSpeed) {
    KzmodeControl control(services);
    // No race chosen: no prize.
    EXPECT_EQ(careerRowText(&control, "race_prize_1"), "0");
    std::snprintf(status.menuState.raceId, sizeof status.menuState.raceId, "%s", "AT010001");
    const char* prizes[] = {"5,000", "3,000", "2,000", "1,000", "500", "200"};
    for (int place = 1; place <= 6; ++place)
        EXPECT_EQ(careerRowText(&control, ("race_prize_" + std::to_string(place)).c_str()), prizes[place - 1]) << place;
    regionSetting.value = 0;
    EXPECT_EQ(careerRowText(&control, "race_prize_1"), "500,000");
    EXPECT_EQ(careerRowText(&control, "race_prize_6"), "20,000");
    regionSetting.value = 1;
    // An unknown race shows no prize either.
    std::snprintf(status.menuState.raceId, sizeof status.menuState.raceId, "%s", "NOPE0001");
    EXPECT_EQ(careerRowText(&control, "race_prize_1"), "0");

    struct Row {
        const char *row, *item, *shown;
    } rows[] = {
        {"disp_time_gold", "L0B0003_time", "1'30.250"},
        {"disp_time_silver", "L0B0003_time", "1:01'40.000"},
        {"disp_time_bronze", "L0B0003_time", "1'50.000"},
        {"disp_time_gold", "L0B0004_time", "1'30.000"},
        {"license_car_name", "L0B0003_car", "Demo Coupe"},  // the test lends its first opponent's car
        {"license_car_name", "NOPE0001_car", "error"},
        {"license_launch_speed", "L0B0003_speed", "99km/h"},
        {"license_launch_speed", "L0B0004_speed", "0km/h"},
        {"license_launch_speed", "NOPE0001_speed", "0km/h"},  // an unknown race starts standing
        {"goods_car_price", "car_b1_price", "Cr. 7,500"},
        {"goods_car_price", "NOPE_price", "(no item)"},  // no car of that code: no item
    };
    for (const Row& r : rows) EXPECT_EQ(textOn(&control, r.row, r.item), r.shown) << r.row << " " << r.item;
    // 99 km/h is 61.5 mph: rounded to the nearest, not cut.
    activeUnits.system = 1;
    EXPECT_EQ(textOn(&control, "license_launch_speed", "L0B0003_speed"), "62mph");
}

TEST_F(CareerRaceRowsTest, TheDayThePowerBeforeAndTheFixedTexts) {
    status.fixed.day = 7;
    KzmodeControl control(services);
    control.context.previousPower = 231;
    struct Row {
        const char *row, *item, *shown;
    } rows[] = {
        {"user_day", "plain", "7"},
        {"user_day_unit", "user_day_unit", "DAY 007"},  // the page's own text is the format
        {"user_day_unit", "plain", "(no item)"},        // none without a text
        {"car_previous_torque", "plain", "231 PS"},
        {"car_weight", "plain", "550t"},
        {"focused_wheel_name", "plain", "\xA4\xDB\xA4\xB2\xA4\xDB\xA4\xB2\xA5\xDB\xA5\xA4\xA1\xBC\xA5\xEB"},
    };
    for (const Row& r : rows) EXPECT_EQ(textOn(&control, r.row, r.item), r.shown) << r.row << " " << r.item;
    activeUnits.power = 4;
    EXPECT_EQ(textOn(&control, "car_previous_torque", "plain"), "231 kW");
}

// A race's entry rules against the demo's cars: flag 1 the licence, 3 the drive layout, 4 the
// allowed cars; the licences are the player's, none without a game status.
TEST_F(CareerRaceRowsTest, TheEntryRulesFlagWhatEachCarBreaks) {
    kzqx_game::GarageCar coupe, coupeR, wagon;
    ASSERT_TRUE(careerCarOfCode("car_a1", &coupe));   // front-engined, rear drive
    ASSERT_TRUE(careerCarOfCode("car_a2", &coupeR));  // not on the list
    ASSERT_TRUE(careerCarOfCode("car_b1", &wagon));   // four-wheel drive
    kzqx_game::GameStatus* const savedStatus = ::gameStatus;
    ::gameStatus = nullptr;
    struct Case {
        const kzqx_game::GarageCar* car;
        const char* race;
        bool licence;
        uint32_t flags;
    } cases[] = {
        {&coupe, "L0B0005", false, 0x02 | 0x08},
        {&coupeR, "L0B0005", false, 0x02 | 0x08 | 0x10},
        {&wagon, "L0B0005", false, 0x02},
        {&wagon, "L0B0005", true, 0},
        {&coupe, "L0B0005", true, 0x08},
        {&coupeR, "L0B0004", false, 0},  // a race without rules
        {&coupeR, "NOPE0001", false, 0},
        {&coupe, nullptr, false, 0},
        {nullptr, "L0B0005", false, 0},
    };
    for (const Case& c : cases) {
        status.licenses.reset();
        if (c.licence) status.licenses.passAll(0);
        // The rules read the game's status; without one no licence is held.
        ::gameStatus = c.licence ? &status : nullptr;
        EXPECT_EQ(careerRegulation(c.car, c.race), c.flags) << (c.race ? c.race : "(none)") << " " << c.licence;
    }
    // Holding the licence in a status the rules do not read does not count.
    status.licenses.passAll(0);
    ::gameStatus = nullptr;
    EXPECT_EQ(careerRegulation(&wagon, "L0B0005"), 0x02u);
    ::gameStatus = savedStatus;

    EXPECT_EQ(careerRegulatedCarCount("L0B0005"), 2);
    EXPECT_EQ(careerRegulatedCarCount("L0B0004"), 0);
    EXPECT_EQ(careerRegulatedCarCount("NOPE0001"), 0);
    EXPECT_EQ(careerRegulatedCarCount(nullptr), 0);
    struct Name {
        int i;
        bool found;
        const char *name1, *name2;
    } names[] = {{0, true, "Demo", "Coupe"}, {1, true, "Demo", "Wagon"}, {2, false, "", ""}, {-1, false, "", ""}};
    for (const Name& n : names) {
        const char *one = "", *two = "";
        EXPECT_EQ(careerRegulatedCarName("L0B0005", n.i, &one, &two), n.found) << n.i;
        EXPECT_STREQ(one, n.name1) << n.i;
        EXPECT_STREQ(two, n.name2) << n.i;
    }
    EXPECT_FALSE(careerRegulatedCarName("L0B0004", 0, nullptr, nullptr));
}

// The event board's rule marks for the chosen race (test 5: the B licence, four-wheel drive, two
// cars allowed): each rule's picture, tinted with the violation colour (R 0xFF, G 0x40, B 0x40,
// A 0x80) where the current car breaks it, and every mark tinted without a current car.
TEST_F(CareerRaceRowsTest, TheRuleMarksShowEachRuleAndTintWhatTheCurrentCarBreaks) {
    pagebuild::PageBinary bin;
    std::vector<pagebuild::Item> pictures;
    for (const char* name : {"car_limited", "car_unlimited", "drive_4wd", "license_b", "power_unlimited", "lc_mark2",
                             "lc_mark5", "lc_mark6", "B"})
        pictures.push_back(makeItem(name, 0, 0, 20, 20));
    bin.pages = {{"marks", {makeItem("ok", 0, 0, 50, 20)}, {{"defaultLayer", {}, {}}, {"hidden", pictures, {}}}}};
    files()["menu/US/marks1.pmb"] = pagebuild::build(bin);
    PageLayout layout;
    ASSERT_TRUE(layout.load("menu/US/marks1.pmb"));
    ASSERT_TRUE(layout.selectPage("marks", 1));
    int count = 0;
    const FactoryRow* rows = eventBoardRows(&count);
    // The picture a mark shows and whether it is tinted; "(none)" for no object.
    auto mark = [&](KzmodeControl* control, const char* name) -> std::string {
        for (int i = 0; i < count; ++i) {
            if (std::strcmp(rows[i].name, name) != 0) continue;
            std::unique_ptr<Object> object(rows[i].factory(control, &layout, nullptr, ItemRecord{}, rows[i].args));
            auto* item = dynamic_cast<Item*>(object.get());
            if (!item) return "(none)";
            const float* c = item->corners[0];
            const bool tinted = c[0] == 1.0f && c[1] == float(0x40) / 255.0f && c[2] == float(0x40) / 255.0f &&
                                c[3] == float(0x80) / 255.0f;
            return std::string(item->record ? item->record.name() : "?") + (tinted ? " broken" : "");
        }
        return "(no row)";
    };
    status.fixed.credits = 100000;
    for (const char* car : {"car_a1", "car_a2", "car_b1"}) ASSERT_NE(status.buyCar(nameToCode(car), 0), nullptr) << car;
    // The garage's places of the three cars, in whatever order it keeps them.
    auto placeOf = [&](const char* car) {
        for (int i = 0; i < status.carCount(); ++i)
            if (careerCarCode(status.garageCar(i)) == nameToCode(car)) return i;
        return -1;
    };
    const int coupe = placeOf("car_a1"), coupeR = placeOf("car_a2"), wagon = placeOf("car_b1");
    ASSERT_TRUE(coupe >= 0 && coupeR >= 0 && wagon >= 0);
    KzmodeControl control(services);
    kzqx_game::GameStatus* const savedStatus = ::gameStatus;
    std::snprintf(status.menuState.raceId, sizeof status.menuState.raceId, "%s", "L0B0005");
    struct Case {
        int car;  // -1: no current car
        bool licence;
        const char *licenceMark, *driveMark, *carMark, *powerMark;
    } cases[] = {
        {wagon, false, "license_b broken", "drive_4wd", "car_limited", "power_unlimited"},
        {wagon, true, "license_b", "drive_4wd", "car_limited", "power_unlimited"},
        {coupe, true, "license_b", "drive_4wd broken", "car_limited", "power_unlimited"},
        {coupeR, true, "license_b", "drive_4wd broken", "car_limited broken", "power_unlimited"},
        {-1, true, "license_b broken", "drive_4wd broken", "car_limited broken", "power_unlimited broken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.car) + (c.licence ? " with the licence" : ""));
        status.licenses.reset();
        if (c.licence) status.licenses.passAll(0);
        ::gameStatus = &status;
        if (c.car >= 0) status.setCurrentCar(c.car);
        else status.fixed.currentCarIndex = -1;
        ASSERT_EQ(status.currentCar() != nullptr, c.car >= 0);
        EXPECT_EQ(mark(&control, "regulation_license"), c.licenceMark);
        EXPECT_EQ(mark(&control, "regulation_dr_type"), c.driveMark);
        EXPECT_EQ(mark(&control, "regulation_car"), c.carMark);
        EXPECT_EQ(mark(&control, "regulation_power"), c.powerMark);
    }
    // The licence marks: the highest road licence held, the rally licence's own mark, the
    // licence the chosen race asks for; no focused event, no needed-licence mark.
    struct Licences {
        std::vector<int> passed;
        const char *mark, *rally;
    } licences[] = {{{}, "(none)", "(none)"},
                    {{0}, "lc_mark2", "(none)"},
                    {{0, 1, 2, 3, 4}, "lc_mark5", "(none)"},
                    {{0, 5}, "lc_mark2", "lc_mark6"}};
    for (const Licences& l : licences) {
        SCOPED_TRACE(l.mark + std::string(" ") + l.rally);
        status.licenses.reset();
        for (int licence : l.passed) status.licenses.passAll(licence);
        EXPECT_EQ(mark(&control, "license_mark"), l.mark);
        EXPECT_EQ(mark(&control, "license_mark_rally"), l.rally);
        EXPECT_EQ(mark(&control, "violated_license"), "B");
        EXPECT_EQ(mark(&control, "need_license"), "(none)");
    }
    ::gameStatus = savedStatus;
    status.setCurrentCar(wagon);
    // A race without a list of cars allows any; an unknown race has no marks.
    std::snprintf(status.menuState.raceId, sizeof status.menuState.raceId, "%s", "L0B0004");
    EXPECT_EQ(mark(&control, "regulation_car"), "car_unlimited");
    std::snprintf(status.menuState.raceId, sizeof status.menuState.raceId, "%s", "NOPE0001");
    EXPECT_EQ(mark(&control, "regulation_car"), "(none)");
}

// The event page with its buttons' result marks: each of "event_status_button04" .. "09" decorates
// the button at that place of the list (counted from 0): the championship, the machine tests,
// the licence centre, the two cups; the list has no tenth button.
class CareerEventMarksTest : public CareerDemoPagesTest {
public:
    void SetUp() override {
        CareerDemoPagesTest::SetUp();
        std::string page = kDemoCareerPmb;
        const std::string hider = "object hider 220 250 200 28 12 class=event_hide colour=000000C0\n";
        const size_t at = page.find(hider);
        ASSERT_NE(at, std::string::npos);
        std::string marks;
        for (int i = 4; i <= 9; ++i)
            marks += "object status" + std::to_string(i) + " 0 0 10 10 7 class=event_status_button0" + std::to_string(i) + "\n";
        page.insert(at + hider.size(), marks);
        pagebuild::PageBinary career;
        std::string error;
        ASSERT_TRUE(pagebuild::parsePageScript(page, &career, &error)) << error;
        files()["menu/US/kz_mode2.pmb"] = pagebuild::build(career);
    }
};

struct MarkSeen {
    std::string picture;
    float x, y;
    float colour[4];
};
std::vector<MarkSeen>& marksSeen() {
    static std::vector<MarkSeen> seen;
    return seen;
}
void seeMark(Drawable* d) {
    auto* item = static_cast<Item*>(d);
    marksSeen().push_back({item->record.name(), item->x.position, item->y.position,
                           {item->corners[0][0], item->corners[0][1], item->corners[0][2], item->corners[0][3]}});
}

// The championship (third in its series) shows the third mark over its button, each cup its
// course picture; each picture at the button's place plus its own less half the button's size,
// full grey while its button has the focus, half grey without, and put back where it was after.
TEST_F(CareerEventMarksTest, EachEventButtonShowsItsResultMarkAndCourseOverIt) {
    status.events.setResult("GDCH0100", 2);
    struct Frame {
        int focus;
        std::map<int, std::vector<MarkSeen>> byButton;
        int objects = 0;
        bool putBack = true;
    };
    std::vector<Frame> frames;
    pad.atNote = [&] {
        Frame f;
        ButtonList* list = g_careerRunning->pages.list();
        f.focus = list ? list->focusIndex() : -1;
        std::vector<Object*> open{&g_careerRunning->renderer.root};
        while (!open.empty()) {
            Object* o = open.back();
            open.pop_back();
            for (Object* c = o->firstChild; c; c = c->nextSibling) open.push_back(c);
            auto* marks = dynamic_cast<EventStatusButtonObject*>(o);
            if (!marks || !list) continue;
            ++f.objects;
            int index = -1;
            for (int i = 0; i < list->count(); ++i)
                if (list->button(i) == marks->button) index = i;
            float own[2][2] = {};
            Item* items[2] = {marks->mark, marks->course};
            for (int k = 0; k < 2; ++k)
                if (items[k]) {
                    items[k]->drawFunction = seeMark;
                    own[k][0] = items[k]->x.position, own[k][1] = items[k]->y.position;
                }
            marksSeen().clear();
            marks->draw();
            f.byButton[index] = marksSeen();
            for (int k = 0; k < 2; ++k)
                if (items[k] && (items[k]->x.position != own[k][0] || items[k]->y.position != own[k][1])) f.putBack = false;
        }
        frames.push_back(f);
    };
    pad.press(0, true);
    for (int i = 0; i < 4; ++i) pad.press(kPageDown);
    pad.press(0, true);
    pad.press(kPageCancel);  // the root page, then the screen ends
    pad.press(kPageCancel);
    run("r/beginner/gdemo_e");
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].focus, 0);
    EXPECT_EQ(frames[1].focus, 4);
    const float half = 0x40 / 255.0f, full = 0x80 / 255.0f, alpha = 0x80 / 255.0f;
    for (Frame& f : frames) {
        SCOPED_TRACE("focus " + std::to_string(f.focus));
        EXPECT_EQ(f.objects, 5) << "one for each of buttons 4 to 8, none past the list";
        EXPECT_TRUE(f.putBack);
        // The machine tests and the licence centre are no races: nothing over them.
        EXPECT_TRUE(f.byButton[5].empty());
        EXPECT_TRUE(f.byButton[6].empty());
        // The championship's button is centred at (320, 448 - 109), the FF cup's at (110, 448 - 39),
        // both 200 x 28; "mark_3" stands at (12, 448 - 330) of its own, the course picture "a" at
        // (525, 448 - 320). The cups have no result: their course only.
        struct Shown {
            int button;
            const char* picture;
            float x, y;
        } shown[] = {{4, "mark_3", 320 + 12 - 100, 339 + 118 - 14},
                     {7, "a", 110 + 525 - 100, 409 + 128 - 14},
                     {8, "a", 530 + 525 - 100, 409 + 128 - 14}};
        for (const Shown& s : shown) {
            SCOPED_TRACE(s.button);
            ASSERT_EQ(f.byButton[s.button].size(), 1u);
            const MarkSeen& m = f.byButton[s.button][0];
            EXPECT_EQ(m.picture, s.picture);
            EXPECT_FLOAT_EQ(m.x, s.x);
            EXPECT_FLOAT_EQ(m.y, s.y);
            const float grey = f.focus == s.button ? full : half;
            for (int c = 0; c < 3; ++c) EXPECT_FLOAT_EQ(m.colour[c], grey);
            EXPECT_FLOAT_EQ(m.colour[3], alpha);
        }
    }
}

// The pictures of the page's layer "hidden" that rows show by name: the shown car's logo (its
// short name), the chosen race's own picture; none for a name the layer lacks. "is_ride_car"
// holds with a current car, and "slow_decay" closes with a fade of 2/3 a second over 1.5 s.
TEST_F(CareerRaceRowsTest, PictureRowsShowTheLayersPictureOfTheirNameAndTheDecayFadesOut) {
    pagebuild::PageBinary bin;
    bin.pages = {{"pics",
                  {makeItem("ok", 0, 0, 50, 20)},
                  {{"defaultLayer", {}, {}}, {"hidden", {makeItem("L0B0005", 0, 0, 30, 30), makeItem("car_b1", 0, 0, 40, 20),
                                           makeItem("tuner_x", 0, 0, 40, 20)}, {}}}}};
    files()["menu/US/pics1.pmb"] = pagebuild::build(bin);
    PageLayout layout;
    ASSERT_TRUE(layout.load("menu/US/pics1.pmb"));
    ASSERT_TRUE(layout.selectPage("pics", 1));
    int count = 0;
    const FactoryRow* rows = careerItemRows(&count);
    auto make = [&](KzmodeControl* control, const char* name) -> Object* {
        for (int i = 0; i < count; ++i)
            if (std::strcmp(rows[i].name, name) == 0)
                return rows[i].factory(control, &layout, nullptr, ItemRecord{}, rows[i].args);
        ADD_FAILURE() << "no row " << name;
        return nullptr;
    };
    auto picture = [&](KzmodeControl* control, const char* name) -> std::string {
        std::unique_ptr<Object> object(make(control, name));
        auto* item = dynamic_cast<Item*>(object.get());
        return item ? (item->record ? item->record.name() : "?") : "(none)";
    };
    kzqx_game::GarageCar wagon, coupe;
    ASSERT_TRUE(careerCarOfCode("car_b1", &wagon));
    ASSERT_TRUE(careerCarOfCode("car_a1", &coupe));
    wagon.record.filled = coupe.record.filled = 1;  // as garage cells holding a car
    KzmodeControl control(services);
    struct Case {
        kzqx_game::GarageCar* shown;
        const char* race;
        const char *logo, *raceItem;
    } cases[] = {
        {&wagon, "L0B0005", "car_b1", "L0B0005"},
        {&coupe, "L0B0004", "(none)", "(none)"},
        {nullptr, "", "(none)", "(none)"},
    };
    for (const Case& c : cases) {
        status.menuState.menuCar = c.shown;
        std::snprintf(status.menuState.raceId, sizeof status.menuState.raceId, "%s", c.race);
        EXPECT_EQ(picture(&control, "car_logo"), c.logo) << c.race;
        EXPECT_EQ(picture(&control, "race_item"), c.raceItem) << c.race;
    }
    status.menuState.menuCar = nullptr;

    for (bool current : {false, true}) {
        if (current) {
            ASSERT_NE(status.buyCar(nameToCode("car_b1"), 0), nullptr);
            status.setCurrentCar(0);
        }
        std::unique_ptr<Object> ride(make(&control, "is_ride_car"));
        auto* item = dynamic_cast<BoolItem*>(ride.get());
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(item->cached != 0, current);
    }
    // The current car's tuner logo, when its details name one the layer has.
    services.sources.carDetails = [](const kzqx_game::GarageCar*, CareerCarDetails* out) {
        out->brand = "tuner_x";
        return true;
    };
    KzmodeControl tuned(services);
    EXPECT_EQ(picture(&tuned, "tuner_logo"), "tuner_x");
    EXPECT_EQ(picture(&control, "tuner_logo"), "(none)") << "details without a brand";
    // Without a page list there is nothing to point at or scroll.
    EXPECT_EQ(picture(&control, "arrow_inc"), "(none)");
    EXPECT_EQ(picture(&control, "arrow_dec"), "(none)");
    EXPECT_EQ(picture(&control, "scroll_bar"), "(none)");
    // The blink pulses: its colour's alpha rises by 10 a second at first, up to full.
    std::unique_ptr<Object> blinking(make(&control, "blink"));
    auto* pulse = dynamic_cast<Item*>(blinking.get());
    ASSERT_NE(pulse, nullptr);
    const float alpha = pulse->corners[0][3];
    ASSERT_LT(alpha, 0.9f);
    pulse->update();
    EXPECT_NEAR(pulse->corners[0][3], alpha + 10 / 60.0f, 1e-3);
    for (int i = 0; i < 5; ++i) pulse->update();
    EXPECT_EQ(pulse->corners[0][3], 1.0f);
    // The ignore-control item makes nothing and locks the page.
    EXPECT_EQ(control.context.pageLocked, 0);
    EXPECT_EQ(make(&control, "ignore_control"), nullptr);
    EXPECT_EQ(control.context.pageLocked, 1);

    Object* decay = make(&control, "slow_decay");
    auto* fading = dynamic_cast<Item*>(decay);
    ASSERT_NE(fading, nullptr);
    fading->attachTo(root);
    const int live = root->countLive();
    fading->close(nullptr);
    stepFields(45);
    EXPECT_NEAR(fading->alpha, 0.5f, 0.02f) << "2/3 a second: half gone after 0.75 s";
    EXPECT_EQ(root->countLive(), live);
    stepFields(50);
    EXPECT_EQ(root->countLive(), live - 1) << "ended after its 1.5 s";
}

// The car holder's rows: the shown car's power and torque with their engine speeds, in the
// units in effect; nothing shown (0) before a car is shown.
TEST_F(CareerRaceRowsTest, TheHolderRowsShowTheShownCarsPowerAndTorque) {
    activeUnits.torque = 0;
    KzmodeControl control(services);
    EXPECT_EQ(careerRowText(&control, "car_max_power"), "0PS/0rpm");
    kzqx_game::GarageCar wagon;
    ASSERT_TRUE(careerCarOfCode("car_b1", &wagon));
    wagon.record.filled = 1;
    MenuCarHolder::show(wagon.record);
    struct Case {
        int power, torque;
        const char *powerText, *torqueText;
    } cases[] = {
        {0, 0, "280PS/6400rpm", "39.0kgf.m/4400rpm"},
        {4, 2, "205kW/6400rpm", "382.2Nm/4400rpm"},  // x 0.7355 and x 9.8
    };
    for (const Case& c : cases) {
        activeUnits.power = c.power, activeUnits.torque = c.torque;
        EXPECT_EQ(careerRowText(&control, "car_max_power"), c.powerText);
        EXPECT_EQ(careerRowText(&control, "car_max_torque"), c.torqueText);
    }
}

// The oil-change page's gauge takes the shown car's oil state and is the one the oil-change
// action starts.
TEST_F(CareerRaceRowsTest, TheOilChangeGaugeShowsTheCarsOilAndTheActionStartsIt) {
    kzqx_game::GarageCar wagon;
    ASSERT_TRUE(careerCarOfCode("car_b1", &wagon));
    status.menuState.menuCar = &wagon;
    KzmodeControl control(services);
    int count = 0;
    const FactoryRow* rows = careerItemRows(&count);
    const FactoryRow* row = nullptr;
    for (int i = 0; i < count; ++i)
        if (std::strcmp(rows[i].name, "oil_change_cylinder") == 0) row = &rows[i];
    ASSERT_NE(row, nullptr);
    // Worn out, then fresh.
    dynamics::CarCondition worn;
    worn.setOil(1e9f);
    std::memcpy(wagon.record.information + kzqx_game::kCarConditionOffset, &worn, sizeof worn);
    std::unique_ptr<Object> wornGauge(row->factory(&control, nullptr, nullptr, ItemRecord{}, row->args));
    ASSERT_NE(dynamic_cast<OilChangeCylinder*>(wornGauge.get()), nullptr);
    EXPECT_EQ(static_cast<OilChangeCylinder*>(wornGauge.get())->oilState, 1.0f) << "worn-out oil";
    wornGauge.reset();
    careerChangeOil(&wagon);
    std::unique_ptr<Object> object(row->factory(&control, nullptr, nullptr, ItemRecord{}, row->args));
    auto* gauge = dynamic_cast<OilChangeCylinder*>(object.get());
    ASSERT_NE(gauge, nullptr);
    EXPECT_EQ(gauge->oilState, 0.0f) << "fresh oil";
    EXPECT_EQ(control.context.oilChangeGauge, gauge);
    ASSERT_NE(control.context.startOilChange, nullptr);
    EXPECT_EQ(gauge->startRequest, 0);
    control.context.startOilChange(control.context.oilChangeGauge);
    EXPECT_EQ(gauge->startRequest, 1);
    status.menuState.menuCar = nullptr;
}

// The shown car's spec sheet rows from the demo's car data: the chassis row's length, height
// and wheelbase, the body's width, the engine's catalogue power and torque with their rpm texts
// (metric units, PS and kgf.m); blanks for a car the data does not know.
TEST_F(CareerRaceRowsTest, TheSpecificationRowsReadTheShownCarsData) {
    activeUnits.torque = 0;
    kzqx_game::GarageCar wagon, unknown;
    ASSERT_TRUE(careerCarOfCode("car_b1", &wagon));
    status.menuState.menuCar = &wagon;
    KzmodeControl control(services);
    struct Row {
        const char *name, *shown;
    } rows[] = {
        {"spec_height", "1480 mm"},     {"spec_length", "4650 mm"},
        {"spec_width", "1770 mm"},      {"spec_wheel_base", "2700 mm"},
        {"spec_max_power", "280PS/6400rpm"}, {"spec_max_torque", "39.00kgf.m/4400rpm"},
    };
    for (const Row& r : rows) EXPECT_EQ(careerRowText(&control, r.name), r.shown) << r.name;
    // In kW and Nm the data's figures are converted once: 280 PS x 0.7355, 39 kgf.m x 9.8.
    activeUnits.power = 4, activeUnits.torque = 2;
    EXPECT_EQ(careerRowText(&control, "spec_max_power"), "205kW/6400rpm");
    EXPECT_EQ(careerRowText(&control, "spec_max_torque"), "382.20Nm/4400rpm");
    activeUnits.power = 0, activeUnits.torque = 0;
    CareerCarDetails details;
    ASSERT_TRUE(careerCarDetails(&wagon, &details));
    EXPECT_STREQ(details.powerRpm, "6400rpm");
    EXPECT_EQ(details.cataloguePower, 280);
    EXPECT_EQ(details.catalogueTorque, 3900);
    status.menuState.menuCar = &unknown;
    EXPECT_FALSE(careerCarDetails(&unknown, &details));
    EXPECT_FALSE(careerCarDetails(nullptr, &details));
    EXPECT_FALSE(careerCarDetails(&wagon, nullptr));
    EXPECT_EQ(careerRowText(&control, "spec_height"), "");
    EXPECT_EQ(careerRowText(&control, "spec_max_power"), " ");
    EXPECT_EQ(careerRowText(&control, "spec_max_torque"), " ");
    status.menuState.menuCar = nullptr;
}

// A car view that goes stops being the menu state's car model only when it is that model.
TEST_F(CareerDemoPagesTest, ACarViewThatGoesLeavesAnotherCarModelInPlace) {
    auto first = std::make_unique<CareerCarView>(nullptr, &status);
    auto second = std::make_unique<CareerCarView>(nullptr, &status);
    status.menuState.menuCarModel = second.get();
    first.reset();
    EXPECT_EQ(status.menuState.menuCarModel, second.get());
    second.reset();
    EXPECT_EQ(status.menuState.menuCarModel, nullptr);
}

}  // namespace
}  // namespace kzqx_menu

namespace kzqx_menu {
namespace {

// The oil-change gauge and the car wash's tumble on a locked page of the career screen.
class CareerServiceAnimations : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        pagebuild::PageBinary bin;
        pagebuild::Item dirty = makeItem("dirty", 100, 100, 40, 200), clean = makeItem("clean", 100, 100, 40, 200);
        dirty.setColour(200, 120, 40, 255);
        clean.setColour(40, 200, 120, 255);
        bin.pages = {{"oil", {makeItem("ok", 0, 0, 50, 20)}, {{"defaultLayer", {}, {}}, {"hidden", {dirty, clean}, {}}}}};
        files()["menu/US/oil1.pmb"] = pagebuild::build(bin);
        ASSERT_TRUE(layout_.load("menu/US/oil1.pmb"));
        ASSERT_TRUE(layout_.selectPage("oil", 1));
        control_ = std::make_unique<KzmodeControl>(services_);
        control_->context.pageLocked = 1;
    }
    void TearDown() override {
        control_.reset();
        MenuTest::TearDown();
    }

    KzmodeServices services_;
    std::unique_ptr<KzmodeControl> control_;
    PageLayout layout_;
};

TEST_F(CareerServiceAnimations, TheOilGaugeDrainsFillsAndUnlocksThePageOnItsFrame) {
    OilChangeCylinder gauge(ItemRecord{}, &layout_, control_.get(), 0.25f);
    gauge.update();
    EXPECT_EQ(gauge.step, 0) << "idle without the request";
    gauge.startRequest = 1;
    gauge.update();  // the frame that sees the request
    // 61 frames counted past 0, 101 steps of 0.01 from 1 below 0, 61 again, 101 from 0 above 1.
    int frames = 0;
    while (control_->context.pageLocked && frames < 1000) {
        gauge.update();
        ++frames;
    }
    EXPECT_EQ(frames, 61 + 101 + 61 + 101);
    EXPECT_FLOAT_EQ(gauge.fill, 1.0f);
    EXPECT_FLOAT_EQ(gauge.oilState, 0.0f) << "fresh oil after the drain";
    gauge.update();
    EXPECT_EQ(gauge.step, 0) << "idle one frame after";
    EXPECT_EQ(gauge.startRequest, 0);
    EXPECT_EQ(std::count(sound.effects.begin(), sound.effects.end(), 6), 2);
}

// With worn oil at 0.25 the bar is a quarter of the way from the fresh oil's colour to the worn;
// drained to half, it is half the picture's height, its centre a quarter of the picture's height
// further down the page (its bottom edge stays).
TEST_F(CareerServiceAnimations, TheGaugesBarBlendsTheOilsColoursAndDrainsFromTheTop) {
    OilChangeCylinder gauge(ItemRecord{}, &layout_, control_.get(), 0.25f);
    gauge.fill = 0.5f;
    gauge.draw();
    const Item* bar = gauge.bar();
    const float clean = 40 / 255.0f, dirty = 200 / 255.0f;
    EXPECT_NEAR(bar->corners[0][0], 0.75f * clean + 0.25f * dirty, 1e-5f);
    EXPECT_FLOAT_EQ(bar->height, 100.0f);
    // The picture's centre (448 - (100 + 100) = 248) and a quarter of its 200.
    EXPECT_FLOAT_EQ(bar->y.position, 248.0f + 50.0f);
}

TEST_F(CareerServiceAnimations, TheCarWashWhirlsTheCameraAndUnlocksAfterItsFrames) {
    Car car(nullptr, &menuShowRoomCar(), 0);
    auto* tumble = new TumbleCar(&car, control_.get());
    tumble->attachTo(root);
    int frames = 0;
    while (sound.effects.empty() && frames < 100) {
        tumble->update();
        ++frames;
    }
    EXPECT_EQ(frames, 31);
    EXPECT_EQ(sound.effects, std::vector<int>{2});
    const float before = car.camera.yaw.acceleration;
    int more = 0;
    while (control_->context.pageLocked && more < 1000) {
        tumble->update();
        ++more;
    }
    EXPECT_EQ(more, 181);
    EXPECT_FLOAT_EQ(car.camera.yaw.acceleration - before, 181 * 10000.0f);
}

}  // namespace
}  // namespace kzqx_menu

namespace kzqx_menu {
namespace {

// DEFLATE of stored blocks: the data as it is, in blocks of at most 65,535 bytes.
std::vector<uint8_t> storedDeflate(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> out;
    size_t at = 0;
    do {
        const size_t n = std::min<size_t>(data.size() - at, 65535);
        out.push_back(at + n == data.size() ? 1 : 0);
        out.insert(out.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        out.insert(out.end(), data.begin() + long(at), data.begin() + long(at + n));
        at += n;
    } while (at < data.size());
    return out;
}

// A car view's environment set unpacked from its page item lives as long as the car it is
// attached to, though the holder that unpacked it goes first, and goes with the car's page; one
// the page holds unpacked is drawn in place and freed by neither.
TEST_F(MenuTest, AnUnpackedEnvironmentSetGoesWithTheCarItIsAttachedTo) {
    const pagebuild::Texture plain = pagebuild::checkerTexture(16, 16, 0xFF00FF00u, 0xFF000000u);
    const std::vector<uint8_t> set = plain.placed(0);
    pagebuild::Texture packed;
    packed.unpackedSize = uint32_t(set.size());
    packed.data = storedDeflate(set);
    pagebuild::Item own = makeItem("own", 0, 0, 16, 16, 1);
    own.texture = 0;
    own.flags = 1u << 18;
    pagebuild::Item shared = makeItem("shared", 0, 0, 16, 16, 1);
    shared.texture = 1;
    pagebuild::PageBinary binary;
    pagebuild::Page page;
    page.name = "p";
    page.root = {own, shared};
    page.layers = {{"defaultLayer", {}, {}}};
    binary.pages = {page};
    binary.textures = {packed, plain};
    files()["menu/US/env1.pmb"] = pagebuild::build(binary);
    // The page's sets and the unpacked ones lie in the game's memory, as the game's do.
    uint32_t heapSize = 0;
    void* gameMemory = game_heap(&heapSize);
    rvg_game_memory_set(gameMemory, heapSize);
    PageLayout layout;
    LogCapture log;
    ASSERT_TRUE(layout.load("menu/US/env1.pmb")) << log.text();
    ASSERT_TRUE(layout.selectPage("p", 0));
    // The sets unpack into a menu heap of their own (in the game's memory, as the game's heaps
    // are), pushed over the one the cars are made in: the block it gives next for a set of this
    // size is the set's own once that is free.
    void* block = gameHeapAlloc(1 << 16);
    const auto nextBlock = [&] {
        void* p = menu_heap_alloc(uint32_t(set.size()), 16);
        menu_heap_free(p);
        return p;
    };
    for (const bool attached : {true, false}) {
        SCOPED_TRACE(attached ? "attached" : "not attached");
        auto* car = new Object;
        car->attachTo(root);
        menu_heap_push(block, 1 << 16);
        const void* unpacked = nullptr;
        {
            MenuImageHolder holder(layout.findRootItem("own"), &layout);
            unpacked = holder.set();
            ASSERT_TRUE(holder.owned());
            ASSERT_NE(unpacked, nullptr);
            EXPECT_NE(nextBlock(), unpacked) << "in use";
            if (attached) holder.attach(car);
        }
        EXPECT_EQ(nextBlock() == unpacked, !attached) << "kept while the car has it";
        root->destroyChildren();  // the page goes, and its car
        EXPECT_EQ(nextBlock(), unpacked) << "freed";
        menu_heap_pop();
    }
    {
        auto* car = new Object;
        car->attachTo(root);
        MenuImageHolder holder(layout.findRootItem("shared"), &layout);
        EXPECT_FALSE(holder.owned());
        ASSERT_NE(holder.set(), nullptr);
        holder.attach(car);
        EXPECT_EQ(car->firstChild, nullptr) << "the page's own set: nothing to free with the car";
        root->destroyChildren();
    }
    gameHeapFree(block);
    layout.unload();
    rvg_game_memory_set(nullptr, uint64_t(1) << 32);
}

}  // namespace
}  // namespace kzqx_menu
