/*
 * Measures where a wheel model's surfaces lie along the axle and works out how far a brake must
 * move to clear them. Triangles are sampled into bands of distance from the axle and cells along
 * x, in units of the wheel radius; analyse joins these into parts and finds the back of the solid
 * ones per band. wheelMeasurement runs clear, the triangle walk and analyse in that order and
 * caches the result, which brakeFitMove compares with a BrakeProfile of the brake.
 */
#include "game/carmodel/brake_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

bool g_read = false, g_on = true, g_log = false;

// The environment is read once; an unset or empty variable takes the fallback, and text without a
// number counts as 0.
void readSwitches() {
    if (g_read) return;
    g_read = true;
    auto value = [](const char* name, int fallback) {
        const char* v = std::getenv(name);
        return v && *v ? std::atoi(v) : fallback;
    };
    g_on = value("KZ8PC_BRAKE_FIT", 1) != 0;
    g_log = value("KZ8PC_BRAKE_FIT_LOG", 0) != 0;
}

int bandOf(float distance) { return int(std::floor(distance / kBrakeBandSize)); }

int cellOf(float x) { return std::clamp(int(std::floor((x + 0.5f) * 256.0f)), 0, kBrakeCells - 1); }

// Divides the circle without trigonometry: t runs from 0 to 4 as the point goes from +y over +z,
// -y and -z back to +y. With y 0 and z 1, t is 1 and the sector 8.
int sectorOf(float y, float z) {
    float s = std::fabs(y) + std::fabs(z);
    if (s == 0.0f) return 0;
    float t = z >= 0.0f ? 1.0f - y / s : 3.0f + y / s;
    return std::clamp(int(std::floor(8.0f * t)), 0, kBrakeSectors - 1);
}

struct Cache {
    WheelModelKey key;
    uint64_t stamp;
    bool valid;
    WheelMeasurement measurement;
};
Cache* g_cache = nullptr;
uint64_t g_stamp = 0;
uint32_t g_made = 0;

}  // namespace

bool brakeFitEnabled() {
    readSwitches();
    return g_on;
}

bool brakeFitLogEnabled() {
    readSwitches();
    return g_log;
}

void brakeFitReadSwitchesAgain() { g_read = false; }

BrakeProfile::BrakeProfile() {
    for (int i = 0; i < kBrakeBands; ++i) {
        minX[i] = 1e30f;
        maxX[i] = -1e30f;
        used[i] = 0;
    }
}

void BrakeProfile::mark(float x, float from, float to) {
    int a = std::max(0, bandOf(from)), b = std::min(kBrakeBands - 1, bandOf(to));
    for (int i = a; i <= b; ++i) {
        used[i] = 1;
        minX[i] = std::min(minX[i], x);
        maxX[i] = std::max(maxX[i], x);
    }
}

BrakeProfile raceBrakeProfile(float r, float w, float d, float o, const float* caliper) {
    BrakeProfile p;
    if (r <= 0.0f) return p;
    p.mark((w / 2.0f + o) / r, 0.0f, d / r);
    if (caliper) {
        float f = caliper[0], g = caliper[1], l = caliper[2], h = caliper[3];
        // The caliper spans from the nearest to the farthest point of its rectangle. Half sizes
        // 0.2 and 0.3 with the centre at z 0.8, y 0 give 0.6 and about 1.04 disc radii; inner is 0
        // when the rectangle covers the axle.
        float outer = std::min(1.15f, std::sqrt((std::fabs(h) + g) * (std::fabs(h) + g) + (std::fabs(l) + f) * (std::fabs(l) + f)));
        float a = std::max(std::fabs(h) - g, 0.0f), b = std::max(std::fabs(l) - f, 0.0f);
        float inner = std::sqrt(a * a + b * b);
        p.mark((w / 2.0f + o - 0.005f) / r, inner * d / r, outer * d / r);
    }
    return p;
}

// Gaps of up to 5 empty cells are bridged: 10 and 16 share a run, 10 and 17 do not. Once
// kBrakeRuns runs exist, later cells stretch the last one, so out needs no more room than that.
int brakeBandRuns(const uint8_t* cells, BandRun* out) {
    int runs = 0, last = -1000;
    for (int c = 0; c < kBrakeCells; ++c) {
        if (!cells[c]) continue;
        if (runs == 0 || (c - last - 1 > 5 && runs < kBrakeRuns))
            out[runs++] = BandRun{int16_t(c), int16_t(c)};
        else
            out[runs - 1].end = int16_t(c);
        last = c;
    }
    return runs;
}

void WheelMeasurement::clear() {
    for (int i = 0; i < kBrakeBands; ++i) {
        minX[i] = 1e30f;
        maxX[i] = -1e30f;
        used[i] = 0;
        sectorMask[i] = 0;
        hasBack[i] = bySectors[i] = 0;
        backX[i] = limit[i] = 0;
        for (float& s : sectorMin[i]) s = 1e30f;
    }
    std::memset(grid, 0, sizeof grid);
    triangles = axleFacing = parts = openParts = 0;
}

void WheelMeasurement::addTriangle(const float* a, const float* b, const float* c) {
    ++triangles;
    float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]}, e2[3] = {c[0] - a[0], c[1] - a[1], c[2] - a[2]};
    float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2], e1[0] * e2[1] - e1[1] * e2[0]};
    float n2 = n[0] * n[0] + n[1] * n[1] + n[2] * n[2];
    if (n2 < 1e-9f) return;
    int kind;
    // The normal is within about 26 degrees of the axle, as 0.81 is the square of 0.9.
    if (n[0] * n[0] >= 0.80999994f * n2) {
        kind = 0;
    } else {
        float cy = (a[1] + b[1] + c[1]) / 3.0f, cz = (a[2] + b[2] + c[2]) / 3.0f;
        float len = std::sqrt(cy * cy + cz * cz);
        if (len <= 1e-6f) {
            kind = 2;
        } else {
            float radial = (n[1] * cy + n[2] * cz) / len, around = (n[2] * cy - n[1] * cz) / len;
            kind = std::fabs(radial) >= std::fabs(around) ? 2 : 1;
        }
    }
    if (kind == 2) ++axleFacing;

    // Sampled as seen along the axle, every half band.
    const float* p[3] = {a, b, c};
    int longest = 0;
    float best = -1;
    for (int i = 0; i < 3; ++i) {
        const float* u = p[i];
        const float* v = p[(i + 1) % 3];
        float l = std::hypot(v[1] - u[1], v[2] - u[2]);
        if (l > best) {
            best = l;
            longest = i;
        }
    }
    const float* p1 = p[longest];
    const float* p2 = p[(longest + 1) % 3];
    const float* p0 = p[(longest + 2) % 3];
    // n[0] is twice the area seen along the axle, so dividing by the longest side gives the height
    // over it. A triangle seen edge-on has height 0 and is still sampled along that side and at
    // its third corner.
    float length = best, height = length > 1e-6f ? std::fabs(n[0]) / length : 0.0f;
    int rows = std::min(96, int(std::floor(height / 0.01f)) + 1);
    float triMin[kBrakeBands], triMax[kBrakeBands];
    bool touched[kBrakeBands] = {};
    for (int i = 0; i <= rows; ++i) {
        float s = float(i) / float(rows);
        float from[3], to[3];
        for (int k = 0; k < 3; ++k) {
            from[k] = p1[k] + s * (p0[k] - p1[k]);
            to[k] = p2[k] + s * (p0[k] - p2[k]);
        }
        int m = std::min(256, int(std::floor((1.0f - s) * length / 0.01f)) + 1);
        for (int j = 0; j <= m; ++j) {
            float q = float(j) / float(m);
            float x = from[0] + q * (to[0] - from[0]), y = from[1] + q * (to[1] - from[1]), z = from[2] + q * (to[2] - from[2]);
            int band = bandOf(std::sqrt(y * y + z * z));
            if (band < 0 || band >= kBrakeBands) continue;
            used[band] = 1;
            minX[band] = std::min(minX[band], x);
            maxX[band] = std::max(maxX[band], x);
            if (!touched[band]) {
                touched[band] = true;
                triMin[band] = triMax[band] = x;
            } else {
                triMin[band] = std::min(triMin[band], x);
                triMax[band] = std::max(triMax[band], x);
            }
            if (kind == 0) {
                int sector = sectorOf(y, z);
                sectorMin[band][sector] = std::min(sectorMin[band][sector], x);
                sectorMask[band] |= 1u << sector;
            }
        }
    }
    // Surfaces with a mainly radial normal count toward used, minX and maxX but stay out of the
    // grid; analyse uses that difference to find doubtful bands.
    if (kind == 2) return;
    for (int band = 0; band < kBrakeBands; ++band) {
        if (!touched[band]) continue;
        for (int cell = cellOf(triMin[band]); cell <= cellOf(triMax[band]); ++cell) grid[band][cell] = 1;
    }
}

void WheelMeasurement::analyse() {
    BandRun runs[kBrakeBands][kBrakeRuns];
    int counts[kBrakeBands];
    int root[kBrakeBands * kBrakeRuns];
    for (int b = 0; b < kBrakeBands; ++b) counts[b] = brakeBandRuns(grid[b], runs[b]);
    for (int i = 0; i < kBrakeBands * kBrakeRuns; ++i) root[i] = i;
    auto find = [&](int i) {
        while (root[i] != i) i = root[i] = root[root[i]];
        return i;
    };
    // Runs in neighbouring bands belong to one part when they overlap or nearly do: 10 to 20 joins
    // 26 to 30, but not 27 to 30.
    for (int b = 0; b + 1 < kBrakeBands; ++b)
        for (int k = 0; k < counts[b]; ++k)
            for (int l = 0; l < counts[b + 1]; ++l) {
                const BandRun& x = runs[b][k];
                const BandRun& y = runs[b + 1][l];
                if (x.start <= y.end + 6 && y.start <= x.end + 6) {
                    int rk = find(b * kBrakeRuns + k), rl = find((b + 1) * kBrakeRuns + l);
                    if (rk != rl) root[rl] = rk;
                }
            }
    int total[kBrakeBands * kBrakeRuns] = {}, odd[kBrakeBands * kBrakeRuns] = {};
    for (int b = 0; b < kBrakeBands; ++b) {
        if (!counts[b]) continue;
        // Something lies more than 5 cells before the first run, and it can come only from
        // triangles kept out of the grid.
        bool doubtful = used[b] && cellOf(minX[b]) < runs[b][0].start - 5;
        int first = find(b * kBrakeRuns);
        for (int k = 0; k < counts[b]; ++k) {
            int part = find(b * kBrakeRuns + k);
            ++total[part];
            if (doubtful || part != first) ++odd[part];
        }
    }
    // A part is solid while at most half its runs are odd, meaning in a band that is doubtful or
    // starts with another part: 3 of 6 passes, 4 of 6 does not.
    auto solid = [&](int part) { return 2 * odd[part] <= total[part]; };
    parts = openParts = 0;
    for (int i = 0; i < kBrakeBands * kBrakeRuns; ++i)
        if (total[i]) {
            ++parts;
            if (!solid(i)) ++openParts;
        }
    for (int b = 0; b < kBrakeBands; ++b) {
        hasBack[b] = bySectors[b] = 0;
        if (!counts[b]) continue;
        int e = -1;
        for (int k = 0; k < counts[b]; ++k)
            if (solid(find(b * kBrakeRuns + k))) e = std::max(e, int(runs[b][k].end));
        if (e < 0) continue;
        hasBack[b] = 1;
        // The far edge of the last solid cell: cell 128 gives 129 / 256 - 0.5, about 0.004. Adding
        // 100 to it below stands for no limit.
        backX[b] = float(e + 1) / 256.0f - 0.5f;
        limit[b] = backX[b] + 100.0f;
        for (int k = 0; k < counts[b]; ++k)
            if (!solid(find(b * kBrakeRuns + k)) && runs[b][k].start > e) {
                limit[b] = float(runs[b][k].start) / 256.0f - 0.5f;
                break;
            }
        // With face samples in all 32 sectors the back can be set closer: d is the x by which
        // every sector has been met, and it counts if each sector's lowest sample lies in a solid
        // run.
        if (sectorMask[b] != 0xFFFFFFFFu) continue;
        bool holds = true;
        float d = -1e30f;
        for (int s = 0; s < kBrakeSectors && holds; ++s) {
            int cell = cellOf(sectorMin[b][s]);
            int found = -1;
            for (int k = 0; k < counts[b]; ++k)
                if (runs[b][k].start <= cell && cell <= runs[b][k].end) found = k;
            holds = found >= 0 && solid(find(b * kBrakeRuns + found));
            d = std::max(d, sectorMin[b][s]);
        }
        if (holds && d < backX[b]) {
            backX[b] = d;
            bySectors[b] = 1;
        }
    }
}

uint32_t brakeFitHash(uint32_t hash, const void* bytes, uint32_t size) {
    const uint8_t* p = static_cast<const uint8_t*>(bytes);
    for (uint32_t i = 0; i < size; ++i) hash = (hash ^ p[i]) * 16777619u;
    return hash;
}

// The result points into the cache and is overwritten once its entry is reused for another key, so
// callers must not keep it. A null walk caches an empty measurement.
const WheelMeasurement* wheelMeasurement(const WheelModelKey& key, WheelTriangleWalk walk, void* user) {
    if (!g_cache) {
        // Kept for the run: four measurements of about 40 KB each.
        g_cache = new (std::nothrow) Cache[4]();
        if (!g_cache) return nullptr;
    }
    for (int i = 0; i < 4; ++i) {
        Cache& c = g_cache[i];
        if (c.valid && c.key.set == key.set && c.key.model == key.model && c.key.level == key.level && c.key.hash == key.hash) {
            c.stamp = ++g_stamp;
            return &c.measurement;
        }
    }
    // An empty entry, else the least recently used (the first of equals).
    int oldest = -1;
    for (int i = 0; i < 4 && oldest < 0; ++i)
        if (!g_cache[i].valid) oldest = i;
    if (oldest < 0) {
        oldest = 0;
        for (int i = 1; i < 4; ++i)
            if (g_cache[i].stamp < g_cache[oldest].stamp) oldest = i;
    }
    Cache& c = g_cache[oldest];
    c.key = key;
    c.valid = true;
    c.stamp = ++g_stamp;
    c.measurement.clear();
    if (walk) walk(user, key.level, c.measurement);
    c.measurement.analyse();
    ++g_made;
    return &c.measurement;
}

uint32_t wheelMeasurementsMade() { return g_made; }

void wheelMeasurementsForget() {
    if (g_cache)
        for (int i = 0; i < 4; ++i) g_cache[i].valid = false;
    g_made = 0;
}

float brakeFitMove(const WheelMeasurement* m, const BrakeProfile& brake, float r, float w, BrakeFitReport& report) {
    report = BrakeFitReport();
    if (!brakeFitEnabled() || !m || r <= 0.0f) return 0.0f;
    int tested = 0, counted = 0;
    for (int b = 0; b < kBrakeBands; ++b) {
        if (!brake.used[b] || !m->used[b]) continue;
        ++tested;
        int e = cellOf(brake.minX[b]);
        // Looks for a surface of the wheel that begins at the brake's own x, within one cell,
        // after two empty cells. When more than half of the tested bands have one (6 of 10, not
        // 5), the model is taken to have its own brake.
        for (int k = e - 1; k <= e + 1; ++k)
            if (k >= 2 && k <= kBrakeCells - 1 && m->grid[b][k] && !m->grid[b][k - 1] && !m->grid[b][k - 2]) {
                ++counted;
                break;
            }
    }
    if (tested > 0 && tested < 2 * counted) {
        report.ownBrake = true;
        return 0.0f;
    }
    const float clearance = 0.004f / r;
    float m0 = 1e30f;
    for (int b = 0; b < kBrakeBands; ++b)
        if (brake.used[b]) m0 = std::min(m0, brake.minX[b]);
    float gap = 1e30f, room = 100.0f;
    bool any = false;
    for (int b = 0; b < kBrakeBands; ++b) {
        if (!brake.used[b] || !m->hasBack[b]) continue;
        any = true;
        gap = std::min(gap, brake.minX[b] - m->backX[b]);
        // Open parts limit the move only outside the first five bands, where the brake is within
        // 0.03 of its lowest x and still lies before them.
        if (b >= 5 && !m->bySectors[b] && brake.minX[b] <= m0 + 0.03f && brake.minX[b] < m->limit[b])
            room = std::min(room, m->limit[b] - brake.minX[b]);
    }
    if (!any) gap = clearance + 1.0f;
    // Gap and clearance are in wheel radii, the answer in the units of r: with r 0.3 and a gap of
    // -0.02, (0.0133 + 0.02) * 0.3 moves the brake by 0.01.
    float move = gap < clearance ? (clearance - gap) * r : 0.0f;
    report.gap = gap * r;
    float space = w - 0.02f - m0 * r;
    float limit = (room < 50.0f && room * r - 0.004f < space) ? room * r - 0.004f : space;
    limit = std::min(limit, 0.08f);
    float result = move;
    // A negative limit gives 0, so the brake never moves backwards; limited then tells that the
    // wanted move was cut short.
    if (move > limit) result = limit < 0.0f ? 0.0f : limit;
    report.limited = move > result;
    return result;
}
