// The car-won screen's cars: their models loaded into the slots of one block from a data folder
// of made-up car files (a damaged, a missing or a too large model refused with a line, nothing
// kept), the turntable's places and motion and the camera's states, against the numbers the
// screen's rules give, worked by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "car_model_builder/car_model_builder.h"
#include "console_images.h"
#include "base/memory/game_heap_block.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/database/car_database.h"
#include "game/database/colour_databases.h"
#include "game/database/gcf_format.h"
#include "game/database/name_code.h"
#include "game/database/product_config.h"
#include "game/flow/game_object.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/car/showroom_presets.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/prizes/car_get_cars.h"
#include "game/menu/screens/car_get_turntable.h"
#include "game/menu/screens/menu_car.h"
#include "game/menu/screens/menu_control.h"
#include "game/race/kinds/career_runs.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"
#include "page_builder/page_script.h"
#include "kernel/game_heap.h"
#include "loads_fixture.h"
#include "model_set_builder/model_set_builder.h"
#include "support/log_capture.h"
#include "car_get_fixture.h"

namespace {

using namespace cargettest;
using kzqx_menu::CarGetMenuCamera;
using kzqx_menu::TheCar;
using kzqx_menu::Turntable;

uint32_t round64(size_t n) { return uint32_t((n + 63) & ~size_t(63)); }

TEST_F(CarGetCarsTest, AModelLoadsIntoItsSlotAndADamagedMissingOrTooLargeOneIsRefused) {
    const uint32_t need = round64(good_.size()) + 73792;
    run([&] {
        EXPECT_EQ(kzqx_menu::carSlotNeed("good"), need);
        EXPECT_EQ(kzqx_menu::carSlotNeed("missing"), 0u);
        EXPECT_EQ(kzqx_menu::carSlotNeed("nobody"), 0u);
    });
    struct Case {
        const char* car;
        uint32_t slot;
        bool loads;
        const char* line;
    } cases[] = {
        {"good", need, true, nullptr},
        {"good", need - 64, false, "no model file that fits its"},
        {"broken", need, false, "m_broken"},
        {"missing", need, false, "no model file that fits its"},
        {"nobody", need, false, "is not in the car database"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        bool loaded = false, hasSet = false, tyres = false;
        run([&] {
            auto* slot = static_cast<uint8_t*>(gameHeapMemalign(64, need));
            {
                TheCar car;
                loaded = car.load(c.car, slot, c.slot);
                hasSet = car.loaded() && car.carModel.modelSet != nullptr;
                // The tyres' strips are built in the slot after the model.
                tyres = car.tyres[0].packet.built && car.tyres[3].packet.built;
            }
            gameHeapFree(slot);
        });
        EXPECT_EQ(loaded, c.loads) << c.car << " " << c.slot << ": " << log.text();
        EXPECT_EQ(hasSet, c.loads) << c.car;
        if (c.loads) {
            EXPECT_TRUE(tyres);
        }
        if (c.line) {
            EXPECT_TRUE(log.contains(c.line)) << c.car << ": " << log.text();
        }
    }
}

// A field passes as the object runner would pass it: the running screen's tree steps once.
int gFields = 0;
void stepRunningScreen(int n) {
    for (int i = 0; i < n; ++i, ++gFields)
        if (GameObject* screen = requestedActiveObject()) screen->tick();
}
// Decide, pressed every other field, on the player's menu channel.
class DecidingPad : public kzqx_menu::PadSource {
public:
    kzqx_menu::PadFrame read(int channel) override {
        kzqx_menu::PadFrame f;
        f.present = true;
        if (channel == 20) f.held = (++reads_ % 2) ? 64u : 0u;
        return f;
    }

private:
    int reads_ = 0;
};

// An arcade race of the easy class ("AE...") won on every course of the single races' list (one
// here) earns the one-car set "arcade_easy_complete": when the runner ends, its car-won screen
// runs over the set's car and the car goes into the garage at its head in the set's colour; the
// set is then received, so the next win earns nothing, and a race without a place reached shows
// no car-won screen at all.
TEST_F(CarGetCarsTest, AnArcadeWinsPrizeCarComesThroughTheCarWonScreenIntoTheGarage) {
    GcfConfig gcf;
    gcf.sections = {kGcfCourses, kGcfServices, kGcfPrizes};
    gcf.services = {{"initial", 10000}};
    gcf.courses = {{"SINGLE_RACE", "C001", 1, 0, 0, 3000}};
    gcf.prizes = {{"arcade_easy_complete", "good", 0x501, 1, 0}};
    const std::vector<uint8_t> image = gcf_write(gcf);
    const std::unique_ptr<ProductConfig> product(ProductConfig::fromImage(image.data(), image.size(), false));
    ASSERT_TRUE(product);
    setSaveProductConfig(product.get());
    const kzqx_game::GameStatusHooks savedHooks = kzqx_game::gameStatusHooks();
    kzqx_game::setGameStatusHooks({});
    kzqx_menu::installMenuCarData();
    std::vector<pagebuild::LinkPage> links;
    pagebuild::PageBinary page;
    std::string error;
    ASSERT_TRUE(pagebuild::parseLinkScript("page car_get 1 110\nlink ok - 2\n", &links, &error)) << error;
    ASSERT_TRUE(pagebuild::parsePageScript("page car_get\nroot ok 220 40 200 28 10 colour=E0B040FF style=4 flags=200\n"
                                           "layer defaultLayer\nobject model 0 80 640 300 3 class=render_model\n"
                                           "object message 120 96 400 32 4 class=car_get_message text=-\n"
                                           "layer after\nplain thanks 120 72 400 20 4 text=-\n",
                                           &page, &error))
        << error;
    menuFiles()["menu/car_get.mbl"] = pagebuild::build(links);
    menuFiles()["menu/US/car_get1.pmb"] = pagebuild::build(page);
    kzqx_menu::setMenuFileReader(readMenu);
    kzqx_menu::setMenuRegion("US");
    kzqx_menu::setFieldWaiter(stepRunningScreen);
    DecidingPad pad;
    kzqx_menu::setMenuPadSource(&pad);

    auto status = std::make_unique<kzqx_game::GameStatus>();
    status->reset();
    // No ending movie: those are for the career's categories.
    status->fixed.shortEndingSeen = status->fixed.longEndingSeen = 1;
    kzqx_game::GameStatus* const game = gameStatus;
    gameStatus = status.get();
    status->arcade.setResult("AEAR0001", nameToCode("C001"), 0);
    ASSERT_TRUE(status->arcade.isDifficultyCleared(0));
    ASSERT_EQ(status->carCount(), 0);

    LogCapture log;
    run([] { arcadeCarWon("AEAR0001", -1); });
    EXPECT_TRUE(menuReads().empty()) << "no place reached: no car-won screen";
    run([] { arcadeCarWon("AEAR0001", 0); });
    EXPECT_EQ(menuReads(), (std::vector<std::string>{"menu/car_get.mbl", "menu/US/car_get1.pmb"})) << log.text();
    ASSERT_EQ(status->carCount(), 1) << log.text();
    const kzqx_game::GarageCar* car = status->garageCar(0);
    ASSERT_NE(car, nullptr);
    uint64_t code = 0;
    std::memcpy(&code, car->record.equipment, 8);
    EXPECT_EQ(code, nameToCode("good"));
    EXPECT_EQ(status->fixed.prizeCarCount, 1);
    EXPECT_TRUE(status->prizeFlags.isReceived("arcade_easy_complete"));
    EXPECT_GT(gFields, 210) << "the one car is shown after 210 fields";
    EXPECT_TRUE(log.contains("menus: prize car 1 of set arcade_easy_complete into the garage")) << log.text();

    // Received: a second win earns nothing more.
    menuReads().clear();
    run([] { arcadeCarWon("AEAR0001", 0); });
    EXPECT_TRUE(menuReads().empty());
    EXPECT_EQ(status->carCount(), 1);

    gameStatus = game;
    kzqx_menu::setMenuPadSource(nullptr);
    kzqx_menu::setFieldWaiter(nullptr);
    kzqx_menu::setMenuFileReader(nullptr);
    kzqx_game::setGameStatusHooks(savedHooks);
    setSaveProductConfig(nullptr);
    menuFiles().clear();
    menuReads().clear();
}

float sequence[4];
int drawn = 0;
float nextRandom() { return sequence[drawn++ % 4]; }

TEST(CarGetTurntable, CarsStandRoundTheTableByTheirLengthsAndWidths) {
    const float halfLengths[4] = {2.2f, 2.0f, 2.4f, 1.9f}, widths[4] = {1.8f, 1.7f, 1.9f, 1.75f};
    struct Case {
        int n;
        float span, width, radius;
    } cases[] = {
        {1, 4.84f, 1.98f, 0},
        {2, 4.62f, 1.98f, 2.31f},
        {3, 5.06f, 2.09f, 2.921393f},
        {4, 4.84f, 2.09f, 3.422398f},
    };
    for (const Case& c : cases) {
        const float r[4] = {0.5f, 0.25f, 0.75f, 0};
        std::memcpy(sequence, r, sizeof r);
        drawn = 0;
        Turntable t;
        t.place(halfLengths, widths, c.n, nextRandom);
        EXPECT_NEAR(t.span, c.span, 1e-4f) << c.n;
        EXPECT_NEAR(t.width, c.width, 1e-4f) << c.n;
        EXPECT_NEAR(t.radius, c.radius, 1e-4f) << c.n;
        const float headings[4] = {10, 95, 190, 270};
        for (int i = 0; i < c.n; ++i) {
            EXPECT_NEAR(t.carAngles[i], headings[i], 1e-4f) << c.n << " car " << i;
            float x = 0, z = 0;
            t.carPlace(i, &x, &z);
            EXPECT_NEAR(std::hypot(x, z), c.radius, 1e-4f);
            if (c.n > 1) {
                // Neighbours are 360 / n degrees apart round the centre.
                float x2 = 0, z2 = 0;
                t.carPlace((i + 1) % c.n, &x2, &z2);
                const float chord = 2 * c.radius * std::sin(3.14159265f / float(c.n));
                EXPECT_NEAR(std::hypot(x2 - x, z2 - z), chord, 1e-4f) << c.n << " car " << i;
            }
        }
    }
}

TEST(CarGetTurntable, TheTableTurnsOnlyOnceMovingAndSlowsToAStopWhileTheCarsKeepSpinning) {
    const float halfLengths[4] = {2, 2, 2, 2}, widths[4] = {1.8f, 1.8f, 1.8f, 1.8f};
    const float r[4] = {0.5f, 0.25f, 0.75f, 0};
    std::memcpy(sequence, r, sizeof r);
    drawn = 0;
    Turntable t;
    t.place(halfLengths, widths, 3, nextRandom);
    for (int i = 0; i < 100; ++i) t.step();
    EXPECT_FLOAT_EQ(t.tableAngle, 0);
    EXPECT_FLOAT_EQ(t.carAngles[0], 10);
    t.moving = true;
    t.step();
    EXPECT_NEAR(t.carSpin, 1 - 1.0f / 720, 1e-6f);
    EXPECT_NEAR(t.tableAngle, 360 - 0.2083333f + 1.0f / 720, 1e-4f);
    for (int i = 1; i < 1000; ++i) t.step();
    // The spin loses 1/720 a frame down to 0.35 (468 frames); the table stops after 150 frames,
    // having turned back by 149 x 0.2083333 - (1 + .. + 149) / 720.
    EXPECT_NEAR(t.carSpin, 0.35f, 1e-6f);
    EXPECT_EQ(t.tableSpeed, 0.0f);
    EXPECT_NEAR(t.tableAngle, 360 - (149 * 0.2083333f - 149 * 150 / 2 / 720.0f), 0.02f);
    const float turned = 468 - 468 * 469 / 2 / 720.0f + 532 * 0.35f;
    EXPECT_NEAR(t.carAngles[0], std::fmod(10 + turned, 360.0f), 0.1f);
}

// The damped pull of one coordinate, one frame: the menus' spring.
float pulled(float position, float& velocity, float goal, float stiffness, float damping) {
    velocity += (goal - position) * stiffness / 60;
    velocity -= velocity * damping / 60;
    return position + velocity / 60;
}

TEST(CarGetCamera, FromHighAboveDownToTheTableThenAfterTheChosenCar) {
    for (int n : {1, 2, 3}) {
        const float halfLengths[4] = {2.2f, 2.0f, 2.4f, 1.9f}, widths[4] = {1.8f, 1.7f, 1.9f, 1.75f};
        drawn = 0;
        Turntable t;
        t.place(halfLengths, widths, n, nextRandom);
        CarGetMenuCamera camera;
        // Lit by the prize show-room preset.
        EXPECT_EQ(showroomPresetOf(camera.kind), 8);
        camera.step(t, 0);
        EXPECT_EQ(camera.state, 1);
        EXPECT_NEAR(camera.eye[0].position, 0, 1e-6f);
        const float a = t.span, b = t.width, c = a * 0.5f + t.radius, d = c * 0.57735f + b;
        const float k = n > 1 ? 2.4f : 3.6f;
        EXPECT_FLOAT_EQ(camera.eyeGoal.z, k * c);
        EXPECT_FLOAT_EQ(camera.eyeGoal.y, 2 * b);
        // The first frame starts from straight above the table's centre, looking far ahead.
        float ve = 0, vl = 0;
        EXPECT_NEAR(camera.eye[1].position, pulled(d, ve, 2 * b, 0.2f, 1), 1e-5f) << n;
        EXPECT_NEAR(camera.look[2].position, pulled(-5.67128f * d, vl, 0, 1.9f, 4), 1e-4f) << n;
        EXPECT_NEAR(camera.eye[2].position, pulled(0, ve = 0, k * c, 0.2f, 1), 1e-5f) << n;
        // It waits for each start.
        for (int i = 0; i < 10; ++i) camera.step(t, 0);
        EXPECT_EQ(camera.state, 1);
        camera.start = true;
        camera.step(t, 0);
        camera.step(t, 0);
        EXPECT_EQ(camera.state, 3);
        EXPECT_FALSE(camera.start);
        // Settled, it looks at the table's centre from behind and above.
        for (int i = 0; i < 3000; ++i) camera.step(t, 0);
        EXPECT_NEAR(camera.eye[2].position, k * c, 0.01f);
        EXPECT_NEAR(camera.eye[1].position, 2 * b, 0.01f);
        EXPECT_NEAR(camera.look[2].position, 0, 0.01f);
        camera.start = true;
        camera.step(t, 0);
        camera.step(t, 0);
        EXPECT_EQ(camera.state, 5);
        const int chosen = n - 1;
        float x = 0, z = 0;
        t.carPlace(chosen, &x, &z);
        for (int i = 0; i < 1500; ++i) camera.step(t, chosen);
        EXPECT_NEAR(camera.look[0].position, x, 0.01f) << n;
        EXPECT_NEAR(camera.look[1].position, 0.3f * b, 0.01f);
        EXPECT_NEAR(camera.look[2].position, z, 0.01f);
        EXPECT_NEAR(camera.eye[0].position, x, 0.01f);
        EXPECT_NEAR(camera.eye[1].position, 1.8f * b, 0.01f);
        EXPECT_NEAR(camera.eye[2].position, z + 1.6f * a, 0.01f);
    }
}

}  // namespace
