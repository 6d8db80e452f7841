// The small item kinds: the gear chart's lines against its scale (350 km/h across the width, the
// highest engine speed up the height) and the colour of a gear whose ratio changed, the mini
// cursor's row (left, centred, right, jumping on a wrap) and its tints, the circle gauge's sweep,
// and the clamped colour channel.
#include <xmmintrin.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/rvg/record/rvg_cmdlist.h"
#include "engine/rvg/record/rvg_record.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/menu/framework/page_layout.h"
#include "game/menu/framework/small_items.h"
#include "game/menu/framework/widgets.h"
#include "kernel/game_heap.h"
#include "menu_fixture.h"
#include "menu_packets.h"

using namespace kzqx_menu;

namespace {

class SmallItemsTest : public MenuTest {
public:
    void SetUp() override {
        MenuTest::SetUp();
        packet_ = menuPacketsInGameMemory();
        rvgDrawBuffer(0, 1, 640, 224);
        pagebuild::Page p;
        p.name = "items";
        pagebuild::Item chart = makeItem("gear_chart", 100, 48, 350, 200);
        chart.setColour(10, 10, 10, 255);
        p.root = {chart, makeItem("row", 270, 100, 100, 20), makeItem("cell", 0, 0, 16, 16),
                  makeItem("gauge", 200, 200, 60, 60)};
        p.layers = {{"defaultLayer", {}, {}}, {"hidden", {makeItem("gauge", 200, 200, 60, 60)}, {}}};
        pagebuild::PageBinary binary;
        binary.pages = {p};
        files()["menu/US/items.pmb"] = pagebuild::build(binary);
        ASSERT_TRUE(layout.load("menu/US/items.pmb"));
        ASSERT_TRUE(layout.selectPage("items", 0));
    }
    void TearDown() override {
        if (rvgFrameOpen()) rvgEndFrame();
        layout.unload();
        gameHeapFree(packet_);
        rvg_game_memory_set(nullptr, uint64_t(1) << 32);
        MenuTest::TearDown();
    }
    // The primitives of one draw, in the game threads' arithmetic.
    template <typename Fn>
    std::vector<std::vector<RvgPrimVertex>> drawn(Fn draw) {
        const unsigned saved = _mm_getcsr();
        _mm_setcsr((saved & ~0x6000u) | 0x6000u | 0x8040u);
        rvgBeginFrame();
        draw();
        auto prims = recordedPrims(*rvg_current_list());
        rvgEndFrame();
        _mm_setcsr(saved);
        return prims;
    }

    uint8_t* packet_ = nullptr;
    PageLayout layout;
};

TEST_F(SmallItemsTest, TheGearChartDrawsEachGearAgainstItsScaleAndMarksAChangedRatio) {
    GearChart chart(nullptr, layout.findRootItem("gear_chart"), &layout);
    dynamics::GearChart figures{};
    figures.count = 3;
    // Engine speeds (rpm) and road speeds (m/s) of each gear; the highest is 8000 rpm.
    figures.gear[1] = {1000, 7000, 2.0f, 20.0f};
    figures.gear[2] = {3000, 8000, 15.0f, 40.0f};
    figures.gear[3] = {4000, 7500, 30.0f, 70.0f};
    float ratios[8] = {3, 3.5f, 2.2f, 1.5f, 1, 0, 0, 0};
    chart.takeChart(figures, ratios);
    EXPECT_FLOAT_EQ(chart.highestRpm, 8000);
    for (int g = 0; g < 8; ++g) EXPECT_EQ(chart.changed[g], g < 5 ? 1 : 0) << g;
    // One ratio changed: only that gear in the changed colour, for that update.
    ratios[2] = 2.3f;
    chart.takeChart(figures, ratios);
    const auto prims = drawn([&] { chart.draw(); });
    // Each gear a band 4 wide in the gear colours (the item's own rectangle is dark grey); its
    // ends are the middles of the band's short sides (fan order a, b, d, c).
    const uint32_t changedColour = 0x80004080u, plain = 0x8080FF80u;
    struct Line {
        double x0, y0, x1, y1;
        uint32_t colour;
    };
    std::vector<Line> lines;
    for (const auto& q : prims) {
        if (q.size() != 4 || (q[0].rgba != changedColour && q[0].rgba != plain)) continue;
        lines.push_back({(q[0].x + q[3].x) / 32.0, (q[0].y + q[3].y) / 32.0, (q[1].x + q[2].x) / 32.0,
                         (q[1].y + q[2].y) / 32.0, q[0].rgba});
    }
    ASSERT_EQ(lines.size(), 3u);
    for (int g = 1; g <= 3; ++g) {
        const Line& l = lines[size_t(g - 1)];
        EXPECT_EQ(l.colour, g == 2 ? changedColour : plain) << g;
        const dynamics::GearChartEntry& e = figures.gear[g];
        // x: 350 pixels for 97.22222 m/s from the left edge (100); y: 200 pixels for 8000 rpm
        // up from the bottom edge (448 - 48); drawn outside a menu frame, in menu pixels.
        EXPECT_NEAR(l.x1 - l.x0, (e.highSpeed - e.lowSpeed) * 350 / 97.22222, 0.2) << g;
        EXPECT_NEAR(l.y1 - l.y0, -(e.highRpm - e.lowRpm) * 200.0 / 8000, 0.2) << g;
        EXPECT_NEAR(l.x0 - lines[0].x0, (e.lowSpeed - 2.0) * 350 / 97.22222, 0.2) << g;
        EXPECT_NEAR(l.y0 - lines[0].y0, -(e.lowRpm - 1000) * 200.0 / 8000, 0.2) << g;
    }
    // Each band is 4 wide, across its line.
    for (const auto& q : prims) {
        if (q.size() != 4 || (q[0].rgba != changedColour && q[0].rgba != plain)) continue;
        const double ax = (int(q[0].x) - int(q[3].x)) / 16.0, ay = (int(q[0].y) - int(q[3].y)) / 16.0;
        const double lx = (int(q[1].x) - int(q[0].x)) / 16.0, ly = (int(q[1].y) - int(q[0].y)) / 16.0;
        EXPECT_NEAR(std::sqrt(ax * ax + ay * ay), 4, 0.2);
        EXPECT_NEAR(ax * lx + ay * ly, 0, 0.05 * std::sqrt(lx * lx + ly * ly) * 4);
    }
    chart.takeChart(figures, ratios);
    EXPECT_EQ(chart.changed[2], 0);
}

TEST_F(SmallItemsTest, TheMiniCursorsRowStaysLeftCentredOrRightAndJumpsOnAWrap) {
    SmartIndexT<int> index;
    index.setRange(0, 20);
    MiniCursor row(layout.findRootItem("row"), &layout, &index);
    ASSERT_EQ(row.cellCount, 20);
    // 20 cells of 16 with gaps of 4 (396 wide) in an item 100 wide at x 270.
    auto settle = [&] {
        for (int i = 0; i < 200; ++i) row.update();
    };
    settle();
    EXPECT_NEAR(row.row.position, 270, 0.01);  // left-aligned
    index.set(10);
    row.update();
    EXPECT_NEAR(row.row.position, 270 + (112 - 270) * 0.3, 0.01);  // slides by 0.3 of the way
    settle();
    EXPECT_NEAR(row.row.position + 10 * 20 + 8, 320, 0.01);  // the current cell in the item's middle
    index.set(19);
    settle();
    EXPECT_NEAR(row.row.position + 396, 370, 0.01);  // right-aligned
    index.move(1);                                   // wraps to 0
    ASSERT_EQ(index.get(), 0);
    row.update();
    EXPECT_FLOAT_EQ(row.row.position, 270);
    // Few cells: the row is centred in the item.
    SmartIndexT<int> few;
    few.setRange(0, 3);
    MiniCursor small(layout.findRootItem("row"), &layout, &few);
    small.update();
    small.update();
    // From x 0 towards 292 (270 + (100 - 56) / 2), 0.3 of the way a frame.
    EXPECT_NEAR(small.row.position, 292 * (1 - 0.7 * 0.7), 0.01);
}

TEST_F(SmallItemsTest, AMarkedCellWithoutAMarkItemIsTintedRedBrightWhenCurrent) {
    SmartIndexT<int> index;
    index.setRange(0, 3);
    index.set(1);
    MiniCursor row(layout.findRootItem("row"), &layout, &index);
    for (int i = 0; i < 3; ++i) row.setCell(i, layout.findRootItem("cell"), &layout);
    row.setMark(1, 1);
    row.setMark(2, 1);
    row.setMark(7, 1);  // past the cells: ignored
    row.update();
    drawn([&] { row.draw(); });
    EXPECT_FLOAT_EQ(row.cells[1]->corners[0][0], 0.50196f);
    EXPECT_FLOAT_EQ(row.cells[2]->corners[0][0], 0.25098f);
    EXPECT_FLOAT_EQ(row.cells[2]->corners[0][1], 0);
    EXPECT_FLOAT_EQ(row.cells[0]->corners[0][1], 0.50196f);
    // The cells from the row's start, 16 wide with gaps of 4, each placed by its centre.
    for (int i = 0; i < 3; ++i) EXPECT_FLOAT_EQ(row.cells[i]->x.position, row.row.position + float(i) * 20 + 8) << i;
    // The blink falls by 1/15 a frame and starts again at full below a quarter.
    for (int i = 0; i < 11; ++i) row.update();
    EXPECT_NEAR(row.blink, 1 - 11 / 15.0, 1e-5);
    row.update();
    EXPECT_FLOAT_EQ(row.blink, 1);
    // With a mark item the current cell blinks instead: (1, 1, 1) at the change.
    row.setItem("cell", &layout);
    drawn([&] { row.draw(); });
    EXPECT_FLOAT_EQ(row.cells[1]->corners[0][1], 1.0f);
    // A cursor item named in the page's hidden layer is drawn over the current cell, added;
    // naming another replaces it.
    row.setCursorItem("cell", &layout);
    row.setCursorItem("gauge", &layout);
    drawn([&] { row.draw(); });
    ASSERT_NE(row.cursorItem, nullptr);
    EXPECT_FLOAT_EQ(row.cursorItem->width, 60);
    EXPECT_FLOAT_EQ(row.cursorItem->x.position, row.row.position + 20 + 8);
    EXPECT_FLOAT_EQ(row.cursorItem->y.position, row.absoluteY());
    EXPECT_EQ(row.cursorItem->blendMode, 0x11);
}

// The decide flash draws two columns of its strip, edge to centre line, around its centre; on a
// zoomed map the centre and the size follow the zoom (centre (320 / s - view x + x) * s).
TEST_F(SmallItemsTest, TheDecideEffectsStripFollowsTheMapsZoom) {
    struct Case {
        bool zoomed;
        float scale, viewX, viewY;
        double centre, halfWidth;
    } cases[] = {{false, 1, 0, 0, 320, 50}, {true, 2, 400, 300, (160 - 400 + 320) * 2.0, 100},
                 {true, 0.5f, 320, 224, (640 - 320 + 320) * 0.5, 25}};
    std::vector<double> centres;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        int32_t done = 0;
        DecideEffect flash(&done, 320, 224, 100, 40);
        const float scale = c.scale, viewX = c.viewX, viewY = c.viewY;
        if (c.zoomed) flash.setZoom(&scale, &viewX, &viewY);
        const auto prims = drawn([&] { flash.draw(); });
        ASSERT_EQ(prims.size(), 2u);
        std::vector<double> xs;
        for (const auto& q : prims) {
            ASSERT_EQ(q.size(), 4u);
            for (const auto& v : q) xs.push_back(v.x / 16.0);
        }
        const auto [low, high] = std::minmax_element(xs.begin(), xs.end());
        EXPECT_NEAR(*high - *low, 2 * c.halfWidth, 0.2);
        // The two columns meet on the centre line: the first's right edge is the second's left.
        double firstRight = -1e9, secondLeft = 1e9;
        for (const auto& v : prims[0]) firstRight = std::max(firstRight, v.x / 16.0);
        for (const auto& v : prims[1]) secondLeft = std::min(secondLeft, v.x / 16.0);
        EXPECT_NEAR(firstRight, secondLeft, 0.1);
        EXPECT_NEAR(firstRight - *low, c.halfWidth, 0.2);
        centres.push_back(firstRight);
    }
    // Against the unzoomed flash at 320 the centre lines move as the zoom says.
    ASSERT_EQ(centres.size(), 3u);
    EXPECT_NEAR(centres[1] - centres[0], cases[1].centre - 320, 0.2);
    EXPECT_NEAR(centres[2] - centres[0], cases[2].centre - 320, 0.2);
}

TEST_F(SmallItemsTest, TheCircleGaugeSweepsToFullThenFallsBackToItsRating) {
    struct Case {
        GaugeCar car;
        int kind;
        float target;
        int fallFrames;  // after reaching full
    } cases[] = {
        {{10, 0, 0}, 0, 1.0f, 0},
        {{3, 0, 0}, 0, 0.3f, 36},   // 0.02 a frame until below 0.3
        {{0, 0, 0}, 2, 0.7f, 16},   // a rating of 0 counts as 7
        {{0, 0, 400}, 1, 1.0f, 0},  // 400 km/h: capped at full
    };
    for (const Case& c : cases) {
        CircleGauge gauge(c.car, "gauge", &layout, c.kind);
        EXPECT_FLOAT_EQ(gauge.target, c.target);
        gauge.update();  // stage 0 -> 1
        gauge.update();  // not held: starts from empty
        for (int i = 0; i < 24; ++i) gauge.update();
        EXPECT_LT(gauge.fill, 1.0f);
        gauge.update();  // the 25th frame of the sweep
        EXPECT_FLOAT_EQ(gauge.fill, 1.0f);
        for (int i = 0; i < c.fallFrames; ++i) gauge.update();
        if (c.fallFrames) {
            EXPECT_FLOAT_EQ(gauge.fill, c.target);
        }
        for (int i = 0; i < 30; ++i) gauge.update();
        EXPECT_FLOAT_EQ(gauge.fill, c.target) << c.kind;
    }
}

TEST_F(SmallItemsTest, TheGaugeWaitsWhileHeld) {
    CircleGauge gauge(GaugeCar{5, 0, 0}, "gauge", &layout, 0);
    gauge.hold = 1;
    for (int i = 0; i < 10; ++i) gauge.update();
    EXPECT_EQ(gauge.stage, 1);
    gauge.programHook2();
    gauge.update();
    EXPECT_EQ(gauge.stage, 2);
}

TEST(ColourChannel, StoresClampedAndTruncated) {
    uint8_t c[4] = {9, 9, 9, 9};
    colourChannelStore(c, 3, 200, 128);
    EXPECT_EQ(c[3], 128);
    colourChannelStore(c, 0, -3, 255);
    EXPECT_EQ(c[0], 0);
    colourChannelStore(c, 1, 0.5f, 255);
    EXPECT_EQ(c[1], 0);
    colourChannelStore(c, 2, 77.9f, 255);
    EXPECT_EQ(c[2], 77);
    colourChannelStore(c, 2, 300, 255);
    EXPECT_EQ(c[2], 255);
}

}  // namespace
