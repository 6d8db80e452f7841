// The arithmetic of the flare queries, kept free of Direct3D so that it is tested on the host:
// the sizes the GS passes through while it halves a query's copied box down to one texel, the
// weight each copied pixel has in that texel, the query records of the frame's batch, and the
// sum a query's result texel takes from the pixels that passed.
#pragma once

#include <cstdint>

constexpr int kRvgFlareMaxSteps = 16;
constexpr int kRvgFlareWeights = 68;  // 64 weights, then 4 zeros
constexpr int kRvgFlareCopyMax = 64;

// One axis's halving steps (from, to).
struct RvgFlareSteps {
    int count = 0;
    int from[kRvgFlareMaxSteps] = {};
    int to[kRvgFlareMaxSteps] = {};
};
// Both axes' sequences for a box of `columns` x `rows` GS pixels: the column axis from
// min(columns, 64), the row axis from min(rows, 64) when columns is above 17, otherwise from the
// column axis's start; each size n is followed by n - 1 (odd) or n / 2 (even), never below 1;
// the sequence ends when both reach 1, after at most 16 steps.
void rvg_flare_halving(int columns, int rows, RvgFlareSteps* column_steps, RvgFlareSteps* row_steps);
// One axis's weights in the final texel: the identity over the `size` copied pixels with each
// step applied in turn (output l of a step from b to n samples the input at l x b / n + 0.5
// bilinearly; outputs from n on keep what they held); 64 weights then 4 zeros. Memoised.
void rvg_flare_weights(int size, const RvgFlareSteps& steps, float out[kRvgFlareWeights]);

// A query's record in the batch (8 float4 = 128 bytes) and a weight set (512 bytes).
struct RvgFlareRecord {
    int32_t box[4];       // origin x, y; columns; rows (the copy's size)
    int32_t rects[5][4];  // x0, y0, x1, y1 (exclusive)
    int32_t misc[4];      // rectangle count; depth test; Cs; weight set index
    float z[4];           // the lamp's Z in depth units; the result texel's column and row; 0
};
static_assert(sizeof(RvgFlareRecord) == 128, "a flare record is 8 float4");
struct RvgFlareWeightSet {
    float columns[64];
    float rows[64];
};
static_assert(sizeof(RvgFlareWeightSet) == 512, "a weight set is 32 float4");

// The per-query constants of the flare pass (CbFlare, 688 bytes).
struct RvgFlareConstants {
    int32_t box[4];
    int32_t rects[5][4];
    int32_t misc[4];  // rectangle count; depth test; Cs; half-height flag
    float zs[4];      // native depth pixels per GS pixel x, y; the lamp's Z; 0
    int32_t screen[4];
    float wx[kRvgFlareWeights];
    float wy[kRvgFlareWeights];
};
static_assert(sizeof(RvgFlareConstants) == 688, "CbFlare is 688 bytes");

// The lamp's Z in the depth target's units: Z x 2^-32 (PSMZ32), 2^-24 (PSMZ24), 2^-16 (16-bit).
float rvg_flare_depth_units(uint32_t z, uint32_t zpsm);
// Whether a depth test code passes the lamp's Z against a stored depth: 1 always, 2 when
// z >= stored, 3 when z > stored; any other code never.
bool rvg_flare_depth_passes(int test, float z, float stored);
// The result texel from the weighted sum of 255 per passing pixel: A = floor(sum + 0.5) within
// 0..255, colour min((Cs x A) >> 7, 255); packed as 0xAACCCCCC.
uint32_t rvg_flare_result(float sum, uint32_t cs);

// A traced query evaluated on the CPU against the Z buffer as read back: `depth` holds the
// buffer's depth-unit values, `depth_width` x `depth_height`, `scale_x`/`scale_y` native pixels a
// GS pixel, `half_height` when it holds every other row. Counts the box's pixels inside a
// rectangle and those that pass, the passing pixels' weighted sum, the lowest and highest stored
// depth met (depth units), and the texel as `rvg_flare_result` makes it.
struct RvgFlareTrace {
    uint32_t pixels = 0, passed = 0;
    float low = 0.0f, high = 0.0f;
    uint32_t alpha = 0, result = 0;
};
RvgFlareTrace rvg_flare_evaluate(const RvgFlareConstants& q, const float* depth, int32_t depth_width,
                                 int32_t depth_height);

// The centres of traced flare queries some of whose pixels passed, kept for probing the next
// traced frame: up to 4; once full, a query with more passed pixels replaces the note with fewest.
struct RvgFlareProbeNotes {
    int32_t count = 0;
    int32_t x[4] = {}, y[4] = {};
    uint32_t passed[4] = {};
};
void rvg_flare_probe_note(RvgFlareProbeNotes* notes, int32_t x, int32_t y, uint32_t passed);
