// The car-won screens on the demo data's pages, each field ticked and drawn: an arcade win's
// one-car set shows the reason it was won, then the message once the car stands alone; with the
// garage holding its 100000 cars the car-not-won screen comes instead.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "car_get_fixture.h"
#include "car_get_frames.h"
#include "demo_prizes.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/database/gcf_format.h"
#include "game/database/product_config.h"
#include "game/flow/game_object.h"
#include "game/fonts/font_dict.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_frame.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/framework/menu_files.h"
#include "game/menu/framework/menu_view.h"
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

// The demo page's car-won screen, each field ticked and drawn as the object runner would.
struct PageFrame {
    std::multiset<std::string> texts;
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
        if (f >= after) {
            EXPECT_EQ(frames[size_t(f)].texts.count("IT WAITS IN YOUR GARAGE"), 1u) << "field " << f;
        }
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
