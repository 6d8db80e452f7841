// The draw state's portable rules: the inexact flags, topology, the native scissor and the
// once-only notes of inexact GS states. Expected values follow the GS registers' definitions.
#include <gtest/gtest.h>

#include <string>

#include "engine/rvg/exec/rvg_draw_state.h"
#include "support/log_capture.h"

namespace {

TEST(DrawState, PrmodeHonouredIsNoApproximation) {
    // AC = 0 honours PRMODE: never noted as inexact; the other flags stay.
    const uint16_t flags = GS_INEXACT_PRMODECONT | GS_INEXACT_PABE;
    // A clear AC takes only the PRMODECONT bit out of the flags, so PABE alone is left; with AC =
    // 1 in the next check both bits come back unchanged.
    EXPECT_EQ(rvg_draw_inexact(flags, 0), GS_INEXACT_PABE);
    EXPECT_EQ(rvg_draw_inexact(flags, 1), flags);
}

// Types 1 and 2 are the GS's lines: at width 1 they stay a line list (2), but any wider they
// become triangles (4), as 1.5 and 3.0 show. Width changes nothing for the others: a fan at 4.0 is
// still 4.
TEST(DrawState, Topology) {
    struct Case {
        uint32_t type;
        float width;
        uint32_t topology;
    } cases[] = {
        {0, 1.0f, 1}, {1, 1.0f, 2}, {2, 1.0f, 2}, {1, 1.5f, 4}, {2, 3.0f, 4},
        {3, 1.0f, 4}, {4, 1.0f, 4}, {5, 4.0f, 4}, {6, 1.0f, 4}, {7, 1.0f, 4},
    };
    for (const Case& c : cases) EXPECT_EQ(rvg_draw_topology(c.type, c.width), c.topology) << c.type << " " << c.width;
}

// GS scissor bounds are inclusive, so the far edge is (x1 + 1) times the scale. For 1 to 2 at
// scale 1.5 the edges are 1.5 and 4.5, rounded up to 2 and 5. The rounding has a small tolerance:
// 3 * 1.00002 = 3.00006 must stay 3, not become 4.
TEST(DrawState, NativeScissor) {
    struct Case {
        const char* what;
        uint32_t x0, x1, y0, y1;
        float sx, sy;
        int32_t width, height;
        bool drawn;
        RvgNativeScissor expected;
    } cases[] = {
        {"whole 640x448 at scale 2", 0, 639, 0, 447, 2.0f, 2.0f, 1280, 896, true, {0, 0, 1280, 896}},
        {"x0 = x1 still covers one GS column", 10, 10, 0, 0, 1.0f, 1.0f, 64, 64, true, {10, 0, 11, 1}},
        {"fractional scale rounds each edge up", 1, 2, 1, 2, 1.5f, 1.5f, 100, 100, true, {2, 2, 5, 5}},
        {"an edge a hair past a pixel keeps it", 0, 2, 0, 2, 1.00002f, 1.0f, 100, 100, true, {0, 0, 3, 3}},
        {"limited to the target", 0, 1023, 0, 1023, 1.0f, 1.0f, 640, 448, true, {0, 0, 640, 448}},
        {"wholly outside the target", 700, 800, 0, 10, 1.0f, 1.0f, 640, 448, false, {640, 0, 640, 11}},
        {"inverted GS rectangle", 20, 10, 0, 10, 1.0f, 1.0f, 640, 448, false, {20, 0, 11, 11}},
    };
    for (const Case& c : cases) {
        RvgNativeScissor s{};
        // The four edges are checked even where nothing is drawn, so the rectangle must be filled
        // in on a false result too: 700 to 800 is limited to 640 at both ends, and the inverted 20
        // to 10 comes back as 20 and 11, not swapped.
        EXPECT_EQ(rvg_native_scissor(c.x0, c.x1, c.y0, c.y1, c.sx, c.sy, c.width, c.height, &s), c.drawn) << c.what;
        EXPECT_EQ(s.x0, c.expected.x0) << c.what;
        EXPECT_EQ(s.y0, c.expected.y0) << c.what;
        EXPECT_EQ(s.x1, c.expected.x1) << c.what;
        EXPECT_EQ(s.y1, c.expected.y1) << c.what;
    }
}

// Counts lines, not occurrences: a line that holds the text twice adds one.
int count(const LogCapture& log, const std::string& part) {
    int n = 0;
    for (const auto& line : log.lines()) n += line.find(part) != std::string::npos;
    return n;
}

TEST(DrawState, InexactFormsAreNotedOnceEachWithFixOnlyAsAboveOrBelow0x80) {
    LogCapture log;
    GsDrawState s{};
    s.inexact = GS_INEXACT_BLEND_FORM | GS_INEXACT_DITHER;
    s.frame_psm = 0;
    s.fbmsk = 0;
    s.blend.fix = 0x40;
    rvg_inexact_note(s, 0x5A, false);
    s.blend.fix = 0x60;
    // FIX 0x60 lies on the same side of 0x80 as 0x40, so this is the same note again and the
    // logged line keeps the first value, 0x40.
    rvg_inexact_note(s, 0x5A, false);
    EXPECT_EQ(count(log, "rvg: inexact GS state (blend form without a fixed-function equivalent, dithering): "
                         "ALPHA 0x5A FIX 0x40, FRAME psm 0x00 FBMSK 0x00000000"),
              1)
        << log.text();
    // The shorter text would also match a second line with FIX 0x60, which the full line above
    // would miss.
    EXPECT_EQ(count(log, "ALPHA 0x5A"), 1);
    s.blend.fix = 0x90;
    rvg_inexact_note(s, 0x5A, false);
    EXPECT_EQ(count(log, "ALPHA 0x5A"), 2) << log.text();
    // No flag, nothing logged.
    s.inexact = 0;
    s.blend.fix = 0x20;
    // ALPHA 0x11 has not been used before in this test, so the silence comes from the empty flags
    // and not from an earlier note.
    rvg_inexact_note(s, 0x11, false);
    EXPECT_EQ(count(log, "ALPHA 0x11"), 0);
}

TEST(DrawState, DateDrawsWritingAlphaAreNotedOnce) {
    LogCapture log;
    GsDrawState s{};
    s.date = 1;
    s.colour_mask = 0x7;  // no alpha written: no note
    rvg_inexact_note(s, 0, true);
    EXPECT_EQ(count(log, "rvg: DATE draws that write alpha"), 0);
    s.colour_mask = 0xF;
    rvg_inexact_note(s, 0, true);
    // Neither the repeat nor a call with the last argument false may add a line.
    rvg_inexact_note(s, 0, false);
    EXPECT_EQ(count(log, "rvg: DATE draws that write alpha: the draws after them in their run see those writes (the "
                         "alpha mirror)"),
              1)
        << log.text();
    EXPECT_EQ(count(log, "rvg: DATE draws that write alpha"), 1);
}

}  // namespace
