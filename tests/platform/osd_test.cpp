// The on-screen notice's timing and panel, the frame time monitor's ring, graph and panels, and
// the frame step's ticks and panel.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/ui_text/ui_text.h"
#include "devices/osd/frame_step.h"
#include "devices/osd/osd_notice.h"
#include "devices/osd/perf_monitor.h"
#include "devices/osd/song_osd.h"
#include "support/log_capture.h"

namespace {

// Plain ASCII: one 6-unit cell per character, as the built-in font measures it.
int ascii_cells(const char* text) { return int(std::strlen(text)); }

const int64_t k_second = 1000000000;
const int64_t k_ms = 1000000;

const OsdPiece* find_text(const std::vector<OsdPiece>& pieces, const std::string& start) {
    for (const OsdPiece& p : pieces) {
        if (p.is_text && p.text.compare(0, start.size(), start) == 0) return &p;
    }
    return nullptr;
}

std::vector<const OsdPiece*> rects_of(const std::vector<OsdPiece>& pieces, uint32_t colour) {
    std::vector<const OsdPiece*> out;
    for (const OsdPiece& p : pieces) {
        if (!p.is_text && p.colour == colour) out.push_back(&p);
    }
    return out;
}

void expect_rect(const OsdPiece& p, float x, float y, float w, float h, const char* what) {
    EXPECT_FLOAT_EQ(p.left, x) << what;
    EXPECT_FLOAT_EQ(p.top, y) << what;
    EXPECT_FLOAT_EQ(p.width, w) << what;
    EXPECT_FLOAT_EQ(p.height, h) << what;
}

TEST(OsdScale, FollowsTheFrameHeight) {
    struct Case {
        int height, unit, large;
    } cases[] = {{480, 1, 1}, {720, 1, 2}, {1079, 1, 3}, {1080, 2, 3}, {1440, 2, 4}, {2160, 4, 6}, {0, 1, 1}};
    for (const Case& c : cases) {
        EXPECT_EQ(osd_panel_scale(c.height), c.unit) << c.height;
        EXPECT_EQ(osd_large_scale(c.height), c.large) << c.height;
    }
}

TEST(OsdNotice, ShowsForTwoSecondsAndTheLastPostWins) {
    const int64_t t = 1000 * k_second;
    std::string text;
    osd_notice_post_at("FIRST", t);
    EXPECT_TRUE(osd_notice_shown(t, &text));
    EXPECT_EQ(text, "FIRST");
    EXPECT_TRUE(osd_notice_shown(t + 2 * k_second - 1, &text));
    EXPECT_FALSE(osd_notice_shown(t + 2 * k_second, &text));

    osd_notice_post_at("FIRST", t);
    osd_notice_post_at("SECOND", t + 1500 * k_ms);
    EXPECT_TRUE(osd_notice_shown(t + 3 * k_second, &text));
    EXPECT_EQ(text, "SECOND");
    EXPECT_FALSE(osd_notice_shown(t + 3500 * k_ms, &text));

    std::string long_text(400, 'A');
    osd_notice_post_at(long_text.c_str(), t);
    ASSERT_TRUE(osd_notice_shown(t, &text));
    EXPECT_EQ(text.size(), 255u);
}

TEST(OsdNotice, PanelIsCentredAtTheTop) {
    // 1080 lines: unit 2, text at scale 4; "SCREENSHOT" is 10 cells = 240 px, the panel 264 wide.
    std::vector<OsdPiece> pieces = osd_notice_panel("SCREENSHOT", 1920, 1080, ascii_cells);
    ASSERT_EQ(pieces.size(), 3u);
    expect_rect(pieces[0], 828, 16, 264, 52, "background");
    EXPECT_EQ(pieces[0].colour, 0xBE000000u);
    expect_rect(pieces[1], 828, 16, 4, 52, "accent bar");
    EXPECT_EQ(pieces[1].colour, 0xFF50C8FFu);
    EXPECT_TRUE(pieces[2].is_text);
    EXPECT_FLOAT_EQ(pieces[2].left, 840);
    EXPECT_FLOAT_EQ(pieces[2].top, 28);
    EXPECT_EQ(pieces[2].scale, 4);
    EXPECT_EQ(pieces[2].colour, 0xFF50C8FFu);
}

class PerfMonitor : public ::testing::Test {
protected:
    void SetUp() override {
        perf_monitor_reset();
        perf_overlay_set_mode(0);
    }
    void TearDown() override { perf_monitor_reset(); }
    // Closes frames of the given times (ms), the first end only starting the count.
    void frames(const std::vector<double>& times) {
        if (now_ == 0) perf_frame_end_at(now_ = k_second);
        for (double ms : times) perf_frame_end_at(now_ += int64_t(ms * 1e6));
    }
    std::vector<OsdPiece> panel(int mode, int height = 540, PerfDisplayInfo info = {}) {
        return perf_monitor_panel(mode, 1920, height, info, ascii_cells);
    }
    int64_t now_ = 0;
};

TEST_F(PerfMonitor, ModeCyclesThroughFourAndIgnoresOthers) {
    const int expected[] = {1, 2, 3, 0, 1};
    for (int m : expected) {
        perf_overlay_cycle();
        EXPECT_EQ(perf_overlay_mode(), m);
    }
    perf_overlay_set_mode(3);
    perf_overlay_set_mode(4);
    perf_overlay_set_mode(-1);
    EXPECT_EQ(perf_overlay_mode(), 3);
    EXPECT_TRUE(panel(0).empty());
}

// A race's frame times: the median and 99th percentile are nearest ranks (the ceil(p * n)-th
// smallest time), the worst the largest; frames outside the stretch do not count.
TEST_F(PerfMonitor, SpanSumsUpTheFramesBetweenItsBeginAndEnd) {
    auto repeated = [](std::vector<double> times, int n, double ms) {
        times.insert(times.end(), size_t(n), ms);
        return times;
    };
    std::vector<double> one_to_hundred;
    for (int ms = 100; ms >= 1; --ms) one_to_hundred.push_back(ms);
    const std::vector<double> one_to_99(one_to_hundred.begin() + 1, one_to_hundred.end());
    struct Case {
        const char* name;
        std::vector<double> times;
        int frames;
        double median, p99, worst;
        int worst_frame;
    } cases[] = {
        {"four frames", {30, 20, 10, 20}, 4, 20, 30, 30, 1},
        {"1 to 100 ms, slowest first", one_to_hundred, 100, 50, 99, 100, 1},
        {"1 to 99 ms: the 99th of 99 ranks", one_to_99, 99, 50, 99, 99, 1},
        {"one frame", {16}, 1, 16, 16, 16, 1},
        {"2 spikes in 200: within the 1%", repeated(repeated({}, 198, 16), 2, 100), 200, 16, 16, 100, 199},
        {"3 spikes in 200: past it", repeated(repeated({}, 197, 16), 3, 100), 200, 16, 100, 100, 198},
        {"no frame", {}, 0, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        perf_monitor_reset();
        now_ = 0;
        frames({50, 60});  // before the stretch
        perf_span_begin_at(now_);
        frames({70});
        perf_span_begin_at(now_);  // begins again: the frame before is forgotten
        frames(c.times);
        const PerfSpan span = perf_span_end();
        frames({500});  // after it
        EXPECT_EQ(span.frames, c.frames) << c.name;
        EXPECT_DOUBLE_EQ(span.median_ms, c.median) << c.name;
        EXPECT_DOUBLE_EQ(span.percentile99_ms, c.p99) << c.name;
        EXPECT_DOUBLE_EQ(span.worst_ms, c.worst) << c.name;
        EXPECT_EQ(span.worst_frame, c.worst_frame) << c.name;
    }
    // Ended, nothing is kept until the next begin.
    EXPECT_EQ(perf_span_end().frames, 0);
    // A stretch begun 5 s after the last frame (a race loading with nothing shown): its first frame
    // is the 40 ms from the begin to its end, not 5040 ms; its second counts from the first.
    frames({16});
    now_ += 5000 * 1000000LL;
    perf_span_begin_at(now_);
    frames({40, 30, 20});
    PerfSpan loaded = perf_span_end();
    EXPECT_EQ(loaded.frames, 3);
    EXPECT_DOUBLE_EQ(loaded.worst_ms, 40);
    EXPECT_EQ(loaded.worst_frame, 1);
    EXPECT_DOUBLE_EQ(loaded.median_ms, 30);
    // Begun while a frame was drawn (10 ms into a 25 ms frame), the frame counts from the begin.
    frames({16});
    perf_span_begin_at(now_ + 10 * 1000000LL);
    frames({25, 60});
    loaded = perf_span_end();
    EXPECT_EQ(loaded.frames, 2);
    EXPECT_DOUBLE_EQ(loaded.median_ms, 15);
    EXPECT_DOUBLE_EQ(loaded.worst_ms, 60);
    EXPECT_EQ(loaded.worst_frame, 2);
    // The worst frame's split into its timed parts comes with it; a slower frame after it
    // replaces it, an equal one does not.
    perf_span_begin_at(now_);
    frames({20});
    perf_add_time(0, 100);
    perf_add_time(5, 300);
    frames({410});
    perf_add_time(0, 7);
    frames({410, 30});
    loaded = perf_span_end();
    EXPECT_EQ(loaded.worst_frame, 2);
    EXPECT_FLOAT_EQ(loaded.worst_parts[0], 100);
    EXPECT_FLOAT_EQ(loaded.worst_parts[5], 300);
    EXPECT_FLOAT_EQ(loaded.worst_parts[3], 0);
    perf_span_begin_at(now_);
    EXPECT_FLOAT_EQ(perf_span_end().worst_parts[0], 0);
    // Past its limit a stretch keeps its first frames.
    perf_span_begin_at(now_);
    frames(std::vector<double>(size_t(k_perf_span_max) + 3, 16));
    EXPECT_EQ(perf_span_end().frames, int(k_perf_span_max));
}

TEST(PerfGraphTop, AdaptsWithHysteresis) {
    struct Case {
        double top, p99, expected;
    } cases[] = {
        {33.3667, 12, 20},       // 18 wanted: 20, and 33.4 is above 30
        {20, 7, 20},             // 10.5 wanted: 20 stays (not above 17.5 either way)
        {20, 5, 10},             // 7.5 wanted: 10, 20 is above 12.5
        {10, 8, 20},             // 12 wanted: 20 is above the top
        {33.3667, 20, 33.3667},  // 30 wanted: 33.4, kept
        {33.3667, 100, 133.4668},  // nothing is 150 or more
        {5, 2, 5},               // 3 wanted: 5
        {133.4668, 0.5, 5},
    };
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(perf_graph_top(c.top, c.p99), c.expected) << c.top << " " << c.p99;
}

TEST_F(PerfMonitor, SimplePanelShowsRateMeanAndRightAlignedBars) {
    frames({10, 20, 30, 20});
    // Unit 1 at 540 lines: panel (8, 8, 308, 79), the graph (12, 23, 300, 60).
    std::vector<OsdPiece> p = panel(1);
    ASSERT_FALSE(p.empty());
    expect_rect(p[0], 8, 8, 308, 79, "panel");
    const OsdPiece* fps = find_text(p, "FPS ");
    ASSERT_NE(fps, nullptr);
    EXPECT_EQ(fps->text, "FPS 50.0   20.00 MS");  // 4 frames in 80 ms
    EXPECT_FLOAT_EQ(fps->left, 12);
    EXPECT_FLOAT_EQ(fps->top, 12);
    // The 99th percentile is 20 ms (element 2 of 4 sorted): a top of 33.4 stays.
    const OsdPiece* top = find_text(p, "TOP ");
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->text, "TOP 33.4 MS");
    EXPECT_FLOAT_EQ(top->left + 6 * top->text.size(), 313);
    std::vector<const OsdPiece*> bars = rects_of(p, 0xFF5FD746);
    ASSERT_EQ(bars.size(), 4u);
    // The newest bar at the graph's right end; heights time / top of 60.
    EXPECT_FLOAT_EQ(bars[3]->left, 12 + 299);
    EXPECT_FLOAT_EQ(bars[0]->left, 12 + 296);
    EXPECT_NEAR(bars[1]->height, 20 / 33.3667 * 60, 1e-3);
    EXPECT_NEAR(bars[1]->top + bars[1]->height, 83, 1e-4);
}

TEST_F(PerfMonitor, SpikesAndTicksColourTheBars) {
    // Mean 12.5 ms: 40 is over twice the mean and more than 1 ms above it.
    perf_note_tick(true, true);
    perf_note_tick(false, true);  // the frame closed next carries the older note: after a tick
    frames({4});
    perf_note_tick(false, true);
    frames({3, 3, 40});
    std::vector<OsdPiece> p = panel(2);
    EXPECT_EQ(rects_of(p, 0xFF3C3CFF).size(), 1u + 1u);  // the spike bar and the legend's square
    EXPECT_EQ(rects_of(p, 0xFF28A5FF).size(), 1u + 1u);  // the after-tick bar and its square
    ASSERT_NE(find_text(p, "AFTER A TICK"), nullptr);
    // The simple mode does not tell ticks apart.
    EXPECT_EQ(rects_of(panel(1), 0xFF28A5FF).size(), 0u);
    perf_note_tick(true, false);
    EXPECT_NE(find_text(panel(2), "ONE FRAME PER TICK"), nullptr);
}

TEST_F(PerfMonitor, BreakdownSplitsTheFrame) {
    // Parts: update 2, record 1, execute 5 of which GPU wait 3 (wait is taken from execute),
    // output 1.5 through present begin/end, present 0.5, pace 2; the frame 16 ms.
    perf_frame_end_at(now_ = k_second);
    perf_add_time(0, 2);
    perf_add_time(1, 1);
    perf_add_time(2, 5);
    perf_add_time(3, 3);
    perf_add_time(5, 0.5);
    perf_add_time(6, 2);
    perf_add_time(7, 50);  // no such part
    perf_add_time(0, -4);  // ignored
    perf_present_begin_at(now_ + 10 * k_ms);
    perf_present_end_at(now_ + 11 * k_ms + 500000);
    perf_frame_end_at(now_ += 16 * k_ms);
    std::vector<OsdPiece> p = panel(2, 540, PerfDisplayInfo{60, 1, 0, false, false});
    struct Line {
        const char* label;
        const char* text;
    } lines[] = {
        {"UPDATE", "UPDATE    2.00 /  2.00"}, {"RECORD", "RECORD    1.00 /  1.00"},
        {"EXECUTE", "EXECUTE   2.00 /  2.00"}, {"GPU WAIT", "GPU WAIT  3.00 /  3.00"},
        {"OUTPUT", "OUTPUT    1.50 /  1.50"}, {"PRESENT", "PRESENT   0.50 /  0.50"},
        {"PACE", "PACE      2.00 /  2.00"},   {"OTHER", "OTHER     4.00 /  4.00"},
        {"GPU  ", "GPU      -"},               {"FRAME ", "FRAME    16.00 / 16.00"},
    };
    for (const Line& l : lines) {
        const OsdPiece* t = find_text(p, l.label);
        ASSERT_NE(t, nullptr) << l.label;
        EXPECT_EQ(t->text, l.text);
    }
    EXPECT_NE(find_text(p, "60 HZ  VSYNC 1  CAP OFF  TEAR OFF"), nullptr);
    const OsdPiece* title = find_text(p, "BREAKDOWN, MS");
    ASSERT_NE(title, nullptr);
    EXPECT_FLOAT_EQ(title->top, 113);  // 3 below the graph (50 to 110)
    EXPECT_FLOAT_EQ(find_text(p, "RECORD")->top, 122);
    EXPECT_FLOAT_EQ(find_text(p, "RECORD")->left, 169);
    // The breakdown graph (168 to 228): segments stacked from its bottom.
    std::vector<const OsdPiece*> update = rects_of(p, 0xFF3CAAFF);
    ASSERT_EQ(update.size(), 2u);  // the square and the one column's segment
    EXPECT_FLOAT_EQ(update[1]->top + update[1]->height, 228);
    EXPECT_NEAR(update[1]->height, 2 / 33.3667 * 60, 1e-4);
    EXPECT_NE(find_text(p, "60 HZ 16.7"), nullptr);
    ASSERT_NE(find_text(p, "TICK 16.7"), nullptr);
    EXPECT_FLOAT_EQ(find_text(p, "TICK 16.7")->left, 13);  // left-aligned in the graph
    EXPECT_FLOAT_EQ(find_text(p, "GPU  ")->left, 19);
    expect_rect(p[0], 8, 8, 308, 224, "detailed panel");
    std::vector<const OsdPiece*> graphs = rects_of(p, 0x78000000);
    ASSERT_EQ(graphs.size(), 2u);
    expect_rect(*graphs[0], 12, 50, 300, 60, "frame-time graph");
    expect_rect(*graphs[1], 12, 168, 300, 60, "breakdown graph");
}

TEST_F(PerfMonitor, DisplayLineTellsSyncCapAndTearing) {
    frames({16});
    struct Case {
        PerfDisplayInfo info;
        const char* line;
    } cases[] = {
        {{144, 0, 0.5, true, false}, "144 HZ  VSYNC OFF  CAP 0.500 MS  TEAR ON"},
        {{60, 2, 16.667, false, true}, "60 HZ  VSYNC 2  CAP 16.667 MS  TEAR OFF  FS"},
    };
    for (const Case& c : cases) {
        std::vector<OsdPiece> p = panel(2, 540, c.info);
        const OsdPiece* line = find_text(p, c.line);
        ASSERT_NE(line, nullptr) << c.line;
        EXPECT_EQ(line->text, c.line);
    }
}

TEST_F(PerfMonitor, ShortPartsStillShowAPixel) {
    // A 0.2 ms record part in a 10 ms frame: its segment is at least one pixel high.
    frames({10});
    perf_add_time(1, 0.2);
    frames({10});
    std::vector<OsdPiece> p = panel(2);
    std::vector<const OsdPiece*> record = rects_of(p, 0xFF5ADCF0);
    ASSERT_EQ(record.size(), 2u);  // the square, then the one column's segment
    EXPECT_FLOAT_EQ(record[1]->height, 1);
}

TEST_F(PerfMonitor, MissingListsAddNothing) {
    frames({10});
    perf_overlay_stage_times(nullptr, 5, nullptr, 3);
    perf_add_time(2, 4);
    frames({10});
    perf_gpu_section_times(perf_frame_index() - 1, nullptr, 4);
    static const char* const names[] = {"a"};
    perf_gpu_section_names(names, -2);
    perf_overlay_names(nullptr, 3, nullptr, 2);
    std::vector<OsdPiece> p = panel(3);
    EXPECT_NE(find_text(p, "GPU SECTIONS, MS"), nullptr);
    EXPECT_NE(find_text(p, "EXECUTE CPU, MS"), nullptr);
    EXPECT_EQ(find_text(p, "OUTSIDE")->text, "OUTSIDE      4.00 /  4.00");
}

TEST_F(PerfMonitor, LateGpuTimesLandInTheirFrame) {
    frames({10});
    int32_t first = perf_frame_index() - 1;  // the frame closed
    frames({10, 10});
    perf_set_gpu_time(first, 7);
    perf_set_gpu_time(perf_frame_index(), 99);  // the open frame: dropped
    perf_set_gpu_time(first - 1, 99);           // never recorded: dropped
    std::vector<OsdPiece> p = panel(2);
    const OsdPiece* gpu = find_text(p, "GPU  ");
    ASSERT_NE(gpu, nullptr);
    EXPECT_EQ(gpu->text, "GPU       7.00 /  7.00");
    // A frame that has left the ring.
    perf_monitor_reset();
    now_ = 0;
    frames({10});
    frames(std::vector<double>(300, 10));
    perf_set_gpu_time(0, 5);
    EXPECT_EQ(find_text(panel(2), "GPU  ")->text, "GPU      -");
    perf_set_gpu_time(1, 5);
    EXPECT_EQ(find_text(panel(2), "GPU  ")->text, "GPU       5.00 /  5.00");
}

TEST_F(PerfMonitor, RingKeepsTheLast300Frames) {
    frames(std::vector<double>(10, 100));
    frames(std::vector<double>(300, 10));
    EXPECT_EQ(find_text(panel(1), "FPS ")->text, "FPS 100.0   10.00 MS");
    std::vector<OsdPiece> p = panel(1);
    std::vector<const OsdPiece*> bars = rects_of(p, 0xFF5FD746);
    ASSERT_EQ(bars.size(), 300u);
    EXPECT_FLOAT_EQ(bars[0]->left, 12);
}

TEST_F(PerfMonitor, VerbosePanelListsSectionsAndThreads) {
    static const char* const gpu_names[] = {"shadow", "main"};
    static const char* const exec_names[] = {"walk", "draws", "uploads"};
    static const char* const counter_names[] = {"draw calls", "uploads"};
    perf_gpu_section_names(gpu_names, 2);
    perf_overlay_names(exec_names, 3, counter_names, 2);
    frames({10});
    perf_add_time(2, 6);
    perf_add_time(3, 1);
    const double times[] = {1, 2, 0.5};
    const double counts[] = {100, 7};
    perf_overlay_stage_times(times, 3, counts, 2);
    perf_overlay_d3d_times(4, 1);
    perf_overlay_submit_times(-1, 3);
    perf_add_exec_thread(2.5);
    frames({10});
    const double sections[] = {3, 4};
    perf_gpu_section_times(perf_frame_index() - 1, sections, 2);
    std::vector<OsdPiece> p = panel(3);
    // Name width 11 (the longest is "SUBMIT WAIT"): columns of 28 cells; the panel 2 x 168 - 12 + 8.
    std::vector<const OsdPiece*> backs = rects_of(p, 0xAF000000);
    ASSERT_EQ(backs.size(), 3u);
    // Rows: 1 GPU pair + 5 execute pairs + 3 = 9, so 81 + 8 high.
    expect_rect(*backs[1], 320, 8, 332, 89, "details panel");
    struct Line {
        const char* start;
        const char* text;
        float x, y;
    } lines[] = {
        {"GPU SECTIONS", "GPU SECTIONS, MS (AVG / MAX)", 324, 12},
        {"SHADOW", "SHADOW       3.00 /  3.00", 324, 21},
        {"MAIN", "MAIN         4.00 /  4.00", 324 + 168, 21},
        {"EXECUTE CPU", "EXECUTE CPU, MS (AVG / MAX)", 324, 39},
        {"WALK", "WALK         1.00 /  1.00", 324, 48},
        {"OUTSIDE", "OUTSIDE      1.50 /  1.50", 324 + 168, 57},
        {"D3D THREAD", "D3D THREAD   4.00 /  4.00", 324, 66},
        {"D3D WAIT", "D3D WAIT     1.00 /  1.00", 324 + 168, 66},
        {"EXEC THREAD", "EXEC THREAD  2.50 /  2.50", 324, 75},
        {"SUBMIT THR", "SUBMIT THR   0.00 /  0.00", 324 + 168, 75},
        {"PER FRAME", "PER FRAME (AVG)", 660, 12},
        {"draw calls", "draw calls    100", 660, 21},
    };
    for (const Line& l : lines) {
        const OsdPiece* t = find_text(p, l.start);
        ASSERT_NE(t, nullptr) << l.start;
        EXPECT_EQ(t->text, l.text);
        EXPECT_FLOAT_EQ(t->left, l.x) << l.start;
        EXPECT_FLOAT_EQ(t->top, l.y) << l.start;
    }
}

class FrameStep : public ::testing::Test {
protected:
    void SetUp() override {
        ui_text_set_language(0);
        frame_step_reset();
    }
    void TearDown() override { frame_step_reset(); }
};

TEST_F(FrameStep, PausesGrantsAtMostFourAndResumes) {
    LogCapture log;
    const int64_t t = 50 * k_second;
    frame_step_pause_at(t);
    EXPECT_TRUE(frame_step_paused());
    EXPECT_TRUE(log.contains("frame step: paused ("));
    EXPECT_FALSE(frame_step_take_tick());
    for (int i = 0; i < 6; ++i) frame_step_pause_at(t + i * k_ms);
    EXPECT_EQ(frame_step_granted(), 4);
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(frame_step_take_tick()) << i;
    EXPECT_FALSE(frame_step_take_tick());
    EXPECT_EQ(frame_step_stepped(), 4u);
    frame_step_resume();
    EXPECT_FALSE(frame_step_paused());
    EXPECT_TRUE(log.contains("frame step: running again after 4 stepped tick(s)"));
    log.clear();
    frame_step_resume();
    EXPECT_TRUE(log.lines().empty());
    // A new pause starts the count again.
    frame_step_pause_at(t);
    EXPECT_EQ(frame_step_stepped(), 0u);
    EXPECT_EQ(frame_step_granted(), 0);
}

TEST_F(FrameStep, PanelShowsForThreeSecondsAfterEachPress) {
    const int64_t t = 70 * k_second;
    EXPECT_TRUE(frame_step_panel(t, 1920, 1080, "F5", "F6", ascii_cells).empty());
    frame_step_pause_at(t);
    frame_step_pause_at(t + k_second);
    ASSERT_TRUE(frame_step_take_tick());
    std::vector<OsdPiece> p = frame_step_panel(t + 3 * k_second, 1920, 1080, "F5", "F6", ascii_cells);
    ASSERT_EQ(p.size(), 4u);
    // Unit 2: the hint "F5 NEXT TICK   F6 RESUME" is 24 cells = 288 px, the panel 312 wide.
    expect_rect(p[0], 1920 - 312 - 16, 16, 312, 66, "panel");
    EXPECT_EQ(p[2].text, "PAUSED  TICK +1");
    EXPECT_FLOAT_EQ(p[2].left, 1592 + 12);
    EXPECT_FLOAT_EQ(p[2].top, 28);
    EXPECT_EQ(p[3].text, "F5 NEXT TICK   F6 RESUME");
    EXPECT_FLOAT_EQ(p[3].top, 52);
    EXPECT_EQ(p[3].colour, 0xFFC8C8C8u);
    EXPECT_EQ(frame_step_panel(t, 1920, 1080, "F5", "", ascii_cells)[3].text, "F5 NEXT TICK");
    // Gone 3 s after the last press though still paused.
    EXPECT_TRUE(frame_step_panel(t + 4 * k_second, 1920, 1080, "F5", "F6", ascii_cells).empty());
    EXPECT_TRUE(frame_step_paused());
}


// A model of the overlay's measure for UTF-8: one cell for Latin letters, two for CJK.
int wide_cells(const char* text) {
    int cells = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(text); *c; ++c) {
        if (*c < 0x80 || (*c >= 0xC0 && *c < 0xE0)) cells += 1;
        else if (*c >= 0xE0) cells += 2;
    }
    return cells;
}

class SongOsd : public ::testing::Test {
protected:
    void SetUp() override {
        ui_text_set_language(0);
        song_osd_reset();
    }
    void TearDown() override { song_osd_reset(); }
    // The song changer polls, and the panel opens.
    void open_at(int64_t t) {
        song_osd_take_step_at(t);
        song_osd_toggle_at(t);
        ASSERT_TRUE(song_osd_open());
    }
};

TEST_F(SongOsd, OpensOnlyWhileTheSongChangerPolls) {
    const int64_t t = 10 * k_second;
    song_osd_toggle_at(t);
    EXPECT_FALSE(song_osd_open());
    song_osd_take_step_at(t);
    song_osd_toggle_at(t + 300 * k_ms);  // over 250 ms since the poll
    EXPECT_FALSE(song_osd_open());
    song_osd_take_step_at(t + 400 * k_ms);
    song_osd_toggle_at(t + 650 * k_ms);
    EXPECT_TRUE(song_osd_open());
    // Steps are refused once the polls stop, and the panel stops drawing.
    song_osd_step_at(1, t + 651 * k_ms);
    EXPECT_TRUE(song_osd_panel(t + 651 * k_ms, 1920, 1080, "", ascii_cells).empty());
    EXPECT_FALSE(song_osd_panel(t + 650 * k_ms, 1920, 1080, "", ascii_cells).empty());
    EXPECT_EQ(song_osd_take_step_at(t + 700 * k_ms), 0);
    song_osd_toggle_at(t + 700 * k_ms);
    EXPECT_FALSE(song_osd_open());
}

TEST_F(SongOsd, QueuesAtMostFourStepsEachWay) {
    const int64_t t = 20 * k_second;
    open_at(t);
    for (int i = 0; i < 6; ++i) song_osd_step_at(1, t);
    const int next[] = {1, 1, 1, 1, 0};
    for (int expected : next) EXPECT_EQ(song_osd_take_step_at(t), expected);
    for (int i = 0; i < 2; ++i) song_osd_step_at(-1, t);
    song_osd_step_at(1, t);
    for (int i = 0; i < 6; ++i) song_osd_step_at(-1, t);
    const int back[] = {-1, -1, -1, -1, 0};
    for (int expected : back) EXPECT_EQ(song_osd_take_step_at(t), expected);
    // Closing drops what was queued; a closed panel's poll discards steps.
    song_osd_step_at(1, t);
    song_osd_toggle_at(t);
    EXPECT_EQ(song_osd_take_step_at(t), 0);
    song_osd_toggle_at(t);
    EXPECT_EQ(song_osd_take_step_at(t), 0);
    song_osd_reset();
    EXPECT_FALSE(song_osd_open());
}

TEST(TextFold, MapsTheLeftoversToAscii) {
    struct Case {
        std::u16string folded;
        const char* plain;
    } cases[] = {
        {u"Cafe\u0301 del Mar", "Cafe del Mar"},
        {u"\u00C6on \u00E6on", "AEon aeon"},
        {u"\u00D0\u00F0\u0110\u0111", "DDDD"},
        {u"2\u00D72", "2X2"},
        {u"\u00D8\u00F8", "OO"},
        {u"\u00DE\u00FE", "THTH"},
        {u"Stra\u00DFe", "Strasse"},
        {u"\u0141\u0142", "LL"},
        {u"\u0152\u0153", "OEoe"},
        {u"a\u2013b\u2014c", "a-b-c"},
        {u"\u201Chi\u201D \u2018x\u2019\u00B4", "\"hi\" 'x''"},
        {u"wait\u2026", "wait..."},
        {u"a\u00A0b\u3000c", "a b c"},
        {u"\u65E5\u672C", "??"},
        {u"tab\there", "tab?here"},
        {std::u16string(u"cut\0after", 9), "cut"},
    };
    for (const Case& c : cases) EXPECT_EQ(text_fold_ascii(c.folded), c.plain) << c.plain;
#ifdef _WIN32
    // The system folds the ANSI page's letters with marks to plain ones (page 1252 here).
    EXPECT_EQ(text_fold_plain("\xE9t\xE9"), "ete");
#endif
    EXPECT_EQ(text_fold_plain(""), "");
}

TEST(TextFit, CutsAtACharacterAndEndsInDots) {
    struct Case {
        const char* text;
        float width;
        int scale;
        const char* fitted;
    } cases[] = {
        {"ABCDEFGHIJ", 60, 1, "ABCDEFGHIJ"},       // exactly fits
        {"ABCDEFGHIJK", 60, 1, "ABCDEFG..."},      // 7 cells and the dots
        {"ABCDEFGHIJK", 120, 2, "ABCDEFG..."},
        {"ABCDEFGHIJK", 65, 1, "ABCDEFG..."},      // a part cell does not count
        {"\u65E5\u672C\u8A9E\u65E5\u672C\u8A9E", 60, 1, "\u65E5\u672C\u8A9E..."},  // two cells each
        {"\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9", 60, 1,
         "\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9\u00E9..."},
        {"ABCDEF", 18, 1, "..."},
    };
    for (const Case& c : cases) {
        std::string fitted = text_fit_width(c.text, c.width, c.scale, wide_cells);
        EXPECT_EQ(fitted, c.fitted) << c.text;
        EXPECT_LE(float(wide_cells(fitted.c_str()) * 6 * c.scale), c.width) << c.text;
    }
}

TEST_F(SongOsd, PanelSitsBottomLeftWithFourLines) {
    const int64_t t = 30 * k_second;
    open_at(t);
    song_osd_set_song("Night Drive", "The Band", 2, 5);
    std::vector<OsdPiece> p = song_osd_panel(t, 1920, 1080, "R1 (N) NEXT", ascii_cells);
    // Unit 2, song scale 3: height 24 + 7 x 9 + 32 = 119 at y = 1080 - 119 - 16.
    ASSERT_EQ(p.size(), 6u);
    expect_rect(p[0], 16, 945, 12 * 2 + 17 * 12, 119, "panel");  // the widest: the title, 17 cells
    expect_rect(p[1], 16, 945, 4, 119, "accent bar");
    struct Line {
        const char* text;
        float y;
        int scale;
        uint32_t colour;
    } lines[] = {
        {"RACE SONGS  2 / 5", 957, 2, 0xC850C8FF},
        {"Night Drive", 979, 3, 0xFF50C8FF},
        {"The Band", 1008, 2, 0xFFE6E6E6},
        {"R1 (N) NEXT", 1038, 2, 0xFF969696},
    };
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(p[size_t(i) + 2].text, lines[i].text);
        EXPECT_FLOAT_EQ(p[size_t(i) + 2].left, 28);
        EXPECT_FLOAT_EQ(p[size_t(i) + 2].top, lines[i].y) << lines[i].text;
        EXPECT_EQ(p[size_t(i) + 2].scale, lines[i].scale);
        EXPECT_EQ(p[size_t(i) + 2].colour, lines[i].colour);
    }

    song_osd_set_song(nullptr, nullptr, 0, 0);
    p = song_osd_panel(t, 1920, 1080, "", ascii_cells);
    EXPECT_EQ(p[2].text, "RACE SONGS");
    EXPECT_EQ(p[3].text, "NO SONG PLAYING");
    EXPECT_EQ(p[3].colour, 0xFF969696u);
    song_osd_set_song("", "", 1, 1);
    EXPECT_EQ(song_osd_panel(t, 1920, 1080, "", ascii_cells)[3].text, "?");

    // A long name is cut inside 45 % of the width: 840 px at 18 px a cell, 43 cells and the dots.
    song_osd_set_song(std::string(80, 'X').c_str(), "", 1, 1);
    p = song_osd_panel(t, 1920, 1080, "", ascii_cells);
    EXPECT_EQ(p[3].text, std::string(43, 'X') + "...");
}

}  // namespace
