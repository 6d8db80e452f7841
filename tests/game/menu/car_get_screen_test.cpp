// The car-won screens as the player sees them, drawn into recorded frames: the set's cars on
// their table while the roulette runs, the others faded and sunk away and the chosen car alone;
// the demo data's page over an arcade win's one-car set (the reason it was won, then the message
// once the car stands alone); and the car-not-won screen when the garage holds its 100000 cars.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "car_get_fixture.h"
#include "demo_prizes.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/database/gcf_format.h"
#include "game/database/product_config.h"
#include "game/flow/game_object.h"
#include "game/fonts/font_dict.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/framework/menu_view.h"
#include "game/menu/prizes/car_get_screens.h"
#include "game/menu/screens/menu_control.h"
#include "game/race/kinds/career_runs.h"
#include "game/save/game_status.h"
#include "game/save/record_tables.h"
#include "page_builder/page_script.h"
#include "scripted_menu_pad.h"
#include "support/log_capture.h"
#include "text_capture.h"

namespace {

using namespace cargettest;

constexpr uint32_t kScreenPackets = 1u << 18;
constexpr uint32_t kAlpha1 = 0x42;   // the GS register the screen's blend passes set
constexpr uint64_t kLerp = 100;      // its selector for a lerp of the picture over the screen

void gameArithmetic() { _mm_setcsr((_mm_getcsr() & ~0x6000u) | 0x6000u | 0x8040u); }

// What a frame drew, in order: each car (its slot in the block) once per run of its models,
// and each lerp pass as -1 - its strength byte.
std::vector<int> drawnOrder(const CommandList& list, const uint8_t* block, uint32_t slot) {
    std::vector<int> out;
    for (uint32_t i = 0; i < list.count(); ++i) {
        const RvgCommand c = rvg_list_command(list, i);
        int token = 0;
        if (c.kind == RVG_MODEL) {
            RvgModelPayload p;
            std::memcpy(&p, c.payload, sizeof p);
            const uint8_t* model = rvg_game_ptr(p.part.model, 1);
            token = model && model >= block ? int((model - block) / slot) : 99;
        } else if (c.kind == RVG_AD) {
            uint32_t address;
            uint64_t value;
            std::memcpy(&address, c.payload, 4);
            std::memcpy(&value, c.payload + 8, 8);
            if (address != kAlpha1 || (value & 0xFF) != kLerp) continue;
            token = -1 - int(value >> 32 & 0xFF);
        } else {
            continue;
        }
        if (out.empty() || out.back() != token || token < 0) out.push_back(token);
    }
    return out;
}

// A set of n cars of the good model in slots of one block, on the screen's control.
struct LoadedSet {
    static constexpr uint32_t kSlot = 819200;
    LoadedSet(int n, const float* weights) {
        block = static_cast<uint8_t*>(gameHeapMemalign(64, size_t(n) * kSlot));
        packets = static_cast<uint8_t*>(gameHeapMemalign(64, kScreenPackets));
        control.carCount = n;
        for (int j = 0; j < n; ++j) {
            control.models[j].reset(new kzqx_menu::TheCar);
            loaded = control.models[j]->load("good", block + size_t(j) * kSlot, kSlot) && loaded;
            control.weights[j] = weights[j];
            control.halfLengths[j] = 2.2f;
            control.widths[j] = 1.8f;
        }
    }
    ~LoadedSet() {
        for (auto& car : control.models) car.reset();
        gameHeapFree(packets);
        gameHeapFree(block);
    }
    // One frame of the item: its update, then its drawing recorded.
    std::vector<int> frame(kzqx_menu::CarsItem& item) {
        item.update();
        rvgBeginFrame();
        gfx_set_buffer(packets, kScreenPackets);
        rvgDrawBuffer(0, 0, 640, 448);
        item.draw();
        std::vector<int> order = drawnOrder(*rvg_current_list(), block, kSlot);
        rvgEndFrame();
        return order;
    }
    uint8_t* block = nullptr;
    uint8_t* packets = nullptr;
    bool loaded = true;
    kzqx_menu::CarGetControl control;
};

std::vector<int> carsOf(const std::vector<int>& order) {
    std::vector<int> cars;
    for (int t : order)
        if (t >= 0) cars.push_back(t);
    return cars;
}
std::vector<int> passesOf(const std::vector<int>& order) {
    std::vector<int> fixes;
    for (int t : order)
        if (t < 0) fixes.push_back(-1 - t);
    return fixes;
}

// Two to four cars: 120 frames on the table, then the roulette at 0.1 cars a frame (the car it
// shows drawn last) slows to a stop on the car the weights pick; the others fade out under the
// picture from before them, at 0.025 a frame, then sink 0.05 m a frame; once below the widest
// car's width x 1.1 (1.98 m) they are gone and the chosen car stands alone.
TEST_F(CarGetCarsTest, TheRouletteStopsOnTheWeightsPickThenTheOthersFadeAndSinkAway) {
    const struct {
        int n;
        float weights[4];
        float r;
        int chosen;
    } cases[] = {
        {2, {5, 1}, 0.5f, 0},  // 3 of 6: the first car's 5 reach it
        {3, {1, 1, 1}, 0.5f, 1},
        {3, {1, 1, 6}, 0.3f, 2},
        {4, {1, 1, 1, 1}, 0.9f, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.n << " cars, r " << c.r);
        std::vector<std::vector<int>> frames;
        bool loaded = false;
        run([&] {
            gameArithmetic();
            rvgWorldScale(0, 1, 1, 1);
            rvgContext.attribTop = 0;
            rvgContextReset();
            LoadedSet set(c.n, c.weights);
            loaded = set.loaded;
            kzqx_menu::CarsItem item({}, nullptr, &set.control, c.r);
            for (int f = 0; f < 800; ++f) frames.push_back(set.frame(item));
            EXPECT_EQ(set.control.chosen, c.chosen);
            EXPECT_TRUE(set.control.messageShown);
        });
        ASSERT_TRUE(loaded);

        std::vector<int> shown;  // the car drawn last, frame by frame, while all are drawn
        int firstAlone = -1, firstFade = -1, lastFade = -1;
        for (int f = 0; f < int(frames.size()); ++f) {
            const std::vector<int> cars = carsOf(frames[size_t(f)]), passes = passesOf(frames[size_t(f)]);
            if (firstAlone < 0 && cars.size() == 1) firstAlone = f;
            if (firstAlone >= 0) {
                ASSERT_EQ(cars, std::vector<int>{c.chosen}) << "frame " << f;
                ASSERT_TRUE(passes.empty()) << "frame " << f;
                continue;
            }
            ASSERT_EQ(int(cars.size()), c.n) << "frame " << f;
            EXPECT_EQ(std::set<int>(cars.begin(), cars.end()).size(), size_t(c.n)) << "each car once, frame " << f;
            shown.push_back(cars.back());
            if (passes.empty()) {
                ASSERT_LT(firstFade, 0) << "no fading back in, frame " << f;
                continue;
            }
            // The picture is kept first, then laid back over the others before the chosen car.
            ASSERT_EQ(passes.size(), 2u) << "frame " << f;
            EXPECT_EQ(passes[0], 128);
            const std::vector<int>& order = frames[size_t(f)];
            EXPECT_EQ(order[order.size() - 2], -1 - passes[1]) << "laid back just before the chosen car";
            EXPECT_EQ(cars.back(), c.chosen);
            if (firstFade < 0) firstFade = f;
            const int k = f - firstFade + 1;
            EXPECT_NEAR(passes[1], k < 40 ? 0.025 * k * 128 : 128, 1.01) << "fading frame " << k;
            if (passes[1] < 128) lastFade = f;
        }
        ASSERT_GT(firstAlone, 0);
        ASSERT_GT(firstFade, 0);

        // The roulette: car 0 for 120 frames, then one car on every 10 frames, never skipping one.
        int start = 0;
        while (start < int(shown.size()) && shown[size_t(start)] == 0) ++start;
        EXPECT_NEAR(start, 131, 1) << "120 frames before the roulette starts, 10 more to the next car";
        std::vector<int> runs;
        int at = start;
        for (int f = start + 1; f <= int(shown.size()); ++f) {
            if (f < int(shown.size()) && shown[size_t(f)] == shown[size_t(f) - 1]) continue;
            runs.push_back(f - at);
            if (f < int(shown.size())) {
                EXPECT_EQ(shown[size_t(f)], (shown[size_t(f) - 1] + 1) % c.n) << "frame " << f;
            }
            at = f;
        }
        ASSERT_GE(runs.size(), 6u);
        for (size_t i = 0; i < 4; ++i) EXPECT_NEAR(runs[i], 10, 1) << "run " << i;
        // About 12 cars after the slowing starts (at 60 frames of spin), each shown longer.
        EXPECT_GE(runs.size(), 6u + 11u);
        EXPECT_GT(runs[runs.size() - 2], runs[6]) << "slowing down";
        // Fade over 40 frames, then the sink of 40 frames to below 1.98 m.
        EXPECT_NEAR(lastFade - firstFade, 39, 1);
        EXPECT_NEAR(firstAlone - lastFade, 41, 2);
    }
}

// The demo page's car-won screen, each field ticked and drawn as the object runner would.
struct PageFrame {
    std::set<std::string> texts;
    int models = 0;
};
std::vector<PageFrame>& pageFrames() {
    static std::vector<PageFrame> frames;
    return frames;
}
uint8_t* g_screenPackets = nullptr;
void tickAndDraw(int n) {
    for (int i = 0; i < n; ++i) {
        GameObject* screen = requestedActiveObject();
        if (!screen) continue;
        screen->tick();
        FrameBuffer frame;
        frame.width = 640;
        frame.height = 448;
        frame.setAddress(0);
        rvgBeginFrame();
        gfx_set_buffer(g_screenPackets, kScreenPackets);
        screen->draw(&frame);
        PageFrame seen;
        const CommandList& list = *rvg_current_list();
        for (const TextRun& r : textRuns(list)) seen.texts.insert(r.text);
        for (uint32_t k = 0; k < list.count(); ++k) seen.models += rvg_list_command(list, k).kind == RVG_MODEL;
        rvgEndFrame();
        pageFrames().push_back(seen);
    }
}

// An arcade win of the easy class with the demo data's car-won and car-not-won pages, the set
// "arcade_easy_complete" of one car, on a status of the test's own.
class CarGetPageTest : public CarGetCarsTest {
public:
    void SetUp() override {
        CarGetCarsTest::SetUp();
        if (HasFatalFailure()) return;
        GcfConfig gcf;
        gcf.sections = {kGcfCourses, kGcfServices, kGcfPrizes};
        gcf.services = {{"initial", 10000}};
        gcf.courses = {{"SINGLE_RACE", "C001", 1, 0, 0, 3000}};
        gcf.prizes = {{"arcade_easy_complete", "good", 0x501, 1, 0}};
        const std::vector<uint8_t> image = gcf_write(gcf);
        product_.reset(ProductConfig::fromImage(image.data(), image.size(), false));
        ASSERT_TRUE(product_);
        setSaveProductConfig(product_.get());
        savedHooks_ = kzqx_game::gameStatusHooks();
        kzqx_game::setGameStatusHooks({});
        kzqx_menu::installMenuCarData();
        addPage("menu/car_get.mbl", "menu/US/car_get1.pmb", kDemoCarWonMbl, kDemoCarWonPmb);
        addPage("menu/not_get_car.mbl", "menu/US/not_get_car1.pmb", kDemoCarNotWonMbl, kDemoCarNotWonPmb);
        kzqx_menu::setMenuFileReader(readMenu);
        kzqx_menu::setMenuRegion("US");
        kzqx_menu::setFieldWaiter(tickAndDraw);
        kzqx_menu::setMenuPadSource(&pad);
        run([] {
            TestFont::loadInGameHeap();
            g_screenPackets = static_cast<uint8_t*>(gameHeapMemalign(64, kScreenPackets));
        });
        status = std::make_unique<kzqx_game::GameStatus>();
        status->reset();
        // No ending movie: those are for the career's categories.
        status->fixed.shortEndingSeen = status->fixed.longEndingSeen = 1;
        games_ = gameStatus;
        gameStatus = status.get();
        status->arcade.setResult("AEAR0001", nameToCode("C001"), 0);
        ASSERT_TRUE(status->arcade.isDifficultyCleared(0));
        pageFrames().clear();
        menuReads().clear();
    }
    void TearDown() override {
        gameStatus = games_;
        run([] {
            FontDict::reset();
            gameHeapFree(g_screenPackets);
        });
        g_screenPackets = nullptr;
        kzqx_menu::setMenuPadSource(nullptr);
        kzqx_menu::setFieldWaiter(nullptr);
        kzqx_menu::setMenuFileReader(nullptr);
        kzqx_game::setGameStatusHooks(savedHooks_);
        setSaveProductConfig(nullptr);
        menuFiles().clear();
        menuReads().clear();
        pageFrames().clear();
        CarGetCarsTest::TearDown();
    }
    void addPage(const char* linkFile, const char* pageFile, const char* mbl, const char* pmb) {
        std::vector<pagebuild::LinkPage> links;
        pagebuild::PageBinary page;
        std::string error;
        ASSERT_TRUE(pagebuild::parseLinkScript(mbl, &links, &error)) << error;
        ASSERT_TRUE(pagebuild::parsePageScript(pmb, &page, &error)) << error;
        menuFiles()[linkFile] = pagebuild::build(links);
        menuFiles()[pageFile] = pagebuild::build(page);
    }
    // The fields from the first that drew the text.
    static int firstWith(const std::string& text) {
        for (size_t f = 0; f < pageFrames().size(); ++f)
            if (pageFrames()[f].texts.count(text)) return int(f);
        return -1;
    }

    ScriptedMenuPad pad;
    std::unique_ptr<kzqx_game::GameStatus> status;

private:
    std::unique_ptr<ProductConfig> product_;
    kzqx_game::GameStatusHooks savedHooks_{};
    kzqx_game::GameStatus* games_ = nullptr;
};

// One car: the reason the car was won stands under the table from the first frames, the car is
// drawn in every frame, and the message and the "after" layer come only once the car stands
// alone: 210 frames, the fade of 40 frames, then the sink to twice the car's width x 1.1 (the
// test's car has no body size in its data: one step). The page's button then ends the screen.
TEST_F(CarGetPageTest, TheReasonShowsAtOnceAndTheMessageOnceTheCarStandsAlone) {
    pad.play(std::vector<uint32_t>(600, ScriptedMenuPad::kDecide));
    LogCapture log;
    run([] {
        gameArithmetic();
        arcadeCarWon("AEAR0001", 0);
    });
    ASSERT_EQ(status->carCount(), 1) << log.text();
    const std::vector<PageFrame>& frames = pageFrames();
    const int reason = firstWith("ARCADE EASY COMPLETE"), message = firstWith("THE CAR IS YOURS");
    ASSERT_GE(reason, 0) << log.text();
    ASSERT_GT(message, reason);
    EXPECT_LE(reason, 5) << "the reason with the page";
    EXPECT_NEAR(message - reason, 210 + 1 + 40 + 1, 3);
    int end = int(frames.size());
    while (end > 0 && !frames[size_t(end) - 1].texts.count("OK")) --end;
    const int after = firstWith("IT WAITS IN YOUR GARAGE");
    EXPECT_GE(after, message);
    EXPECT_LE(after, message + 2);
    for (int f = reason; f < end; ++f) {
        EXPECT_GT(frames[size_t(f)].models, 0) << "the car, field " << f;
        EXPECT_TRUE(frames[size_t(f)].texts.count("ARCADE EASY COMPLETE")) << "field " << f;
        EXPECT_EQ(frames[size_t(f)].texts.count("THE CAR IS YOURS"), f < message ? 0u : 1u) << "field " << f;
    }
    EXPECT_GT(end, after);
    EXPECT_LT(end - message, 20) << "the button ends the screen once it takes the pad";
    EXPECT_EQ(firstWith("YOUR GARAGE IS FULL"), -1);
}

// A garage of 100000 cars is full: the win gives the car-not-won screen instead, no car and the
// set stays unreceived; its page's button ends it.
TEST_F(CarGetPageTest, AFullGarageShowsTheCarNotWonScreenAndGivesNothing) {
    std::vector<kzqx_game::GarageCar> cars(kzqx_game::kGarageMaxCells);
    for (auto& car : cars) status->carList.pushFront(&car);
    ASSERT_TRUE(status->isGarageFull());
    pad.play(std::vector<uint32_t>(100, ScriptedMenuPad::kDecide));
    LogCapture log;
    run([] {
        gameArithmetic();
        arcadeCarWon("AEAR0001", 0);
    });
    EXPECT_EQ(menuReads(), (std::vector<std::string>{"menu/not_get_car.mbl", "menu/US/not_get_car1.pmb"})) << log.text();
    EXPECT_EQ(status->carCount(), kzqx_game::kGarageMaxCells);
    EXPECT_EQ(status->fixed.prizeCarCount, 0);
    EXPECT_FALSE(status->prizeFlags.isReceived("arcade_easy_complete"));
    const int full = firstWith("YOUR GARAGE IS FULL");
    ASSERT_GE(full, 0) << log.text();
    EXPECT_LE(full, 2);
    EXPECT_GE(int(pageFrames().size()) - full, 15) << "the page stays 15 fields before it takes the pad";
    EXPECT_LT(int(pageFrames().size()) - full, 40) << "then its button ends it";
    EXPECT_EQ(firstWith("THE CAR IS YOURS"), -1);
    status->carList.clear();
}

}  // namespace
