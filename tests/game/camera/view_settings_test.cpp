// The view settings as the drawing asks for them: the render distance as a factor, the replay
// depth of field as a detail mode, the rear-view mirrors, the reflection's detail and its buffer
// against the frame; each read back from the setting the player chose.
#include <gtest/gtest.h>

#include "files/settings/settings.h"
#include "game/camera/view/view_settings.h"

namespace {

class ViewSettingsTest : public testing::Test {
public:
    void TearDown() override {
        settings_set_render_distance(100);
        settings_set_replay_depth_of_field(0);
        settings_set_reflection_detail(0);
        settings_set_reflection_resolution(0);
        settings_set_fov(100);
    }
};

TEST_F(ViewSettingsTest, RenderDistanceAndDepthOfFieldAsTheDrawingAsksForThem) {
    const struct {
        int percent;
        float factor;
    } distances[] = {{100, 1.0f}, {150, 1.5f}, {400, 4.0f}, {50, 1.0f}, {900, 4.0f}};  // the setting's own 100..400
    for (const auto& k : distances) {
        settings_set_render_distance(k.percent);
        EXPECT_FLOAT_EQ(draw_distance_factor(), k.factor) << k.percent;
    }
    // original: the course's own depth of field; reduced; off.
    const int modes[3] = {2, 1, 0};
    for (int i = 0; i < 3; ++i) {
        settings_set_replay_depth_of_field(i);
        EXPECT_EQ(detail_mode(), modes[i]) << i;
    }
    settings_set_fov(130);
    EXPECT_FLOAT_EQ(fov_setting(), 130.0f);
}

TEST_F(ViewSettingsTest, TheReflectionBufferAgainstTheFrame) {
    const struct {
        int detail, resolution;
        float a, b, c, d;
        float x, y;
    } cases[] = {
        {0, 0, 640, 448, 320, 224, 1, 1},     // normal resolution: no scale
        {1, 1, 640, 448, 320, 224, 1, 1},     // half: 320 / 320 and 224 / 224
        {1, 1, 1280, 896, 320, 224, 2, 2},    // half of twice the size
        {0, 2, 1280, 672, 320, 224, 4, 3},    // full
        {0, 2, 100, 100, 320, 224, 1, 1},     // at least 1
        {0, 2, 1280, 672, 0, 224, 1, 1},      // a frame without width
        {0, 1, 1280, 672, 320, -1, 1, 1},     // nor height
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << k.resolution << ": " << k.a << " x " << k.b << " over " << k.c << " x " << k.d);
        settings_set_reflection_detail(k.detail);
        settings_set_reflection_resolution(k.resolution);
        float x = 0, y = 0;
        EXPECT_EQ(detail_reflection_scale(k.a, k.b, k.c, k.d, &x, &y), k.resolution);
        EXPECT_FLOAT_EQ(x, k.x);
        EXPECT_FLOAT_EQ(y, k.y);
        EXPECT_EQ(detail_setting_is_one(), k.detail == 1);
    }
}

}  // namespace
