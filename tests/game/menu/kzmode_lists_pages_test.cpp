// The career pages' button lists over made-up page binaries and a made-up garage: which buttons
// a dealer and a car row keep and where they sit, where a list starts, the garage's and the
// allowed cars' texts, the top list's scroll and the map's list.
#include <cstring>
#include <string>
#include <vector>

#include "game/database/name_code.h"
#include "game/menu/career/kzmode_button_lists.h"
#include "game/menu/career/kzmode_garage_lists.h"
#include "game/menu/framework/map_button_list.h"
#include "game/menu/framework/operator.h"
#include "game/menu/framework/page_layout.h"
#include "game/save/game_status.h"
#include "menu_fixture.h"

using namespace kzqx_menu;
using kzqx_game::GameStatus;
using kzqx_game::GarageCar;
using kzqx_game::GarageCarRecord;

namespace {

// Reads back the code that SetUp's carSetup hook wrote into the first eight bytes of the
// equipment. A car added with code 4 gives 4 here, so the first name part becomes "name4".
uint64_t careerPagesCode(const GarageCar* car) {
    uint64_t code = 0;
    std::memcpy(&code, car->record.equipment, 8);
    return code;
}

// Fixture that builds one page file, one link file and a garage in memory. A test fills status_,
// calls build() with a factory name and a page name, then reads the returned list.
class CareerListsPageTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        kzqx_game::GameStatusHooks hooks;
        // Zeroes the whole equipment before storing the code in bytes 0 to 7, so byte 8 is 0 on a
        // new car. The wheel test relies on that: byte 8 at 0 means the stock wheel.
        hooks.carSetup = [](GarageCarRecord* car, uint64_t code) {
            std::memset(car->equipment, 0, sizeof car->equipment);
            std::memcpy(car->equipment, &code, 8);
            return true;
        };
        kzqx_game::setGameStatusHooks(hooks);
        status_.reset();
        // No car is current at the start. The ride test needs this for its first list, which holds
        // "yes" alone, and the wheel shop test for its first focus.
        status_.fixed.currentCarIndex = -1;
        context_.sources.status = &status_;
        context_.sources.carCode = careerPagesCode;
        // The string is static so that the returned pointer outlives the call. The next call
        // overwrites the text, so a caller that keeps a name has to copy it first.
        context_.sources.carName1 = [](const GarageCar* car) {
            static std::string name;
            name = "name" + std::to_string(careerPagesCode(car));
            return name.c_str();
        };
        context_.sources.carName2 = [](const GarageCar*) { return "GT"; };
        context_.sources.carLocked = [](const char* code) { return std::strcmp(code, "car_locked") == 0; };

        // One row item serves the garage, allowed and wheels pages. Those lists make a button per
        // car or wheel from this single item and replace its text, so "template" appears in none
        // of the expected texts.
        pagebuild::Item row = makeItem("row", 0, 0, 100, 20);
        row.hasText = true;
        row.text = "template";
        pagebuild::PageBinary bin;
        // Each page: its buttons' items, and the list's rectangle in its default layer's objects.
        bin.pages = {
            {"dealer",
             {makeItem("mazda", 0, 0, 100, 40), makeItem("opel", 0, 0, 60, 40), makeItem("vauxhall", 0, 0, 60, 40),
              makeItem("nissan", 0, 0, 80, 40)},
             {{"defaultLayer", {}, {makeItem("menu_dealer", 20, 200, 600, 40)}}}},
            {"goods",
             {makeItem("car_locked", 0, 0, 50, 30), makeItem("car_b", 0, 0, 50, 30),
              makeItem("car_shown", 0, 0, 50, 30), makeItem("car_d", 0, 0, 50, 30)},
             {{"defaultLayer", {}, {makeItem("menu_car_goods", 20, 100, 600, 30)}}}},
            {"garage", {row}, {{"defaultLayer", {}, {makeItem("menu_garage", 100, 100, 200, 200)}}}},
            {"allowed", {row}, {{"defaultLayer", {makeItem("no_regulated_car", 0, 0, 50, 10, 5)},
                                 {makeItem("menu_regulated_car", 100, 100, 200, 200)}}}},
            {"ride", {makeItem("yes", 0, 0, 80, 20), makeItem("no", 0, 0, 80, 20)},
             {{"defaultLayer", {}, {makeItem("menu_ride_sure", 100, 100, 200, 100)}}}},
            {"wheels", {row}, {{"defaultLayer", {}, {makeItem("menu_wheel", 100, 100, 200, 200)}}}},
            {"shop",
             {makeItem("bbs_01", 0, 0, 60, 60), makeItem("rays_01", 0, 0, 60, 60), makeItem("work_01", 0, 0, 60, 60)},
             {{"defaultLayer", {}, {makeItem("menu_wheel_shop", 20, 100, 600, 60)}}}},
            {"top",
             {makeItem("t0", 0, 0, 100, 40), makeItem("t1", 0, 0, 100, 40), makeItem("t2", 0, 0, 100, 40),
              makeItem("t3", 0, 0, 100, 40), makeItem("t4", 0, 0, 100, 40)},
             {{"defaultLayer", {}, {makeItem("menu_top", 100, 100, 200, 100)}}}},
            // Centres (100, 100), (300, 100) and (100, 300), the menu's y running downwards.
            {"map",
             {makeItem("m_a", 90, 338, 20, 20), makeItem("m_b", 290, 338, 20, 20), makeItem("m_c", 90, 138, 20, 20)},
             {{"defaultLayer", {}, {makeItem("menu_map", 0, 0, 640, 448)}},
              {"hidden", {makeItem("pointer", 0, 0, 10, 10)}, {}}}},
        };
        // The file has to be in place under this path before layout_.load() asks for it at the end
        // of SetUp.
        files()["menu/US/career1.pmb"] = pagebuild::build(bin);
        // Links are paired with the page's items by name. The two "ghost" links have no item of
        // that name, so the dealer and map tests can check that such a link yields no button.
        std::vector<pagebuild::LinkPage> pages = {
            {"dealer", 1, 0, "", "", "",
             {makeLink("mazda", "m", 0), makeLink("ghost", "g", 0), makeLink("opel", "o", 0),
              makeLink("vauxhall", "v", 0), makeLink("nissan", "n", 0)}},
            {"goods", 1, 0, "", "", "",
             {makeLink("car_locked", "", 0), makeLink("car_b", "", 0), makeLink("car_shown", "", 0),
              makeLink("car_d", "", 0)}},
            {"garage", 1, 0, "", "", "", {makeLink("row", "hm/hm_gr_panel", 1)}},
            {"allowed", 1, 0, "", "", "", {makeLink("row", "", 0)}},
            {"ride", 1, 0, "", "", "", {makeLink("yes", "", 0), makeLink("no", "", 0)}},
            {"wheels", 1, 0, "", "", "", {makeLink("row", "", 0)}},
            {"shop", 1, 0, "", "", "",
             {makeLink("bbs_01", "", 0), makeLink("rays_01", "", 0), makeLink("work_01", "", 0)}},
            {"top", 1, 0, "", "", "",
             {makeLink("t0", "", 0), makeLink("t1", "", 0), makeLink("t2", "", 0), makeLink("t3", "", 0),
              makeLink("t4", "", 0)}},
            {"map", 1, 0, "", "", "", {makeLink("m_a", "", 0), makeLink("ghost", "", 0), makeLink("m_b", "", 0), makeLink("m_c", "", 0)}},
        };
        // The bytes go into a member because links_ is opened on their address. linkBytes_ is
        // declared before links_, so it is also destroyed after it.
        linkBytes_ = pagebuild::build(pages);
        // A fatal failure here or in the load below ends SetUp, and the test body is then not run
        // on half-built pages.
        ASSERT_TRUE(links_.open(linkBytes_.data(), uint32_t(linkBytes_.size()), "career links"));
        ASSERT_TRUE(layout_.load("menu/US/career1.pmb"));
    }
    void TearDown() override {
        // The hooks are set through a free function and outlive the fixture object, so an empty
        // set replaces them after each test.
        kzqx_game::setGameStatusHooks({});
        MenuTest::TearDown();
    }
    // The list the named factory builds for a page, attached under the root, which owns it.
    ButtonList* build(const char* factory, const char* page, int horizontal, int focus) {
        // The page is selected first because findItemDeep below is given an item name alone, with
        // no page to look in.
        EXPECT_TRUE(layout_.selectPage(page, 1));
        for (const auto& row : careerListTable) {
            if (std::strcmp(row.name, factory) != 0) continue;
            // The factory's name doubles as the name of the list's rectangle on the page. For
            // menu_garage_trade the garage page has no item of that name, and its test still
            // expects a list.
            ButtonList* list = row.function(&context_, links_.findPage(page), layout_.findItemDeep(factory), root,
                                            horizontal, 0, &layout_, focus);
            // A factory may return null, as menu_garage does for an empty garage, so there is not
            // always something to attach. This helper does not remove lists from earlier calls.
            if (list) list->attachTo(root);
            return list;
        }
        // An unknown factory name also ends in null, the same answer as a factory that builds
        // nothing.
        return nullptr;
    }
    // Takes the names from the buttons' links, in button order, so a comparison shows both which
    // links became buttons and how they are ordered.
    static std::vector<std::string> namesOf(const ButtonList* list) {
        std::vector<std::string> names;
        for (int i = 0; i < list->count(); ++i) names.push_back(list->button(i)->link.itemName());
        return names;
    }
    // Reads the text a button shows, for the lists whose buttons share one link and so cannot be
    // told apart by item name.
    static std::vector<std::string> textsOf(const ButtonList* list) {
        std::vector<std::string> texts;
        for (int i = 0; i < list->count(); ++i) texts.push_back(list->button(i)->shownText());
        return texts;
    }

    GameStatus status_;
    CareerContext context_;
    std::vector<uint8_t> linkBytes_;
    LinkFile links_;
    PageLayout layout_;
};

TEST_F(CareerListsPageTest, TheTableIsInNameOrder) {
    // Comparing each neighbouring pair is enough to prove the whole order. The strict less-than
    // also rules out two rows with the same name.
    for (int i = 1; i < kCareerListFactories; ++i)
        EXPECT_LT(std::strcmp(careerListTable[i - 1].name, careerListTable[i].name), 0) << careerListTable[i].name;
}

TEST_F(CareerListsPageTest, DealersKeepOneOfTheTwinMakersByRegion) {
    struct Row {
        const char* region;
        std::vector<std::string> names;
        std::vector<float> offsets;
    } rows[] = {
        // Widths 100, 60, 80 with gaps of 4: centres 50, 134, 208; the missing item takes no room.
        {"US", {"mazda", "opel", "nissan"}, {50, 134, 208}},
        {"BR", {"mazda", "vauxhall", "nissan"}, {50, 134, 208}},
    };
    for (const Row& r : rows) {
        // The region is set before the list is built, since the choice between opel and vauxhall
        // shows in which buttons the new list has.
        setMenuRegion(r.region);
        ButtonList* list = build("menu_dealer", "dealer", 1, 2);
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(namesOf(list), r.names) << r.region;
        for (int i = 0; i < list->count(); ++i) EXPECT_FLOAT_EQ(list->button(i)->offset, r.offsets[size_t(i)]);
        EXPECT_EQ(list->focusIndex(), 2);
        // Placed on the rectangle's centre, the menu's y running upwards.
        EXPECT_FLOAT_EQ(list->x.position, 320);
        // The rectangle starts at y 200 and is 40 high, so its centre is 220 from the top.
        // Measured upwards on a height of 448 that is 228.
        EXPECT_FLOAT_EQ(list->y.position, 448 - 220);
    }
    // The region is set through a free function, not held in the fixture, so it is put back before
    // the test ends.
    setMenuRegion("US");
}

// The map page's list: the map's buttons where they lie, a link without an item making none, the
// pointer and the view on the button the page manager gives the focus to.
TEST_F(CareerListsPageTest, TheMapListHoldsTheMapsButtonsWithThePointerOnTheFocusedOne) {
    // Focus 2 counts buttons, not links. m_c is the fourth link, but the ghost makes no button, so
    // m_c is button 2.
    auto* map = dynamic_cast<MapButtonList*>(build("menu_map", "map", 0, 2));
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(namesOf(map), (std::vector<std::string>{"m_a", "m_b", "m_c"}));
    ASSERT_NE(map->pointer, nullptr);
    map->resetScroll();
    ASSERT_NE(map->focused(), nullptr);
    EXPECT_STREQ(map->focused()->record.name(), "m_c");
    EXPECT_FLOAT_EQ(map->pointer->x.position, 100);
    // m_c lies at y 138 and is 20 high, so its centre is 148 from the top, and 448 - 148 = 300.
    // The view's y below follows the same button.
    EXPECT_FLOAT_EQ(map->pointer->y.position, 300);
    EXPECT_FLOAT_EQ(map->viewY.position, 300);
}

TEST_F(CareerListsPageTest, CarGoodsLeaveLockedCarsOutAndStartOnTheShownCar) {
    ButtonList* list = build("menu_car_goods", "goods", 1, 2);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(namesOf(list), (std::vector<std::string>{"car_b", "car_shown", "car_d"}));
    EXPECT_EQ(list->focusIndex(), 2);  // no shown car: the page manager's focus stays
    // The name travels as a code: addNewCar passes it to the carSetup hook, and the carCode source
    // reads it back for the list to match. car_shown is the third link but button 1, as car_locked
    // has no button.
    status_.menuState.menuCar = status_.addNewCar(nameToCode("car_shown"), 0);
    list = build("menu_car_goods", "goods", 1, 0);
    EXPECT_EQ(list->focusIndex(), 1);
    EXPECT_TRUE(list->ownsStartFocus);  // the page manager keeps the shown car's button
    // car_other has no button on this page, so nothing matches. The list keeps the focus it was
    // given and leaves ownsStartFocus false.
    status_.menuState.menuCar = status_.addNewCar(nameToCode("car_other"), 0);
    list = build("menu_car_goods", "goods", 1, 2);
    EXPECT_EQ(list->focusIndex(), 2);
    EXPECT_FALSE(list->ownsStartFocus);
}

TEST_F(CareerListsPageTest, GarageTextsAndStartFocus) {
    EXPECT_EQ(build("menu_garage", "garage", 0, 0), nullptr);  // an empty garage shows nothing
    for (uint64_t code = 1; code <= 4; ++code) status_.addNewCar(code, 0);  // newest first: 4 3 2 1
    ButtonList* list = build("menu_garage", "garage", 0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(textsOf(list), (std::vector<std::string>{"name4 GT", "name3 GT", "name2 GT", "name1 GT"}));
    EXPECT_STREQ(list->button(0)->link.target(), "hm/hm_gr_panel");
    EXPECT_EQ(list->focusIndex(), 0);
    // Garage index 1 is the car with code 3, because newer cars stand in front of older ones.
    status_.setCurrentCar(1);
    EXPECT_EQ(build("menu_garage", "garage", 0, 0)->focusIndex(), 1);  // the current car
    // The shown car wins over the current one: car 1 is still current, yet the focus goes to 2. A
    // given focus other than 0, such as the 3 below, is kept over both.
    status_.menuState.menuCar = status_.garageCar(2);
    EXPECT_EQ(build("menu_garage", "garage", 0, 0)->focusIndex(), 2);  // 0 means the shown car
    EXPECT_EQ(build("menu_garage", "garage", 0, 3)->focusIndex(), 3);

    // A friend's garage shows the first name part alone.
    GameStatus guest;
    guest.reset();
    guest.addNewCar(9, 0);
    // The trade list takes its cars from this second status. status_ still holds four cars, but
    // the one row comes from the guest's car with code 9.
    context_.sources.guest = &guest;
    ButtonList* trade = build("menu_garage_trade", "garage", 0, 0);
    ASSERT_NE(trade, nullptr);
    EXPECT_EQ(textsOf(trade), (std::vector<std::string>{"name9"}));
}

// The name pairs behind the regulated car sources. The lambdas in the test capture nothing and
// reach the pairs through the global below, so changing it changes what the next list is built
// from.
struct CareerAllowed {
    std::vector<std::pair<const char*, const char*>> cars;
};
CareerAllowed g_careerAllowed;

TEST_F(CareerListsPageTest, AllowedCarsOnceEachOrTheAnyCarNote) {
    context_.sources.regulatedCarCount = [](const char*) { return int(g_careerAllowed.cars.size()); };
    // The names handed out are string literals, so they stay valid after the vector is refilled or
    // cleared.
    context_.sources.regulatedCarName = [](const char*, int i, const char** n1, const char** n2) {
        *n1 = g_careerAllowed.cars[size_t(i)].first;
        *n2 = g_careerAllowed.cars[size_t(i)].second;
        return true;
    };
    // Skyline GT-R is given twice and Civic second. The list drops the repeat and sorts by text,
    // with GT-R before GTS because '-' sorts before 'S'.
    g_careerAllowed.cars = {{"Skyline", "GT-R"}, {"Civic", "Type R"}, {"Skyline", "GT-R"}, {"Skyline", "GTS"}};
    ButtonList* list = build("menu_regulated_car", "allowed", 0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(textsOf(list), (std::vector<std::string>{"Civic Type R", "Skyline GT-R", "Skyline GTS"}));

    // With no cars named the factory still returns a list, only without buttons, unlike the empty
    // garage, which gives null. The note needs that list as its parent.
    g_careerAllowed.cars.clear();
    list = build("menu_regulated_car", "allowed", 0, 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count(), 0);
    // The note over the list, raised above the page.
    Object* child = list->firstChild;
    ASSERT_NE(child, nullptr);
    auto* note = dynamic_cast<Item*>(child);
    ASSERT_NE(note, nullptr);
    EXPECT_STREQ(note->record.name(), "no_regulated_car");
    // The item was made with 5 as its last argument, so the list has added 100 to it.
    EXPECT_FLOAT_EQ(note->priority, 105);
}

TEST_F(CareerListsPageTest, RideConfirmationAndTopList) {
    // With no current car the ride list leaves out "no". Once a car is current, both buttons are
    // there and the given focus of 1 is valid.
    ButtonList* ride = build("menu_ride_sure", "ride", 0, 0);
    EXPECT_EQ(namesOf(ride), (std::vector<std::string>{"yes"}));
    status_.addNewCar(5, 0);
    status_.setCurrentCar(0);
    ride = build("menu_ride_sure", "ride", 0, 1);
    EXPECT_EQ(namesOf(ride), (std::vector<std::string>{"yes", "no"}));
    // The buttons are 20 high, so 54 from centre to centre leaves a gap of 34, against 4 in the
    // dealer and top lists.
    EXPECT_FLOAT_EQ(ride->button(1)->offset - ride->button(0)->offset, 54);
    EXPECT_EQ(ride->focusIndex(), 1);

    // Five buttons of 40 with gaps of 4 (216) in a list 100 high: the focused one at the centre.
    ButtonList* top = build("menu_top", "top", 0, 3);
    ASSERT_EQ(top->count(), 5);
    // Each button takes 40 + 4 = 44, so the centre of button 3 is at 3 * 44 + 20 = 152 and the
    // target is -152.
    EXPECT_FLOAT_EQ(top->scrollTarget(), -(3 * 44.0f + 20));
    top->setFocus(0);
    // The first button is centred as well: the target is not held back at the list's end to keep
    // the rectangle filled.
    EXPECT_FLOAT_EQ(top->scrollTarget(), -20);
}

// A car's wheel: byte 8 of its equipment names it, 0 for its stock wheel.
const char* const g_careerWheels[] = {nullptr, "rays", "work"};

TEST_F(CareerListsPageTest, WheelListAndWheelShopStartOnTheFittedWheel) {
    // Starts from the hooks already set, so that SetUp's carSetup is still in the set handed back
    // below. Without it new cars would not get their equipment from this test's code.
    kzqx_game::GameStatusHooks hooks = kzqx_game::gameStatusHooks();
    hooks.carHasStockWheel = [](const GarageCarRecord& car) { return car.equipment[8] == 0; };
    // The remainder keeps the index inside the three-entry table. Entry 0 is null, the case that
    // carHasStockWheel reports as the stock wheel.
    hooks.carWheelName = [](const GarageCarRecord& car) { return g_careerWheels[car.equipment[8] % 3]; };
    hooks.carFileName = [](uint64_t) { return "stock_model"; };
    kzqx_game::setGameStatusHooks(hooks);
    status_.wheelList.clear();
    EXPECT_EQ(build("menu_wheel", "wheels", 0, 0), nullptr);  // no wheels: nothing
    status_.addWheel("rays");
    status_.addWheel("work");  // the list: work, rays
    // Clearing the first character empties the name but keeps the cell. The cell was "rays", so
    // from here on the list has "work" and a row shown as "default".
    status_.garageWheel(1)->record.name[0] = 0;  // an emptied cell
    GarageCar* car = status_.addNewCar(1, 0);
    status_.menuState.menuCar = car;

    // The stock wheel is the empty cell's.
    ButtonList* list = build("menu_wheel", "wheels", 0, 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(textsOf(list), (std::vector<std::string>{"work", "default"}));
    EXPECT_EQ(list->focusIndex(), 1);
    // The given focus is 1, so a result of 0 shows that the fitted wheel's row takes precedence
    // over it.
    car->record.equipment[8] = 2;  // wearing "work"
    EXPECT_EQ(build("menu_wheel", "wheels", 0, 1)->focusIndex(), 0);
    car->record.equipment[8] = 1;  // "rays" is not in the list: the given focus
    EXPECT_EQ(build("menu_wheel", "wheels", 0, 1)->focusIndex(), 1);
    EXPECT_EQ(build("menu_wheel", "wheels", 0, 0)->focusIndex(), 0);

    // The shop starts on the current car's wheel and clears the shown model.
    status_.menuState.menuCarModel = reinterpret_cast<kzqx_menu::Car*>(&status_);
    // The shop looks at the current car, not the shown one. menuCar is already set here, yet the
    // focus stays at 0 until setCurrentCar(0) below.
    ButtonList* shop = build("menu_wheel_shop", "shop", 1, 0);
    EXPECT_EQ(shop->focusIndex(), 0);  // no current car
    EXPECT_EQ(status_.menuState.menuCarModel, nullptr);
    status_.setCurrentCar(0);
    // Byte 8 is still 1, which names "rays", and the shop's button is rays_01. The wheel's name
    // thus matches without the button's number.
    EXPECT_EQ(build("menu_wheel_shop", "shop", 1, 0)->focusIndex(), 1);
    car->record.equipment[8] = 2;
    EXPECT_EQ(build("menu_wheel_shop", "shop", 1, 0)->focusIndex(), 2);

    // Stepping a list steps its own pictures too: the fitted mark and the sold-out cover, and
    // each button's wheel picture, here each given a fade-in of 2.5 a second.
    auto* wheels = static_cast<kzqx_menu::WheelButtonList*>(build("menu_wheel", "wheels", 0, 1));
    auto* wheelShop = static_cast<kzqx_menu::WheelShopButtonList*>(build("menu_wheel_shop", "shop", 1, 0));
    std::vector<kzqx_menu::Item*> pictures = {wheels->mark, wheelShop->soldOut,
                                              static_cast<kzqx_menu::WheelButton*>(wheels->button(0))->wheel,
                                              static_cast<kzqx_menu::WheelShopButton*>(wheelShop->button(0))->wheel};
    for (kzqx_menu::Item* picture : pictures) {
        ASSERT_NE(picture, nullptr);
        picture->alpha = 0;
        picture->addOperation(kzqx_menu::programs::itemFadeIn);
    }
    // The pictures move only if their lists pass the step on to them. 12 fields at 60 a second are
    // 0.2 seconds, and 0.2 * 2.5 gives an alpha of 0.5.
    stepFields(12);  // the screen's frames over the tree the lists hang in
    // One field adds about 0.042, so the tolerance of 0.05 lets the fade start or end one field
    // off.
    for (size_t i = 0; i < pictures.size(); ++i) EXPECT_NEAR(pictures[i]->alpha, 0.5f, 0.05f) << i;  // 12 of 60 a second
}

}  // namespace
namespace {

TEST_F(CareerListsPageTest, GarageJumpsAndCancelShowsTheCurrentCar) {
    for (uint64_t code = 1; code <= 20; ++code) status_.addNewCar(code, 0);
    ButtonList* list = build("menu_garage", "garage", 0, 3);
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 20);
    ASSERT_EQ(list->focusIndex(), 3);
    // Drops whatever was recorded so far, so that the check below counts the sounds of the pad
    // presses alone.
    sound.effects.clear();
    MenuPad right;
    right.right = true;
    // Right moves the focus ten rows at once, from 3 to 13.
    list->onPad(right);
    EXPECT_EQ(list->focusIndex(), 13);
    MenuPad forward;
    forward.pageForward = true;
    list->onPad(forward);
    EXPECT_EQ(list->focusIndex(), 19);  // clamped
    list->onPad(forward);
    EXPECT_EQ(list->focusIndex(), 19);
    // Three presses have been made but two sounds are expected: the second page forward found the
    // focus already on the last row and stayed silent.
    EXPECT_EQ(sound.effects, (std::vector<int>{10, 10}));
    MenuPad back;
    back.pageBack = true;
    // Page back goes from row 19 straight to row 0, further than the ten rows of a right press.
    list->onPad(back);
    EXPECT_EQ(list->focusIndex(), 0);

    MenuPad cancel;
    cancel.cancel = true;
    // Shows a car that is neither the first nor the current one, so the change made by cancel can
    // be seen.
    status_.menuState.menuCar = status_.garageCar(7);
    list->onPad(cancel);
    EXPECT_EQ(status_.menuState.menuCar, status_.garageCar(0));  // no current car: the first
    // The same list is used again without a rebuild, so cancel has to look up the current car when
    // it is pressed, not when the list is made.
    status_.setCurrentCar(5);
    list->onPad(cancel);
    EXPECT_EQ(status_.menuState.menuCar, status_.garageCar(5));
}

}  // namespace
