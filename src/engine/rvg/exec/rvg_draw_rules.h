// The portable decisions of a GS draw between its assembly and its Direct3D calls: the pending
// vertices' measures, whether sprites cover their whole target, whether a covering draw can be a
// clear (and why not), the pixel program's flags word for a state and for each pass, the form a
// C = Ad pass is drawn in, and the alphas a pass can write.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/gs/rvg_gs_state.h"
#include "engine/rvg/exec/rvg_prim_assembly.h"

struct RvgRect {
    int32_t x0, y0, x1, y1;
};

// One pass over the pending vertices: the drawn rectangle (floor(min) - 2 .. ceil(max) + 2), the
// vertex alpha range, whether every colour and every depth equal the first vertex's.
struct RvgVertexMeasure {
    RvgRect rect;
    int32_t alpha_min, alpha_max;
    bool flat_colour, flat_depth;
};
RvgVertexMeasure rvg_vertex_measure(const RvgPendingVertex* v, uint32_t count);

// The rectangle of vertices in native pixels, as the drawn-rectangle notes take it.
RvgRect rvg_vertex_rect(const RvgPendingVertex* v, uint32_t count);

// Whether the pending vertices are 1..32 sprites (six vertices each) that together cover the
// whole target, with a scissor that covers it as well.
struct RvgCoverTarget {
    uint32_t prim_type;
    bool has_target, depth_as_frame;
    int32_t samples;
    int32_t width, height;  // native
    int32_t scissor[4];     // x0, y0, x1, y1 native
};
bool rvg_covering_sprites(const RvgPendingVertex* v, uint32_t count, const RvgCoverTarget& target);

// The fast-clear decision for a draw that covers its target.
enum : uint8_t { kRvgClearColour = 1, kRvgClearDepth = 2, kRvgClearMirror = 4, kRvgClearNothing = 8 };
struct RvgClearInput {
    bool switch_on;          // KZ8PC_RVG_FAST_CLEAR
    bool traced;             // flicker analysis or a traced frame
    int passes;
    bool alpha_test;         // the pass tests alpha
    bool date;
    bool scan_mask;
    bool textured, blended;
    uint32_t flags;          // the pixel program's flags word (fog, output scaling, C = Ad in the program)
    uint32_t frame_psm;
    bool flat_colour, flat_depth;
    uint32_t fbmsk;
    uint8_t colour_mask;     // the pass's mask within the state's
    bool fba;
    bool writes_depth;       // the pass writes depth into a bound depth target
    bool depth_tested;       // the depth test is on and its function is not ALWAYS
    bool mirror;             // the draw takes part in the alpha mirror
    int32_t known_alpha;     // the target's known alpha, -1 unknown
    uint32_t rgba;           // the first vertex's colour
    float z;                 // the first vertex's depth
};
struct RvgClearDecision {
    uint8_t flags;           // 0: drawn (reason says why)
    float colour[4];
    float depth;
    uint8_t stencil;
    const char* reason;
};
RvgClearDecision rvg_fast_clear_decide(const RvgClearInput& in);

// Whether a draw that covers its target writes one alpha into every pixel of it (after which the
// target's alpha is known): one pass with no alpha test (an alpha test that nothing passes leaves
// one pass of what failing pixels write), no DATE, no depth test that refuses pixels, no scan
// mask, untextured, one vertex alpha, FBMSK's top byte 0 and alpha in the pass's mask.
bool rvg_flat_alpha_write(const GsDrawState& state, bool covers, bool depth_tested, bool textured, int32_t alpha_min,
                          int32_t alpha_max);

// The flags word of a state before its passes: the texture's bits, fog, the output mode and FIX
// as the coefficient, the scan mask, FBA, C = Ad in the program and a DATE read of the target copy.
uint32_t rvg_state_flags(const GsDrawState& state, uint32_t texture_flags, bool date_copy);

// The flags word of one pass (0 or 1): the alpha test's function (bits 6..8) and gate (bits
// 10..11): the first pass of a tested state discards what fails, a second pass what passes.
uint32_t rvg_pass_flags(uint32_t flags, const GsDrawState& state, int pass);

// Which form a pass of a C = Ad blend (destination-alpha factor) takes: two instances of one
// draw (with the switch on, for a pass that writes no depth and a blend that adds to the
// destination, unless the pass flips the alpha mirror's bit (record mode 3) and the pair switch is
// off), or two draws; two draws that flip the mirror's bit are the keep draw (tested, the bit
// kept) and the invert draw (tested, the bit inverted), since a second draw tested after the
// first had flipped the bit would find it no longer equal to DATM.
enum RvgAdForm : uint8_t { kRvgAdNone, kRvgAdInstances, kRvgAdTwice, kRvgAdPair };
RvgAdForm rvg_ad_form(const GsDrawState& state, bool depth_as_frame, uint8_t pass_mask, bool pass_writes_depth,
                      bool instances_switch, uint8_t record_mode = 0, bool pair_switch = true);

// The stencil mode of a sub-pass (the depth-stencil state's modes 0..6) from its alpha-mirror
// record's mode (0 for a draw outside the mirror): the record's own, except that the two-instance
// form of a C = Ad draw whose passing pixels flip the mirror's bit (record mode 3) counts its two
// instances in the stencil (mode 6) so that the bit flips once, and the keep and invert pair
// tests and keeps the bit in its first draw (mode 2) and inverts it in its second (mode 3). Mode 6
// outside that case would test the mirror's bit of a draw that has no DATE (refusing its pixels
// where the bit differs) and leave its count in the stencil.
uint8_t rvg_pass_stencil_mode(RvgAdForm form, uint8_t record_mode, int sub = 0);

// The alphas a pass can write: whether any, and the lowest and highest. `gate` 1 keeps what
// passes the alpha test, 2 what fails it, 0 no test.
struct RvgAlphaRange {
    bool written;
    int32_t low, high;
};
RvgAlphaRange rvg_draw_alpha_range(bool textured, bool tcc, uint32_t tfx, int32_t tex_low, int32_t tex_high,
                                   uint32_t alpha_function, uint32_t aref, int gate, int32_t vertex_min,
                                   int32_t vertex_max);

// The texture's alpha range a draw reads by its alpha mode (1: TA0 always; 2: TA0 or TA1 by the
// stored top bit; otherwise any alpha). A texture that is a render target with a known alpha
// bound (`bound_low` 0..255; -1 unbounded or not kept) reads within that bound, and in mode 2
// only TA1 (a bound at 0x80 and above) or only TA0 (below 0x80) when the bound lies on one side.
void rvg_texture_alpha_range(uint32_t alpha_mode, uint8_t ta0, uint8_t ta1, int32_t* low, int32_t* high,
                             int32_t bound_low = -1, int32_t bound_high = -1);

// The alpha mirror's record of one pass (the stencil's copy of alpha bit 7, 2 for set): how the
// pass changes the mirror. Modes: 0 untouched; 1 the pass writes alpha (no DATE); 2 a DATE draw;
// 3 a DATE draw whose passing pixels all receive the bit opposite to DATM.
struct RvgMirrorRecord {
    uint8_t mode;
    uint8_t bit;             // mode 1: the one bit written (0 when it varies); modes 2, 3: DATM
    uint8_t pass;            // a mirror pass is needed (the written bit varies within the draw)
    uint8_t keep;            // the bit the mirror pass keeps (its pixels writing it are discarded)
    uint8_t depth_function;  // the draw's depth function code
    uint8_t depth_test;
    uint8_t reason;          // the reason class of the alpha range, 0 unclassified
};
static_assert(sizeof(RvgMirrorRecord) == 7, "a mirror record takes seven bytes");
struct RvgMirrorPass {
    bool date, datm;
    uint8_t depth_function;
    bool depth_test;
    uint8_t write_mask;  // the pass's colour mask (8: alpha)
    uint32_t fbmsk;
    bool fba;
    RvgAlphaRange range;  // what the pass writes
    bool all;             // every alpha-writing pass counts as varying (KZ8PC_RVG_MIRROR_ALL)
};
// Whether the pass goes to the mirror log (and takes a reason class): an alpha-writing pass with
// FBMSK's bit 31 clear, no FBA and a written bit that varies (or every such pass with `all`).
bool rvg_mirror_logged(const RvgMirrorPass& pass);
RvgMirrorRecord rvg_mirror_decide(const RvgMirrorPass& pass, uint8_t reason);
// The reason class of a pass from its vertex alpha range and its texture's (none: `texture` false):
// 1 vertex alpha constant, texture alpha varying; 2 vertex alpha varying, texture alpha constant
// or absent; 3 both varying; 4 both constant.
uint8_t rvg_mirror_reason(int32_t vertex_low, int32_t vertex_high, bool texture, int32_t texture_low,
                          int32_t texture_high);
// The depth function a mirror pass tests with: the draw's, met at the depth the draw itself has
// just written when it wrote depth (GREATER as GREATER_EQUAL, LESS as LESS_EQUAL, NOT_EQUAL as
// ALWAYS).
uint8_t rvg_mirror_pass_function(uint8_t function, bool after_depth_writes);
// The alphas a pass lands in its target: with FBA bit 7 is set in every one of them.
RvgAlphaRange rvg_fba_range(RvgAlphaRange range, bool fba);
// A target's alpha bound (`low` -1 unbounded) after a pass writing `written`: a covering pass sets
// it, another widens a bounded one and leaves an unbounded one so.
void rvg_alpha_bound_fold(int32_t* low, int32_t* high, RvgAlphaRange written, bool covering);
// Whether a pass writing `range` (bit 31 of FBMSK clear, no FBA) writes alphas on both sides of 0x80.
inline bool rvg_range_varies(RvgAlphaRange r) { return r.written && (r.low >= 0x80) != (r.high >= 0x80); }

// The "rvg alpha:" line of a draw that may write alphas above 0x80 (`last` closes the lines).
struct RvgAlphaLogDraw {
    bool part;
    RvgAlphaRange range;
    int32_t width, height;
    uint32_t frame_psm, prim, alpha;
    bool textured, tcc;
    int32_t vertex_min, vertex_max;
};
void rvg_alpha_log_line(const RvgAlphaLogDraw& draw, bool last, char* out, size_t size);

// What the "rvg mirror:" line of a pass needing a mirror pass and the "rvg bound:" lines of an
// alpha write above 0x80 tell about the pass (`last` closes the lines).
struct RvgPassLogDraw {
    bool flat, date, fba, covering;
    RvgAlphaRange written;
    int32_t vertex_low, vertex_high;
    uint8_t texture;  // 0 untextured, 1 a target's texture, 2 a set's or an upload's
    bool texture_alpha;  // the pass reads the texture's alpha (TCC)
    int32_t texture_low, texture_high;
    int32_t bound_low, bound_high;  // a target texture's alpha bound (low -1: unbounded)
    uint8_t ta0, ta1, mode, tfx;
    uint8_t alpha;  // ALPHA's low byte
    uint32_t fbmsk;
    uint32_t block;  // the target's base block
    int32_t gs_width, gs_height, width, height;  // the target's GS and native sizes
};
void rvg_mirror_log_line(const RvgPassLogDraw& draw, bool last, char* out, size_t size);
// The traced frame's line of a mirror pass (trace number `number`): drawn after its draw with
// `function` (`after_writes`: the draw wrote depth), or folded into it as instance `fold_instance`
// (-1: not folded), which tests depth EQUAL.
void rvg_mirror_trace_line(uint32_t number, const RvgMirrorRecord& r, int fold_instance, uint8_t function,
                           bool after_writes, char* out, size_t size);
// One line, or two for a textured pass (its texture's alpha), separated by a newline.
void rvg_bound_log_lines(const RvgPassLogDraw& draw, bool last, char* out, size_t size);

// The native rectangle a self-textured draw reads: its vertices' texture coordinates (UV: U / 16;
// STQ: s / q, already in texels) less the texture's offset, in the target's native pixels
// (`native_per_texel` x and y), widened by 2; false when it cannot be told (no scale).
bool rvg_feedback_rect(const RvgPendingVertex* v, uint32_t count, bool stq, const float offset[2],
                       const float native_per_texel[2], RvgRect* out);
// Whether `r` overlaps (shares a pixel with) any of `list`.
bool rvg_rect_overlaps_any(const RvgRect& r, const RvgRect* list, size_t count);

// The pixel area of a ∩ b within 0..width, 0..height.
int64_t rvg_rect_overlap_area(const RvgRect& a, const RvgRect& b, int32_t width, int32_t height);
