// The menu car over a data folder of made-up car files, loaded by the menus' background loader on
// game threads: the loading steps to a ready car with its tyres, the two indexes loading one at a
// time, a wheel change that loads the wheel alone, a model too large for the shared buffer, the
// fade-in before a colour's cross-fade, the race model switch and the shared buffer's life; the
// look stick's turn of the orbit and the show-room view's passes against the rules worked by hand.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/memory/game_heap_block.h"
#include "car_model_builder/car_model_builder.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "game/control/control_devices.h"
#include "game/file/background_loader.h"
#include "game/file/preloader.h"
#include "game/menu/car/menu_car_holder.h"
#include "game/menu/car/show_room_car.h"
#include "game/menu/car/showroom_presets.h"
#include "game/menu/framework/menu_heap.h"
#include "game/menu/screens/menu_car.h"
#include "kernel/game_heap.h"
#include "loads_fixture.h"
#include "model_set_builder/model_set_builder.h"
#include "support/log_capture.h"

namespace {

using kzqx_menu::Car;

std::vector<uint8_t> bodySet(uint32_t address) {
    modelsetbuild::Spec s;
    s.streams = {{4, 0, 0}};
    s.packets.resize(1, modelsetbuild::Packet{{0}});
    return modelsetbuild::build(s, address);
}

std::string bytesOf(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }

std::string carFile() {
    carmodelbuild::Spec s;
    s.modelSet = bodySet;
    return bytesOf(carmodelbuild::build(s));
}

// The test's switches and sizes in place of the settings and the volumes.
bool g_raceModel = false;
uint32_t g_modelSizeSaid = 0;  // 0: the file's own

int carModelSet() { return g_raceModel ? 0 : 2; }
uint64_t carCode(const MenuCarHolder* car) { return car ? 7 : 0; }
bool modelPath(uint64_t code, int set, char* out, uint32_t size) {
    if (code != 7) return false;
    std::snprintf(out, size, "%s", set == 0 ? "cars/day/car_a" : "menu/cars/car_a");
    return true;
}

class MenuCarTest : public LoadsTest {
public:
    void SetUp() override {
        LoadsTest::SetUp();
        saved_ = kzqx_menu::menuCarServices();
        g_raceModel = false;
        g_modelSizeSaid = 0;
        kzqx_menu::MenuCarServices& s = kzqx_menu::menuCarServices();
        s.carModelSet = carModelSet;
        s.stickOrbit = nullptr;
        s.modelPath = modelPath;
        s.carCode = carCode;
        gRealSize = saved_.fileSize;
        s.fileSize = [](const char* path) -> uint32_t {
            if (g_modelSizeSaid && std::strstr(path, "cars/")) return g_modelSizeSaid;
            return gRealSize(path);
        };
        const std::string car = carFile();
        put("menu/cars/car_a", car);
        put("cars/day/car_a", car);
        carmodelbuild::PartSpec wheel;
        wheel.flags = 1;
        put("menu/wheel/w1", bytesOf(carmodelbuild::buildWheelBlock(wheel)));
        start_files();
        gameHeapInit();
        uint32_t heapSize = 0;
        void* gameMemory = game_heap(&heapSize);
        rvg_game_memory_set(gameMemory, heapSize);
        run([this] {
            createPreloader(0);
            startLoaderThread();
            heap_ = gameHeapMemalign(64, kHeap);
            menu_heap_push(heap_, kHeap);
        });
        dynamics::CarSpec spec{};
        showRoom_.setupFromSpec(spec, nullptr);
    }

    void TearDown() override {
        run([this] {
            stopLoaderThread();
            loaderRunDeferred();
            destroyPreloader();
            menu_heap_pop();
            gameHeapFree(heap_);
        });
        kzqx_menu::menuCarServices() = saved_;
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        LoadsTest::TearDown();
    }

    // One menu frame: the cars updated on a game thread, then the loader's round.
    void frame(std::initializer_list<Car*> cars) {
        run([&] {
            _mm_setcsr((_mm_getcsr() & ~0x6000u) | 0x6000u | 0x8040u);
            for (Car* c : cars) c->update();
        });
        clock += 0.05;
        pass_at(clock);
    }
    bool until(std::initializer_list<Car*> cars, bool (*done)(const Car&), const Car& watched, int frames = 400) {
        for (int i = 0; i < frames; ++i) {
            if (done(watched)) return true;
            frame(cars);
        }
        return done(watched);
    }
    static bool isReady(const Car& c) { return c.loadState() == Car::kReady && c.modelLoaded(); }

    Car* make(int index) {
        Car* c = nullptr;
        run([&] { c = new Car(nullptr, &showRoom_, index); });
        return c;
    }
    void destroy(Car* c) {
        run([&] { delete c; });
    }

    static inline uint32_t (*gRealSize)(const char*) = nullptr;

    static constexpr uint32_t kHeap = 4u << 20;
    MenuCarHolder holder;
    ShowRoomCar showRoom_;
    double clock = 0;

private:
    kzqx_menu::MenuCarServices saved_;
    void* heap_ = nullptr;
};

TEST_F(MenuCarTest, ACarLoadsItsModelAndBuildsItsTyresThenFadesIn) {
    LogCapture log;
    Car* car = make(0);
    EXPECT_EQ(car->bufferSize(), uint32_t(kzqx_menu::kMenuCarBuffer));
    EXPECT_EQ(car->buffer(), Car::sharedBuffer(0));
    car->setCar(&holder);
    EXPECT_STREQ(car->modelPath(), "menu/cars/car_a");
    EXPECT_EQ(car->loadState(), Car::kRequest);
    frame({car});
    EXPECT_EQ(car->loadState(), Car::kLoadingModel);
    EXPECT_TRUE(Car::indexLoading(0));
    ASSERT_TRUE(until({car}, isReady, *car)) << log.text();
    EXPECT_TRUE(car->wheelReady()) << "no wheel of its own: the model's wheel";
    frame({car});
    EXPECT_FALSE(Car::indexLoading(0));
    // Kind 0 pushes the appearance by (1 - alpha) x 2; it reaches 1 and stays. The car is told
    // shown once, when it has faded in whole.
    const std::string shown = "PC: menu car shown: menu/cars/car_a";
    EXPECT_GT(car->appearance(), 0.0f);
    for (int i = 0; i < 200 && car->appearance() < 1.0f; ++i) {
        EXPECT_FALSE(log.contains(shown)) << "at " << car->appearance();
        frame({car});
    }
    EXPECT_EQ(car->appearance(), 1.0f);
    for (int i = 0; i < 5; ++i) frame({car});
    int told = 0;
    for (const std::string& line : log.lines()) told += line.find(shown) != std::string::npos ? 1 : 0;
    EXPECT_EQ(told, 1) << log.text();
    // Setting the same car again changes nothing.
    car->setCar(&holder);
    EXPECT_EQ(car->loadState(), Car::kReady);
    destroy(car);
}

TEST_F(MenuCarTest, TheSecondIndexWaitsWhileTheFirstLoads) {
    Car* a = make(0);
    Car* b = make(1);
    a->setCar(&holder);
    frame({a, b});
    b->setCar(&holder);
    for (int i = 0; i < 5; ++i) frame({a, b});
    ASSERT_NE(a->loadState(), Car::kReady);
    EXPECT_EQ(b->loadState(), Car::kRequest) << "index 1 waits in state 0";
    EXPECT_FALSE(Car::indexLoading(1));
    ASSERT_TRUE(until({a, b}, isReady, *a));
    ASSERT_TRUE(until({a, b}, isReady, *b));
    EXPECT_TRUE(b->modelLoaded());
    destroy(b);
    destroy(a);
}

TEST_F(MenuCarTest, AWheelChangeLoadsTheWheelAloneAndAMissingWheelWaits) {
    Car* car = make(0);
    car->setCar(&holder);
    ASSERT_TRUE(until({car}, isReady, *car));
    const uint8_t* buffer = car->buffer();
    car->setWheel("w1");
    EXPECT_EQ(car->loadState(), Car::kLoadingWheel);
    EXPECT_FALSE(car->wheelReady());
    EXPECT_TRUE(car->modelLoaded()) << "the model stays";
    ASSERT_TRUE(until({car}, [](const Car& c) { return c.loadState() == Car::kReady; }, *car));
    EXPECT_TRUE(car->wheelReady());
    EXPECT_EQ(car->buffer(), buffer);
    // The same name again: nothing; a name leaving the wheel folder is never loaded.
    car->setWheel("w1");
    EXPECT_EQ(car->loadState(), Car::kReady);
    car->setWheel("../w1");
    for (int i = 0; i < 20; ++i) frame({car});
    EXPECT_EQ(car->loadState(), Car::kLoadingWheel);
    EXPECT_FALSE(car->wheelReady());
    destroy(car);
}

TEST_F(MenuCarTest, AModelTooLargeForTheSharedBufferGetsOneOfItsOwn) {
    LogCapture log;
    g_modelSizeSaid = 0xA0000;
    Car* car = make(0);
    car->setCar(&holder);
    frame({car});
    const uint32_t needed = 0xA0000 + kzqx_menu::kMenuCarTyreBytes;
    char line[160];
    std::snprintf(line, sizeof line,
                  "PC: menu car menu/cars/car_a: 0x%X bytes (model, wheel, tyres) > the 0xA8000-byte buffer: one of its own",
                  needed);
    EXPECT_TRUE(log.contains(line)) << log.text();
    EXPECT_EQ(car->bufferSize(), needed);
    EXPECT_NE(car->buffer(), Car::sharedBuffer(0));
    // The view that goes hands its own buffer back to the game heap through the loader's
    // deferred calls, once the loader runs them.
    const uint32_t held = gameHeapFreeTotal();
    destroy(car);
    EXPECT_LE(gameHeapFreeTotal(), held + 0x10000) << "the buffer waits for the loader";
    run([] { loaderRunDeferred(); });
    EXPECT_GE(gameHeapFreeTotal(), held + needed) << "back in the game heap";
}

TEST_F(MenuCarTest, AColourChangeDuringTheFadeInShowsNoCrossFade) {
    Car* car = make(0);
    car->setCar(&holder);
    ASSERT_TRUE(until({car}, isReady, *car));
    ASSERT_LT(car->appearance(), 1.0f);
    car->setColour(2);
    frame({car});
    EXPECT_EQ(car->colourFade(), 0.0f);
    for (int i = 0; i < 200 && car->appearance() < 1.0f; ++i) frame({car});
    ASSERT_EQ(car->appearance(), 1.0f);
    car->setColour(3);
    EXPECT_EQ(car->previousColour, 2);
    EXPECT_EQ(car->colourFade(), 1.0f);
    // Speed -10, undamped: a sixth less each frame.
    frame({car});
    EXPECT_NEAR(car->colourFade(), 1.0f - 10.0f / 60.0f, 1e-5);
    destroy(car);
}

TEST_F(MenuCarTest, TheRaceModelSwitchLoadsTheRaceModelAgain) {
    LogCapture log;
    Car* car = make(0);
    car->setCar(&holder);
    ASSERT_TRUE(until({car}, isReady, *car));
    car->setColour(4);
    g_raceModel = true;
    frame({car});
    EXPECT_STREQ(car->modelPath(), "cars/day/car_a");
    EXPECT_TRUE(log.contains("PC: menu car cars/day/car_a: the race model")) << log.text();
    EXPECT_EQ(car->colour, 4);
    EXPECT_EQ(car->previousColour, 4);
    ASSERT_TRUE(until({car}, isReady, *car));
    destroy(car);
}

TEST_F(MenuCarTest, TheLastCarOfAnIndexFreesTheSharedBuffer) {
    Car* a = make(0);
    Car* b = make(0);
    EXPECT_EQ(a->buffer(), b->buffer());
    destroy(a);
    EXPECT_NE(Car::sharedBuffer(0), nullptr);
    destroy(b);
    EXPECT_EQ(Car::sharedBuffer(0), nullptr);
    Car* c = make(0);
    EXPECT_NE(Car::sharedBuffer(0), nullptr);
    destroy(c);
}

TEST(MenuCarStick, TheStickTurnsTheOrbitAndHoldsItForSixHundredFrames) {
    int32_t timer = 0;
    float speed = 0;
    EXPECT_FALSE(kzqx_menu::menuCarStickOrbit(0, &timer, &speed)) << "a still stick without a timer";
    EXPECT_TRUE(kzqx_menu::menuCarStickOrbit(0.5f, &timer, &speed));
    EXPECT_EQ(timer, 600);
    EXPECT_FLOAT_EQ(speed, -45.0f * 0.25f);  // a quarter of the way to -0.5 x 0.5 x 180
    speed = 10;
    EXPECT_TRUE(kzqx_menu::menuCarStickOrbit(-1, &timer, &speed));
    EXPECT_FLOAT_EQ(speed, 10 + (180 - 10) * 0.25f);
    // Let go: 599 frames easing back to 0, the 600th gives the control back.
    int held = 0;
    while (kzqx_menu::menuCarStickOrbit(0, &timer, &speed)) ++held;
    EXPECT_EQ(held, 599);
    EXPECT_EQ(timer, 0);
}

bool g_mcDebugFree = false;
int g_mcAxesPort = -1;

TEST(MenuCarStick, TheLookReadsThePortsStickUnlessTheDebugCameraIsFree) {
    ControlDevices devices = control_devices();
    devices.padCameraAxes = [](int port, bool, bool, bool, float* x, float* y) {
        g_mcAxesPort = port;
        *x = 0.5f;
        *y = 0.75f;
    };
    devices.debugCameraFree = [] { return g_mcDebugFree; };
    const ControlDevices* saved = &control_devices();
    control_set_devices(&devices);
    struct Case {
        bool debugFree;
        int32_t timer;
        bool steers;
        float angle;
        int32_t timerAfter;
    };
    // From 0 a stick at 0.5 moves a quarter of the way to -45; with the debug camera free the
    // stick reads as still, so the hold time counts down and the angle eases toward 0.
    const Case cases[] = {
        {false, 0, true, -11.25f, 600},
        {true, 0, false, 0.0f, 0},
        {true, 5, true, 0.0f, 4},
    };
    for (const Case& c : cases) {
        g_mcDebugFree = c.debugFree;
        g_mcAxesPort = -1;
        int32_t timer = c.timer;
        float angle = 0;
        EXPECT_EQ(kzqx_menu::menu_car_look(1, &timer, &angle), c.steers) << c.debugFree << " " << c.timer;
        EXPECT_FLOAT_EQ(angle, c.angle) << c.debugFree << " " << c.timer;
        EXPECT_EQ(timer, c.timerAfter) << c.debugFree << " " << c.timer;
        EXPECT_EQ(g_mcAxesPort, c.debugFree ? -1 : 1) << "the stick of the port asked, only when read";
    }
    control_set_devices(saved);
}

TEST(ShowRoomPasses, TheColoursShareThePassesByTheFade) {
    struct Case {
        int passes;
        float fade;
        int count, switchAt;
    } cases[] = {
        {4, 0.5f, 4, 2},  // t = int(3 x 0.5) + 1
        {4, 0.0f, 1, 1},  // the fade done: one pass
        {4, 1.0f, 4, 1},  // just changed: one pass new, three old
        {2, 0.6f, 2, 1},
        {1, 0.5f, 1, 1},
    };
    for (const Case& c : cases) {
        const ShowRoomPassPlan plan = showRoomPassPlan(c.passes, c.fade);
        EXPECT_EQ(plan.count, c.count) << c.passes << " " << c.fade;
        EXPECT_EQ(plan.switchAt, c.switchAt) << c.passes << " " << c.fade;
    }
    // Four passes: weights 1, 1/2, 1/3, 1/4 make the mean of the four.
    const ShowRoomPassPlan four = showRoomPassPlan(4, 0.5f);
    const float want[4] = {1, 0.5f, 1 / 3.0f, 0.25f};
    for (int w = 0; w < 4; ++w) EXPECT_FLOAT_EQ(showRoomPassWeight(four, w, 0.5f), want[w]);
    // Two passes: the second colour's pass weighs 1/2 x fade / (1/2).
    const ShowRoomPassPlan two = showRoomPassPlan(2, 0.6f);
    EXPECT_FLOAT_EQ(showRoomPassWeight(two, 0, 0.6f), 1.0f);
    EXPECT_FLOAT_EQ(showRoomPassWeight(two, 1, 0.6f), 0.6f);
    // Drawn in one pass: the colour most passes show; just changed, the old one (colourTo).
    EXPECT_EQ(showRoomColourShown(showRoomPassPlan(4, 1.0f), 5, 9), 9);
    EXPECT_EQ(showRoomColourShown(showRoomPassPlan(4, 0.5f), 5, 9), 5);
    EXPECT_EQ(showRoomColourShown(showRoomPassPlan(4, 0.0f), 5, 9), 5);
}

}  // namespace

namespace {

// The showroom presets read through the game's own loader from the data: a long file gives its
// first 320 bytes, a short one its bytes and zeros after them, and a file the data lacks leaves
// its slot empty with one log line, however often the presets are read.
class ShowroomPresetFiles : public LoadsTest {};

TEST_F(ShowroomPresetFiles, TheGamesLoaderFillsEachSlotFromItsFile) {
    const std::string single = pattern(400, 3), dealer = pattern(10, 5);
    put(showroomPresetFile(0), single);
    put(showroomPresetFile(3), dealer);
    start_files();
    setShowroomFileReader(nullptr);
    LogCapture log;
    bool loaded = false;
    run([&] { loaded = loadShowroomPresets() && loadShowroomPresets(); });
    ASSERT_TRUE(loaded);
    const uint8_t* presets = showroomPresets();
    ASSERT_NE(presets, nullptr);
    EXPECT_EQ(std::memcmp(presets, single.data(), kShowroomPresetSize), 0) << "the long file's first 320 bytes";
    const uint8_t* slot3 = presets + 3 * kShowroomPresetSize;
    EXPECT_EQ(std::memcmp(slot3, dealer.data(), dealer.size()), 0);
    for (int i = int(dealer.size()); i < kShowroomPresetSize; ++i) ASSERT_EQ(slot3[i], 0) << i;
    const uint8_t* slot1 = presets + kShowroomPresetSize;
    for (int i = 0; i < kShowroomPresetSize; ++i) ASSERT_EQ(slot1[i], 0) << i;
    int missing = 0;
    for (const std::string& line : log.lines())
        if (line.find("PC: menu/showroom_split.fbi is not in the game data: its preset stays empty") != std::string::npos)
            ++missing;
    EXPECT_EQ(missing, 1) << "once, however often the presets are read";
}

}  // namespace
