/*
 * Turns environment variables into the fields of an RvgSwitches and logs the choices that matter.
 * A caller names a group, rvg_switches_read hands the struct to that group's reader, and the
 * reader parses each variable through a few small helpers and overwrites the fields it covers. No
 * group uses a field of another, so the order between groups comes from the callers; within the
 * DATE and runs group the order of statements does matter. The process-wide struct is a single
 * static object, which holds its declared defaults until a group is read into it.
 */
#include "engine/rvg/exec/rvg_exec_switches.h"

#include <cstdlib>
#include <cstring>

#include "base/log/log.h"

namespace {

// Null when the variable is not set, so each caller tests the pointer before parsing it.
const char* env(const char* name) { return std::getenv(name); }

// On by default: only the exact text "0" turns it off. Logs `line` when turned off.
bool default_on(const char* name, const char* line) {
    // The text is compared, not its number: "00", "off" and "-1" all leave the switch on. A null
    // `line` makes the read silent.
    const char* value = env(name);
    bool off = value && std::strcmp(value, "0") == 0;
    // The line goes through "%s" so that a percent sign in it would be printed, not taken as a
    // format.
    if (off && line) log_printf("%s", line);
    return !off;
}

// Off by default: a decimal value above 0 turns it on. Logs `line` when turned on.
bool default_off(const char* name, const char* line) {
    // Text that does not start with a number parses as 0, so "yes" or "on" leaves the switch off,
    // while "2" turns it on just as "1" does.
    const char* value = env(name);
    bool on = value && std::atoi(value) > 0;
    if (on && line) log_printf("%s", line);
    return on;
}

// An unset or non-numeric value counts as 0 before the limits apply. With limits 0 and 2, "7"
// gives 2 and "-3" gives 0. Nothing is logged here; a caller that wants a line writes it itself.
int clamped(const char* name, int low, int high) {
    const char* value = env(name);
    int n = value ? std::atoi(value) : 0;
    return n < low ? low : n > high ? high : n;
}

void read_first(RvgSwitches* s) {
    s->clip_all = default_off("KZ8PC_RVG_CLIP_ALL",
                              "rvg: KZ8PC_RVG_CLIP_ALL=1: every VU1 draw through the clipper (gs_vu1)");
    s->merge = default_on("KZ8PC_RVG_MERGE",
                          "rvg: KZ8PC_RVG_MERGE=0: each draw its own call (no draw extended by the next)");
    s->texstate = default_on("KZ8PC_RVG_TEXSTATE",
                             "rvg: KZ8PC_RVG_TEXSTATE=0: the whole draw state worked out after texture registers too");
    s->ad_inst = default_on("KZ8PC_RVG_AD_INST",
                            "rvg: KZ8PC_RVG_AD_INST=0: a C = Ad form's two passes as two draws, never one of two "
                            "instances");
    s->date_pair = default_on("KZ8PC_RVG_DATE_PAIR",
                              "rvg: KZ8PC_RVG_DATE_PAIR=0: a C = Ad draw that flips the alpha mirror's bit as two "
                              "draws (keep, invert), not one of two instances counting the stencil");
    s->ad_once = default_off("KZ8PC_RVG_AD_ONCE",
                             "rvg: KZ8PC_RVG_AD_ONCE=1: a C = Ad draw of two instances drawn once (a measurement: "
                             "half the reflections)");
    s->mirror_lazy = default_on("KZ8PC_RVG_MIRROR_LAZY",
                                "rvg: KZ8PC_RVG_MIRROR_LAZY=0: the alpha mirror kept through every draw while valid "
                                "(no pass dropped, no stencil-clear sync, not made valid again by a flat write)");
    const char* drop = env("KZ8PC_RVG_MIRROR_DROP_PX");
    int drop_px = drop ? std::atoi(drop) : 0;
    // The sign is tested before the cast: -1 converted straight to uint32_t would become
    // 4294967295, a huge threshold instead of none. 0 stands for no threshold and logs nothing.
    s->mirror_drop_px = drop_px > 0 ? uint32_t(drop_px) : 0;
    if (s->mirror_drop_px > 0) {
        log_printf("rvg: KZ8PC_RVG_MIRROR_DROP_PX=%u: the alpha mirror let go at a mirror pass of that many pixels or "
                   "more (a test: the pictures must be the same)",
                   s->mirror_drop_px);
    }
    s->ad_double = default_on("KZ8PC_RVG_AD_DOUBLE",
                              "rvg: KZ8PC_RVG_AD_DOUBLE=0: no doubled index stream - a C = Ad draw as two instances, "
                              "never joined with the next part's");
    s->fast_clear = default_on("KZ8PC_RVG_FAST_CLEAR",
                               "rvg: KZ8PC_RVG_FAST_CLEAR=0: the covering flat sprites drawn, not done as clears");
    s->mirror_sync_copy = default_off("KZ8PC_RVG_MIRROR_SYNC_COPY",
                                      "rvg: KZ8PC_RVG_MIRROR_SYNC_COPY=1: the alpha mirror synced from a copy of the "
                                      "target (a measurement)");
    s->mirror_pass = default_on("KZ8PC_RVG_MIRROR_PASS",
                                "rvg: KZ8PC_RVG_MIRROR_PASS=0: the alpha mirror's passes not drawn (a measurement: "
                                "DATE wrong where a draw's alpha bit varies)");
}

// Statement order counts here: date_copy must be settled before date_stencil, which depends on it,
// and the closing log line reads runs, run_tex and date_stencil together.
void read_date_runs(RvgSwitches* s) {
    const char* copy = env("KZ8PC_RVG_DATE_COPY");
    // The stored number is not the variable's: the text "0" stores 2 and the text "2" stores 1.
    // Anything else, "1" included, keeps 0 and logs nothing.
    s->date_copy = 0;
    if (copy && std::strcmp(copy, "0") == 0) {
        s->date_copy = 2;
        log_printf("rvg: KZ8PC_RVG_DATE_COPY=0: DATE draws read their target's old copy (a measurement: the picture "
                   "is wrong after alpha writes)");
    } else if (copy && std::strcmp(copy, "2") == 0) {
        s->date_copy = 1;
        log_printf("rvg: KZ8PC_RVG_DATE_COPY=2: a copy of the target before every DATE draw (a measurement: the GS's "
                   "own semantics)");
    }
    const char* stencil = env("KZ8PC_RVG_DATE_STENCIL");
    // The stencil way needs date_copy at 0, so either copy mode switches it off whatever
    // KZ8PC_RVG_DATE_STENCIL says. With KZ8PC_RVG_DATE_COPY=2, date_copy is 1 and date_stencil
    // comes out false.
    s->date_stencil = s->date_copy == 0 && !(stencil && std::strcmp(stencil, "0") == 0);
    log_printf("%s", s->date_stencil ? "rvg: DATE draws test the destination alpha's mirror in the stencil (no copies)"
                                     : "rvg: DATE draws read a copy of their target (KZ8PC_RVG_DATE_STENCIL=0)");
    // These two pass no line of their own because the summary at the end of this function reports
    // them.
    s->runs = default_on("KZ8PC_RVG_RUNS", nullptr);
    s->run_tex = default_on("KZ8PC_RVG_RUN_TEX", nullptr);
    s->run_work = default_on("KZ8PC_RVG_RUN_WORK",
                             "rvg: a replayed run's draws go to the submit stage one by one (KZ8PC_RVG_RUN_WORK=0)");
    s->run_walk = default_on("KZ8PC_RVG_RUN_WALK",
                             "rvg: the executor walks a replayed run's draws itself (KZ8PC_RVG_RUN_WALK=0)");
    s->run_regs = default_on("KZ8PC_RVG_RUN_REGS",
                             "rvg: a replay walks the run's commands for its registers (KZ8PC_RVG_RUN_REGS=0)");
    s->run_damage = clamped("KZ8PC_RVG_RUN_DAMAGE", 0, 2);
    s->run_check = default_on("KZ8PC_RVG_RUN_CHECK",
                              "rvg: KZ8PC_RVG_RUN_CHECK=0: the runs' records replayed unchecked (run_record_sound's "
                              "cost compared)");
    // This test chooses only the log line and leaves the fields alone. With KZ8PC_RVG_DATE_COPY=2
    // and the runs variable unset, runs stays true while the line says every part is resolved at
    // every frame, so `runs` alone does not tell that the stencil condition holds.
    if (s->runs && s->date_stencil) {
        log_printf("rvg: runs of model parts resolved once and replayed (their matrices and lighting from each frame, "
                   "their textures %s)",
                   s->run_tex ? "from their records while the sets stand" : "resolved at every replay (KZ8PC_RVG_RUN_TEX=0)");
    } else {
        log_printf("rvg: every model part resolved at every frame (%s)", s->runs ? "no alpha mirror" : "KZ8PC_RVG_RUNS=0");
    }
}

// The switches here are independent of each other, so their order sets only the order of the log
// lines.
void read_last(RvgSwitches* s) {
    s->alpha_log = default_off("KZ8PC_RVG_ALPHA_LOG",
                               "rvg: KZ8PC_RVG_ALPHA_LOG=1: draws that may write a GS alpha above 0x80 into a target "
                               "are counted (ALPHA>80) and logged (rvg alpha: ...)");
    s->bound_log = default_off("KZ8PC_RVG_BOUND_LOG",
                               "rvg: KZ8PC_RVG_BOUND_LOG=1: the alpha writes above 0x80 and the C = Ad draws by their "
                               "target's alpha bound are counted every 100 frames, the targets' bounds logged (rvg "
                               "bound: ...)");
    s->flare_batch = default_on("KZ8PC_RVG_FLARE_BATCH",
                                "rvg: KZ8PC_RVG_FLARE_BATCH=0: every flare query drawn as a pass of its own (a "
                                "comparison: the batch gives the same texels)");
    s->mirror_fold = default_off("KZ8PC_RVG_MIRROR_FOLD",
                                 "rvg: KZ8PC_RVG_MIRROR_FOLD=1: the alpha mirror's passes folded into their draws as "
                                 "one more instance (the pictures the same; slower on a GTX 1660 SUPER: the early depth "
                                 "test lost)");
    s->mirror_log = default_off("KZ8PC_RVG_MIRROR_LOG",
                                "rvg: KZ8PC_RVG_MIRROR_LOG=1: the first 40 draws that need an alpha mirror pass are "
                                "logged with their alpha ranges (rvg mirror: ...)");
    s->alpha_bound = default_on("KZ8PC_RVG_ALPHA_BOUND",
                                "rvg: KZ8PC_RVG_ALPHA_BOUND=0: the targets' alpha not bounded - a draw textured from a "
                                "target may write any alpha, as before (a comparison: the pictures must be the same)");
}

void read_frame_open(RvgSwitches* s) {
    s->mirror_resync = default_off("KZ8PC_RVG_MIRROR_RESYNC",
                                   "rvg: KZ8PC_RVG_MIRROR_RESYNC=1: the alpha mirrors synced again at every frame (a "
                                   "measurement)");
    const char* aniso = env("KZ8PC_RVG_ANISO");
    // 0 is kept for an unset variable, leaving the choice to the settings. Once set, the result is
    // 1 to 16: "0" and "1" give 1, "5" stays 5 and "32" gives 16. So "0" forces the filtering's
    // most to 1 and does not hand the choice back to the settings.
    s->aniso = 0;
    if (aniso) {
        int n = std::atoi(aniso);
        s->aniso = n > 16 ? 16 : n < 2 ? 1 : n;
        log_printf("rvg: KZ8PC_RVG_ANISO=%d: the anisotropic filtering's most, whatever the settings", s->aniso);
    }
    s->aniso_zero = clamped("KZ8PC_RVG_ANISO_ZERO", 0, 2);
    if (s->aniso_zero == 1) {
        log_printf("rvg: KZ8PC_RVG_ANISO_ZERO=1: the anisotropic draws take their centre's colour alone (a check: the "
                   "pictures must equal those without the filtering)");
    } else if (s->aniso_zero == 2) {
        log_printf("rvg: KZ8PC_RVG_ANISO_ZERO=2: the anisotropic taps unweighted by their alpha (a comparison: a "
                   "hardware filter's way, the hidden texels' colours shown)");
    }
    const char* trace = env("KZ8PC_RVG_TRACE");
    // Parsed unlike default_on: any value that reads as 0 or less turns it off, so "no" does too,
    // where default_on would stay on. The line is logged when the switch is on, which includes the
    // unset case.
    s->trace = !(trace && std::atoi(trace) <= 0);
    if (s->trace) log_printf("rvg: the Trace hotkey (F9) logs the draws of the next frame");
    const char* profile = env("KZ8PC_RVG_PROFILE");
    int frames = profile ? std::atoi(profile) : 0;
    // A negative count becomes 0, which means off; no line is logged for either outcome.
    s->profile = frames > 0 ? frames : 0;
}

void read_frame_close(RvgSwitches* s) {
    const char* stats = env("KZ8PC_RVG_STATS");
    int n = stats ? std::atoi(stats) : 0;
    s->stats = n >= 1 ? n : 0;
}

}  // namespace

// Every call reads the environment and logs again, so reading each group once is up to the caller.
// A value outside the enum matches no case and leaves `s` untouched.
void rvg_switches_read(RvgSwitches* s, RvgSwitchGroup group) {
    switch (group) {
    case RVG_SWITCHES_FIRST: read_first(s); break;
    case RVG_SWITCHES_DATE_RUNS: read_date_runs(s); break;
    case RVG_SWITCHES_LAST: read_last(s); break;
    case RVG_SWITCHES_FRAME_OPEN: read_frame_open(s); break;
    case RVG_SWITCHES_FRAME_CLOSE: read_frame_close(s); break;
    }
}

// Built on the first call, and every caller gets the same object by reference. Nothing is read
// from the environment here: before its group is read a field shows its default, such as trace
// true and stats 0. The fields have no lock of their own.
RvgSwitches& rvg_switches() {
    static RvgSwitches s;
    return s;
}
