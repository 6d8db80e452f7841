/*
 * Tests the text written by the draw trace, the pixel probe and the log of stale texture targets,
 * mostly character for character, so a change of wording or number format must be made here too.
 * All three keep state between calls: the running number, the probe points with their last values,
 * and the count of stale lines. The settings come from environment variables, so a test sets the
 * variable first and resets the trace before it tries another value. The fixture resets before and
 * after each test.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/log/log.h"
#include "engine/rvg/exec/rvg_trace.h"
#include "support/test_env.h"

namespace {

// TEX0 put together field by field (the GS's layout: TBP0 0-13, TBW 14-19, PSM 20-25, TW 26-29,
// TH 30-33, TCC 34, TFX 35-36, CBP 37-50, CPSM 51-54, CSM 55, CSA 56-60, CLD 61-63).
uint64_t tex0(uint64_t tbp, uint64_t tbw, uint64_t psm, uint64_t tw, uint64_t th, uint64_t tcc, uint64_t tfx,
              uint64_t cbp, uint64_t csa) {
    // Nothing is masked, so a value too wide for its field would spill into the next one. TH
    // starts at bit 30 and so lies across both 32-bit halves: TH 7 puts two bits in the low word
    // and one in the high word.
    return tbp | tbw << 14 | psm << 20 | tw << 26 | th << 30 | tcc << 34 | tfx << 35 | cbp << 37 | csa << 56;
}

// Collects what is logged while it lives. There is one tap for the whole log, and the destructor
// removes whichever is set, so two of these must not overlap; the tests close one scope before
// they open the next.
struct LogTap {
    std::string text;
    static void tap(const char* bytes, int length, void* context) {
        static_cast<LogTap*>(context)->text.append(bytes, size_t(length));
    }
    LogTap() { log_set_tap(&LogTap::tap, this); }
    ~LogTap() { log_set_tap(nullptr, nullptr); }
};

class TraceTest : public testing::Test {
protected:
    void SetUp() override { rvg_trace_reset(); }
    // Both variables belong to the process, so one left set would switch the probe or the stale
    // log on in a later test.
    void TearDown() override {
        set_env("KZ8PC_RVG_PROBE", nullptr);
        set_env("KZ8PC_RVG_STALE_LOG", nullptr);
        rvg_trace_reset();
    }
};

TEST_F(TraceTest, TextureTextNamesTheFieldsAndTheSource) {
    // TW and TH are exponents: 8 and 7 give the 256x128 of the text.
    const uint64_t t8 = tex0(0x1A40, 4, 0x13, 8, 7, 1, 1, 0x3FC0, 2);
    const uint64_t big = tex0(0x100, 10, 0x00, 13, 12, 0, 0, 0, 0);  // exponents above 11 shown as 11
    const uint64_t twelve = tex0(0x100, 10, 0x00, 12, 11, 0, 0, 0, 0);
    RvgTraceSource target;
    target.from_target = true;
    target.target_block = 0x2300;
    RvgTraceSource upload;
    upload.mean_known = true;
    // Red is the lowest byte, so this reads "10 20 40 a 80".
    upload.mean = 0x80402010u;
    upload.owners = "block 0x1A40: image 7";
    // Left at its defaults: without a known mean or owners, the text ends after "plane".
    RvgTraceSource plane;
    struct Case {
        uint64_t tex0;
        const RvgTraceSource* source;
        const char* text;
    };
    const Case cases[] = {
        {t8, nullptr, "tex 0x1A40 tbw 4 T8 256x128 tfx 1 tcc 1 cbp 0x3FC0 csa 2"},
        {big, nullptr, "tex 0x100 tbw 10 CT32 2048x2048 tfx 0 tcc 0 cbp 0x0 csa 0"},
        {twelve, nullptr, "tex 0x100 tbw 10 CT32 2048x2048 tfx 0 tcc 0 cbp 0x0 csa 0"},
        {t8, &target, "tex 0x1A40 tbw 4 T8 256x128 tfx 1 tcc 1 cbp 0x3FC0 csa 2 from the target at 0x2300"},
        {t8, &upload,
         "tex 0x1A40 tbw 4 T8 256x128 tfx 1 tcc 1 cbp 0x3FC0 csa 2 from an upload / plane, mean 10 20 40 a 80 "
         "(block 0x1A40: image 7)"},
        {t8, &plane, "tex 0x1A40 tbw 4 T8 256x128 tfx 1 tcc 1 cbp 0x3FC0 csa 2 from an upload / plane"},
    };
    for (const Case& c : cases) {
        char out[700];
        // The two halves go in separately, and the result is the length without the terminating
        // zero.
        const size_t n = rvg_texture_text(out, sizeof out, uint32_t(c.tex0), uint32_t(c.tex0 >> 32), c.source);
        EXPECT_STREQ(out, c.text);
        EXPECT_EQ(n, std::string(c.text).size());
    }
    // The owners' text is cut at 509 characters.
    const std::string long_owners(600, 'o');
    upload.owners = long_owners.c_str();
    // Large enough for the whole line, so that the cut at 509 comes from the owners' own limit and
    // not from the end of the buffer.
    char out[1000];
    rvg_texture_text(out, sizeof out, uint32_t(t8), uint32_t(t8 >> 32), &upload);
    const std::string text = out;
    EXPECT_EQ(text.substr(text.find('(') + 1), std::string(509, 'o') + ")");
}

// A scripted traced frame: a GS draw, a draw left out and a model part, numbered in turn.
TEST_F(TraceTest, TheLinesOfATracedFrameShareOneRunningNumber) {
    rvg_trace_start();
    RvgTraceDraw gs;
    gs.count = 6;
    gs.has_bounds = true;
    gs.gs[0] = 10, gs.gs[1] = 20, gs.gs[2] = 110.5f, gs.gs[3] = 84.25f;
    gs.textured = true;
    gs.uv[0] = 0, gs.uv[1] = 0, gs.uv[2] = 64, gs.uv[3] = 32;
    gs.scissor[0] = 0, gs.scissor[1] = 0, gs.scissor[2] = 639, gs.scissor[3] = 447;
    gs.native_width = 1280, gs.native_height = 896;
    gs.frame_block = 0x1180, gs.frame_psm = 0x02, gs.gs_width = 640, gs.gs_height = 448;
    gs.fbmsk = 0xFF000000u;
    gs.prim = 0x156;
    gs.alpha = 0x44, gs.fix = 0x80;
    gs.atst = 1, gs.aref = 0x20, gs.afail = 0;
    gs.passes = 1;
    gs.fog = true;
    gs.fog_rgb[0] = 0x10, gs.fog_rgb[1] = 0xA0, gs.fog_rgb[2] = 0xFF;
    gs.texture = "tex 0x2000 tbw 2 CT32 64x32 tfx 0 tcc 1 cbp 0x0 csa 0";
    EXPECT_EQ(rvg_trace_draw_line(gs),
              "rvg trace 1: gs 6 | FRAME 0x1180 psm 02 640x448 FBMSK FF000000 | ZBUF (none) 0x0 | PRIM 156 | ALPHA 44 "
              "FIX 80 | ATST 1 ref 20 afail 0 | DATE 0 datm 0 | ZTST 0 func 0 write 0 | 1 pass(es) | tex 0x2000 tbw 2 "
              "CT32 64x32 tfx 0 tcc 1 cbp 0x0 csa 0 | GS (10.000,20.000)-(110.500,84.250) uv (0.000,0.000)-(64.000,"
              "32.000) | scissor GS (0.00,0.00)-(639.00,447.00) of native 1280x896 | fogcol 10 A0 FF");

    // FRAME normalised: base block (0x223 AND 0x1FF) x 32, PSM 0x0A from bits 24..29 of the low word.
    EXPECT_EQ(rvg_trace_skipped_line("no texture", 0xCA0A0223u, 0, 0x00FF00FFu, 0x03B, false, nullptr),
              "rvg trace 2: skipped (no texture): FRAME 0x460 psm 0A FBMSK 00FF00FF | PRIM 03B | untextured");

    // A model part reads differently from a GS draw: "vu1" for "gs", and its rectangle is given as
    // "about", with one decimal where the GS draw has three. Blending that is off still prints its
    // ALPHA and FIX, with "(off)" after them.
    RvgTraceDraw part;
    part.part = true;
    part.count = 300;
    part.program = 6;
    part.has_rect = true;
    part.rect[0] = 100, part.rect[1] = 50.4f, part.rect[2] = 200, part.rect[3] = 150;
    part.scissor[2] = 639, part.scissor[3] = 223;
    part.native_width = 640, part.native_height = 224;
    part.depth_mode = 2;
    part.frame_block = 0, part.frame_psm = 0, part.gs_width = 640, part.gs_height = 224;
    part.has_zbuf = true, part.zbuf_block = 0x2300;
    part.prim = 0x00B;
    part.blend_off = true;
    part.ztst = 1, part.zfunc = 2, part.zwrite = 1;
    part.date = 1, part.datm = 1;
    part.passes = 2;
    EXPECT_EQ(rvg_trace_draw_line(part),
              "rvg trace 3: vu1 300 program 6 | FRAME 0x0 psm 00 640x224 FBMSK 00000000 | ZBUF 0x2300 | PRIM 00B | "
              "ALPHA 00 FIX 00 (off) | ATST 0 ref 00 afail 0 | DATE 1 datm 1 | ZTST 1 func 2 write 1 | 2 pass(es) | "
              "untextured | GS about (100.0,50.4)-(200.0,150.0) | scissor GS (0.00,0.00)-(639.00,223.00) of native "
              "640x224 | Z from w (matrix)");
    part.depth_mode = 0;
    // A program of -1 means there is none to name, so the count is followed directly by FRAME.
    part.program = -1;
    part.has_rect = false;
    EXPECT_NE(rvg_trace_draw_line(part).find("rvg trace 4: vu1 300 | FRAME"), std::string::npos);
    part.depth_mode = 1;  // exact depth: nothing said
    const std::string exact = rvg_trace_draw_line(part);
    EXPECT_EQ(exact.find(" | Z "), std::string::npos);
    // A batch's mean vertex colour after the scissor, before how its depth is made.
    part.has_mean = true;
    // 12.25 lies exactly halfway between two printable values and comes out as 12.2, the even
    // digit.
    part.mean[0] = 12.25f, part.mean[1] = 0, part.mean[2] = 255, part.mean[3] = 127.5f;
    part.depth_mode = 0;
    const std::string mean = rvg_trace_draw_line(part);
    EXPECT_NE(mean.find("640x224 | vertex mean 12.2 0.0 255.0 a 127.5 | Z from clip z"), std::string::npos) << mean;
    // One GS draw, one skipped draw and four model part lines: every line built takes a number,
    // whatever its kind.
    EXPECT_EQ(rvg_trace_last(), 6u);
    // A new traced frame counts from 1 again.
    rvg_trace_start();
    // Searching backwards from position 0 can match only at the start, so this tests how the line
    // begins.
    EXPECT_EQ(rvg_trace_draw_line(gs).rfind("rvg trace 1: ", 0), 0u);
}

TEST_F(TraceTest, ProbePointsAreReadUpToTheFirstItemThatIsNotTwoNumbers) {
    struct Case {
        const char* value;
        int count;
        int x[4], y[4];
    };
    // The last two rows show the ends of the list: of five good pairs only the first four are
    // kept, and a 6 with no partner ends the reading without spoiling the pair before it. Comma,
    // blank, semicolon and slash all serve as separators, and blanks may stand around a comma.
    const Case cases[] = {
        {"320,224/10,10", 2, {320, 10}, {224, 10}},
        {"320,224;x", 1, {320}, {224}},
        {"x", 0, {}, {}},
        {nullptr, 0, {}, {}},
        {" 1 , 2 3,4;5 ,6/7,8 9,9", 4, {1, 3, 5, 7}, {2, 4, 6, 8}},
        {"-4,5 6", 1, {-4}, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        const RvgProbePoints p = rvg_probe_parse(c.value);
        // Has to stop the test on a mismatch, as the count bounds the reads below.
        ASSERT_EQ(p.count, c.count);
        for (int i = 0; i < c.count; ++i) {
            EXPECT_EQ(p.x[i], c.x[i]);
            EXPECT_EQ(p.y[i], c.y[i]);
        }
    }
}

TEST_F(TraceTest, ProbesOnlyWithPointsAndTheirLineSaysSo) {
    {
        // Without a single good point the probe stays off and logs nothing.
        set_env("KZ8PC_RVG_PROBE", "x");
        LogTap log;
        EXPECT_FALSE(rvg_probe_init());
        EXPECT_EQ(log.text, "");
    }
    // Makes the next init read the variable afresh.
    rvg_trace_reset();
    set_env("KZ8PC_RVG_PROBE", "320,224/10,10");
    LogTap log;
    EXPECT_TRUE(rvg_probe_init());
    // Read once only.
    set_env("KZ8PC_RVG_PROBE", "x");
    EXPECT_TRUE(rvg_probe_init());
    EXPECT_EQ(log.text,
              "rvg: KZ8PC_RVG_PROBE=320,224/10,10: 2 point(s) read back after each draw of a traced frame (F9)\n");
    rvg_probe_off();
    EXPECT_FALSE(rvg_probe_init());
}

TEST_F(TraceTest, AProbeLineOnlyWhenItsValueChanges) {
    set_env("KZ8PC_RVG_PROBE", "320,224/10,10");
    ASSERT_TRUE(rvg_probe_init());
    // Only the addresses matter: they tell one target from another.
    int target_a = 0, target_b = 0;
    rvg_trace_start();
    // Takes a number without building a line, as a draw would; the probe's text names the latest
    // number taken.
    rvg_trace_next();
    // The lowest byte is red, so 0xFF102030 is written 30 20 10 with alpha FF.
    EXPECT_EQ(rvg_probe_value(&target_a, 0x1180, 640, 448, 0, 0xFF102030u),
              "rvg probe (320,224) of 0x1180 640x448 after trace 1: 30 20 10 a FF (first read)");
    rvg_trace_next();
    rvg_trace_next();
    // Two draws later the value is the same, so the text is empty. It is the value that counts,
    // not the number: further down a new value gives a line although the number is still 3.
    EXPECT_EQ(rvg_probe_value(&target_a, 0x1180, 640, 448, 0, 0xFF102030u), "");
    // Another point, another target: each kept apart.
    EXPECT_EQ(rvg_probe_value(&target_a, 0x1180, 640, 448, 1, 0xFF102030u),
              "rvg probe (10,10) of 0x1180 640x448 after trace 3: 30 20 10 a FF (first read)");
    EXPECT_EQ(rvg_probe_value(&target_b, 0x2300, 320, 224, 0, 0xFF102030u),
              "rvg probe (320,224) of 0x2300 320x224 after trace 3: 30 20 10 a FF (first read)");
    EXPECT_EQ(rvg_probe_value(&target_a, 0x1180, 640, 448, 0, 0x80000001u),
              "rvg probe (320,224) of 0x1180 640x448 after trace 3: 01 00 00 a 80 (was 30 20 10 a FF)");
    EXPECT_EQ(rvg_probe_value(&target_a, 0x1180, 640, 448, 0, 0x80000001u), "");
}

TEST_F(TraceTest, TheStaleLogStopsAfterTwentyLines) {
    // Numbers 0 to 20 play targets that are gone, one more than the limit; 21 plays the live one.
    int targets[22];
    {
        // Off unless set above 0.
        set_env("KZ8PC_RVG_STALE_LOG", "0");
        LogTap log;
        rvg_stale_note_checked(&targets[0], false, "a GS draw", 7, -1, false);
        EXPECT_EQ(log.text, "");
    }
    // Lets the new value be read. Target 0 was already noted while the log was off, and must still
    // appear as the first line below.
    rvg_trace_reset();
    set_env("KZ8PC_RVG_STALE_LOG", "1");
    LogTap log;
    EXPECT_TRUE(rvg_stale_log_on());
    // A live target is never logged and does not count.
    rvg_stale_note_checked(&targets[21], true, "a GS draw", 7, -1, false);
    for (int i = 0; i < 21; ++i) rvg_stale_note_checked(&targets[i], false, "a model part", 9, 4, false);
    int lines = 0;
    for (size_t at = log.text.find('\n'); at != std::string::npos; at = log.text.find('\n', at + 1)) ++lines;
    // The announcement of the setting, then the twenty.
    EXPECT_EQ(lines, 1 + 20);
    // How %p looks depends on the platform, so the expected lines are formatted here with the same
    // specifier.
    char first[200], last[200];
    std::snprintf(first, sizeof first,
                  "rvg stale: frame 9: a model part names texture target %p, which is gone (program 4, a run's work "
                  "no)\n",
                  static_cast<void*>(&targets[0]));
    // The twentieth line itself says that no more will follow, so a silent log is not mistaken for
    // a clean run.
    std::snprintf(last, sizeof last,
                  "rvg stale: frame 9: a model part names texture target %p, which is gone (program 4, a run's work "
                  "no) (no more of these lines)\n",
                  static_cast<void*>(&targets[19]));
    EXPECT_NE(log.text.find(first), std::string::npos) << log.text;
    EXPECT_NE(log.text.find(last), std::string::npos) << log.text;
    char twenty_first[40];
    // The address of the twenty-first target must appear nowhere in the log.
    std::snprintf(twenty_first, sizeof twenty_first, "%p", static_cast<void*>(&targets[20]));
    EXPECT_EQ(log.text.find(twenty_first), std::string::npos);
    EXPECT_EQ(log.text.rfind("rvg: KZ8PC_RVG_STALE_LOG=1: a draw's state naming a texture target that is gone is "
                             "logged (the first 20)\n",
                             0),
              0u);
}

}  // namespace
