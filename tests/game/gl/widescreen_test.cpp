// The fit of the 640 x 448 design into windows of other shapes: the 2-D scales and the span of
// design units the screen shows, text placed in that span, the menus' own ratio setting, split
// views, pictures boxed into the frame and screens side by side.
#include <gtest/gtest.h>

#include <utility>

#include "font_builder/font_builder.h"
#include "game/fonts/font_dict.h"
#include "game/gl/text_engine.h"
#include "gl_fixture.h"
#include "settings_fixture.h"
#include "widescreen_window.h"

namespace {

constexpr float kNear = 0.01f;

struct Span {
    float left, right, top, bottom;
};

Span visibleSpan(float h) {
    Span s{};
    widescreen_visible_span(h, &s.left, &s.right, &s.top, &s.bottom);
    return s;
}

class WidescreenTest : public GlTest {
public:
    void SetUp() override {
        GlTest::SetUp();
        FontDict::reset();
    }
    void TearDown() override {
        widescreen_window::race(0.0f);
        widescreen_end_2d();
        widescreen_reset();
        FontDict::reset();
        GlTest::TearDown();
    }
    // Where design point (x, y) puts the text pen, in pixels of the 640 x 448 picture.
    static void penAt(float x, float y, float* px, float* py) {
        float originX = 0, originY = 0;
        rvgTextLocatef(0, 0);
        rvgTextPen(&originX, &originY);
        FontDict::locatef(x, y);
        rvgTextPen(px, py);
        *px -= originX;
        *py -= originY;
    }
    GameFpMode fp_;
};

TEST_F(WidescreenTest, WindowShapesGiveTheirScalesAndVisibleSpan) {
    struct Case {
        float ratio;
        float scaleX, scaleY, offset;
        Span span448;
    };
    const Case cases[] = {
        // 4:3: the design as it is.
        {4.0f / 3.0f, 1.0f, 1.0f, 0.0f, {0.0f, 640.0f, 0.0f, 448.0f}},
        // 16:9: 106.67 design units more on each side.
        {16.0f / 9.0f, 0.75f, 1.0f, 106.667f, {-106.667f, 746.667f, 0.0f, 448.0f}},
        // 5:4: taller; the top and bottom reach beyond the design (224 / 0.9375 = 238.93).
        {1.25f, 1.0f, 0.9375f, 0.0f, {0.0f, 640.0f, -14.933f, 462.933f}},
        // 21:9 with the head-up display allowed up to 7:3: the offset 7/3 x 240 - 320.
        {7.0f / 3.0f, 4.0f / 7.0f, 1.0f, 240.0f, {-240.0f, 880.0f, 0.0f, 448.0f}},
        // Wider than the head-up display may go: the picture widens, the display stops at 7:3.
        {3.0f, 4.0f / 9.0f, 1.0f, 240.0f, {-400.0f, 1040.0f, 0.0f, 448.0f}},
    };
    for (const Case& c : cases) {
        widescreen_window::race(c.ratio);
        SCOPED_TRACE(c.ratio);
        EXPECT_TRUE(widescreen_active());
        EXPECT_NEAR(widescreen_scale_x(), c.scaleX, 1e-4f);
        EXPECT_NEAR(widescreen_scale_y(), c.scaleY, 1e-4f);
        EXPECT_NEAR(widescreen_x_offset(), c.offset, kNear);
        const Span s = visibleSpan(448.0f);
        EXPECT_NEAR(s.left, c.span448.left, kNear);
        EXPECT_NEAR(s.right, c.span448.right, kNear);
        EXPECT_NEAR(s.top, c.span448.top, kNear);
        EXPECT_NEAR(s.bottom, c.span448.bottom, kNear);
    }
}

TEST_F(WidescreenTest, ExtremeWindowsAreClampedBetweenAQuarterAndEight) {
    widescreen_window::race(10.0f);
    EXPECT_NEAR(widescreen_scale_x(), (4.0f / 3.0f) / 8.0f, 1e-5f);
    widescreen_window::race(0.1f);
    EXPECT_NEAR(widescreen_scale_y(), 0.25f / (4.0f / 3.0f), 1e-5f);
    EXPECT_NEAR(widescreen_scale_x(), 1.0f, 1e-6f);
}

TEST_F(WidescreenTest, ScreenBoundsCoverTheVisibleSpanWithAUnitToSpare) {
    widescreen_window::race(16.0f / 9.0f);
    int x = 0, y = 0, w = 0, h = 0;
    widescreen_screen_bounds(&x, &y, &w, &h);
    // -106.67 - 1 and 853.33 + 3, truncated toward zero.
    EXPECT_EQ(x, -107);
    EXPECT_EQ(y, -1);
    EXPECT_EQ(w, 856);
    EXPECT_EQ(h, 451);
}

TEST_F(WidescreenTest, TheNextFrameStartsBackAt4By3AndKnowsTheLastFramesRatio) {
    widescreen_window::race(16.0f / 9.0f);
    widescreen_begin_frame();
    EXPECT_FALSE(widescreen_active());
    EXPECT_EQ(widescreen_x_offset(), 0.0f);
    EXPECT_EQ(widescreen_scale_x(), 1.0f);
    EXPECT_NEAR(widescreen_frame_ratio(), 16.0f / 9.0f, 1e-5f);
    const Span s = visibleSpan(448.0f);
    EXPECT_EQ(s.left, 0.0f);
    EXPECT_EQ(s.right, 640.0f);
    // A frame without a race keeps 4:3.
    widescreen_begin_frame();
    EXPECT_NEAR(widescreen_frame_ratio(), 4.0f / 3.0f, 1e-6f);
}

// Design x 0 lies at the 4:3 picture's left edge (80 pixels into a 16:9 picture drawn 640 wide)
// for 2-D drawing of mode 1, and at the screen's edge for the head-up display's anchored mode.
TEST_F(WidescreenTest, TwoDimensionalTextLandsInsideThePictureOrAtTheScreensEdge) {
    widescreen_window::race(16.0f / 9.0f);
    float x = 0, y = 0;
    struct Case {
        int mode;
        float designX, pixelX;
    };
    const Case cases[] = {{1, 0.0f, 80.0f}, {1, 640.0f, 560.0f}, {0, 0.0f, 0.0f}, {0, 640.0f + 2 * 106.667f, 640.0f}};
    for (const Case& c : cases) {
        EXPECT_EQ(widescreen_begin_2d(c.mode, 448.0f), 1);
        penAt(c.designX, 224.0f, &x, &y);
        EXPECT_NEAR(x, c.pixelX, 0.05f) << "mode " << c.mode << " at " << c.designX;
        EXPECT_NEAR(y, 224.0f, 0.05f);
        widescreen_end_2d();
    }
    penAt(100.0f, 50.0f, &x, &y);
    EXPECT_EQ(x, 100.0f);
    EXPECT_EQ(y, 50.0f);
}

TEST_F(WidescreenTest, TheSafeZoneDrawsTheHeadUpDisplaySmallerAndFurtherIn) {
    settings_fixture f("widescreen_safe");
    f.read_settings("[Graphics]\nHudSafeZone=80\n");
    widescreen_window::race(16.0f / 9.0f);
    EXPECT_NEAR(widescreen_2d_size(), 0.8f, 1e-6f);
    EXPECT_NEAR(widescreen_2d_scale_x(), 0.6f, 1e-6f);
    EXPECT_NEAR(widescreen_2d_scale_y(), 0.8f, 1e-6f);
    // e = 320 / 0.6 and f = 224 / 0.8 about the centre.
    const Span s = visibleSpan(448.0f);
    EXPECT_NEAR(s.left, 320.0f - 533.333f, kNear);
    EXPECT_NEAR(s.bottom, 224.0f + 280.0f, kNear);
    float unscaled[4];
    widescreen_visible_span_unscaled(448.0f, &unscaled[0], &unscaled[1], &unscaled[2], &unscaled[3]);
    EXPECT_NEAR(unscaled[0], -106.667f, kNear);
    EXPECT_NEAR(unscaled[3], 448.0f, kNear);
    f.read_settings(nullptr);
}

TEST_F(WidescreenTest, MenusFollowTheirRatioSettingAndAnchorNarrowerDrawing) {
    settings_fixture f("widescreen_menus");
    f.read_settings("[Display]\nMenuAspect=16:9\n");
    widescreen_window::race(0.0f);
    EXPECT_FALSE(widescreen_active());
    EXPECT_NEAR(widescreen_scale_x(), 0.75f, 1e-6f);
    EXPECT_EQ(widescreen_scale_y(), 1.0f);
    // Not anchored: 2-D drawing is left alone.
    EXPECT_EQ(widescreen_begin_2d(1, 448.0f), 0);
    widescreen_end_2d();
    widescreen_anchor_push(320.0f);
    Span s{};
    widescreen_anchored_span(448.0f, &s.left, &s.right, &s.top, &s.bottom);
    // (1 - 1 / 0.75) x 320 and 640 / 0.75 further.
    EXPECT_NEAR(s.left, -106.667f, kNear);
    EXPECT_NEAR(s.right, 746.667f, kNear);
    EXPECT_EQ(s.bottom, 448.0f);
    EXPECT_EQ(widescreen_begin_2d(1, 448.0f), 1);
    float x = 0, y = 0;
    penAt(0.0f, 0.0f, &x, &y);
    EXPECT_NEAR(x, 80.0f, 0.05f);
    widescreen_end_2d();
    widescreen_anchor_pop();
    // The original 4:3 menus: nothing scaled, and anchored drawing is left alone.
    f.read_settings("[Display]\nMenuAspect=original\n");
    widescreen_window::race(0.0f);
    EXPECT_EQ(widescreen_scale_x(), 1.0f);
    widescreen_anchor_push(320.0f);
    EXPECT_EQ(widescreen_begin_2d(1, 448.0f), 0);
    widescreen_end_2d();
    widescreen_anchor_pop();
    f.read_settings(nullptr);
}

TEST_F(WidescreenTest, ASplitViewTakesTheScalesAndHeadUpDisplayOfItsOwnShape) {
    widescreen_window::race(16.0f / 9.0f);
    // The left half of a 16:9 frame: 0.5 x 16/9 = 0.889, so flatter than 4:3.
    widescreen_set_sub_rect(0.0f, 0.0f, 320.0f, 448.0f);
    EXPECT_NEAR(widescreen_scale_x(), 1.0f, 1e-6f);
    EXPECT_NEAR(widescreen_scale_y(), 0.889f / (4.0f / 3.0f), 1e-3f);
    EXPECT_EQ(widescreen_x_offset(), 0.0f);
    EXPECT_EQ(widescreen_center_x(), 160.0f);
    int x = 0, y = 0, w = 0, h = 0;
    ASSERT_TRUE(widescreen_sub_rect(&x, &y, &w, &h));
    EXPECT_EQ(w, 320);
    EXPECT_EQ(h, 448);
    // The top half of a 16:9 frame: 2 x 16/9 = 3.56, its display offset that of 7:3.
    widescreen_set_sub_rect(0.0f, 0.0f, 640.0f, 224.0f);
    EXPECT_NEAR(widescreen_scale_x(), (4.0f / 3.0f) / (32.0f / 9.0f), 1e-4f);
    EXPECT_NEAR(widescreen_x_offset(), 240.0f, kNear);
    EXPECT_EQ(widescreen_center_y(), 112.0f);
    // An empty rectangle is refused; clearing goes back to the whole frame.
    widescreen_set_sub_rect(10.0f, 0.0f, 10.0f, 448.0f);
    EXPECT_EQ(widescreen_center_y(), 112.0f);
    widescreen_clear_sub_rect();
    EXPECT_FALSE(widescreen_sub_rect(&x, &y, &w, &h));
    EXPECT_NEAR(widescreen_x_offset(), 106.667f, kNear);
}

TEST_F(WidescreenTest, PicturesArePillarOrLetterBoxedIntoTheFrame) {
    struct Case {
        float frame, picture;
        int x0, y0, x1, y1;
    };
    const Case cases[] = {
        {16.0f / 9.0f, 4.0f / 3.0f, 80, 0, 560, 448},    // pillar box
        {4.0f / 3.0f, 16.0f / 9.0f, 0, 56, 640, 392},    // letter box: 224 x 0.75 = 168
        {16.0f / 9.0f, 16.0f / 9.0f, 0, 0, 640, 448},    // the frame's own shape
        {16.0f / 9.0f, 1.7785f, 0, 0, 640, 448},         // within 0.1 %: not boxed
        {16.0f / 9.0f, 0.0f, 0, 0, 640, 448},            // no ratio
    };
    for (const Case& c : cases) {
        widescreen_window::race(c.frame);
        int v[4] = {};
        widescreen_viewport(c.picture, &v[0], &v[1], &v[2], &v[3]);
        EXPECT_EQ(v[0], c.x0) << c.frame << " " << c.picture;
        EXPECT_EQ(v[1], c.y0) << c.frame << " " << c.picture;
        EXPECT_EQ(v[2], c.x1) << c.frame << " " << c.picture;
        EXPECT_EQ(v[3], c.y1) << c.frame << " " << c.picture;
    }
}

TEST_F(WidescreenTest, APictureIsFittedIntoItsBoxOnTheWideScreen) {
    struct Case {
        float frame, picture, width, height;
        int changed;
        float fittedWidth, fittedHeight;
    };
    const Case cases[] = {
        // In a 16:9 race frame a 640 x 448 box shows 16:9: a 4:3 movie loses a quarter of its width.
        {16.0f / 9.0f, 4.0f / 3.0f, 640, 448, 1, 480, 448},
        // At 4:3 a 16:9 movie loses a quarter of its height.
        {0.0f, 16.0f / 9.0f, 640, 448, 1, 640, 336},
        // No ratio means 4:3 for a full-screen box, nothing for a small one.
        {16.0f / 9.0f, 0.0f, 640, 448, 1, 480, 448},
        {16.0f / 9.0f, 0.0f, 320, 224, 0, 320, 224},
        {0.0f, 4.0f / 3.0f, 640, 448, 0, 640, 448},
    };
    for (const Case& c : cases) {
        widescreen_window::race(c.frame);
        float w = c.width, h = c.height;
        EXPECT_EQ(widescreen_fit_picture(c.picture, &w, &h), c.changed) << c.frame << " " << c.picture;
        EXPECT_NEAR(w, c.fittedWidth, 0.05f);
        EXPECT_NEAR(h, c.fittedHeight, 0.05f);
    }
}

TEST_F(WidescreenTest, AFullScreenQuadIsWidenedOverTheVisibleSpanOnlyInFullScreen2d) {
    widescreen_window::race(16.0f / 9.0f);
    float q[4] = {0, 0, 640, 448};
    EXPECT_EQ(widescreen_fit_fullscreen_quad(&q[0], &q[1], &q[2], &q[3]), 0);
    widescreen_begin_2d(1, 448.0f);
    EXPECT_EQ(widescreen_fit_fullscreen_quad(&q[0], &q[1], &q[2], &q[3]), 1);
    EXPECT_NEAR(q[0], -107.667f, kNear);
    EXPECT_NEAR(q[1], -1.0f, kNear);
    EXPECT_NEAR(q[2], 747.667f, kNear);
    EXPECT_NEAR(q[3], 449.0f, kNear);
    float small[4] = {0, 0, 320, 448};
    EXPECT_EQ(widescreen_fit_fullscreen_quad(&small[0], &small[1], &small[2], &small[3]), 0);
    EXPECT_EQ(small[2], 320.0f);
    widescreen_end_2d();
    float after[4] = {0, 0, 640, 448};
    EXPECT_EQ(widescreen_fit_fullscreen_quad(&after[0], &after[1], &after[2], &after[3]), 0);
}

TEST_F(WidescreenTest, ScreensSideBySideShowTheirOwnPartOfThePicture) {
    // Two 16:9 screens spanned: one picture 32:9; a 4:3 picture's first-screen part is pillar
    // boxed within the first screen's half of the design (0..320, a 16:9 part).
    widescreen_window::use({1920, 1080, 2, true});
    widescreen_begin_frame();
    widescreen_configure();
    EXPECT_NEAR(widescreen_scale_x(), (4.0f / 3.0f) / (32.0f / 9.0f), 1e-4f);
    int v[4] = {};
    widescreen_viewport(4.0f / 3.0f, &v[0], &v[1], &v[2], &v[3]);
    EXPECT_EQ(v[0], 40);
    EXPECT_EQ(v[2], 280);
    // The second screen begins in the middle of the design, as it does with one screen.
    EXPECT_EQ(widescreen_display_center(), 320);
    widescreen_window::use({1920, 1080, 1, false});
    EXPECT_EQ(widescreen_display_center(), 320);
    // Two screens not spanned: a race on the game window alone.
    widescreen_window::use({1920, 1080, 2, false});
    widescreen_begin_frame();
    widescreen_configure();
    EXPECT_NEAR(widescreen_scale_x(), 0.75f, 1e-4f);
}

// Two screens of their own widths side by side: the first screen's width, the whole span's.
struct UnevenScreens {
    static inline int first = 0, span = 0, count = 2;
    static void spanSize(int* width, int* height) {
        *width = span;
        *height = 1080;
    }
    static int screenCount() { return count; }
    static void screenSpan(int index, int* offset, int* width) {
        *offset = index == 1 ? first : 0;
        *width = index == 1 ? span - first : first;
    }
};

// Where the second screen begins, in design units of 640: rounded, kept between 64 and 576, and
// the middle when the span or the second screen's place is unknown.
TEST_F(WidescreenTest, TheSecondScreenBeginsWhereItsOffsetLiesKeptWithin64To576) {
    const struct {
        int first, span, count, center;
    } cases[] = {
        {1920, 3840, 2, 320}, {1007, 1600, 2, 403}, {1001, 1600, 2, 400},
        {600, 6000, 2, 64},   {590, 6000, 2, 64},   {100, 6400, 2, 64},   {650, 6400, 2, 65},
        {5760, 6400, 2, 576}, {5770, 6400, 2, 576}, {6300, 6400, 2, 576}, {5750, 6400, 2, 575},
        {0, 6400, 2, 320},    {1000, 0, 2, 320},    {1000, 6400, 1, 320},
    };
    for (const auto& c : cases) {
        UnevenScreens::first = c.first;
        UnevenScreens::span = c.span;
        UnevenScreens::count = c.count;
        widescreen_set_screens({nullptr, UnevenScreens::spanSize, UnevenScreens::screenCount,
                                UnevenScreens::screenSpan, nullptr, nullptr});
        EXPECT_EQ(widescreen_display_center(), c.center) << c.first << " of " << c.span << ", " << c.count;
    }
}

TEST_F(WidescreenTest, SplitScreenAcrossMonitorsNeedsTwoScreensThatAreNotSpanned) {
    settings_fixture f("widescreen_split");
    f.read_settings("[Graphics]\nSplitScreen=monitors\nSplitHud=analog\n");
    widescreen_window::use({1920, 1080, 2, false});
    widescreen_read_mode();
    EXPECT_EQ(widescreen_mode(), 2);
    EXPECT_EQ(widescreen_mode_bits() & 1, 1);
    widescreen_begin_frame();
    widescreen_refresh_mode();
    widescreen_configure();
    // Across the two monitors the race is one picture of both side by side.
    EXPECT_NEAR(widescreen_scale_x(), (4.0f / 3.0f) / (32.0f / 9.0f), 1e-4f);
    f.read_settings(nullptr);
    widescreen_read_mode();
}

// A screen that turns the fit off (a race scene drawn behind a menu): the race geometry is not
// put in force, the 2-D scales stand in for the menu scales and the menus' models are not
// narrowed; turned on again, the models take the menu scales and the race geometry comes.
TEST_F(WidescreenTest, TurnedOffTheFitLeavesTheRaceGeometryAndTheMenuModelsAlone) {
    settings_fixture f("widescreen_off");
    f.read_settings("[Display]\nMenuAspect=16:9\n");
    widescreen_window::use({1920, 960, 1, false});  // 2:1
    widescreen_begin_frame();
    // The menus' 3-D model matrix: x and y scales after the fit's scale.
    auto modelScale = [] {
        rvgMatrixMode(0);
        rvgLoadIdentity();
        widescreen_apply_scale();
        float m[16];
        rvgGetMatrix(m);
        return std::pair{m[0], m[5]};
    };
    EXPECT_NEAR(widescreen_scale_x(), 0.75f, 1e-6f);
    EXPECT_EQ(modelScale(), (std::pair{0.75f, 1.0f}));

    widescreen_set_disabled(true);
    EXPECT_EQ(widescreen_scale_x(), 1.0f);  // the frame's 2-D scale, 4:3 at its start
    EXPECT_EQ(modelScale(), (std::pair{1.0f, 1.0f}));
    widescreen_configure();
    EXPECT_FALSE(widescreen_active());

    widescreen_set_disabled(false);
    EXPECT_EQ(modelScale(), (std::pair{0.75f, 1.0f}));
    widescreen_configure();
    EXPECT_TRUE(widescreen_active());
    EXPECT_NEAR(widescreen_scale_x(), (4.0f / 3.0f) / 2.0f, 1e-6f);
    f.read_settings(nullptr);
}

}  // namespace
