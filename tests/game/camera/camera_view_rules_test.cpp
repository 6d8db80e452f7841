// The rules of a view's replay camera modes and of its cell in a multi-screen picture, with the
// expected values worked out by hand from the mode table and the screen geometry.
#include <gtest/gtest.h>

#include <vector>

#include "game/camera/tracks/camera_layout.h"
#include "game/camera/tracks/camera_modes.h"

namespace {

TEST(CameraModes, SubChoicesTheModeDoesNotAllowBecomeItsDefault) {
    struct Case {
        int mode, sub, wantMode, wantSub;
    } cases[] = {
        {0, 0, 0, 0}, {0, 2, 0, 0}, {1, 0, 1, 2}, {1, 2, 1, 2}, {1, 5, 1, 2}, {2, 1, 2, 1}, {2, 3, 2, 0},
        {3, 2, 3, 0}, {4, 1, 0, 0}, {-1, -1, 0, 0}, {5, 2, 0, 0},
    };
    for (const Case& c : cases) {
        CameraModeChoice got = cameraModeChoice(c.mode, c.sub);
        EXPECT_EQ(got.mode, c.wantMode) << c.mode << "/" << c.sub;
        EXPECT_EQ(got.sub, c.wantSub) << c.mode << "/" << c.sub;
    }
    EXPECT_TRUE(cameraModeRow(1).marksDirectorUsed);
    for (int m : {0, 2, 3, 4, 7}) EXPECT_FALSE(cameraModeRow(m).marksDirectorUsed) << m;
    EXPECT_EQ(&cameraModeRow(6), &cameraModeRow(0));
}

TEST(CameraModes, ModeButtonsWrapAndBothTogetherChangeNothing) {
    struct Case {
        int mode;
        uint32_t pressed;
        int want;
    } cases[] = {
        {0, kCameraButtonPrevMode, 3},
        {3, kCameraButtonNextMode, 0},
        {1, kCameraButtonNextMode, 2},
        {2, kCameraButtonPrevMode, 1},
        {2, kCameraButtonPrevMode | kCameraButtonNextMode, 2},
        {0, kCameraButtonPrevMode | kCameraButtonNextMode, 0},
        {1, 0x400000, 1},  // the logger's button is not a mode button
    };
    for (const Case& c : cases) EXPECT_EQ(cameraModeAfterButtons(c.mode, c.pressed), c.want) << c.mode << " " << c.pressed;
}

TEST(CameraModes, TheModeEventCarriesViewModeAndTheDirectorsCutStyle) {
    struct Case {
        int view, mode;
        float style;
        uint32_t want;
    } cases[] = {
        {1, 1, 0.5f, 0x020101}, {1, 1, 0.49f, 0x010101}, {0, 2, 0.9f, 0x000200},
        {3, 0, 0.0f, 0x000003}, {2, 3, 1.0f, 0x000302},
    };
    for (const Case& c : cases) EXPECT_EQ(cameraModeEventValue(c.view, c.mode, c.style), c.want) << c.view << " " << c.mode;
}

TEST(CameraModes, DemosShowTheDirectorOnceUsedAboutOneInFour) {
    struct Case {
        float r;
        bool used;
        int counter;
        DemoCameraChoice want;
    } cases[] = {
        {0.9f, false, 3, {0, 0, 4}},  // never before the player has used the director
        {0.75f, true, 0, {1, 2, 1}},
        {0.74f, true, 2, {0, 0, 3}},
        {0.1f, true, 3, {1, 2, 1}},   // the fourth demo since the last director demo
    };
    for (const Case& c : cases) {
        DemoCameraChoice got = demoCameraMode(c.r, c.used, c.counter);
        EXPECT_EQ(got.mode, c.want.mode) << c.r << " " << c.counter;
        EXPECT_EQ(got.sub, c.want.sub) << c.r << " " << c.counter;
        EXPECT_EQ(got.counter, c.want.counter) << c.r << " " << c.counter;
    }
}

TEST(CameraModes, ViewDistanceClassFollowsTheCarVisibility) {
    const int cases[][2] = {{3, 2}, {2, 1}, {1, 0}, {0, 0}, {-1, 2}, {7, 2}};
    for (const auto& c : cases) EXPECT_EQ(cameraViewDistanceClass(c[0]), c[1]) << c[0];
}

TEST(CameraModes, CarCyclingSkipsCarsOutOfControlAndWraps) {
    const std::vector<bool> running = {true, false, true, false, false, true};
    auto accept = [&](int c) { return bool(running[size_t(c)]); };
    const int cases[][3] = {{2, +1, 5}, {5, +1, 0}, {0, -1, 5}, {2, -1, 0}, {1, +1, 2}};
    for (const auto& c : cases) EXPECT_EQ(cameraCycleCar(c[0], 6, c[1], accept), c[2]) << c[0] << " " << c[1];
    EXPECT_EQ(cameraCycleCar(3, 6, +1, [](int) { return false; }), 3);
    EXPECT_EQ(cameraCycleCar(2, 6, +1, [](int c) { return c == 2; }), 2);
    EXPECT_EQ(cameraFirstCarFrom(2, 6, accept), 2);
    EXPECT_EQ(cameraFirstCarFrom(3, 6, accept), 5);
    EXPECT_EQ(cameraFirstCarFrom(4, 6, [](int) { return false; }), 4);
}

TEST(CameraLayout, EachScreenSeesItsPartOfTheWidePicture) {
    struct Case {
        CameraScreenLayout layout;
        float left, right, top, bottom, turn;
    } cases[] = {
        {{0, 0, 0, 0, 0}, -320, 320, 224, -224, 0},
        {{1, 2, 0, 0, 0}, -960, -320, 224, -224, 0},   // second screen to the left of the middle one
        {{2, 2, 0, 0, 0}, 320, 960, 224, -224, 0},
        {{1, 1, 0, 0, 4}, -640, 0, 224, -224, 0},      // left half of an even row
        {{2, 1, 0, 0, 4}, 0, 640, 224, -224, 0},
        {{0, 0, 1, 2, 0}, -320, 320, 672, 224, 0},     // the screen above the middle one
        {{0, 0, 2, 1, 8}, -320, 320, 0, -448, 0},      // lower half of an even column
        {{1, 3, 0, 0, 0x10}, -320, 320, 224, -224, -120},   // a panorama turns instead of shifting
        {{1, 3, 0, 0, 0x110}, -320, 320, 224, -224, -90},
        {{2, 2, 0, 0, 0x10}, -320, 320, 224, -224, 60},
    };
    for (const Case& c : cases) {
        CameraCells cells = cameraLayoutCells(c.layout);
        CameraWindow w = cameraLayoutWindow(cells, c.layout.flags);
        SCOPED_TRACE(testing::Message() << "layout " << c.layout.horizontalKind << "," << c.layout.horizontalIndex << ","
                                        << c.layout.verticalKind << "," << c.layout.verticalIndex << " flags " << c.layout.flags);
        EXPECT_EQ(w.left, c.left);
        EXPECT_EQ(w.right, c.right);
        EXPECT_EQ(w.top, c.top);
        EXPECT_EQ(w.bottom, c.bottom);
        EXPECT_EQ(cameraPanoramaTurn(cells, c.layout.flags), c.turn);
    }
}

TEST(CameraLayout, StereoEyesShiftByHalfTheirSeparation) {
    EXPECT_EQ(cameraStereoShift(1, 0.063f), 0.0315f);
    EXPECT_EQ(cameraStereoShift(2, 0.063f), -0.0315f);
    EXPECT_EQ(cameraStereoShift(0, 0.063f), 0.0f);
    EXPECT_EQ(cameraStereoShift(3, 0.063f), 0.0f);
}

}  // namespace
