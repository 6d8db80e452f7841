// The career screen over made-up pages: a race chosen on an event page hands its mode over and
// the screen opens again on the event page; the root page left alone ends the screen with 0;
// "go_top" brings the root page back on its second button; the home save comes back home; the
// garage trade runs only with a friend's garage loaded; the pro events and weight stages open
// as earned; the car wash holds its locked page; the career's services in the hooks report.
#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/log/service_hooks.h"
#include "game/menu/screens/kzmode_screen.h"
#include "game/menu/screens/menu_control.h"
#include "game/save/game_status.h"
#include "menu_fixture.h"
#include "save_fixture.h"
#include "support/log_capture.h"

namespace kzqx_menu {
namespace {

constexpr uint32_t kCareerDecide = 0x40, kCareerCancel = 0x80, kCareerDown = 2;

int g_careerCardOperation = -1;

class KzmodeScreenTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        kzqx_game::GameStatusHooks hooks;
        hooks.carSetup = [](kzqx_game::GarageCarRecord* car, uint64_t code) {
            std::memset(car->equipment, 0, sizeof car->equipment);
            std::memcpy(car->equipment, &code, 8);
            return true;
        };
        kzqx_game::setGameStatusHooks(hooks);
        status.reset();
        services.sources.status = &status;
        services.idleSeconds = 1;
        g_careerCardOperation = -1;
        services.cardOperation = [](int operation, void*) {
            g_careerCardOperation = operation;
            return 1;
        };
        setMenuPadSource(&pad);

        auto page = [](const std::string& name, std::vector<std::string> items) {
            pagebuild::Page p;
            p.name = name;
            float bottom = 400;
            for (const std::string& item : items) {
                p.root.push_back(makeItem(item, 100, bottom, 200, 20));
                bottom -= 30;
            }
            p.layers = {{"defaultLayer", {makeItem(name + "_bg", 0, 0, 640, 448)}, {}}};
            return p;
        };
        pagebuild::PageBinary bin;
        bin.pages = {page("root", {"r_arcade", "r_top2", "r_map", "r_3", "r_4", "r_5", "r_6"}),
                     page("map", {"m_home"}),
                     page("hm/hm", {"h_save", "h_top"}),
                     page("hm/hm_gr", {"g_trade"}),
                     page("hm/hm_gr_trade", {"t_ok"}),
                     page("hm/hm_cw", {"w_go"}),
                     page("hm/hm_cw_run", {"w_done"}),
                     page("r/pro/pro", {"PRO00001", "PRO00002"}),
                     page("ts/ts_ot", {"o0", "o1", "o2", "o3", "o4", "o5", "o6", "o7"}),
                     page("r/beginner/gsunday_e", {"RBS00001", "RBS00002", "RBS00003"}),
                     page("r/beginner/gsunday_e_entry", {"start"}),
                     page("00cmn/ride_car", {"ok"})};
        // The car wash's running page locks itself.
        for (pagebuild::Page& p : bin.pages) {
            if (p.name != "hm/hm_cw_run") continue;
            pagebuild::Item lock = makeItem("lock", 0, 0, 10, 10);
            lock.className = "ignore_control";
            p.layers[0].objects.push_back(lock);
        }
        // Pages are looked up by halves: in name order.
        std::sort(bin.pages.begin(), bin.pages.end(),
                  [](const pagebuild::Page& a, const pagebuild::Page& b) { return a.name < b.name; });
        files()["menu/US/kz_mode1.pmb"] = pagebuild::build(bin);
        auto link = [](const std::string& item, const std::string& callback, const std::string& target, uint16_t kind) {
            pagebuild::Link l = makeLink(item, target, kind);
            l.callback = callback;
            return l;
        };
        // Cancel goes back on every page (flag 0x100); none has a page to go back to.
        std::vector<pagebuild::LinkPage> links = {
            {"root", 1, 0x100, "", "", "",
             {link("r_arcade", "go_arcade_menu", "", 2), link("r_top2", "", "hm/hm", 0),
              link("r_map", "go_sitemap", "", 2), link("r_3", "", "", 3), link("r_4", "", "", 3),
              link("r_5", "", "", 3), link("r_6", "", "", 3)}},
            {"map", 1, 0x100, "", "", "", {link("m_home", "", "hm/hm", 0)}},
            {"hm/hm", 1, 0x100, "", "", "",
             {link("h_save", "go_save_in_home", "", 2), link("h_top", "go_top", "", 2)}},
            {"hm/hm_gr", 1, 0x100, "", "", "", {link("g_trade", "go_trade", "", 2)}},
            {"hm/hm_gr_trade", 1, 0x100, "", "", "", {link("t_ok", "", "", 3)}},
            {"hm/hm_cw", 1, 0x100, "", "", "", {link("w_go", "wash_car", "hm/hm_cw_run", 1)}},
            {"hm/hm_cw_run", 1, 0x100, "", "", "", {link("w_done", "", "", 3)}},
            {"r/pro/pro", 1, 0x100, "", "", "", {link("PRO00001", "", "", 3), link("PRO00002", "", "", 3)}},
            {"ts/ts_ot", 1, 0x100, "", "", "",
             {link("o0", "", "", 3), link("o1", "", "", 3), link("o2", "", "", 3), link("o3", "", "", 3),
              link("o4", "", "", 3), link("o5", "", "", 3), link("o6", "", "", 3), link("o7", "", "", 3)}},
            {"r/beginner/gsunday_e", 1, 0x100, "", "", "",
             {link("RBS00001", "set_race_code_spot", "r/beginner/gsunday_e_entry", 0),
              link("RBS00002", "set_race_code_spot", "r/beginner/gsunday_e_entry", 0),
              link("RBS00003", "set_race_code_spot", "r/beginner/gsunday_e_entry", 0)}},
            {"r/beginner/gsunday_e_entry", 1, 0x100, "", "", "", {link("start", "go_race", "", 2)}},
            {"00cmn/ride_car", 1, 0x100, "", "", "", {link("ok", "", "", 3)}},
        };
        std::sort(links.begin(), links.end(),
                  [](const pagebuild::LinkPage& a, const pagebuild::LinkPage& b) { return a.name < b.name; });
        files()["menu/kz_mode.mbl"] = pagebuild::build(links);
    }
    void TearDown() override {
        setMenuPadSource(nullptr);
        kzqx_game::setGameStatusHooks({});
        MenuTest::TearDown();
    }
    void rideACar() {
        status.addNewCar(5, 0);
        status.setCurrentCar(0);
    }

    MenuPadScript pad{12};
    kzqx_game::GameStatus status;
    KzmodeServices services;
};

TEST_F(KzmodeScreenTest, ARaceChosenOnAnEventPageHandsItsModeOverAndComesBackThere) {
    rideACar();
    status.menuState.setReturnPage("r/beginner/gsunday_e", 0);
    status.menuState.mode = 0;
    int day = status.fixed.day;
    pad.press(kCareerDown, 20);
    pad.press(kCareerDown);
    pad.press(kCareerDecide);  // the third event
    pad.press(kCareerDecide, 40);  // its start button
    KzmodeControl control(services);
    EXPECT_EQ(control.run(), 1);
    EXPECT_EQ(status.menuState.mode, 3);
    EXPECT_STREQ(status.menuState.raceId, "RBS00003");
    EXPECT_EQ(status.menuState.eventMode, 3);
    EXPECT_EQ(status.fixed.day, day + 1);
    EXPECT_STREQ(status.menuState.returnPage, "r/beginner/gsunday_e");
}

TEST_F(KzmodeScreenTest, WithoutACarTheStartButtonShowsTheRideCarPageInstead) {
    status.carList.clear();
    status.fixed.currentCarIndex = -1;
    status.menuState.setReturnPage("r/beginner/gsunday_e_entry", 0);
    status.menuState.mode = 0;
    pad.press(kCareerDecide, 20);
    pad.press(kCareerCancel, 40);  // the message page over the entry page, then the page itself
    pad.press(kCareerCancel, 40);
    KzmodeControl control(services);
    control.run();
    EXPECT_EQ(status.menuState.mode, 0);  // no race was handed over
    EXPECT_STREQ(status.menuState.raceId, "");
    EXPECT_NE(std::find(sound.effects.begin(), sound.effects.end(), 4), sound.effects.end());  // the refusal
}

TEST_F(KzmodeScreenTest, TheRootPageLeftAloneEndsTheScreenWithNothingChosen) {
    struct Row {
        int modeOnEntry;
        int rootFocus;
    } rows[] = {{1, 0}, {11, 2}, {26, 3}, {25, 4}, {24, 5}, {9, 6}, {3, 0}};
    for (const Row& r : rows) {
        status.menuState.setReturnPage("root", 0);
        status.menuState.mode = r.modeOnEntry;
        KzmodeControl control(services);
        EXPECT_EQ(control.run(), 0) << r.modeOnEntry;
        EXPECT_EQ(control.context.rootFocus, r.rootFocus) << r.modeOnEntry;
        EXPECT_EQ(status.menuState.mode, 0);
        EXPECT_STREQ(status.menuState.returnPage, "root");
    }
}

TEST_F(KzmodeScreenTest, GoTopReturnsToTheRootOnItsSecondButtonAndTheMapFollowsTheSitemap) {
    status.menuState.setReturnPage("hm/hm", 0);
    status.menuState.mode = 9;
    pad.press(kCareerDown, 20);
    pad.press(kCareerDecide);  // "go_top"
    KzmodeControl control(services);
    EXPECT_EQ(control.run(), 0);  // then the root page times out
    EXPECT_EQ(control.context.rootFocus, 1);

    // From the root page: the site map, then home, then back out.
    status.menuState.setReturnPage("root", 0);
    status.menuState.mode = 0;
    pad.script.clear();
    pad.press(kCareerDown, 10);
    pad.press(kCareerDown);
    pad.press(kCareerDecide);  // "go_sitemap"
    pad.press(kCareerDecide, 40);  // the map's one button: home
    pad.press(kCareerCancel, 40);
    KzmodeControl again(services);
    again.run();
    EXPECT_STREQ(status.menuState.returnPage, "hm/hm");
}

TEST_F(KzmodeScreenTest, TheHomeSaveRunsTheCardAndComesBackHome) {
    status.menuState.setReturnPage("hm/hm", 0);
    status.menuState.mode = 0;
    pad.press(kCareerDecide, 20);  // "go_save_in_home"
    pad.press(kCareerCancel, 60);  // home again; leaving it ends the screen
    // A pass that did not start on the root page answers 1; the mode says nothing was chosen.
    EXPECT_EQ(runKzmodeScreen(services), 1);
    EXPECT_EQ(g_careerCardOperation, 25);
    EXPECT_EQ(status.menuState.mode, 0);
}

TEST_F(KzmodeScreenTest, APageOrLinkFileTheDataLacksEndsThePassInsteadOfWaiting) {
    status.menuState.setReturnPage("r/pro/gone", 0);
    status.menuState.mode = 0;
    KzmodeControl control(services);
    EXPECT_EQ(control.run(), 1);
    EXPECT_EQ(status.menuState.mode, 0);

    files().erase("menu/kz_mode.mbl");
    status.menuState.setReturnPage("root", 0);
    KzmodeControl without(services);
    EXPECT_EQ(without.run(), 0);
}

// What each page's buttons offered while it was open, field by field (the last field's).
struct CareerButtonsSeen {
    static CareerButtonsSeen*& current() {
        static CareerButtonsSeen* seen = nullptr;
        return seen;
    }
    // Field by field: the tree is stepped once, then looked at.
    static void look(int n) {
        for (int i = 0; i < n; ++i) {
            CareerButtonsSeen* seen = current();
            // The wash bought before this field: its tumble's first step is this field's.
            if (seen && seen->washes && *seen->washes && seen->washField < 0) seen->washField = seen->fields;
            MenuTest::stepFields(1);
            if (seen && seen->control) seen->lookOnce();
        }
    }
    void lookOnce() {
        // A script that ran out before the screen ended: the screen is stopped, the test fails.
        if (++fields > 3000) {
            ADD_FAILURE() << "the screen did not end with its script, on " << control->pages.pageName();
            control->pages.done = 1;
            fields = -(1 << 30);
        }
        if (effects && soundField < 0 && std::find(effects->begin(), effects->end(), 2) != effects->end())
            soundField = fields;
        if (control->context.pageLocked) ++lockedFields;
        if (lockedFields && !control->context.pageLocked && unlockField < 0) unlockField = fields;
        if (!control->pages.list()) return;
        std::vector<int>& open = available[control->pages.pageName()];
        open.clear();
        const ButtonList* list = control->pages.list();
        for (int i = 0; i < list->count(); ++i) open.push_back(list->button(i)->available() ? 1 : 0);
    }
    KzmodeControl* control = nullptr;
    std::map<std::string, std::vector<int>> available;
    int lockedFields = 0, fields = 0;
    // The car wash: the fields it was bought on, its sound came on and the page was unlocked on.
    const std::vector<int>* effects = nullptr;
    const int* washes = nullptr;
    int washField = -1, soundField = -1, unlockField = -1;
};

// The professional events open by the licence each asks for (licence S for PRO00002), the
// weight reduction stages of the other parts each once the car owns the stage before, and the
// last button never, as the screen's pages offer them.
TEST_F(KzmodeScreenTest, TheProEventsAndTheWeightStagesOpenByTheLicenceAndThePartsBeforeThem) {
    GcfConfig events;
    events.sections = {kGcfEvents};
    events.events = {{"PRO00001", 0}, {"PRO00002", 1}};
    SaveConfigScope config(events);
    services.sources.config = config.config();
    static std::vector<int> owned;
    services.sources.ownsPart = [](const kzqx_game::GarageCar*, int part) {
        return std::find(owned.begin(), owned.end(), part) != owned.end();
    };
    struct Case {
        const char* name;
        const char* page;
        bool licenceS, car;
        std::vector<int> ownedParts, open;
    } cases[] = {
        {"pro events without licence S", "r/pro/pro", false, false, {}, {1, 0}},
        {"pro events with licence S", "r/pro/pro", true, false, {}, {1, 1}},
        {"other parts without a car", "ts/ts_ot", false, false, {27, 28}, {1, 0, 0, 1, 1, 1, 1, 0}},
        {"other parts, first stage owned", "ts/ts_ot", false, true, {27}, {1, 1, 0, 1, 1, 1, 1, 0}},
        {"other parts, both stages owned", "ts/ts_ot", false, true, {27, 28}, {1, 1, 1, 1, 1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        status.reset();
        if (c.car) rideACar();
        for (int t = 0; t < 8; ++t) status.licenses.setResult(4, t, c.licenceS ? 2 : -1);
        ASSERT_EQ(status.hasLicenceS(), c.licenceS);
        owned = c.ownedParts;
        status.menuState.setReturnPage(c.page, 0);
        status.menuState.mode = 0;
        pad.script.clear();
        pad.press(kCareerCancel, 30);
        CareerButtonsSeen seen;
        KzmodeControl control(services);
        seen.control = &control;
        CareerButtonsSeen::current() = &seen;
        setFieldWaiter(CareerButtonsSeen::look);
        control.run();
        CareerButtonsSeen::current() = nullptr;
        setFieldWaiter(stepFields);
        EXPECT_EQ(seen.available[c.page], c.open);
    }
    services.sources.config = nullptr;
}

// "go_trade" on the garage page loads a friend's garage through the card; with one loaded the
// trade page runs and the career opens again at home; without one the trade page is skipped and
// the career opens again on the garage page.
TEST_F(KzmodeScreenTest, ATradeRunsTheTradePageOnlyWithAFriendsGarageLoaded) {
    static int loadedAnswer = 0;
    static void* tradeTarget = nullptr;
    kzqx_game::GameStatus guest;
    guest.reset();
    services.sources.guest = &guest;
    services.cardOperation = [](int operation, void* object) {
        g_careerCardOperation = operation;
        if (operation == 29) tradeTarget = object;
        return operation == 29 ? loadedAnswer : 1;
    };
    for (const int loaded : {1, 0}) {
        SCOPED_TRACE(loaded);
        loadedAnswer = loaded;
        tradeTarget = nullptr;
        status.menuState.setReturnPage("hm/hm_gr", 0);
        status.menuState.mode = 0;
        pad.script.clear();
        pad.press(kCareerDecide, 20);  // "go_trade"
        if (loaded) pad.press(kCareerCancel, 60);  // the trade page left
        pad.press(kCareerCancel, 60);  // the career again; leaving it ends the screen
        LogCapture log;
        EXPECT_EQ(runKzmodeScreen(services), 1);
        EXPECT_EQ(tradeTarget, &guest);
        EXPECT_EQ(log.contains("menus: career page hm/hm_gr_trade"), loaded == 1) << log.text();
        EXPECT_STREQ(status.menuState.returnPage, loaded ? "hm/hm" : "hm/hm_gr");
        EXPECT_EQ(status.menuState.mode, 0);
        EXPECT_TRUE(pad.script.empty());
    }
}

// The car wash: its action takes the service's price and cleans the shown car, and its tumble
// plays its sound on its 31st field and holds the locked page until 181 fields later; then the
// page takes the pads again.
TEST_F(KzmodeScreenTest, TheCarWashCleansTheShownCarAndHoldsTheLockedPageUntilItsTumbleEnds) {
    GcfConfig prices;
    prices.sections = {kGcfServices};
    prices.services = {{"initial", 10000}, {"car_wash", 30}};
    SaveConfigScope config(prices);
    services.sources.config = config.config();
    static int washed = 0;
    washed = 0;
    services.sources.washCar = [](kzqx_game::GarageCar*) { ++washed; };
    rideACar();
    status.menuState.menuCar = status.currentCar();
    status.fixed.credits = 100;
    status.menuState.setReturnPage("hm/hm_cw", 0);
    status.menuState.mode = 0;
    pad.press(kCareerDecide, 20);  // "wash_car"
    pad.press(kCareerCancel, 100);  // while the page is locked: not taken
    pad.press(kCareerCancel, 150);  // the tumble's page left
    pad.press(kCareerCancel, 40);   // the wash page left: the screen ends
    CareerButtonsSeen seen;
    seen.effects = &sound.effects;
    seen.washes = &washed;
    KzmodeControl control(services);
    seen.control = &control;
    CareerButtonsSeen::current() = &seen;
    setFieldWaiter(CareerButtonsSeen::look);
    // The field waits tick the screen's own tree, as the object runner ticks its renderer.
    stepped() = &control.renderer.root;
    control.run();
    stepped() = root;
    CareerButtonsSeen::current() = nullptr;
    setFieldWaiter(stepFields);
    services.sources.config = nullptr;
    EXPECT_TRUE(pad.script.empty());
    EXPECT_EQ(washed, 1);
    EXPECT_EQ(status.fixed.credits, 70);
    EXPECT_NE(std::find(sound.effects.begin(), sound.effects.end(), 2), sound.effects.end());
    // The tumble's sound on its 31st field; the page locked from its build until the tumble's
    // end, 181 fields after the sound.
    ASSERT_GT(seen.washField, 0);
    EXPECT_EQ(seen.soundField - seen.washField, 31);
    EXPECT_GT(seen.lockedFields, 181);
    EXPECT_EQ(seen.unlockField - seen.soundField, 181);
}

// The career's services are named in the start-up report while they are at their stand-ins.
TEST(KzmodeServiceHooks, TheCareersServicesAreReportedUntilTheWiringSetsThem) {
    auto reported = [](const char* name) {
        const char* names[512];
        const int n = service_hooks_at_default(names, 512);
        for (int i = 0; i < n && i < 512; ++i)
            if (!std::strcmp(names[i], name)) return true;
        return false;
    };
    const KzmodeServices saved = kzmodeServices();
    kzmodeServices() = KzmodeServices{};
    EXPECT_TRUE(reported("menu.career.shopFlags"));
    EXPECT_TRUE(reported("menu.career.washCar"));
    EXPECT_TRUE(reported("menu.career.cardOperation"));
    kzmodeServices().sources.washCar = [](kzqx_game::GarageCar*) {};
    EXPECT_FALSE(reported("menu.career.washCar"));
    EXPECT_TRUE(reported("menu.career.shopFlags"));
    kzmodeServices() = saved;
}

}  // namespace
}  // namespace kzqx_menu
