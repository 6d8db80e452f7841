// The car-won screen's cars as the player sees them, drawn into recorded frames: the set's cars
// on their table while the roulette runs, the others faded and sunk away and the chosen car
// alone, lit by the first light as it comes up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <vector>

#include "car_get_fixture.h"
#include "car_get_frames.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/menu/prizes/car_get_screens.h"
namespace {

using namespace cargettest;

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
            // preset's ambient level. The cars stand still: no brake lamp glows.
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

}  // namespace
