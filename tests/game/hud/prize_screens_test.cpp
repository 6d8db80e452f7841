// The prize screens' pieces a player sees: the place and credit texts, the championship trophy
// drawn by weight, the licence and trophy model names, a prize model's fade-in on its page, and the
// cars a car-won screen offers with the prize-car randomiser off and on.
#include <gtest/gtest.h>

#include <algorithm>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "console_images.h"
#include "base/numbers/race_random.h"
#include "base/numbers/random.h"
#include "files/settings/settings.h"
#include "game/database/car_database.h"
#include "game/database/gcf_format.h"
#include "game/database/name_code.h"
#include "game/database/product_config.h"
#include "game/menu/prizes/car_get_screens.h"
#include "game/menu/prizes/prize_screens.h"
#include "game/menu/prizes/trophy_screens.h"
#include "game/options/prize_cars.h"
#include "game/save/game_status.h"
#include "game/save/prize_car_list.h"
#include "game/save/record_tables.h"
#include "menu_fixture.h"

namespace kzqx_menu {
namespace {

TEST(PrizeTexts, PlacesAndCredits) {
    struct Case {
        int place;
        const char* text;
    } cases[] = {{0, "1st"}, {1, "2nd"}, {2, "3rd"}, {3, "4th"}, {5, "6th"}, {9, "6th"},
                 {-1, "Next, let's do your best."}};
    char text[64];
    for (const Case& c : cases) {
        prizePlaceText(c.place, text, int(sizeof text));
        EXPECT_STREQ(text, c.text) << c.place;
    }
    prizeCreditsText(1234567, text, int(sizeof text));
    EXPECT_STREQ(text, "Cr. 1,234,567");
    prizeCreditsText(0, text, int(sizeof text));
    EXPECT_STREQ(text, "Cr. 0");
}

TEST(TrophyChoice, ByTheTableWeightsRaisedWithCompletion) {
    // Completion 0: the weights 400, 350, 250, 450, 2, 160, 1, 500, 25, 120 over their sum, 2258.
    struct Case {
        int index;
        float completion, r;
        int trophy;
    } cases[] = {
        {3, 0, 0.99f, 3},                      // an index 0..9 is taken as it is
        {-1, 0, 0, 0},
        {-1, 0, 400.0f / 2258, 0},
        {-1, 0, 401.0f / 2258, 1},
        {-1, 0, 1612.5f / 2258, 6},            // the rarest: one 2258th
        {-1, 0, 1613.5f / 2258, 7},
        {-1, 0, 0.9999f, 9},
        {12, 0, 1451.0f / 2258, 4},            // 1450 .. 1452
        // Completion 0.99: each weight gains 165.333 x 0.99^3 = 160.42, the total 3862.2.
        {-1, 0.99f, 2650.0f / 3862.2f, 6},     // trophy 6 spans 2574.5 .. 2735.9
        {-1, 0.99f, 2570.0f / 3862.2f, 5},
    };
    for (const Case& c : cases)
        EXPECT_EQ(chooseTrophy(c.index, c.completion, c.r), c.trophy) << c.index << " " << c.completion << " " << c.r;
}

TEST(PrizeModels, LicenceAndTrophyFiles) {
    char path[32];
    const char* licences[] = {"menu/lic_b.prm", "menu/lic_a.prm", "menu/lic_ib.prm", "menu/lic_ia.prm",
                              "menu/lic_s.prm", "menu/lic_d.prm", "menu/lic_b.prm"};
    for (int l = 0; l <= 6; ++l) {
        licenceModelPath(l, path, int(sizeof path));
        EXPECT_STREQ(path, licences[l]) << l;
    }
    trophyModelPath(7, path, int(sizeof path));
    EXPECT_STREQ(path, "menu/champ_07.prm");
}

class TrophyItemTest : public MenuTest {};

TEST_F(TrophyItemTest, InvisibleUntilItsDelayThenFadesInOverItsFadeTime) {
    TrophyItem item(ItemRecord{}, nullptr, nullptr, 1.0f, 2.0f);
    EXPECT_EQ(item.startFrame, 60);
    EXPECT_EQ(item.endFrame, 180);
    for (int frame = 0; frame < 200; ++frame) {
        if (frame <= 60) {
            EXPECT_EQ(item.modelAlpha, 0.0f) << frame;
        }
        if (frame > 61 && frame <= 180) {
            EXPECT_GT(item.modelAlpha, 0.0f) << frame;
            EXPECT_LT(item.modelAlpha, 1.0f) << frame;
        }
        if (frame > 181) {
            EXPECT_EQ(item.modelAlpha, 1.0f) << frame;
        }
        item.update();
    }
}

}  // namespace
}  // namespace kzqx_menu

namespace kzqx_menu {
namespace {

TEST(CarGet, TheCarIsDrawnByWeight) {
    const float weights[3] = {1, 2, 1};
    struct Case {
        float r;
        int car;
    } cases[] = {{0, 0}, {0.25f, 0}, {0.26f, 1}, {0.75f, 1}, {0.76f, 2}, {0.999f, 2}};
    for (const Case& c : cases) EXPECT_EQ(choosePrizeCar(weights, 3, c.r), c.car) << c.r;
}

TEST(CarGet, TheRouletteSlowsDownAndStopsOnItsTarget) {
    for (int count : {2, 3, 4}) {
        for (int target = 0; target < count; ++target) {
            Roulette roulette;
            roulette.count = count;
            roulette.target = target;
            roulette.start();
            for (int i = 0; i < 60; ++i) roulette.step();
            roulette.slowDown();
            int frames = 0;
            float lastSpeed = roulette.speed;
            while (roulette.state != Roulette::kStopped && frames < 5000) {
                roulette.step();
                ++frames;
                ASSERT_LE(roulette.speed, lastSpeed + 1e-6f);
                ASSERT_GE(roulette.position, 0.0f);
                ASSERT_LT(roulette.position, float(count));
                lastSpeed = roulette.speed;
            }
            EXPECT_EQ(roulette.state, Roulette::kStopped) << count << " " << target;
            EXPECT_EQ(roulette.shown(), target) << count << " " << target;
            // Slowing from 0.1 a frame over about 12 cars takes a few seconds.
            EXPECT_GT(frames, 120);
            EXPECT_LT(frames, 1200);
        }
    }
}

class CarsItemTest : public MenuTest {};

TEST_F(CarsItemTest, OneCarShowsWithoutARouletteAndSeveralSpinFirst) {
    for (int cars : {1, 3}) {
        CarGetControl control;
        control.carCount = cars;
        for (float& w : control.weights) w = 1;
        for (float& w : control.widths) w = 2.0f / 1.1f;
        CarsItem item(ItemRecord{}, nullptr, &control, 0.9f);
        int frames = 0, spinning = 0, firstFade = -1;
        while (!control.messageShown && frames < 3000) {
            item.update();
            ++frames;
            if (item.roulette.state != Roulette::kStopped) ++spinning;
            if (firstFade < 0 && item.fade < 1) firstFade = frames;
        }
        ASSERT_TRUE(control.messageShown) << cars;
        EXPECT_EQ(control.chosen, cars == 1 ? 0 : 2);
        EXPECT_FLOAT_EQ(item.sink, -4.0f);
        if (cars == 1) {
            EXPECT_EQ(spinning, 0);
            EXPECT_EQ(firstFade, 213);  // 210 frames, then the fade starts
        } else {
            EXPECT_GT(spinning, 60);
        }
        // The light rises once the others have sunk past one car's width.
        for (int i = 0; i < 40; ++i) item.update();
        EXPECT_FLOAT_EQ(item.light, 1.0f);
    }
}

// While the roulette runs, the car it shows is drawn last and brightest (twice the preset's
// ambient); a car it has passed dims back over 20 frames (its highlight falls 0.05 a frame).
// Once the others have sunk a width down, the chosen car alone, lit by the first light, its
// ambient at the light level.
TEST_F(CarsItemTest, TheCarTheRouletteShowsIsDrawnBrighterAndAloneAtTheEnd) {
    CarGetControl control;
    control.carCount = 3;
    for (float& w : control.weights) w = 1;
    for (float& w : control.widths) w = 2.0f;
    for (float& l : control.halfLengths) l = 2.2f;
    CarsItem item(ItemRecord{}, nullptr, &control, 0.5f);
    CarGetDraw list[4];
    int frame = 0, passedChecks = 0;
    int lastShown = -1, leftAt = -1, left = -1;
    while (!control.messageShown && frame < 4000) {
        item.update();
        ++frame;
        const int n = item.passes(list);
        if (item.sink < -item.width) {
            ASSERT_EQ(n, 1) << frame;
            EXPECT_EQ(list[0].car, control.chosen);
            EXPECT_EQ(list[0].lights, 1);
            EXPECT_FLOAT_EQ(list[0].ambient, item.light);
            continue;
        }
        ASSERT_EQ(n, 3) << frame;
        const int shown = item.roulette.shown();
        EXPECT_EQ(list[2].car, shown);
        EXPECT_FLOAT_EQ(list[2].ambient, 2.0f) << frame;
        EXPECT_EQ(list[2].height, 0.0f);
        for (int i = 0; i < 2; ++i) {
            EXPECT_NE(list[i].car, shown);
            EXPECT_EQ(list[i].lights, 3);
            EXPECT_EQ(list[i].height, item.sink);
        }
        // Follow the car the roulette just left: 1.95 the frame after, 1 twenty frames on.
        if (lastShown >= 0 && shown != lastShown && item.roulette.state != Roulette::kStopped) {
            left = lastShown;
            leftAt = frame;
        }
        if (left >= 0 && left != shown) {
            for (int i = 0; i < 2; ++i) {
                if (list[i].car != left) continue;
                const int since = frame - leftAt + 1;
                EXPECT_NEAR(list[i].ambient, std::max(1.0f, 2.0f - 0.05f * float(since)), 1e-4f) << frame;
                ++passedChecks;
            }
        }
        lastShown = shown;
    }
    ASSERT_TRUE(control.messageShown);
    EXPECT_GT(passedChecks, 20);

    // One car has no roulette: it shows at the preset's own ambient until it stands alone.
    CarGetControl one;
    one.carCount = 1;
    one.weights[0] = 1;
    one.widths[0] = 2.0f;
    one.halfLengths[0] = 2.2f;
    CarsItem single(ItemRecord{}, nullptr, &one, 0.5f);
    for (int f = 0; f < 400 && single.sink >= -single.width; ++f) {
        single.update();
        if (single.sink < -single.width) break;
        ASSERT_EQ(single.passes(list), 1);
        EXPECT_EQ(list[0].lights, 3);
        EXPECT_FLOAT_EQ(list[0].ambient, 1.0f) << f;
    }
}

// After the roulette: the others fade over 40 frames (0.025 a frame), then the table starts
// turning and they sink 0.05 a frame to twice the widest car's width, where the message shows;
// the light rises over 30 frames once they are a width down.
TEST_F(CarsItemTest, TheOthersFadeThenSinkWhileTheTableTurnsAndTheLightRises) {
    struct Case {
        int cars;
        float width;  // the widest car, before its 10%
    } cases[] = {{1, 2.0f}, {3, 1.8f}};
    for (const Case& c : cases) {
        CarGetControl control;
        control.carCount = c.cars;
        for (float& w : control.weights) w = 1;
        for (float& w : control.widths) w = c.width;
        for (float& l : control.halfLengths) l = 2.2f;
        CarsItem item(ItemRecord{}, nullptr, &control, 0.1f);
        const float b = c.width * 1.1f;
        int frame = 0, fadeStart = -1, faded = -1, message = -1, lightFull = -1;
        while (frame < 4000 && (lightFull < 0 || message < 0)) {
            item.update();
            ++frame;
            if (fadeStart < 0 && item.fade < 1) fadeStart = frame;
            if (faded < 0 && item.fade == 0) {
                faded = frame;
                EXPECT_TRUE(control.turntable.moving) << c.cars;
                EXPECT_EQ(item.sink, 0.0f);
            }
            if (faded < 0) {
                EXPECT_FALSE(control.turntable.moving) << c.cars << " frame " << frame;
            }
            if (message < 0 && control.messageShown) message = frame;
            if (item.sink >= -b) {
                EXPECT_EQ(item.light, 0.0f) << frame;
            }
            if (lightFull < 0 && item.light >= 1) lightFull = frame;
        }
        ASSERT_GT(fadeStart, 0) << c.cars;
        EXPECT_NEAR(faded - fadeStart, 40, 1) << c.cars;
        EXPECT_NEAR(message - faded, 2 * b / 0.05f, 1) << c.cars;
        EXPECT_FLOAT_EQ(item.sink, -2 * b);
        // A width down (b / 0.05 frames after the fade), the light takes 30 frames to rise.
        EXPECT_NEAR(lightFull - faded, b / 0.05f + 30, 2) << c.cars;
        EXPECT_EQ(item.camera.state, 5) << c.cars;
    }
}

// Licence S all gold, its race "L0S0000" earns the set of that name, two cars. Off, the screen
// offers the set's cars; on, the randomiser's draws from the race's random sequence for the seed:
// a car of the CAR table from the three not drawn yet, then one of the two left.
TEST(CarGet, PrizeCarRandomiserGivesItsDrawsInPlaceOfTheSetsCars) {
    GcfConfig gcf;
    gcf.sections = {kGcfEvents, kGcfBestTimes, kGcfCourses, kGcfServices, kGcfPrizes};
    gcf.events = {{"EVT00000", 0}};
    gcf.services = {{"initial", 10000}};
    gcf.prizes = {{"L0S0000", "car_a", 0, 1, 0}, {"L0S0000", "car_b", 0, 3, 0}};
    // And a set of five cars, of which a screen shows four.
    for (const char* car : {"five_a", "five_b", "five_c", "five_d", "five_e"}) gcf.prizes.push_back({"five", car, 0, 1, 0});
    const std::vector<uint8_t> image = gcf_write(gcf);
    const std::unique_ptr<ProductConfig> config(ProductConfig::fromImage(image.data(), image.size(), false));
    ASSERT_TRUE(config);
    setSaveProductConfig(config.get());
    kzqx_game::GameStatus status;
    for (int t = 0; t < 8; ++t) status.licenses.setResult(4, t, 0);
    PrizeCarList list;
    list.build("L0S0000", -1, &status);
    ASSERT_EQ(list.count(), 1);

    // Three cars of the CAR table, each its own (their prices differ), named by their ShortName.
    const char* names[] = {"prize_one", "prize_two", "prize_three"};
    std::vector<fixtures::Record> rows;
    for (int i = 0; i < 3; ++i) {
        fixtures::Record record(264);
        record.u64(0, nameToCode(names[i])).u16(232, uint16_t(i + 1)).u32(236, uint32_t(1000 * (i + 1)));
        rows.push_back(record);
    }
    const std::string database = fixtures::paramdb_with({{30, fixtures::table_block(2087, 30, 264, rows)}});
    const std::string strings = fixtures::string_file({"", names[0], names[1], names[2]});
    CarDataBase db;
    db.paramdb = reinterpret_cast<const uint8_t*>(database.data());
    db.paramstr = reinterpret_cast<const uint8_t*>(strings.data());
    prize_pool_build(prize_car_tables(), db, [](uint64_t) -> const char* { return nullptr; });
    kzqx_game::GameStatus* const saved = gameStatus;
    gameStatus = nullptr;  // no garage: no car is owned

    const char* cars[4] = {};
    settings_set_prize_car_randomizer(false);
    drawPrizeCars(list, *config, "L0S0000");
    ASSERT_EQ(prizeSetCars(*config, "L0S0000", 0, cars), 2);
    EXPECT_STREQ(cars[0], "car_a");
    EXPECT_STREQ(cars[1], "car_b");
    ASSERT_EQ(prizeSetCars(*config, "five", 1, cars), 4);
    EXPECT_STREQ(cars[3], "five_d");

    settings_set_prize_car_randomizer(true);
    for (uint32_t seed : {0u, 5u, 0x2468ACEu}) {
        RaceRandom::setState(seed);
        omkstd::Random model(seed);
        std::vector<std::string> left(names, names + 3), expected;
        for (int i = 0; i < 2; ++i) {
            const int n = int(left.size());
            const int k = std::min(n - 1, int(std::floor(model.nextFloat() * float(n))));
            expected.push_back(left[size_t(k)]);
            left.erase(left.begin() + k);
        }
        drawPrizeCars(list, *config, "L0S0000");
        ASSERT_EQ(prizeSetCars(*config, "L0S0000", 0, cars), 2) << seed;
        EXPECT_EQ(std::vector<std::string>(cars, cars + 2), expected) << "seed " << seed;
        // A row the randomiser drew nothing for keeps the set's cars.
        ASSERT_EQ(prizeSetCars(*config, "L0S0000", 1, cars), 2);
        EXPECT_STREQ(cars[0], "car_a");
    }

    settings_set_prize_car_randomizer(false);
    prize_car_tables() = PrizeCarTables{};
    gameStatus = saved;
    setSaveProductConfig(nullptr);
}

}  // namespace
}  // namespace kzqx_menu
