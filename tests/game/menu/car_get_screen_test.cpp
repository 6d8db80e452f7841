// The car-won screens as the player sees them, drawn into recorded frames: the set's cars on
// their table while the roulette runs, the others faded and sunk away and the chosen car alone;
// the demo data's page over an arcade win's one-car set (the reason it was won, then the message
// once the car stands alone); and the car-not-won screen when the garage holds its 100000 cars.
#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <algorithm>
#include <array>
#include <cmath>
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
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/menu/car/menu_car_data.h"
#include "game/menu/car/showroom_presets.h"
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
constexpr uint32_t kTest1 = 0x47;    // the pixel test: the depth alone written for a depth clear
constexpr uint64_t kDepthOnly = 0x00032001;
constexpr int kDepthClear = -1000;

void gameArithmetic() { _mm_setcsr((_mm_getcsr() & ~0x6000u) | 0x6000u | 0x8040u); }

// What a frame drew, in order: each car (its slot in the block) once per run of its models,
// each lerp pass as -1 - its strength byte and each clear of the depth as kDepthClear.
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
            if (address == kTest1 && value == kDepthOnly) token = kDepthClear;
            else if (address == kAlpha1 && (value & 0xFF) == kLerp) token = -1 - int(value >> 32 & 0xFF);
            else continue;
        } else {
            continue;
        }
        if (out.empty() || out.back() != token || token < 0) out.push_back(token);
    }
    return out;
}

// Each car's body as drawn in the frame: its clip matrix and screen mapping (empty for a car
// not drawn).
struct BodyDraw {
    bool drawn = false;
    float matrix[16] = {};
    float screen[16] = {};
};
std::vector<BodyDraw> bodiesOf(const CommandList& list, const uint8_t* block, uint32_t slot, uint32_t body, int n) {
    std::vector<BodyDraw> out(static_cast<size_t>(n));
    for (uint32_t i = 0; i < list.count(); ++i) {
        const RvgCommand c = rvg_list_command(list, i);
        if (c.kind != RVG_MODEL) continue;
        RvgModelPayload p;
        std::memcpy(&p, c.payload, sizeof p);
        const uint8_t* model = rvg_game_ptr(p.part.model, 1);
        const int car = model && model >= block ? int((model - block) / slot) : -1;
        if (car < 0 || car >= n || uint32_t(model - block) % slot >= body || out[size_t(car)].drawn) continue;
        out[size_t(car)].drawn = true;
        std::memcpy(out[size_t(car)].matrix, p.context.matrix, sizeof p.context.matrix);
        std::memcpy(out[size_t(car)].screen, p.context.screen, sizeof p.context.screen);
    }
    return out;
}

// A column-major 4 x 4 matrix inverted by Gauss-Jordan elimination.
std::array<double, 16> inverted(const float* m) {
    double a[4][8] = {};
    for (int r = 0; r < 4; ++r) {
        for (int col = 0; col < 4; ++col) a[r][col] = m[col * 4 + r];
        a[r][4 + r] = 1;
    }
    for (int col = 0; col < 4; ++col) {
        int pivot = col;
        for (int r = col + 1; r < 4; ++r)
            if (std::fabs(a[r][col]) > std::fabs(a[pivot][col])) pivot = r;
        std::swap(a[col], a[pivot]);
        const double d = a[col][col];
        for (double& x : a[col]) x /= d;
        for (int r = 0; r < 4; ++r) {
            if (r == col) continue;
            const double f = a[r][col];
            for (int k = 0; k < 8; ++k) a[r][k] -= f * a[col][k];
        }
    }
    std::array<double, 16> out{};
    for (int r = 0; r < 4; ++r)
        for (int col = 0; col < 4; ++col) out[size_t(col * 4 + r)] = a[r][4 + col];
    return out;
}

// How far the other car stands above the chosen one, in the chosen car's own frame: both share
// the camera, so the chosen car's inverse takes the other's origin to where it stands from it.
double heightAbove(const BodyDraw& chosen, const BodyDraw& other) {
    const std::array<double, 16> inverse = inverted(chosen.matrix);
    double origin[4];
    for (int r = 0; r < 4; ++r) {
        origin[r] = 0;
        for (int k = 0; k < 4; ++k) origin[r] += inverse[size_t(k * 4 + r)] * other.matrix[12 + k];
    }
    return origin[1] / origin[3];
}

// The screen line (the console's, growing downwards) of a point of the body.
double screenLine(const BodyDraw& b, const double p[3]) {
    double c[4];
    for (int k = 0; k < 4; ++k) c[k] = p[0] * b.matrix[k] + p[1] * b.matrix[4 + k] + p[2] * b.matrix[8 + k] + b.matrix[12 + k];
    return b.screen[1] * c[1] / c[3] + b.screen[5];
}

// The scene colour's red (the ambient light on the material, at the console's scale of 128) each
// car's lit body (its model file's first bytes of the slot; the tyres follow) was drawn with in
// the frame; -1 for a car not drawn.
std::vector<float> ambientsOf(const CommandList& list, const uint8_t* block, uint32_t slot, uint32_t body, int n) {
    std::vector<float> out(size_t(n), -1.0f);
    for (uint32_t i = 0; i < list.count(); ++i) {
        const RvgCommand c = rvg_list_command(list, i);
        if (c.kind != RVG_MODEL) continue;
        RvgModelPayload p;
        std::memcpy(&p, c.payload, sizeof p);
        const uint8_t* model = rvg_game_ptr(p.part.model, 1);
        const int car = model && model >= block ? int((model - block) / slot) : -1;
        if (car < 0 || uint32_t(model - block) % slot >= body) continue;
        // Three light directions, then the scene colour: the lighting of a body without specular.
        if (car < 0 || car >= n || p.part.light_program != 389 || p.part.lighting_units < 4) continue;
        std::memcpy(&out[size_t(car)], p.part.lighting + 3 * 16, 4);
    }
    return out;
}

// The car-won presets with slot 8 lit by the ambient colour 0.8 and three lights whose own
// ambient parts are 0.1, 0.2 and 0.4 (and nothing else): a body's scene colour tells the
// ambient level and the lights used.
std::vector<uint8_t> prizePresets() {
    std::vector<uint8_t> block(size_t(kShowroomPresetCount) * kShowroomPresetSize, 0);
    uint8_t* slot = block.data() + 8 * kShowroomPresetSize;
    slot[4] = 7;
    const float ambient[4] = {0.8f, 0.8f, 0.8f, 1};
    std::memcpy(slot + 16, ambient, sizeof ambient);
    const float own[3] = {0.1f, 0.2f, 0.4f};
    for (int k = 0; k < 3; ++k) {
        const float lightAmbient[4] = {own[k], own[k], own[k], 1}, up[4] = {0, 1, 0, 0};
        std::memcpy(slot + 16 + 4 * (4 + 16 * k), lightAmbient, sizeof lightAmbient);
        std::memcpy(slot + 16 + 4 * (4 + 16 * k + 8), up, sizeof up);
    }
    return block;
}

// A set of n cars of the good model in slots of one block, on the screen's control.
struct LoadedSet {
    static constexpr uint32_t kSlot = 819200;
    LoadedSet(int n, const float* weights, uint32_t bodyBytes) : body(bodyBytes) {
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
    std::vector<int> frame(kzqx_menu::CarsItem& item, std::vector<float>* ambients, std::vector<BodyDraw>* bodies) {
        item.update();
        rvgBeginFrame();
        gfx_set_buffer(packets, kScreenPackets);
        rvgDrawBuffer(0, 0, 640, 448);
        item.draw();
        std::vector<int> order = drawnOrder(*rvg_current_list(), block, kSlot);
        *ambients = ambientsOf(*rvg_current_list(), block, kSlot, body, control.carCount);
        *bodies = bodiesOf(*rvg_current_list(), block, kSlot, body, control.carCount);
        rvgEndFrame();
        return order;
    }
    uint32_t body;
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
        if (t < 0 && t != kDepthClear) fixes.push_back(-1 - t);
    return fixes;
}
// The depth is cleared once, before the first car: the cars then hide each other as they stand.
void expectOneDepthClearFirst(const std::vector<int>& order, int frame) {
    int clears = 0, carsBefore = 0, cars = 0;
    for (int t : order) {
        if (t == kDepthClear && clears++ == 0) carsBefore = cars;
        if (t >= 0) ++cars;
    }
    EXPECT_EQ(clears, 1) << "frame " << frame;
    EXPECT_EQ(carsBefore, 0) << "frame " << frame;
}

// 800 frames of a set of n cars (each its own copy of the good model) on the table, lit by the
// prize presets, run on a game thread.
struct SetRun {
    std::vector<std::vector<int>> frames;
    std::vector<std::vector<float>> ambients;
    std::vector<std::vector<BodyDraw>> bodies;
    bool loaded = false, messageShown = false;
    int chosen = -1;
};
class CarGetDrawTest : public CarGetCarsTest {
public:
    SetRun runSet(int n, const float* weights, float r, uint32_t bodyBytes) {
        SetRun out;
        run([&] {
            gameArithmetic();
            rvgWorldScale(0, 1, 1, 1);
            rvgContext.attribTop = 0;
            rvgContextReset();
            rvgLightingStart();
            LoadedSet set(n, weights, bodyBytes);
            out.loaded = set.loaded;
            kzqx_menu::CarsItem item({}, nullptr, &set.control, r);
            const std::vector<uint8_t> presets = prizePresets();
            item.camera.presets = presets.data();
            for (int f = 0; f < 800; ++f) {
                std::vector<float> lit;
                std::vector<BodyDraw> drawn;
                out.frames.push_back(set.frame(item, &lit, &drawn));
                out.ambients.push_back(lit);
                out.bodies.push_back(drawn);
            }
            out.chosen = set.control.chosen;
            out.messageShown = set.control.messageShown;
        });
        return out;
    }
};

// Two to four cars: 120 frames on the table, then the roulette at 0.1 cars a frame (the car it
// shows drawn last) slows to a stop on the car the weights pick; the others fade out under the
// picture from before them, at 0.025 a frame, then sink 0.05 m a frame; once below the widest
// car's width x 1.1 (1.98 m) they are gone and the chosen car stands alone.
TEST_F(CarGetDrawTest, TheRouletteStopsOnTheWeightsPickThenTheOthersFadeAndSinkAway) {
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
        int tenth = 0;  // the roulette's steps of 0.1 to the next car, in the game's arithmetic
        run([&] {
            gameArithmetic();
            for (float position = 0; position < 1; position += 0.1f) ++tenth;
        });
        const SetRun shownSet = runSet(c.n, c.weights, c.r, uint32_t(good_.size()));
        const std::vector<std::vector<int>>& frames = shownSet.frames;
        const std::vector<std::vector<float>>& ambients = shownSet.ambients;
        const std::vector<std::vector<BodyDraw>>& bodies = shownSet.bodies;
        EXPECT_EQ(shownSet.chosen, c.chosen);
        EXPECT_TRUE(shownSet.messageShown);
        const bool loaded = shownSet.loaded;
        ASSERT_TRUE(loaded);

        std::vector<int> shown;  // the car drawn last, frame by frame, while all are drawn
        int firstAlone = -1, firstFade = -1, lastFade = -1;
        for (int f = 0; f < int(frames.size()); ++f) {
            const std::vector<int> cars = carsOf(frames[size_t(f)]), passes = passesOf(frames[size_t(f)]);
            if (firstAlone < 0 && cars.size() == 1) firstAlone = f;
            expectOneDepthClearFirst(frames[size_t(f)], f);
            if (firstAlone >= 0) {
                ASSERT_EQ(cars, std::vector<int>{c.chosen}) << "frame " << f;
                ASSERT_TRUE(passes.empty()) << "frame " << f;
                // Lit by the first light alone, the ambient rising with the light level by 1/30 a
                // frame from the first frame below the table to 1.
                const double level = std::min(1.0, (f - firstAlone + 1) / 30.0);
                EXPECT_NEAR(ambients[size_t(f)][size_t(c.chosen)], 128 * 0.5 * (0.8 * level + 0.1), 0.05) << "frame " << f;
                continue;
            }
            // Every car lit by the three lights; one the roulette has not yet reached at the
            // preset's ambient level.
            if (f < 100) {
                for (int j = 1; j < c.n; ++j) {
                    EXPECT_NEAR(ambients[size_t(f)][size_t(j)], 128 * 0.5 * (0.8 + 0.1 + 0.2 + 0.4), 0.05)
                        << "car " << j << " frame " << f;
                }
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
        EXPECT_EQ(start, 120 + tenth) << "120 frames before the roulette starts, then its steps to the next car";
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
        // The others stand level with the chosen car until the fade is done, then sink 0.05 m a
        // frame; with the camera come down to the table, every car stands on its wheels, its
        // roof above its floor on the screen.
        const double floor[3] = {0, 0, 0}, roof[3] = {0, 1.3, 0};
        for (int f = 0; f < firstAlone; ++f) {
            const std::vector<BodyDraw>& b = bodies[size_t(f)];
            const double sink = -0.05 * std::max(0, f - lastFade - 1);
            for (int j = 0; j < c.n; ++j) {
                ASSERT_TRUE(b[size_t(j)].drawn) << "car " << j << " frame " << f;
                if (f >= firstFade) {
                    EXPECT_LT(screenLine(b[size_t(j)], roof), screenLine(b[size_t(j)], floor)) << "car " << j << " frame " << f;
                }
                if (j != shown[size_t(f)]) {
                    EXPECT_NEAR(heightAbove(b[size_t(shown[size_t(f)])], b[size_t(j)]), f > lastFade ? sink : 0, 2e-3)
                        << "car " << j << " frame " << f;
                }
            }
        }
        const BodyDraw& alone = bodies[size_t(firstAlone)][size_t(c.chosen)];
        EXPECT_LT(screenLine(alone, roof), screenLine(alone, floor));
    }
}

// One car: no roulette and nothing laid over it; after 210 frames the camera comes down, the
// fade of nothing and the sink (to below its width x 1.1) run their course, then the car is lit
// by the first light alone, its ambient rising 1/30 a frame; it keeps its place on the floor.
TEST_F(CarGetDrawTest, ACarAloneStandsWithoutARouletteThenTheFirstLightComesUp) {
    int fadeSteps = 0, sinkSteps = 0;  // in the game's arithmetic
    run([&] {
        gameArithmetic();
        for (float fade = 1; !(fade < 0); fade -= 0.025f) ++fadeSteps;
        const float width = 1.8f * 1.1f;
        for (float sink = 0; !(sink < -width); sink -= 0.05f) ++sinkSteps;
    });
    const float weights[1] = {1};
    const SetRun shownSet = runSet(1, weights, 0.5f, uint32_t(good_.size()));
    ASSERT_TRUE(shownSet.loaded);
    EXPECT_EQ(shownSet.chosen, 0);
    EXPECT_TRUE(shownSet.messageShown);
    const int alone = 211 + fadeSteps + sinkSteps;
    const double floor[3] = {0, 0, 0}, roof[3] = {0, 1.3, 0};
    for (int f = 0; f < int(shownSet.frames.size()); ++f) {
        const std::vector<int>& order = shownSet.frames[size_t(f)];
        ASSERT_EQ(carsOf(order), std::vector<int>{0}) << "frame " << f;
        ASSERT_TRUE(passesOf(order).empty()) << "frame " << f;
        expectOneDepthClearFirst(order, f);
        const double level = std::min(1.0, (f - alone + 1) / 30.0);
        EXPECT_NEAR(shownSet.ambients[size_t(f)][0], f < alone ? 96 : 128 * 0.5 * (0.8 * level + 0.1), 0.05) << "frame " << f;
        const BodyDraw& b = shownSet.bodies[size_t(f)][0];
        if (f >= alone - 40) {
            EXPECT_LT(screenLine(b, roof), screenLine(b, floor)) << "frame " << f;
        }
    }
    // Standing alone, it stays where it stood: its floor moves on the screen only as smoothly as
    // the camera does.
    for (int f = alone - 3; f < alone + 3; ++f) {
        const double step = screenLine(shownSet.bodies[size_t(f) + 1][0], floor) - screenLine(shownSet.bodies[size_t(f)][0], floor);
        EXPECT_LT(std::fabs(step), 3) << "frame " << f;
    }
}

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
