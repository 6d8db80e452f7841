// The garage's three lists over a made-up page binary and a made-up garage, drawn through
// items that record where they are drawn: the current car's mark, the colour swatch and the
// detail the sort bar picks; the detail and panel keys; a sorted garage deciding by garage
// index; the fitted wheel's mark and the wheel shop's sold-out mark, with the wheels the menus'
// car model is asked to wear.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "game/database/region_units.h"
#include "game/menu/career/kzmode_button_lists.h"
#include "game/menu/career/kzmode_garage_lists.h"
#include "game/menu/framework/page_layout.h"
#include "game/save/game_status.h"
#include "menu_fixture.h"

using namespace kzqx_menu;
using kzqx_game::GameStatus;
using kzqx_game::GarageCar;
using kzqx_game::GarageCarRecord;

namespace {

// One drawing of a recorded item.
struct GarageDrawn {
    std::string item;
    float x, y, width, height;
    std::string text;
    float red, green, blue, alpha;
};
std::vector<GarageDrawn> g_garageDrawn;

class GarageDrawLog : public Item {
public:
    GarageDrawLog(const char* name, const PageLayout* layout) : Item(name, layout), label(name) {}
    void draw() override {
        g_garageDrawn.push_back({label, x.position, y.position, width, height, shownText() ? shownText() : "",
                                 corners[0][0], corners[0][1], corners[0][2], corners[0][3]});
    }
    std::string label;
};

// Made-up cars by code: price, shop flags, colour (RGBA, red lowest), power.
struct GarageFakeCar {
    int32_t price;
    int flags;
    uint32_t colour;
    float power;
};
const GarageFakeCar g_garageCars[] = {
    {0, 0, 0, 0},
    {40000, 0, 0xFF0000FF, 150.0f},     // 1: red
    {10003, 2, 0xFF00FF00, 320.6f},     // 2: green, not for sale
    {90000, 0, 0xFFFF0000, 80.0f},      // 3: blue
    {10000, 0, 0xFF808080, 200.0f},     // 4: grey
};

uint64_t garageCodeOf(const GarageCar* car) {
    uint64_t code = 0;
    std::memcpy(&code, car->record.equipment, 8);
    return code < 5 ? code : 0;
}
uint64_t garageCodeOfRecord(const GarageCarRecord& car) {
    uint64_t code = 0;
    std::memcpy(&code, car.equipment, 8);
    return code < 5 ? code : 0;
}

// The wheels: equipment byte 8 names the aftermarket wheel, 0 the stock wheel.
const char* const g_garageWheelNames[] = {nullptr, "rays", "work"};
std::vector<std::string> g_garageModelWheels;

class GarageListsTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        g_garageDrawn.clear();
        g_garageModelWheels.clear();
        kzqx_game::GameStatusHooks hooks;
        hooks.carSetup = [](GarageCarRecord* car, uint64_t code) {
            std::memset(car->equipment, 0, sizeof car->equipment);
            std::memcpy(car->equipment, &code, 8);
            return true;
        };
        hooks.carPower = [](const GarageCarRecord& car, const uint8_t*, float* power, float* rpm) {
            *power = g_garageCars[garageCodeOfRecord(car)].power;
            *rpm = 6000;
            return true;
        };
        hooks.carHasStockWheel = [](const GarageCarRecord& car) { return car.equipment[8] == 0; };
        hooks.carWheelName = [](const GarageCarRecord& car) { return g_garageWheelNames[car.equipment[8] % 3]; };
        hooks.carModelCode = [](const GarageCarRecord& car) { return garageCodeOfRecord(car); };
        hooks.carFileName = [](uint64_t) { return "model_own"; };
        kzqx_game::setGameStatusHooks(hooks);
        setMenuCarWheel([](Car*, const char* name) { g_garageModelWheels.push_back(name); });
        status_.reset();
        status_.fixed.currentCarIndex = -1;
        context_.sources.status = &status_;
        // A source that writes every name into one buffer: the list keeps its own copies.
        context_.sources.carName1 = [](const GarageCar* car) {
            static const char* const names[] = {"", "alpha", "bravo", "charlie", "delta"};
            static char shared[16];
            std::snprintf(shared, sizeof shared, "%s", names[garageCodeOf(car)]);
            return static_cast<const char*>(shared);
        };
        context_.sources.carPrice = [](const GarageCar* car) { return g_garageCars[garageCodeOf(car)].price; };
        context_.sources.shopFlags = [](const GarageCar* car) { return g_garageCars[garageCodeOf(car)].flags; };
        context_.sources.carColour = [](const GarageCar* car) { return g_garageCars[garageCodeOf(car)].colour; };
        context_.sources.carMakerName = [](const GarageCar*) { return "MAKER"; };
        context_.sources.carDriveTrain = [](const GarageCar*) { return "4WD"; };
        context_.sources.carAspiration = [](const GarageCar*) { return "TURBO"; };

        pagebuild::Item row = makeItem("row", 0, 0, 200, 20);
        row.hasText = true;
        row.text = "template";
        std::vector<pagebuild::Item> hidden;
        for (const char* name : {"mark", "color", "info", "info_a", "power", "price", "maker", "distance", "drive",
                                 "aspiration", "sold_out", "default_wheel", "rays", "work", "bbs"}) {
            pagebuild::Item item = makeItem(name, 0, 0, 30, 10, 7);
            item.hasText = true;
            item.text = name;
            hidden.push_back(item);
        }
        hidden[0].width = 24;  // the mark
        pagebuild::PageBinary bin;
        bin.pages = {
            {"garage", {row}, {{"defaultLayer", {}, {makeItem("menu_garage", 100, 100, 300, 240)}}, {"hidden", hidden, {}}}},
            {"wheels", {row}, {{"defaultLayer", {}, {makeItem("menu_wheel", 100, 100, 300, 240)}}, {"hidden", hidden, {}}}},
            {"shop",
             {makeItem("bbs_01", 0, 0, 60, 60), makeItem("rays_01", 0, 0, 60, 60), makeItem("work_01", 0, 0, 60, 60)},
             {{"defaultLayer", {}, {makeItem("menu_wheel_shop", 20, 100, 600, 60)}}, {"hidden", hidden, {}}}},
        };
        files()["menu/US/garage1.pmb"] = pagebuild::build(bin);
        std::vector<pagebuild::LinkPage> pages = {
            {"garage", 1, 0, "", "", "", {makeLink("row", "hm/hm_gr_ride", 1)}},
            {"wheels", 1, 0, "", "", "", {makeLink("row", "", 0)}},
            {"shop", 1, 0, "", "", "",
             {makeLink("bbs_01", "", 0), makeLink("rays_01", "", 0), makeLink("work_01", "", 0)}},
        };
        linkBytes_ = pagebuild::build(pages);
        ASSERT_TRUE(links_.open(linkBytes_.data(), uint32_t(linkBytes_.size()), "garage links"));
        ASSERT_TRUE(layout_.load("menu/US/garage1.pmb"));
    }
    void TearDown() override {
        setMenuCarWheel(nullptr);
        kzqx_game::setGameStatusHooks({});
        MenuTest::TearDown();
    }
    // The list the named factory builds for a page, shown and scrolled as the page manager
    // leaves it, attached under the root, which owns it.
    ButtonList* build(const char* factory, const char* page, int horizontal, int focus) {
        EXPECT_TRUE(layout_.selectPage(page, 1));
        for (const auto& row : careerListTable) {
            if (std::strcmp(row.name, factory) != 0) continue;
            ButtonList* list = row.function(&context_, links_.findPage(page), layout_.findItemDeep(factory), root,
                                            horizontal, 0, &layout_, focus);
            if (!list) return nullptr;
            list->setShownAll(1);
            list->resetScroll();
            list->attachTo(root);
            return list;
        }
        return nullptr;
    }
    // Four cars (codes 1..4; the garage lists the newest first: 4 3 2 1).
    void fillGarage() {
        for (uint64_t code = 1; code <= 4; ++code) status_.addNewCar(code, 0);
    }
    // The first name parts of the buttons' texts, in list order.
    static std::vector<std::string> namesOf(const ButtonList* list) {
        std::vector<std::string> names;
        for (int i = 0; i < list->count(); ++i) {
            std::string text = list->button(i)->shownText();
            names.push_back(text.substr(0, text.find(' ')));
        }
        return names;
    }
    // Replaces a list's or button's item with one that records its drawings.
    void record(Item*& item, const char* name) {
        delete item;
        item = new GarageDrawLog(name, &layout_);
    }
    std::vector<GarageDrawn> drawnOf(Button* b) {
        g_garageDrawn.clear();
        b->draw();
        return g_garageDrawn;
    }

    GameStatus status_;
    CareerContext context_;
    std::vector<uint8_t> linkBytes_;
    LinkFile links_;
    PageLayout layout_;
};

struct GarageDecided {
    std::string target;
    int index = -1;
    int calls = 0;
};
GarageDecided g_garageDecided;
int garageDecide(void*, LinkRecord link, int index, ButtonList*, bool) {
    g_garageDecided.target = link.target();
    g_garageDecided.index = index;
    ++g_garageDecided.calls;
    return 1;
}

TEST_F(GarageListsTest, EachCarDrawsItsMarkSwatchAndDetail) {
    fillGarage();
    status_.setCurrentCar(2);  // code 2: green, not for sale
    // 617285 steps of 2 m: 1234.5 km, or 771.6 miles.
    uint8_t* condition = status_.garageCar(2)->condition();
    const uint32_t steps = 617285;
    std::memcpy(condition, &steps, 4);
    auto* list = static_cast<GarageButtonList*>(build("menu_garage", "garage", 0, 1));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 4);
    record(list->mark, "mark");
    record(list->colour, "color");
    for (int i = 0; i < list->count(); ++i) {
        record(list->garageButton(i)->info, "info");
        record(list->garageButton(i)->infoFocused, "info_a");
    }

    // The current car, at list position 2, is marked; its neighbour is not.
    GarageButton* current = list->garageButton(2);
    std::vector<GarageDrawn> drawn = drawnOf(current);
    float cx = current->absoluteX(), cy = current->absoluteY();
    ASSERT_EQ(drawn.size(), 3u);
    EXPECT_EQ(drawn[0].item, "mark");
    EXPECT_FLOAT_EQ(drawn[0].x, cx + 200.0f / 2 - 24.0f / 2 - 164);
    EXPECT_FLOAT_EQ(drawn[0].y, cy);
    // An 8-wide swatch as high as the button, at its left edge, in the car's colour.
    EXPECT_EQ(drawn[1].item, "color");
    EXPECT_FLOAT_EQ(drawn[1].x, cx - 200.0f / 2 + 4);
    EXPECT_FLOAT_EQ(drawn[1].y, cy);
    EXPECT_FLOAT_EQ(drawn[1].width, 8);
    EXPECT_FLOAT_EQ(drawn[1].height, 20);
    EXPECT_FLOAT_EQ(drawn[1].red, 0);
    EXPECT_FLOAT_EQ(drawn[1].green, 1);
    EXPECT_FLOAT_EQ(drawn[1].blue, 0);
    EXPECT_FLOAT_EQ(drawn[1].alpha, 1);
    // Unfocused: the "info" look, right-aligned 80 from the button's right edge.
    EXPECT_EQ(drawn[2].item, "info");
    EXPECT_FLOAT_EQ(drawn[2].x, cx + 200.0f / 2 - 80);
    EXPECT_FLOAT_EQ(drawn[2].y, cy);

    drawn = drawnOf(list->garageButton(1));  // the focused one, code 3: blue, not current
    ASSERT_EQ(drawn.size(), 2u);
    EXPECT_EQ(drawn[0].item, "color");
    EXPECT_FLOAT_EQ(drawn[0].blue, 1);
    EXPECT_FLOAT_EQ(drawn[0].red, 0);
    EXPECT_EQ(drawn[1].item, "info_a");

    // The detail by the sort bar's value.
    const std::string km = activeUnits.distanceUnit(), ps = activeUnits.powerUnit();
    list->setFocus(2);
    struct Row {
        int detail;
        std::string text;
    } rows[] = {
        {0, "320" + ps}, {1, "-"},       {2, "MAKER"},
        {3, (activeUnits.system == 1 ? "771.6" : "1234.5") + km}, {4, "4WD"}, {5, "TURBO"},
    };
    for (const Row& r : rows) {
        context_.sortCursor.set(r.detail);
        drawn = drawnOf(current);
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn.back().item, "info_a");
        EXPECT_EQ(drawn.back().text, r.text) << r.detail;
    }
    context_.sortCursor.set(1);
    drawn = drawnOf(list->garageButton(0));  // code 4, for sale: a quarter of 10000
    EXPECT_EQ(drawn.back().text, "2,500");
}

TEST_F(GarageListsTest, TheDetailKeysStepTheSortBarAndTheDetailItemFollows) {
    fillGarage();
    auto* list = static_cast<GarageButtonList*>(build("menu_garage", "garage", 0, 0));
    ASSERT_NE(list, nullptr);
    ASSERT_NE(list->details, nullptr);
    const char* slots[] = {"power", "price", "maker", "distance", "drive", "aspiration"};
    for (int i = 0; i < 6; ++i) {
        ASSERT_NE(list->details->items[i], nullptr) << i;
        EXPECT_STREQ(list->details->items[i]->record.name(), slots[i]);
    }
    EXPECT_EQ(context_.sortCursor.value, 2);  // the career screen's start
    sound.effects.clear();
    MenuPad forward;
    forward.detailForward = true;
    list->onPad(forward);
    EXPECT_EQ(context_.sortCursor.value, 3);
    list->details->update();
    EXPECT_EQ(list->details->chosen, 3);
    MenuPad back;
    back.detailBack = true;
    list->onPad(back);
    list->onPad(back);
    EXPECT_EQ(context_.sortCursor.value, 1);
    EXPECT_EQ(sound.effects, (std::vector<int>{3, 3, 3}));
    EXPECT_EQ(list->focusIndex(), 0);  // the focus stays
}

TEST_F(GarageListsTest, ThePanelKeyOpensThePanelPageForTheFocusedCar) {
    fillGarage();
    auto* list = static_cast<GarageButtonList*>(build("menu_garage", "garage", 0, 3));
    ASSERT_NE(list, nullptr);
    list->setDecideHandler(garageDecide, nullptr);
    g_garageDecided = {};
    sound.effects.clear();
    MenuPad panel;
    panel.panel = true;
    list->onPad(panel);
    EXPECT_EQ(g_garageDecided.calls, 1);
    EXPECT_EQ(g_garageDecided.target, "hm/hm_gr_panel");
    EXPECT_EQ(g_garageDecided.index, 3);
    EXPECT_EQ(status_.menuState.menuCar, status_.garageCar(3));
    EXPECT_EQ(sound.effects, (std::vector<int>{3}));
    // A plain decision follows the button's own link.
    MenuPad decide;
    decide.decide = true;
    list->onPad(decide);
    EXPECT_EQ(g_garageDecided.target, "hm/hm_gr_ride");
}

TEST_F(GarageListsTest, ASortedGarageStartsOnTheShownCarAndDecidesByGarageIndex) {
    fillGarage();  // garage order: codes 4 3 2 1
    struct Row {
        int key;
        std::vector<std::string> order;
    } rows[] = {
        {0, {"delta", "charlie", "bravo", "alpha"}},  // the newest first: the garage's own order
        {1, {"alpha", "bravo", "charlie", "delta"}},
        {6, {"bravo", "delta", "alpha", "charlie"}},  // power 320.6, 200, 150, 80
        {3, {"charlie", "bravo", "alpha", "delta"}},  // blue, green, red, then the grey
    };
    for (const Row& r : rows) {
        context_.sortKind = r.key;
        auto* list = static_cast<GarageButtonList*>(build("menu_garage", "garage", 0, 0));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(namesOf(list), r.order) << "key " << r.key;
    }
    // By price, the two cars in the same quarter (10003 and 10000) come last in either order.
    context_.sortKind = 4;
    std::vector<std::string> byPrice = namesOf(build("menu_garage", "garage", 0, 0));
    ASSERT_EQ(byPrice.size(), 4u);
    EXPECT_EQ(byPrice[0], "charlie");
    EXPECT_EQ(byPrice[1], "alpha");

    // Focus 0 starts on the shown car wherever the sort put it; deciding it names its garage
    // index, which the actions read.
    context_.sortKind = 6;
    status_.menuState.menuCar = status_.garageCar(3);  // alpha, third by power
    auto* list = static_cast<GarageButtonList*>(build("menu_garage", "garage", 0, 0));
    EXPECT_EQ(list->focusIndex(), 2);
    list->setDecideHandler(garageDecide, nullptr);
    g_garageDecided = {};
    list->decide();
    EXPECT_EQ(g_garageDecided.index, 3);
    EXPECT_EQ(g_garageDecided.target, "hm/hm_gr_ride");
}

TEST_F(GarageListsTest, TheStockWheelStartsOnTheFirstEmptyCellAndMarksIt) {
    status_.wheelList.clear();
    status_.addWheel(nullptr);
    status_.addWheel("work");
    status_.addWheel("rays");  // the list: rays, work, (empty)
    GarageCar* car = status_.addNewCar(1, 0);
    status_.menuState.menuCar = car;
    auto* list = static_cast<WheelButtonList*>(build("menu_wheel", "wheels", 0, 0));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 3);
    EXPECT_EQ(list->focusIndex(), 2);
    record(list->mark, "mark");
    const char* wheels[] = {"rays", "work", "default_wheel"};
    for (int i = 0; i < 3; ++i) {
        auto* b = static_cast<WheelButton*>(list->button(i));
        EXPECT_STREQ(b->wheel->record.name(), wheels[i]);
        record(b->wheel, wheels[i]);
        std::vector<GarageDrawn> drawn = drawnOf(b);
        std::vector<std::string> items;
        for (const auto& d : drawn) {
            items.push_back(d.item);
            EXPECT_FLOAT_EQ(d.x, b->absoluteX()) << d.item;
            EXPECT_FLOAT_EQ(d.y, b->absoluteY()) << d.item;
        }
        if (i == 2) EXPECT_EQ(items, (std::vector<std::string>{"mark", wheels[i]}));
        else EXPECT_EQ(items, (std::vector<std::string>{wheels[i]}));
    }
    // Wearing "work": that cell is marked and the list starts there.
    car->record.equipment[8] = 2;
    list = static_cast<WheelButtonList*>(build("menu_wheel", "wheels", 0, 0));
    EXPECT_EQ(list->focusIndex(), 1);

    // With the menus' car model shown, moving along the list fits the focused wheel; the empty
    // cell fits the car's own.
    status_.menuState.menuCarModel = reinterpret_cast<Car*>(&status_);
    MenuPad down;
    down.down = true;
    list->onPad(down);
    MenuPad up;
    up.up = true;
    list->onPad(up);
    list->onPad(MenuPad{});
    EXPECT_EQ(g_garageModelWheels, (std::vector<std::string>{"model_own", "work"}));
}

TEST_F(GarageListsTest, TheWheelShopMarksWheelsTheGarageHolds) {
    status_.addWheel("rays");
    status_.addNewCar(1, 0)->record.equipment[8] = 2;  // wearing "work"
    status_.setCurrentCar(0);
    status_.menuState.menuCarModel = reinterpret_cast<Car*>(&status_);
    auto* list = static_cast<WheelShopButtonList*>(build("menu_wheel_shop", "shop", 1, 0));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->focusIndex(), 2);  // the current car's wheel
    EXPECT_EQ(status_.menuState.menuCarModel, nullptr);
    record(list->soldOut, "sold_out");
    const char* wheels[] = {"bbs", "rays", "work"};
    for (int i = 0; i < 3; ++i) {
        auto* b = static_cast<WheelShopButton*>(list->button(i));
        EXPECT_STREQ(b->wheel->record.name(), wheels[i]);
        record(b->wheel, wheels[i]);
        std::vector<std::string> items;
        for (const auto& d : drawnOf(b)) items.push_back(d.item);
        if (i == 1) EXPECT_EQ(items, (std::vector<std::string>{wheels[i], "sold_out"}));
        else EXPECT_EQ(items, (std::vector<std::string>{wheels[i]}));
    }

    // The model wears the focused wheel on the first pad reading, then only when the focus moves.
    status_.menuState.menuCarModel = reinterpret_cast<Car*>(&status_);
    list->onPad(MenuPad{});
    list->onPad(MenuPad{});
    MenuPad left;
    left.left = true;
    list->onPad(left);
    EXPECT_EQ(g_garageModelWheels, (std::vector<std::string>{"work", "rays"}));
}

}  // namespace
