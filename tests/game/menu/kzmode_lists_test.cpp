// The career pages' list rules on made-up cars, wheels and button names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "game/menu/career/kzmode_lists.h"

using namespace kzqx_menu;

namespace {

// Red sits in the lowest byte and alpha is fixed at 0xFF in the highest, so (255, 128, 0) packs to
// 0xFF0080FF. The channels are not masked, so each argument has to stay within 0 to 255 or it
// spills into its neighbours.
uint32_t listsRgb(int r, int g, int b) { return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | 0xFF000000u; }

TEST(CareerLists, PlacementDealersAndCarGoods) {
    float x = 0, y = 0;
    careerListCentre(40, 100, 200, 48, &x, &y);
    EXPECT_FLOAT_EQ(x, 140);
    // The button's middle, 100 + 48 / 2 = 124, is taken from 448 because the vertical axis is
    // flipped: the result is 324. Across there is no flip, just 40 + 200 / 2.
    EXPECT_FLOAT_EQ(y, 448 - 124);

    const char* regions[] = {"JP", "US", "BR", "FR", "GR", "IT", "SP"};
    for (const char* region : regions) {
        bool brazil = std::strcmp(region, "BR") == 0;
        // The two names exclude each other: in each region exactly one of "opel" and "vauxhall" is
        // kept, while a maker outside that pair is kept everywhere.
        EXPECT_EQ(dealerNameKept("opel", region), !brazil) << region;
        EXPECT_EQ(dealerNameKept("vauxhall", region), brazil) << region;
        EXPECT_TRUE(dealerNameKept("mazda", region)) << region;
    }

    const char* codes[] = {"car_locked", "car_b", "car_shown", "car_d"};
    auto locked = [](const char* code) { return std::strcmp(code, "car_locked") == 0; };
    // The focus counts unlocked cars only. "car_shown" has index 2 in the array but becomes 1 once
    // "car_locked" is left out; the last argument is the fallback for a code that is not found or
    // is null.
    EXPECT_EQ(carGoodsStartFocus(codes, 4, locked, "car_shown", 0), 1);
    EXPECT_EQ(carGoodsStartFocus(codes, 4, locked, "car_b", 3), 0);
    EXPECT_EQ(carGoodsStartFocus(codes, 4, locked, "car_x", 3), 3);  // not on the page
    EXPECT_EQ(carGoodsStartFocus(codes, 4, locked, nullptr, 2), 2);
    // Without a lock test no car is left out, so the focus equals the array index, 3.
    EXPECT_EQ(carGoodsStartFocus(codes, 4, nullptr, "car_d", 0), 3);
}

TEST(CareerLists, AllowedCarsOnceAtTheirLastPlace) {
    struct Row {
        std::vector<const char*> names;
        std::vector<std::string> listed;
    } rows[] = {
        {{}, {}},
        {{"A x", "B y", "A x", "C z"}, {"B y", "A x", "C z"}},
        {{"A x", "A x", "A x"}, {"A x"}},
        {{"A x", "B y"}, {"A x", "B y"}},
    };
    for (const Row& r : rows) {
        // The spare element gives the empty row a real output buffer too.
        std::vector<int> kept(r.names.size() + 1);
        int n = distinctLastOccurrence(r.names.data(), int(r.names.size()), kept.data());
        std::vector<std::string> listed;
        // The kept values are indexes into the input, not names: the second row yields 1, 2, 3,
        // since the "A x" at 0 gives way to the one at 2.
        for (int i = 0; i < n; ++i) listed.push_back(r.names[size_t(kept[size_t(i)])]);
        EXPECT_EQ(listed, r.listed);
    }
}

// The arrays run in parallel, one column per car, with values picked so that the keys can be told
// apart by their order. Names, makers, drives and aspirations sort upwards (keys 1, 2, 6, 7);
// serial, price, odometer and power sort downwards (0, 4, 5, 8). Key 3, the colour, has its own
// test.
TEST(CareerLists, GarageOrderByEveryKey) {
    std::vector<GarageSortEntry> cars(4);
    const char* names[] = {"civic", "alto", "zeta", "beta"};
    const char* makers[] = {"mazda", "honda", "alfa", "zonda"};
    const char* drives[] = {"FR", "4WD", "MR", "FF"};
    // Upper case sorts before lower case here, so "NA" leads "super", "turbo" and "twin turbo",
    // which gives "abcz" for key 7.
    const char* aspirations[] = {"turbo", "NA", "twin turbo", "super"};
    int32_t serials[] = {9, 3, 1, 5};
    int32_t prices[] = {40000, 10003, 90000, 10000};
    uint32_t odometers[] = {5, 700, 12, 0};
    float powers[] = {120, 300, 80.5f, 150};
    for (int i = 0; i < 4; ++i) {
        cars[size_t(i)].serial = serials[i];
        cars[size_t(i)].name1 = names[i];
        cars[size_t(i)].maker = makers[i];
        cars[size_t(i)].drive = drives[i];
        cars[size_t(i)].aspiration = aspirations[i];
        cars[size_t(i)].price = prices[i];
        cars[size_t(i)].odometerTenths = odometers[i];
        cars[size_t(i)].power = powers[i];
    }
    struct Row {
        int key;
        std::string order;  // names' first letters, first to last
    } rows[] = {
        {0, "cbaz"},  // newest first
        {1, "abcz"}, {2, "zacb"}, {4, "zcab"}, {5, "azcb"}, {6, "abcz"}, {7, "abcz"}, {8, "abcz"},
    };
    // key 4: 90000/4, 40000/4, then 10003 and 10000 in the same quarter; their order is free.
    for (const Row& r : rows) {
        // A fresh copy for each key keeps one sort's result from becoming the next one's input.
        std::vector<GarageSortEntry> sorted = cars;
        sortGarageEntries(sorted.data(), 4, r.key);
        std::string order;
        for (auto& c : sorted) order += c.name1[0];
        if (r.key == 4) {
            EXPECT_EQ(order.substr(0, 2), "zc");
            EXPECT_TRUE(order.substr(2) == "ab" || order.substr(2) == "ba") << order;
            // Both prices give 2500 when divided by 4 in whole numbers, so the comparison must
            // report a tie even though they differ by 3.
            EXPECT_EQ(garageCompare(4, cars[1], cars[3]), 0);
        } else {
            EXPECT_EQ(order, r.order) << "key " << r.key;
        }
    }
}

// The table is written in the expected order. Coloured cars come first, from the highest 30-degree
// hue sector down (blue is 240 / 30 = 8), then by falling value within a sector. Greys follow,
// lightest first; "pale" joins them because its saturation is 20 / 255, about 0.08.
TEST(CareerLists, GarageColourOrder) {
    struct Swatch {
        const char* name;
        uint32_t colour;
    } expected[] = {
        {"blue", listsRgb(0, 0, 255)},        // sector 8
        {"orange", listsRgb(255, 128, 0)},    // hue 30: sector 1
        {"red", listsRgb(255, 0, 0)},         // sector 0, full value
        {"rose", listsRgb(255, 0, 40)},       // hue 350.6 folds onto sector 0, just behind red
        {"dark red", listsRgb(128, 0, 0)},    // sector 0, half value
        {"pale", listsRgb(255, 240, 235)},    // saturation under 0.1 counts as grey
        {"grey", listsRgb(128, 128, 128)},
        {"black", listsRgb(0, 0, 0)},
    };
    std::vector<GarageSortEntry> cars;
    // Filling the list backwards puts all eight cars in the wrong place, so an unsorted list
    // cannot pass.
    for (int i = 7; i >= 0; --i) {
        GarageSortEntry e;
        e.name1 = expected[i].name;
        e.colour = expected[i].colour;
        cars.push_back(e);
    }
    sortGarageEntries(cars.data(), int(cars.size()), 3);
    for (size_t i = 0; i < cars.size(); ++i) EXPECT_STREQ(cars[i].name1, expected[i].name) << i;
    EXPECT_EQ(garageColourCompare(listsRgb(10, 20, 30), listsRgb(10, 20, 30)), 0);
    // Alpha takes no part.
    EXPECT_EQ(garageColourCompare(listsRgb(255, 0, 0) & 0xFFFFFF, listsRgb(255, 0, 0)), 0);
}

TEST(CareerLists, GarageFocusJumpsAndDetails) {
    EXPECT_EQ(garageStartFocus(0, 20, 7, 3), 7);  // 0 means the shown car
    EXPECT_EQ(garageStartFocus(5, 20, 7, 3), 5);
    // Position 25 lies past the 20 cars, so it is treated like 0 and the shown car is taken. The
    // next two cases walk down the fallbacks: with the shown car at -1 the last argument is used,
    // and with that at -1 too, the first car.
    EXPECT_EQ(garageStartFocus(25, 20, 7, 3), 7);
    EXPECT_EQ(garageStartFocus(0, 20, -1, 3), 3);
    EXPECT_EQ(garageStartFocus(0, 20, -1, -1), 0);

    // Left and right move ten places and stop at the ends: 3 goes to 13, or to 0 instead of -7.
    // Paging back from 19 goes straight to 0. Without the vertical flag nothing moves.
    struct Jump {
        int focus;
        bool vertical, left, right, back, forward;
        int expected;
    } jumps[] = {
        {3, true, false, true, false, false, 13},   {13, true, false, false, false, true, 19},
        {3, true, true, false, false, false, 0},    {3, false, false, true, false, false, 3},
        {19, true, false, false, true, false, 0},   {0, true, true, false, false, false, 0},
    };
    for (const Jump& j : jumps) {
        MenuPad pad;
        pad.left = j.left;
        pad.right = j.right;
        pad.pageBack = j.back;
        pad.pageForward = j.forward;
        // Starting from true shows that the call itself clears the flag in the rows where the
        // focus stays put.
        bool moved = true;
        EXPECT_EQ(garageJump(j.focus, 20, j.vertical, pad, &moved), j.expected) << j.focus;
        EXPECT_EQ(moved, j.expected != j.focus) << j.focus;
    }

    GarageSortEntry car;
    car.power = 280.9f;
    car.price = 1234567;
    car.maker = "NISSAN";
    car.odometerTenths = 123457;
    car.drive = "FR";
    car.aspiration = "TURBO";
    // Power is cut, not rounded: 280.9 shows 280. The price shown is a quarter of the stored one,
    // 1234567 / 4 = 308641 with the fraction dropped, and the odometer's 123457 tenths become
    // 12345.7.
    const char* texts[] = {"280PS", "308,641", "NISSAN", "12345.7km", "FR", "TURBO"};
    char out[64];
    for (int s = 0; s < 6; ++s) {
        garageDetailText(s, car, "PS", "km", out, sizeof out);
        EXPECT_STREQ(out, texts[s]) << s;
    }
    // With this flag value the price line shows a dash, although the car still has its price.
    car.shopFlags = 2;
    garageDetailText(1, car, "PS", "km", out, sizeof out);
    EXPECT_STREQ(out, "-");
    // Six bytes hold five characters and the terminator, so the text is cut before its decimal
    // point.
    char small[6];
    garageDetailText(3, car, "PS", "km", small, sizeof small);
    EXPECT_STREQ(small, "12345");  // bounded
}

TEST(CareerLists, WheelsAndWheelShop) {
    EXPECT_TRUE(wheelFitted(nullptr, nullptr));
    EXPECT_TRUE(wheelFitted("rim_a", "rim_a"));
    EXPECT_FALSE(wheelFitted("rim_a", nullptr));
    // A null code stands for the stock wheel, so it matches only another null.
    EXPECT_FALSE(wheelFitted(nullptr, "rim_a"));
    EXPECT_FALSE(wheelFitted("rim_a", "rim_b"));

    const char* wheels[] = {"rim_a", nullptr, "rim_b", nullptr};
    EXPECT_EQ(wheelListStartFocus(wheels, 4, nullptr, 3), 1);  // stock: the first empty cell
    EXPECT_EQ(wheelListStartFocus(wheels, 4, "rim_b", 0), 2);
    // A fitted wheel that is not in the list leaves the focus at the last argument.
    EXPECT_EQ(wheelListStartFocus(wheels, 4, "rim_c", 3), 3);

    char name[64];
    wheelShopName("bbs_rs_02", name, sizeof name);
    // Only the last underscore part goes; the one inside "bbs_rs" stays.
    EXPECT_STREQ(name, "bbs_rs");
    wheelShopName("plain", name, sizeof name);
    EXPECT_STREQ(name, "plain");
    const char* values[] = {"bbs_rs_01", "work_a_01", "bbs_rs_02"};
    EXPECT_EQ(wheelShopStartFocus(values, 3, "work_a"), 1);
    // The shop name is compared with the shortened values, so both 0 and 2 match and the first
    // wins. A null or unknown name also starts at 0.
    EXPECT_EQ(wheelShopStartFocus(values, 3, "bbs_rs"), 0);
    EXPECT_EQ(wheelShopStartFocus(values, 3, nullptr), 0);
    EXPECT_EQ(wheelShopStartFocus(values, 3, "none"), 0);
}

TEST(CareerLists, TopListScrollAndFade) {
    // Fitting content: centred across, from the top downwards.
    EXPECT_FLOAT_EQ(topListScrollOffset(true, 400, 300, 100, 50), -150);
    // Downwards the offset is half the list's 400, which puts the content's start at the edge;
    // across, it is half the content's 300.
    EXPECT_FLOAT_EQ(topListScrollOffset(false, 400, 300, 100, 50), -200);
    // Too long: the focused button's centre at the list's centre.
    EXPECT_FLOAT_EQ(topListScrollOffset(false, 400, 900, 300, 60), -330);
    // The offset is minus the button's start plus half its size, -(0 + 60 / 2), with no clamping
    // at the list's ends.
    EXPECT_FLOAT_EQ(topListScrollOffset(true, 400, 900, 0, 60), -30);

    float alpha = 0.25f;
    EXPECT_TRUE(topButtonFade(224, 224, 40, false, &alpha));
    EXPECT_FLOAT_EQ(alpha, 1);
    EXPECT_TRUE(topButtonFade(224 + 36, 224, 40, false, &alpha));
    EXPECT_FLOAT_EQ(alpha, 0.5f);
    // The previous call left 0.5, which is also what the fade gives at this distance of 36.
    // Resetting to 0.25 makes an unwanted write visible.
    alpha = 0.25f;
    EXPECT_TRUE(topButtonFade(224 - 36, 224, 40, true, &alpha));
    EXPECT_FLOAT_EQ(alpha, 0.25f);  // a decided button keeps its alpha
    // At 72 from the centre, twice the distance that gave 0.5, the answer turns false; the case
    // above the centre shows that it holds on both sides.
    EXPECT_FALSE(topButtonFade(224 + 72, 224, 40, false, &alpha));
    EXPECT_FALSE(topButtonFade(224 - 100, 224, 40, false, &alpha));
}

}  // namespace
