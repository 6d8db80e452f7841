/*
 * Works out a flare's brightness on the CPU from the depth values under its box. One part plans
 * how a copied area is halved step by step and turns those steps into a weight for each copied
 * pixel along one axis. The other sums the column weight times the row weight over the pixels that
 * pass the depth test, and makes an alpha and a colour of the sum. The weights are memoised behind
 * a lock.
 */
#include "engine/d3d/rvg_flare_math.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

int halve(int n) {
    // An odd size first drops to the even one below: 7, 6, 3, 2, 1. The floor of 1 keeps a later
    // division by the size from meeting 0.
    int next = (n & 1) ? n - 1 : n / 2;
    return next < 1 ? 1 : next;
}

// The memo: 64 slots keyed by the copy size and the steps.
struct WeightSlot {
    bool used = false;
    int size = 0;
    RvgFlareSteps steps;
    float weights[kRvgFlareWeights];
};
// One entry a slot: a key that hashes to a taken slot replaces what was there, so same_key must
// confirm each hit.
WeightSlot g_memo[64];
std::mutex g_memo_lock;

int memo_slot(int size, const RvgFlareSteps& s) {
    uint64_t h = uint64_t(uint32_t(size)) << 8 | uint32_t(s.count);
    for (int i = 0; i < s.count; ++i) {
        h ^= uint64_t(uint32_t(s.from[i])) << 8 | uint32_t(s.to[i]);
        h *= 0x100000001B3ull;
    }
    const uint32_t low = uint32_t(h), high = uint32_t(h >> 32);
    // Folds bits 29 to 34 of the hash into its low six, giving a slot from 0 to 63.
    return int((low ^ (high << 3 | low >> 29)) & 63);
}

bool same_key(const WeightSlot& slot, int size, const RvgFlareSteps& s) {
    if (!slot.used || slot.size != size || slot.steps.count != s.count) return false;
    for (int i = 0; i < s.count; ++i)
        if (slot.steps.from[i] != s.from[i] || slot.steps.to[i] != s.to[i]) return false;
    return true;
}

int limit_index(int i) { return i < 0 ? 0 : (i > 63 ? 63 : i); }

}  // namespace

void rvg_flare_halving(int columns, int rows, RvgFlareSteps* column_steps, RvgFlareSteps* row_steps) {
    *column_steps = RvgFlareSteps{};
    *row_steps = RvgFlareSteps{};
    int cx = columns < kRvgFlareCopyMax ? columns : kRvgFlareCopyMax;
    if (cx < 1) cx = 1;
    int cy = cx;
    // Up to 17 columns the copy is treated as square and rows is ignored.
    if (columns > 17) cy = rows < kRvgFlareCopyMax ? rows : kRvgFlareCopyMax;
    if (cy < 1) cy = 1;
    // Both axes take the same number of steps; the one that reaches 1 first goes on with steps
    // from 1 to 1.
    for (int i = 0; i < kRvgFlareMaxSteps && (cx > 1 || cy > 1); ++i) {
        column_steps->from[i] = cx;
        row_steps->from[i] = cy;
        cx = halve(cx);
        cy = halve(cy);
        column_steps->to[i] = cx;
        row_steps->to[i] = cy;
        column_steps->count = row_steps->count = i + 1;
    }
}

void rvg_flare_weights(int size, const RvgFlareSteps& steps, float out[kRvgFlareWeights]) {
    const int slot = memo_slot(size, steps);
    {
        // Held for the lookup only. Two threads may both miss and compute the same weights, which
        // does no harm as they store equal values.
        std::lock_guard<std::mutex> lock(g_memo_lock);
        if (same_key(g_memo[slot], size, steps)) {
            std::memcpy(out, g_memo[slot].weights, sizeof g_memo[slot].weights);
            return;
        }
    }
    // map[l][j]: the weight of copied pixel j at position l.
    static thread_local double map[64][64], next[64][64];
    std::memset(map, 0, sizeof map);
    for (int i = 0; i < size && i < 64; ++i) map[i][i] = 1.0;
    for (int k = 0; k < steps.count; ++k) {
        const int b = steps.from[k], n = steps.to[k] > 64 ? 64 : steps.to[k];
        // Positions from n on keep the values of the step before, and later steps can read them: a
        // step from 1 to 1 averages positions 0 and 1.
        std::memcpy(next, map, sizeof map);
        for (int l = 0; l < n; ++l) {
            // A bilinear sample. From 4 to 2, position 0 gives d = 0.5, half each of 0 and 1; from
            // 5 to 4, position 1 gives d = 1.75, a quarter of 1 and three quarters of 2.
            const double d = double(l) * b / n + 0.5;
            const double f = d - std::floor(d);
            const int i0 = limit_index(int(std::floor(d))), i1 = limit_index(int(std::floor(d)) + 1);
            for (int j = 0; j < 64; ++j) next[l][j] = (1.0 - f) * map[i0][j] + f * map[i1][j];
        }
        std::memcpy(map, next, sizeof map);
    }
    for (int j = 0; j < 64; ++j) out[j] = float(map[0][j]);
    for (int j = 64; j < kRvgFlareWeights; ++j) out[j] = 0.0f;
    std::lock_guard<std::mutex> lock(g_memo_lock);
    WeightSlot& s = g_memo[slot];
    s.used = true;
    s.size = size;
    s.steps = steps;
    std::memcpy(s.weights, out, sizeof s.weights);
}

// Divides by 2^32, 2^24 or 2^16, so a 16-bit z of 32768 gives 0.5. The largest 32-bit values round
// to 1.0 as a float.
float rvg_flare_depth_units(uint32_t z, uint32_t zpsm) {
    switch (zpsm & 0xF) {
    case 0: return float(double(z) * (1.0 / 4294967296.0));
    case 1: return float(double(z) * (1.0 / 16777216.0));
    default: return float(double(z) * (1.0 / 65536.0));
    }
}

// Test 1 passes everything; 0 and values above 3 pass nothing.
bool rvg_flare_depth_passes(int test, float z, float stored) {
    return test == 1 || (test == 2 && z >= stored) || (test == 3 && z > stored);
}

uint32_t rvg_flare_result(float sum, uint32_t cs) {
    float a = std::floor(sum + 0.5f);
    a = a < 0.0f ? 0.0f : (a > 255.0f ? 255.0f : a);
    uint32_t alpha = uint32_t(a);
    // An alpha of 128 leaves cs as it is: 100 * 128 >> 7 = 100. 255 with 255 gives 508, cut to
    // 255.
    uint32_t c = (cs * alpha) >> 7;
    if (c > 255) c = 255;
    return alpha << 24 | c << 16 | c << 8 | c;
}

RvgFlareTrace rvg_flare_evaluate(const RvgFlareConstants& q, const float* depth, int32_t depth_width,
                                 int32_t depth_height) {
    RvgFlareTrace t;
    float sum = 0.0f;
    bool any = false;
    const int32_t columns = std::min(q.box[2], kRvgFlareCopyMax), rows = std::min(q.box[3], kRvgFlareCopyMax);
    const int32_t count = std::clamp(q.misc[0], 0, 5);
    for (int32_t y = 0; y < rows; ++y) {
        for (int32_t x = 0; x < columns; ++x) {
            const int32_t gx = q.box[0] + x, gy = q.box[1] + y;
            bool inside = false;
            // Right and bottom edges are outside, and the loop stops at the first hit, so a pixel
            // in two rectangles counts once.
            for (int32_t r = 0; r < count && !inside; ++r)
                inside = q.rects[r][0] <= gx && gx < q.rects[r][2] && q.rects[r][1] <= gy && gy < q.rects[r][3];
            if (!inside) continue;
            const int32_t fy = q.misc[3] ? gy / 2 : gy;
            const int32_t dx = std::clamp(int32_t((float(gx) + 0.5f) * q.zs[0]), 0, std::max(depth_width - 1, 0));
            const int32_t dy = std::clamp(int32_t((float(fy) + 0.5f) * q.zs[1]), 0, std::max(depth_height - 1, 0));
            const float stored = depth && depth_width > 0 && depth_height > 0
                                     ? depth[size_t(dy) * size_t(depth_width) + size_t(dx)]
                                     : 0.0f;
            // pixels, low and high cover every pixel inside the rectangles, also those that fail
            // the depth test below.
            ++t.pixels;
            t.low = any ? std::min(t.low, stored) : stored;
            t.high = any ? std::max(t.high, stored) : stored;
            any = true;
            if (!rvg_flare_depth_passes(q.misc[1], q.zs[2], stored)) continue;
            ++t.passed;
            sum += q.wx[x] * q.wy[y] * 255.0f;
        }
    }
    t.result = rvg_flare_result(sum, uint32_t(q.misc[2]));
    // Taken before the next line cuts the packed result down to its colour byte.
    t.alpha = t.result >> 24;
    t.result &= 0xFF;
    return t;
}

void rvg_flare_probe_note(RvgFlareProbeNotes* notes, int32_t x, int32_t y, uint32_t passed) {
    if (!notes || passed == 0) return;
    int slot = notes->count;
    if (slot >= 4) {
        slot = 0;
        // With four notes held, the smallest count gives way only to a larger one: of 5, 9, 3 and
        // 7, a new 4 replaces the 3 and another 3 is dropped.
        for (int i = 1; i < 4; ++i)
            if (notes->passed[i] < notes->passed[slot]) slot = i;
        if (passed <= notes->passed[slot]) return;
    } else {
        ++notes->count;
    }
    notes->x[slot] = x;
    notes->y[slot] = y;
    notes->passed[slot] = passed;
}
