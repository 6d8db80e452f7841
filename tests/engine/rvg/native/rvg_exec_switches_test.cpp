// The renderer's switches: each variable's values, what they set and the line each logs.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/rvg/exec/rvg_exec_switches.h"
#include "support/log_capture.h"
#include "support/test_env.h"

namespace {

using Lines = std::vector<std::string>;

// One row is one variable with one value, read through one group. At most one of the two member
// pointers is set, by the field's type; with both null the row is about mirror_drop_px. A bool
// field is compared as 0 or 1 in want.
struct Case {
    const char* name;
    const char* value;  // null: unset
    // The group must be the one that reads the variable, since each row reads no other.
    RvgSwitchGroup group;
    int RvgSwitches::*field_int;
    bool RvgSwitches::*field_bool;
    int want;
    const char* line;  // the line among those logged; null: none of the variable's
};

// A variable that gets a row in the table must be listed here too, or its value would stay set for
// the rows after it and a value from the user's environment would reach the tests.
const char* kAllVariables[] = {
    "KZ8PC_RVG_CLIP_ALL", "KZ8PC_RVG_MERGE", "KZ8PC_RVG_TEXSTATE", "KZ8PC_RVG_AD_INST", "KZ8PC_RVG_DATE_PAIR",
    "KZ8PC_RVG_AD_ONCE", "KZ8PC_RVG_MIRROR_LAZY", "KZ8PC_RVG_MIRROR_DROP_PX", "KZ8PC_RVG_AD_DOUBLE",
    "KZ8PC_RVG_FAST_CLEAR", "KZ8PC_RVG_MIRROR_SYNC_COPY", "KZ8PC_RVG_MIRROR_PASS", "KZ8PC_RVG_DATE_COPY",
    "KZ8PC_RVG_DATE_STENCIL", "KZ8PC_RVG_RUNS", "KZ8PC_RVG_RUN_TEX", "KZ8PC_RVG_RUN_WORK", "KZ8PC_RVG_RUN_WALK",
    "KZ8PC_RVG_RUN_REGS", "KZ8PC_RVG_RUN_DAMAGE", "KZ8PC_RVG_RUN_CHECK", "KZ8PC_RVG_ALPHA_LOG",
    "KZ8PC_RVG_BOUND_LOG", "KZ8PC_RVG_FLARE_BATCH", "KZ8PC_RVG_MIRROR_FOLD", "KZ8PC_RVG_MIRROR_LOG",
    "KZ8PC_RVG_ALPHA_BOUND", "KZ8PC_RVG_MIRROR_RESYNC", "KZ8PC_RVG_ANISO", "KZ8PC_RVG_ANISO_ZERO",
    "KZ8PC_RVG_TRACE", "KZ8PC_RVG_STATS", "KZ8PC_RVG_PROFILE"};

// A null value removes the variable, which is not the same as setting it to "0": KZ8PC_RVG_ANISO
// unset gives 0, while "0" gives 1.
void unset_all() {
    for (const char* name : kAllVariables) set_env(name, nullptr);
}

TEST(Switches, EachValueSetsItsSwitchAndLogsItsLine) {
    using S = RvgSwitches;
    // Values out of range are limited, not refused: RUN_DAMAGE takes 7 as 2 and -1 as 0,
    // ANISO_ZERO takes 5 as 2, and ANISO, once set, stays within 1 to 16, so -4 gives 1 and 17
    // gives 16. The logged lines carry the value after limiting, as in "ANISO=16" for 17.
    // DATE_COPY's field is not the variable's number: "1" gives 0, "0" gives 2 and "2" gives 1.
    const Case cases[] = {
        {"KZ8PC_RVG_MERGE", nullptr, RVG_SWITCHES_FIRST, nullptr, &S::merge, 1, nullptr},
        {"KZ8PC_RVG_MERGE", "0", RVG_SWITCHES_FIRST, nullptr, &S::merge, 0,
         "rvg: KZ8PC_RVG_MERGE=0: each draw its own call (no draw extended by the next)"},
        {"KZ8PC_RVG_MERGE", "00", RVG_SWITCHES_FIRST, nullptr, &S::merge, 1, nullptr},  // a text compare
        {"KZ8PC_RVG_MERGE", "no", RVG_SWITCHES_FIRST, nullptr, &S::merge, 1, nullptr},
        {"KZ8PC_RVG_TEXSTATE", "0", RVG_SWITCHES_FIRST, nullptr, &S::texstate, 0,
         "rvg: KZ8PC_RVG_TEXSTATE=0: the whole draw state worked out after texture registers too"},
        {"KZ8PC_RVG_CLIP_ALL", "1", RVG_SWITCHES_FIRST, nullptr, &S::clip_all, 1,
         "rvg: KZ8PC_RVG_CLIP_ALL=1: every VU1 draw through the clipper (gs_vu1)"},
        {"KZ8PC_RVG_CLIP_ALL", "0", RVG_SWITCHES_FIRST, nullptr, &S::clip_all, 0, nullptr},
        {"KZ8PC_RVG_CLIP_ALL", "yes", RVG_SWITCHES_FIRST, nullptr, &S::clip_all, 0, nullptr},
        {"KZ8PC_RVG_FAST_CLEAR", "0", RVG_SWITCHES_FIRST, nullptr, &S::fast_clear, 0,
         "rvg: KZ8PC_RVG_FAST_CLEAR=0: the covering flat sprites drawn, not done as clears"},
        {"KZ8PC_RVG_ALPHA_BOUND", "0", RVG_SWITCHES_LAST, nullptr, &S::alpha_bound, 0,
         "rvg: KZ8PC_RVG_ALPHA_BOUND=0: the targets' alpha not bounded - a draw textured from a target may write "
         "any alpha, as before (a comparison: the pictures must be the same)"},
        {"KZ8PC_RVG_BOUND_LOG", "3", RVG_SWITCHES_LAST, nullptr, &S::bound_log, 1,
         "rvg: KZ8PC_RVG_BOUND_LOG=1: the alpha writes above 0x80 and the C = Ad draws by their target's alpha bound "
         "are counted every 100 frames, the targets' bounds logged (rvg bound: ...)"},
        {"KZ8PC_RVG_RUN_DAMAGE", "7", RVG_SWITCHES_DATE_RUNS, &S::run_damage, nullptr, 2, nullptr},
        {"KZ8PC_RVG_RUN_DAMAGE", "-1", RVG_SWITCHES_DATE_RUNS, &S::run_damage, nullptr, 0, nullptr},
        {"KZ8PC_RVG_DATE_COPY", "1", RVG_SWITCHES_DATE_RUNS, &S::date_copy, nullptr, 0,
         "rvg: DATE draws test the destination alpha's mirror in the stencil (no copies)"},
        {"KZ8PC_RVG_DATE_COPY", "0", RVG_SWITCHES_DATE_RUNS, &S::date_copy, nullptr, 2,
         "rvg: DATE draws read a copy of their target (KZ8PC_RVG_DATE_STENCIL=0)"},
        {"KZ8PC_RVG_DATE_COPY", "2", RVG_SWITCHES_DATE_RUNS, &S::date_copy, nullptr, 1,
         "rvg: KZ8PC_RVG_DATE_COPY=2: a copy of the target before every DATE draw (a measurement: the GS's own "
         "semantics)"},
        {"KZ8PC_RVG_DATE_STENCIL", "0", RVG_SWITCHES_DATE_RUNS, nullptr, &S::date_stencil, 0,
         "rvg: every model part resolved at every frame (no alpha mirror)"},
        {"KZ8PC_RVG_RUNS", "0", RVG_SWITCHES_DATE_RUNS, nullptr, &S::runs, 0,
         "rvg: every model part resolved at every frame (KZ8PC_RVG_RUNS=0)"},
        {"KZ8PC_RVG_RUN_TEX", "0", RVG_SWITCHES_DATE_RUNS, nullptr, &S::run_tex, 0,
         "rvg: runs of model parts resolved once and replayed (their matrices and lighting from each frame, their "
         "textures resolved at every replay (KZ8PC_RVG_RUN_TEX=0))"},
        {"KZ8PC_RVG_RUN_TEX", nullptr, RVG_SWITCHES_DATE_RUNS, nullptr, &S::run_tex, 1,
         "rvg: runs of model parts resolved once and replayed (their matrices and lighting from each frame, their "
         "textures from their records while the sets stand)"},
        {"KZ8PC_RVG_MIRROR_DROP_PX", "-5", RVG_SWITCHES_FIRST, nullptr, nullptr, 0, nullptr},
        {"KZ8PC_RVG_MIRROR_DROP_PX", "300", RVG_SWITCHES_FIRST, nullptr, nullptr, 300,
         "rvg: KZ8PC_RVG_MIRROR_DROP_PX=300: the alpha mirror let go at a mirror pass of that many pixels or more (a "
         "test: the pictures must be the same)"},
        {"KZ8PC_RVG_ANISO", nullptr, RVG_SWITCHES_FRAME_OPEN, &S::aniso, nullptr, 0, nullptr},
        {"KZ8PC_RVG_ANISO", "1", RVG_SWITCHES_FRAME_OPEN, &S::aniso, nullptr, 1,
         "rvg: KZ8PC_RVG_ANISO=1: the anisotropic filtering's most, whatever the settings"},
        {"KZ8PC_RVG_ANISO", "0", RVG_SWITCHES_FRAME_OPEN, &S::aniso, nullptr, 1,
         "rvg: KZ8PC_RVG_ANISO=1: the anisotropic filtering's most, whatever the settings"},
        {"KZ8PC_RVG_ANISO", "-4", RVG_SWITCHES_FRAME_OPEN, &S::aniso, nullptr, 1,
         "rvg: KZ8PC_RVG_ANISO=1: the anisotropic filtering's most, whatever the settings"},
        {"KZ8PC_RVG_ANISO", "8", RVG_SWITCHES_FRAME_OPEN, &S::aniso, nullptr, 8,
         "rvg: KZ8PC_RVG_ANISO=8: the anisotropic filtering's most, whatever the settings"},
        {"KZ8PC_RVG_ANISO", "17", RVG_SWITCHES_FRAME_OPEN, &S::aniso, nullptr, 16,
         "rvg: KZ8PC_RVG_ANISO=16: the anisotropic filtering's most, whatever the settings"},
        {"KZ8PC_RVG_ANISO_ZERO", "5", RVG_SWITCHES_FRAME_OPEN, &S::aniso_zero, nullptr, 2,
         "rvg: KZ8PC_RVG_ANISO_ZERO=2: the anisotropic taps unweighted by their alpha (a comparison: a hardware "
         "filter's way, the hidden texels' colours shown)"},
        {"KZ8PC_RVG_TRACE", nullptr, RVG_SWITCHES_FRAME_OPEN, nullptr, &S::trace, 1,
         "rvg: the Trace hotkey (F9) logs the draws of the next frame"},
        {"KZ8PC_RVG_TRACE", "0", RVG_SWITCHES_FRAME_OPEN, nullptr, &S::trace, 0, nullptr},
        {"KZ8PC_RVG_TRACE", "-1", RVG_SWITCHES_FRAME_OPEN, nullptr, &S::trace, 0, nullptr},
        {"KZ8PC_RVG_TRACE", "2", RVG_SWITCHES_FRAME_OPEN, nullptr, &S::trace, 1, nullptr},
        {"KZ8PC_RVG_MIRROR_RESYNC", "1", RVG_SWITCHES_FRAME_OPEN, nullptr, &S::mirror_resync, 1,
         "rvg: KZ8PC_RVG_MIRROR_RESYNC=1: the alpha mirrors synced again at every frame (a measurement)"},
        {"KZ8PC_RVG_PROFILE", "30", RVG_SWITCHES_FRAME_OPEN, &S::profile, nullptr, 30, nullptr},
        {"KZ8PC_RVG_STATS", "3", RVG_SWITCHES_FRAME_CLOSE, &S::stats, nullptr, 3, nullptr},
        {"KZ8PC_RVG_STATS", "0", RVG_SWITCHES_FRAME_CLOSE, &S::stats, nullptr, 0, nullptr},
    };
    for (const Case& c : cases) {
        // Each row starts from an empty environment, because switches act on one another:
        // DATE_COPY=0, left over from an earlier row, would turn the stencil and the runs off in
        // the next ones.
        unset_all();
        set_env(c.name, c.value);
        RvgSwitches s;
        // The capture has to stand before the read, since the lines are logged while the variables
        // are read.
        LogCapture log;
        rvg_switches_read(&s, c.group);
        // The null of an unset variable is replaced by text here, as a std::string can't be joined
        // with a null pointer.
        std::string label = std::string(c.name) + "=" + (c.value ? c.value : "(unset)");
        // The first pointer that is set picks the field. mirror_drop_px is read by name and
        // converted to int: "300" gives 300 and "-5" gives 0.
        int got = c.field_int ? s.*c.field_int : c.field_bool ? int(s.*c.field_bool) : int(s.mirror_drop_px);
        EXPECT_EQ(got, c.want) << label;
        if (c.line) {
            // The line need only be among those logged, because a group may log others: RUN_TEX=0
            // is read with the DATE switches, which log their own line as well.
            EXPECT_TRUE(log.contains(c.line)) << label << "\n" << log.text();
        } else {
            // Only the variable's name is looked for, so a line that doesn't name it may still be
            // there. With TRACE=2 the trace is on, and the line about its hotkey, which has no
            // variable in it, does not fail the row.
            EXPECT_FALSE(log.contains(c.name)) << label << "\n" << log.text();
        }
    }
    // The last row's variable would otherwise stay set in the process for the tests that run after
    // this one.
    unset_all();
}

// One variable sets off a chain: DATE_COPY=0 makes DATE draws read a copy, so the stencil goes
// off, and without the alpha mirror the model parts are resolved at every frame.
TEST(Switches, TheDateCopyModeTurnsTheStencilOffEvenWithItsVariableUnset) {
    unset_all();
    set_env("KZ8PC_RVG_DATE_COPY", "0");
    RvgSwitches s;
    LogCapture log;
    rvg_switches_read(&s, RVG_SWITCHES_DATE_RUNS);
    EXPECT_FALSE(s.date_stencil);
    // The whole log is compared, so the order counts and no further line may appear. The second
    // line names DATE_STENCIL=0 although that variable is unset: it is the same line that
    // DATE_COPY=0 must log in the table above.
    EXPECT_EQ(log.lines(), (Lines{"rvg: KZ8PC_RVG_DATE_COPY=0: DATE draws read their target's old copy (a measurement: "
                                  "the picture is wrong after alpha writes)",
                                  "rvg: DATE draws read a copy of their target (KZ8PC_RVG_DATE_STENCIL=0)",
                                  "rvg: every model part resolved at every frame (no alpha mirror)"}));
    unset_all();
}

TEST(Switches, WithNothingSetTheDefaultsLogOnlyTheAlwaysLines) {
    unset_all();
    RvgSwitches s;
    LogCapture log;
    // The five groups are read in turn into the same object, so the checks below see all of them
    // together. The order matters for the log: the two lines of the DATE and runs group come
    // before the hotkey line of the frame-open group.
    for (RvgSwitchGroup g : {RVG_SWITCHES_FIRST, RVG_SWITCHES_DATE_RUNS, RVG_SWITCHES_LAST, RVG_SWITCHES_FRAME_OPEN,
                             RVG_SWITCHES_FRAME_CLOSE}) {
        rvg_switches_read(&s, g);
    }
    // An exact comparison: a switch that starts to log at its default value breaks this test, and
    // so does a new line that is logged every time.
    EXPECT_EQ(log.lines(),
              (Lines{"rvg: DATE draws test the destination alpha's mirror in the stencil (no copies)",
                     "rvg: runs of model parts resolved once and replayed (their matrices and lighting from each "
                     "frame, their textures from their records while the sets stand)",
                     "rvg: the Trace hotkey (F9) logs the draws of the next frame"}));
    // This object is never read into, so it holds what construction gives; reading an unset
    // variable must leave merge at that value.
    RvgSwitches defaults;
    EXPECT_EQ(s.merge, defaults.merge);
    // These are on unless turned off. A switch whose default changes has to move between this list
    // and the next.
    EXPECT_TRUE(s.merge && s.texstate && s.ad_inst && s.date_pair && s.mirror_lazy && s.ad_double && s.fast_clear &&
                s.mirror_pass && s.date_stencil && s.runs && s.run_tex && s.run_work && s.run_walk && s.run_regs &&
                s.run_check && s.flare_batch && s.alpha_bound && s.trace);
    EXPECT_FALSE(s.clip_all || s.ad_once || s.mirror_sync_copy || s.alpha_log || s.bound_log || s.mirror_fold ||
                 s.mirror_log || s.mirror_resync);
    // The sum is 0 when each number is 0, and no row of the table expects a negative value that
    // could cancel another. For aniso, 0 can only mean unset, since a set value is at least 1; for
    // date_copy, 0 is the mode that tests the mirror in the stencil.
    EXPECT_EQ(s.aniso + s.aniso_zero + s.stats + s.profile + s.run_damage + s.date_copy + int(s.mirror_drop_px), 0);
}

}  // namespace
