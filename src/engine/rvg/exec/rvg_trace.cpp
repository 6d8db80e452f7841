/*
 * Builds the text of trace, probe and stale-target lines and keeps the counters and switches
 * behind them in file-level state. The draw and skipped lines each take a new trace number, and a
 * probe line quotes the last one taken, so a probe must be formatted after its draw's line and
 * before the next. The line builders return strings for the caller to log, while the switches and
 * the stale note log for themselves. Environment values are read at first use and then held until
 * rvg_trace_reset.
 */
#include "engine/rvg/exec/rvg_trace.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "base/log/log.h"
#include "engine/gs/rvg_gs.h"

namespace {

uint32_t g_trace_number = 0;

struct Probes {
    int state = -1;  // -1 unread, 0 off, 1 on
    bool from_notes = false;  // the points are flare-query centres, not the environment's
    RvgProbePoints points;
    // Last RGBA value seen, by target address and point number; the address serves as a key and is
    // never dereferenced here.
    std::map<std::pair<const void*, int>, uint32_t> last;
};
Probes g_probes;

struct StaleLog {
    int state = -1;
    uint32_t lines = 0;
};
StaleLog g_stale;

void append(std::string* text, const char* format, ...) __attribute__((format(printf, 2, 3)));
void append(std::string* text, const char* format, ...) {
    // One call adds at most 639 characters and cuts the rest, so text of unknown length needs a
    // precision in its format or a plain += instead.
    char piece[640];
    va_list args;
    va_start(args, format);
    std::vsnprintf(piece, sizeof piece, format, args);
    va_end(args);
    *text += piece;
}

}  // namespace

void rvg_trace_start() { g_trace_number = 0; }
uint32_t rvg_trace_next() { return ++g_trace_number; }
uint32_t rvg_trace_last() { return g_trace_number; }

size_t rvg_texture_text(char* out, size_t size, uint32_t tex0_low, uint32_t tex0_high, const RvgTraceSource* source) {
    if (!out || size == 0) return 0;
    GsTex0Wide t;
    gs_tex0_decode(tex0_low, tex0_high, &t);
    std::string text;
    // The size exponents are held to 11, so the printed sides stop at 2048: tw 8 gives 256, and tw
    // 15 gives 2048 rather than 32768.
    append(&text, "tex 0x%X tbw %u %s %ux%u tfx %u tcc %u cbp 0x%X csa %u", t.tbp0, t.tbw, gs_psm_name(t.psm),
           1u << (t.tw > 11 ? 11 : t.tw), 1u << (t.th > 11 ? 11 : t.th), t.tfx, t.tcc, t.cbp, t.csa);
    if (source) {
        if (source->from_target) {
            append(&text, " from the target at 0x%X", source->target_block);
        } else {
            if (source->mean_known) {
                const uint32_t m = source->mean;
                // Red is the low byte, so a mean of 0x80402010 prints as "10 20 40 a 80".
                append(&text, " from an upload / plane, mean %02X %02X %02X a %02X", m & 0xFF, (m >> 8) & 0xFF,
                       (m >> 16) & 0xFF, m >> 24);
            } else {
                text += " from an upload / plane";
            }
            if (source->owners) append(&text, " (%.509s)", source->owners);
        }
    }
    std::snprintf(out, size, "%s", text.c_str());
    // The length is that of the text as stored, without its terminator: size - 1 when it was cut.
    // The early return for size 0 keeps this subtraction from wrapping.
    return std::min(text.size(), size - 1);
}

std::string rvg_trace_draw_line(const RvgTraceDraw& d) {
    std::string pieces;
    // Exact vertex bounds take precedence; a part's approximate rectangle is printed when there
    // are none.
    if (d.has_bounds) {
        append(&pieces, " | GS (%.3f,%.3f)-(%.3f,%.3f)", d.gs[0], d.gs[1], d.gs[2], d.gs[3]);
        if (d.textured) append(&pieces, " uv (%.3f,%.3f)-(%.3f,%.3f)", d.uv[0], d.uv[1], d.uv[2], d.uv[3]);
    } else if (d.part && d.has_rect) {
        append(&pieces, " | GS about (%.1f,%.1f)-(%.1f,%.1f)", d.rect[0], d.rect[1], d.rect[2], d.rect[3]);
    }
    append(&pieces, " | scissor GS (%.2f,%.2f)-(%.2f,%.2f) of native %dx%d", d.scissor[0], d.scissor[1], d.scissor[2],
           d.scissor[3], d.native_width, d.native_height);
    if (d.part && d.has_mean)
        append(&pieces, " | vertex mean %.1f %.1f %.1f a %.1f", d.mean[0], d.mean[1], d.mean[2], d.mean[3]);
    if (d.part && d.depth_mode == 2) pieces += " | Z from w (matrix)";
    if (d.part && d.depth_mode == 0) pieces += " | Z from clip z";
    if (d.fog) append(&pieces, " | fogcol %02X %02X %02X", d.fog_rgb[0], d.fog_rgb[1], d.fog_rgb[2]);
    char program[24] = "";
    if (d.part && d.program >= 0) std::snprintf(program, sizeof program, " program %d", int(d.program));
    std::string line;
    // The trace number is taken while the line is formatted, so building a line twice for one draw
    // would use up two numbers.
    append(&line,
           "rvg trace %u: %s %u%s | FRAME 0x%X psm %02X %dx%d FBMSK %08X | ZBUF %s0x%X | PRIM %03X | ALPHA %02X FIX "
           "%02X%s | ATST %d ref %02X afail %d | DATE %d datm %d | ZTST %d func %d write %d | %d pass(es) | ",
           rvg_trace_next(), d.part ? "vu1" : "gs", d.count, program, d.frame_block, d.frame_psm, int(d.gs_width),
           int(d.gs_height), d.fbmsk, d.has_zbuf ? "" : "(none) ", d.has_zbuf ? d.zbuf_block : 0u, d.prim, d.alpha,
           d.fix, d.blend_off ? " (off)" : "", d.atst, d.aref, d.afail, d.date, d.datm, d.ztst, d.zfunc, d.zwrite,
           d.passes);
    // Added outside append, so a long texture text is not cut by its buffer.
    line += d.textured && d.texture ? d.texture : "untextured";
    line += pieces;
    return line;
}

std::string rvg_trace_skipped_line(const char* reason, uint32_t frame_low, uint32_t frame_high, uint32_t fbmsk,
                                   uint32_t prim, bool textured, const char* texture) {
    const uint64_t frame = gs_frame_normalise(uint64_t(frame_high) << 32 | frame_low);
    std::string line;
    append(&line, "rvg trace %u: skipped (%s): FRAME 0x%X psm %02X FBMSK %08X | PRIM %03X | %s", rvg_trace_next(),
           reason, (uint32_t(frame) & 0x1FF) * 32, (uint32_t(frame) >> 24) & 0x3F, fbmsk, prim,
           textured && texture ? texture : "untextured");
    return line;
}

RvgProbePoints rvg_probe_parse(const char* value) {
    RvgProbePoints p;
    if (!value) return p;
    const char* at = value;
    while (p.count < 4) {
        while (*at == ' ' || *at == '/' || *at == ';') ++at;
        int x, y, used = 0;
        // %n is stored only once both numbers were read, and gives how far to advance.
        // "10,20/30,40" yields two points, but "1,2,3,4" yields one, since a comma is not skipped
        // between points.
        if (std::sscanf(at, " %d , %d%n", &x, &y, &used) != 2 || used == 0) break;
        p.x[p.count] = x;
        p.y[p.count] = y;
        ++p.count;
        at += used;
    }
    return p;
}

bool rvg_probe_init() {
    Probes& p = g_probes;
    if (p.state < 0) {
        const char* value = std::getenv("KZ8PC_RVG_PROBE");
        p.points = rvg_probe_parse(value);
        p.state = p.points.count > 0 ? 1 : 0;
        if (p.state) {
            log_printf("rvg: KZ8PC_RVG_PROBE=%s: %d point(s) read back after each draw of a traced frame (F9)", value,
                       int(p.points.count));
        }
    }
    return p.state == 1;
}

const RvgProbePoints& rvg_probe_points() { return g_probes.points; }

// Setting 0 rather than -1 keeps rvg_probe_init from reading the environment again.
void rvg_probe_off() { g_probes.state = 0; }

namespace {
RvgFlareProbeNotes g_flare_notes;
}  // namespace

RvgFlareProbeNotes& rvg_trace_flare_notes() { return g_flare_notes; }

void rvg_probe_from_flare_notes() {
    Probes& p = g_probes;
    // Settles the state first, so that points named in the environment win over the flare centres.
    rvg_probe_init();
    if (p.state == 1 || g_flare_notes.count == 0) return;
    p.points = RvgProbePoints{};
    for (int i = 0; i < g_flare_notes.count; ++i) {
        p.points.x[i] = g_flare_notes.x[i];
        p.points.y[i] = g_flare_notes.y[i];
        log_printf("rvg trace: probing (%d,%d), the centre of a flare query %u pixels of whose shape passed",
                   int(g_flare_notes.x[i]), int(g_flare_notes.y[i]), g_flare_notes.passed[i]);
    }
    p.points.count = g_flare_notes.count;
    p.state = 1;
    // Marks the points as borrowed, so rvg_probe_flare_points_end drops these and leaves the
    // environment's alone.
    p.from_notes = true;
}

void rvg_probe_flare_points_end() {
    // The notes are cleared before the early return, so they go even when they never became probe
    // points.
    g_flare_notes = RvgFlareProbeNotes{};
    Probes& p = g_probes;
    if (!p.from_notes) return;
    p.from_notes = false;
    p.points = RvgProbePoints{};
    if (p.state == 1) p.state = 0;
}

std::string rvg_probe_value(const void* target, uint32_t block, int32_t gs_width, int32_t gs_height, int point,
                            uint32_t rgba) {
    auto key = std::make_pair(target, point);
    auto found = g_probes.last.find(key);
    if (found != g_probes.last.end() && found->second == rgba) return {};
    char was[40] = "first read";
    if (found != g_probes.last.end()) {
        const uint32_t w = found->second;
        std::snprintf(was, sizeof was, "was %02X %02X %02X a %02X", w & 0xFF, (w >> 8) & 0xFF, (w >> 16) & 0xFF,
                      w >> 24);
    }
    g_probes.last[key] = rgba;
    std::string line;
    // The mask keeps the index within the four slots, while the history key uses the whole number:
    // point 5 shows slot 1's coordinates but has its own last value.
    const int i = point & 3;
    append(&line, "rvg probe (%d,%d) of 0x%X %dx%d after trace %u: %02X %02X %02X a %02X (%s)",
           int(g_probes.points.x[i]), int(g_probes.points.y[i]), block, int(gs_width), int(gs_height),
           rvg_trace_last(), rgba & 0xFF, (rgba >> 8) & 0xFF, (rgba >> 16) & 0xFF, rgba >> 24, was);
    return line;
}

bool rvg_stale_log_on() {
    StaleLog& s = g_stale;
    if (s.state < 0) {
        const char* value = std::getenv("KZ8PC_RVG_STALE_LOG");
        // "0" or a value that does not start with a number leaves the log off.
        s.state = value && std::atoi(value) > 0 ? 1 : 0;
        if (s.state) {
            log_printf("rvg: KZ8PC_RVG_STALE_LOG=1: a draw's state naming a texture target that is gone is logged "
                       "(the first 20)");
        }
    }
    return s.state == 1;
}

void rvg_stale_note_checked(const void* target, bool alive, const char* label, uint64_t frame, int32_t program,
                            bool run_work) {
    StaleLog& s = g_stale;
    if (!rvg_stale_log_on() || s.lines >= 20 || alive) return;
    // Counted before printing, so the twentieth line itself carries the closing remark. Live
    // targets return earlier and use up none of the twenty.
    ++s.lines;
    log_printf("rvg stale: frame %llu: %s names texture target %p, which is gone (program %d, a run's work %s)%s",
               (unsigned long long)frame, label, target, int(program), run_work ? "yes" : "no",
               s.lines == 20 ? " (no more of these lines)" : "");
}

void rvg_trace_reset() {
    g_trace_number = 0;
    // A fresh Probes or StaleLog has state -1, which makes the next use read its environment
    // variable again.
    g_probes = Probes{};
    g_stale = StaleLog{};
    g_flare_notes = RvgFlareProbeNotes{};
}
