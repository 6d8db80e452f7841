/*
 * Decides how many game ticks are due for a frame and, when frames come faster than ticks, draws
 * between the last two ticks. frame_statistics compares the vblank clock, or the replay speed's
 * accumulator, with the last tick and sets the time base that frame_next_tick advances.
 * frame_begin turns the time since the last tick into a fraction, which scopes, offsets and views
 * use to blend samples stamped with the tick count, until frame_end_tick clears it. A closing
 * scope puts the tick's values back, so blends stay out of the game's state. Everything lives in
 * one global without a lock, so calls must not overlap.
 */
#include "game/app/pc_frame.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "engine/rvg/record/rvg_frame.h"
#include "engine/rvg/record/rvg_services.h"
#include "files/settings/settings.h"
#include "game/camera/view/pc_debugcam.h"
#include "game/database/region_units.h"
#include "game/fonts/widescreen.h"
#include "game/services/flow_services.h"
#include "kernel/kernel.h"

namespace {

constexpr int kMaxCatchUp = 8;
constexpr int kMaxReplayTicks = 16;
constexpr int kValues = 192;
constexpr int kScopes = 80;
constexpr int kOffsets = 64;
constexpr int kCallbacks = 4;
constexpr double kStatsInterval = 10.0;

const double kSpeedFactors[7] = {0.125, 0.25, 0.5, 1.0, 2.0, 4.0, 8.0};
const char* const kSpeedTexts[7] = {"1/8", "1/4", "1/2", "1X", "2X", "4X", "8X"};

// The last two tick samples of one registered number. A null address marks an unused slot; state
// is 0 for empty, 1 for a single sample and 2 for samples from two consecutive ticks, the only
// state that is blended.
struct InterpValue {
    const void* owner;
    void* address;
    uint32_t stamp;
    uint8_t isInt;
    uint8_t kind;
    uint8_t state;
    uint8_t applied;
    double previous;
    double current;
    double appliedValue;
    double low;
    double high;
};

// An open drawing scope; count is its nesting depth, and 0 marks a free slot.
struct Scope {
    const void* owner;
    int32_t count;
};

struct Offset {
    const void* owner;
    uint32_t stamp;
    float offset;
};

struct ViewPose {
    float view[16];
    float projection[16];
};

// The last two recorded poses of one view. state has the same meanings as in InterpValue, and
// tickDistance, the ticks between the poses, counts only in state 2.
struct ViewHistory {
    int32_t viewId;
    int32_t key;
    uint32_t stamp;
    int32_t tickDistance;
    int32_t state;
    ViewPose previous;
    ViewPose current;
};

constexpr int kViews = 8;

struct Callback {
    void (*function)(void*);
    void* pointer;
};

struct Stats {
    double start;
    double presentWaitStart;
    uint32_t frames;
    uint32_t ticks;
    uint32_t caughtUp;
    uint32_t dropped;
    // Counted only while not free-running, since a free-running frame between ticks is normal.
    uint32_t withoutTick;
};

// carry is the part of a tick already earned but not yet run; after each reading it is at least 0
// and below 1.
struct SpeedAccumulator {
    bool active;
    double carry;
    double lastTime;
};

struct FrameState {
    bool freeRunning = false;
    double modePeriod = -1;
    bool freeRunAllowed = false;
    uint32_t tickCount = 0;
    uint64_t lastVblank = 0;
    double lastVblankTime = 0;
    double frameTime = 0;
    double lastFrameClock = 0;
    double tickBase = 0;
    double tickPeriod = 0;
    uint32_t ticksThisFrame = 0;
    double tickTime = 0;
    // Compared with lastVblankTime to find the phase inside a tick: equal means just ticked, one
    // period later means the tick is fully reached.
    double nextTickTime = 0;
    double paceDeadline = 0;
    // frame_begin sets both fractions alike, but a view without a usable pair zeroes only
    // interpFraction, so callers of frame_interp_fraction still get the frame's own phase.
    float frameFraction = 0;
    float interpFraction = 0;
    int32_t frameTicked = 1;
    int speedStep = 3;
    bool speedKeysActive = false;
    bool slowerHeld[2] = {};
    bool fasterHeld[2] = {};
    SpeedAccumulator speed = {};
    Stats stats = {};
    double statsEnd = 0;
    Callback callbacks[kCallbacks] = {};
    int callbackCount = 0;
    bool envRead = false;
    double envRate = 0;
    InterpValue values[kValues] = {};
    Scope scopes[kScopes] = {};
    Offset offsets[kOffsets] = {};
    ViewHistory views[kViews] = {};
};

FrameState g;

double memory_value(const InterpValue& v) {
    return v.isInt ? double(*static_cast<int32_t*>(v.address)) : double(*static_cast<float*>(v.address));
}

// Compares in the stored type, because a float's memory would not equal a double carrying more
// digits.
bool memory_equals(const InterpValue& v, double value) {
    if (v.isInt) return *static_cast<int32_t*>(v.address) == int32_t(value);
    return *static_cast<float*>(v.address) == float(value);
}

void memory_write(InterpValue& v, double value) {
    if (v.isInt) *static_cast<int32_t*>(v.address) = int32_t(std::round(value));  // half away from zero
    else *static_cast<float*>(v.address) = float(value);
}

// Whether the step between two samples looks like motion rather than a jump; a pair that fails is
// drawn at its current value.
bool pair_passes(const InterpValue& v) {
    double d = v.current - v.previous;
    switch (v.kind) {
    case 0: return true;
    case 1: return d >= -0.1 && d <= 0.1;
    case 2: return d > 0 && d <= 1.0 / 24;
    case 3: return v.previous >= 0 && d > 0 && d <= 1000.0 / 24;
    // A fall counts as a wrap past high. With low 0 and high 360, going from 350 to 10 is read as
    // -10 to 10, a forward step of 20, and passes.
    case 4: return d >= 0 || (v.high > v.low && v.current - (v.previous - (v.high - v.low)) >= 0);
    default: return false;
    }
}

// Samples a value for the current tick, keyed by owner and address together. It must run outside a
// blending scope: inside one it would sample the blended number and clear the mark that makes the
// scope restore it.
void register_value(const void* owner, void* address, bool isInt, int kind, double value, double low, double high) {
    InterpValue* entry = nullptr;
    InterpValue* firstFree = nullptr;
    InterpValue* oldest = nullptr;
    for (auto& v : g.values) {
        if (v.address == address && v.owner == owner) {
            entry = &v;
            break;
        }
        if (!v.address) {
            if (!firstFree) firstFree = &v;
        } else if (!oldest || v.stamp < oldest->stamp) {
            oldest = &v;
        }
    }
    bool held = entry != nullptr;
    if (!entry) {
        // Slots are never released singly, so a full table gives up the entry with the oldest
        // stamp. Used slots therefore stay packed at the front, which frame_interp_scope_begin
        // relies on.
        entry = firstFree ? firstFree : oldest;
        *entry = InterpValue{};
        entry->owner = owner;
        entry->address = address;
    }
    if (held && entry->state != 0 && entry->stamp == g.tickCount) {
        // Registered again in the same tick: the earlier previous sample stays.
    } else if (held && entry->state != 0 && entry->stamp == g.tickCount - 1) {
        // Sampled in the tick just before, so the pair is one tick apart and can be blended.
        entry->previous = entry->current;
        entry->state = 2;
    } else {
        // New, or missed at least one tick: an old sample would stretch the motion over the gap,
        // so the history starts again.
        entry->previous = value;
        entry->state = 1;
    }
    entry->current = value;
    entry->isInt = isInt;
    entry->kind = uint8_t(kind);
    entry->stamp = g.tickCount;
    entry->applied = 0;
    if (kind == 4) {
        entry->low = low;
        entry->high = high;
    }
}

// Returns either a constant text or the caller's buffer, so the buffer must outlive the use of the
// result.
const char* mode_text(char* buffer, size_t size) {
    if (!g.freeRunning) return "one per vblank";
    double p = frame_period();
    if (p > 0) {
        std::snprintf(buffer, size, "capped at %.1f", 1.0 / p);
        return buffer;
    }
    return "uncapped";
}

void clear_speed_accumulator() { g.speed = SpeedAccumulator{}; }

// Adds the elapsed time, scaled by the speed, to the carry and takes out the whole ticks. At speed
// 0.25 with frames one period apart, each frame adds 0.25, so one tick falls due every fourth
// frame.
int replay_ticks_due(double time, double s) {
    double period = vblank_period();
    if (!g.speed.active) {
        g.speed.active = true;
        // Starts from the phase already reached since the last blank, so a change of speed does
        // not make the picture jump; the limit of one tick stops a stall from turning into a
        // burst.
        g.speed.carry = std::min(1.0, (time - g.lastVblankTime) / period);
        g.speed.lastTime = time;
    }
    double f = std::max(0.0, (time - g.speed.lastTime) * s / period + g.speed.carry);
    g.speed.lastTime = time;
    double whole = std::floor(f);
    g.speed.carry = f - whole;
    // Ticks above the limit are lost, not owed: the carry keeps just the fraction.
    return int(std::min(whole, double(kMaxReplayTicks)));
}

// The overlay's single-step pause: -1 when not paused (go on), else the ticks due.
int frame_step(double* now) {
    if (!frame_step_paused()) return -1;
    // Time spent paused must not count as replay time, so the accumulator starts afresh
    // afterwards.
    clear_speed_accumulator();
    bool granted = false;
    // These modes must go on drawing while paused, so they ask once and return. Otherwise the loop
    // below holds the caller and presents until a step is granted, the pause ends or the debug
    // camera comes into use.
    if (g.freeRunning || debugcam_used()) {
        granted = frame_step_take_tick();
    } else {
        while (frame_step_paused()) {
            if (debugcam_used()) break;
            if (frame_step_take_tick()) {
                granted = true;
                break;
            }
            rvg_present_now();
            kernel_delay_thread(16000);
        }
    }
    *now = clock_seconds();
    double period = vblank_period();
    double latestTime = 0;
    uint64_t latest = vblank_tick_at(*now, &latestTime);
    if (granted) {
        g.lastVblank = latest;
        g.lastVblankTime = latestTime;
        // One full period after the last tick makes frame_begin compute a fraction of 0, so the
        // stepped tick is drawn exactly, not blended.
        g.nextTickTime = latestTime + period;
        g.ticksThisFrame = 0;
        g.tickBase = latestTime;
        g.lastFrameClock = *now;
        if (g.freeRunning) rvgFieldSync();
        return 1;
    }
    if (frame_step_paused()) {
        // Blanks passed during the pause are marked as used, or they would all fall due as ticks
        // at its end.
        g.lastVblank = latest;
        g.nextTickTime = g.lastVblankTime + period;
        g.lastFrameClock = *now;
        return 0;
    }
    // The pause ended without a step: one tick is due.
    g.lastVblank = latest > 0 ? latest - 1 : 0;
    return -1;
}


// --- view blending ---------------------------------------------------------------------------

struct Quat {
    double w, x, y, z;
};

double det3(const double r[3][3]) {
    return r[0][0] * (r[1][1] * r[2][2] - r[1][2] * r[2][1]) - r[0][1] * (r[1][0] * r[2][2] - r[1][2] * r[2][0]) +
           r[0][2] * (r[1][0] * r[2][1] - r[1][1] * r[2][0]);
}

// Row i of the 3x3 part is m[i*4..i*4+2]; the translation sits in m[12..14], so points multiply
// from the left as rows.
void rotation_of(const float* m, double r[3][3]) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) r[i][j] = m[i * 4 + j];
}

// The point that the view maps to the origin: e R + t = 0.
bool eye_of(const float* m, double eye[3]) {
    double r[3][3];
    rotation_of(m, r);
    double d = det3(r);
    if (d == 0) return false;
    double inv[3][3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // Taking the indices cyclically gives each cofactor its sign without a separate
            // alternation; a and b depend on j, which also does the transposing.
            int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, e = (i + 2) % 3;
            inv[i][j] = (r[a][c] * r[b][e] - r[a][e] * r[b][c]) / d;
        }
    }
    for (int j = 0; j < 3; ++j) {
        eye[j] = 0;
        for (int k = 0; k < 3; ++k) eye[j] -= double(m[12 + k]) * inv[k][j];
    }
    return true;
}

// Divides by four times one component, chosen from the trace or the largest diagonal element, to
// stay away from a divisor near zero. For the identity the trace is 3, s is 4 and w is 1.
Quat quat_of(const double r[3][3]) {
    double trace = r[0][0] + r[1][1] + r[2][2];
    Quat q;
    if (trace > 0) {
        double s = std::sqrt(trace + 1.0) * 2;
        q = {0.25 * s, (r[1][2] - r[2][1]) / s, (r[2][0] - r[0][2]) / s, (r[0][1] - r[1][0]) / s};
    } else if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        double s = std::sqrt(1.0 + r[0][0] - r[1][1] - r[2][2]) * 2;
        q = {(r[1][2] - r[2][1]) / s, 0.25 * s, (r[0][1] + r[1][0]) / s, (r[2][0] + r[0][2]) / s};
    } else if (r[1][1] > r[2][2]) {
        double s = std::sqrt(1.0 + r[1][1] - r[0][0] - r[2][2]) * 2;
        q = {(r[2][0] - r[0][2]) / s, (r[0][1] + r[1][0]) / s, 0.25 * s, (r[1][2] + r[2][1]) / s};
    } else {
        double s = std::sqrt(1.0 + r[2][2] - r[0][0] - r[1][1]) * 2;
        q = {(r[0][1] - r[1][0]) / s, (r[2][0] + r[0][2]) / s, (r[1][2] + r[2][1]) / s, 0.25 * s};
    }
    return q;
}

// The inverse of quat_of, with the same row convention; q must have unit length.
void rotation_from(const Quat& q, double r[3][3]) {
    double w = q.w, x = q.x, y = q.y, z = q.z;
    r[0][0] = 1 - 2 * (y * y + z * z);
    r[0][1] = 2 * (x * y + w * z);
    r[0][2] = 2 * (x * z - w * y);
    r[1][0] = 2 * (x * y - w * z);
    r[1][1] = 1 - 2 * (x * x + z * z);
    r[1][2] = 2 * (y * z + w * x);
    r[2][0] = 2 * (x * z + w * y);
    r[2][1] = 2 * (y * z - w * x);
    r[2][2] = 1 - 2 * (x * x + y * y);
}

// A rotation part of positive determinant, blended as a rotation with its rows' lengths and
// its eye; false when a part cannot be taken apart (a degenerate row or matrix).
bool blend_rigid(const float* a, const float* b, double h, float* out) {
    double ra[3][3], rb[3][3], la[3], lb[3], ea[3], eb[3];
    rotation_of(a, ra);
    rotation_of(b, rb);
    if (!eye_of(a, ea) || !eye_of(b, eb)) return false;
    for (int i = 0; i < 3; ++i) {
        la[i] = std::sqrt(ra[i][0] * ra[i][0] + ra[i][1] * ra[i][1] + ra[i][2] * ra[i][2]);
        lb[i] = std::sqrt(rb[i][0] * rb[i][0] + rb[i][1] * rb[i][1] + rb[i][2] * rb[i][2]);
        if (la[i] == 0 || lb[i] == 0) return false;
        for (int j = 0; j < 3; ++j) {
            ra[i][j] /= la[i];
            rb[i][j] /= lb[i];
        }
    }
    Quat q0 = quat_of(ra), q1 = quat_of(rb);
    // q and -q are the same rotation; flipping one when the dot product is negative makes the
    // blend take the short way round.
    if (q0.w * q1.w + q0.x * q1.x + q0.y * q1.y + q0.z * q1.z < 0) q1 = {-q1.w, -q1.x, -q1.y, -q1.z};
    // A straight blend shortens the quaternion, so it is normalised before it becomes a matrix
    // again.
    Quat q = {q0.w + (q1.w - q0.w) * h, q0.x + (q1.x - q0.x) * h, q0.y + (q1.y - q0.y) * h, q0.z + (q1.z - q0.z) * h};
    double n = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    if (n == 0) return false;
    q = {q.w / n, q.x / n, q.y / n, q.z / n};
    double r[3][3], eye[3];
    rotation_from(q, r);
    for (int i = 0; i < 3; ++i) {
        double length = la[i] + (lb[i] - la[i]) * h;
        for (int j = 0; j < 3; ++j) r[i][j] *= length;
        eye[i] = ea[i] + (eb[i] - ea[i]) * h;
    }
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) out[i * 4 + j] = float(r[i][j]);
        out[i * 4 + 3] = a[i * 4 + 3] + (b[i * 4 + 3] - a[i * 4 + 3]) * float(h);
    }
    for (int j = 0; j < 3; ++j) {
        double t = 0;
        // The translation is rebuilt from the blended eye and the blended matrix. Blending the
        // translations themselves would swing the eye off its straight path while the view turns.
        for (int k = 0; k < 3; ++k) t -= eye[k] * r[k][j];
        out[12 + j] = float(t);
    }
    out[15] = a[15] + (b[15] - a[15]) * float(h);
    return true;
}

void blend_elements(const float* a, const float* b, double h, float* out) {
    for (int i = 0; i < 16; ++i) out[i] = float(a[i] + (b[i] - a[i]) * h);
}

// Changes the sign of the 3x3 part's determinant; a second call undoes it.
void negate_third_column(float* m) {
    for (int i = 0; i < 3; ++i) m[i * 4 + 2] = -m[i * 4 + 2];
}

void blend_view(const float* a, const float* b, double h, float* out) {
    // The plain blend is the fallback: it stands when the determinants differ in sign, one is
    // zero, or blend_rigid fails, which leaves its output untouched.
    blend_elements(a, b, h, out);
    double ra[3][3], rb[3][3];
    rotation_of(a, ra);
    rotation_of(b, rb);
    double da = det3(ra), db = det3(rb);
    if (da > 0 && db > 0) {
        float blended[16];
        if (blend_rigid(a, b, h, blended)) std::memcpy(out, blended, sizeof blended);
    } else if (da < 0 && db < 0) {
        // Mirrored views: made proper, blended, and mirrored back.
        float ma[16], mb[16], blended[16];
        std::memcpy(ma, a, sizeof ma);
        std::memcpy(mb, b, sizeof mb);
        negate_third_column(ma);
        negate_third_column(mb);
        if (blend_rigid(ma, mb, h, blended)) {
            negate_third_column(blended);
            std::memcpy(out, blended, sizeof blended);
        }
    }
}

// A jump of the eye over 20 units, a turn of the third column over about 45 degrees, or a
// change of zoom over a third.
bool is_cut(const ViewPose& stored, const ViewPose& next) {
    double e0[3], e1[3];
    if (eye_of(stored.view, e0) && eye_of(next.view, e1)) {
        double d = 0;
        for (int i = 0; i < 3; ++i) d += (e1[i] - e0[i]) * (e1[i] - e0[i]);
        if (d > 400) return true;
    }
    double dot = 0, n0 = 0, n1 = 0;
    for (int i = 0; i < 3; ++i) {
        double c0 = stored.view[i * 4 + 2], c1 = next.view[i * 4 + 2];
        dot += c0 * c1;
        n0 += c0 * c0;
        n1 += c1 * c1;
    }
    if (n0 > 0 && n1 > 0 && dot / std::sqrt(n0 * n1) < 0.7) return true;
    // This g is the stored zoom and hides the file's global state until the block ends.
    double g = stored.projection[0];
    if (g != 0) {
        double change = double(next.projection[0]) - g;
        if (change * change > g * g / 9) return true;
    }
    return false;
}

}  // namespace

double frame_rate_from_env() {
    if (g.envRead) return g.envRate;
    g.envRead = true;
    const char* text = std::getenv("KZ8PC_FRAME_RATE");
    double rate = text ? std::atof(text) : 0;
    // Missing or non-numeric text reads as 0, so it means no override, as does a rate below 10.
    // Higher rates stop at 1000.
    if (rate < 10) rate = 0;
    if (rate > 1000) rate = 1000;
    g.envRate = rate;
    if (rate > 0) gamePrintf("frame: KZ8PC_FRAME_RATE: %.0f frames a second (over the frame cap setting)\n", rate);
    return rate;
}

// Seconds per frame, 0 for no cap. The environment's rate wins over the setting, which is in
// milliseconds.
double frame_period() {
    double rate = frame_rate_from_env();
    if (rate > 0) return 1.0 / rate;
    double cap = settings_frame_cap();
    return cap > 0 ? cap * 0.001 : 0;
}

bool frame_free_running() { return g.freeRunning; }
float frame_interp_fraction() { return g.frameFraction; }
int32_t frame_ticked() { return g.frameTicked; }
uint32_t frame_tick_count() { return g.tickCount; }
void frame_allow_free_running() { g.freeRunAllowed = true; }

// Opens one tick. The count goes up first, since the samples taken during the tick are stamped
// with it.
void frame_next_tick() {
    units_refresh();
    g.tickCount += 1;
    // Both permissions last for one tick: a tick that wants free running or replay speeds has to
    // ask again.
    g.freeRunAllowed = false;
    g.speedKeysActive = false;
    // The first tick of a frame lands on tickBase and later ones a tick period apart, though they
    // run back to back.
    g.tickTime = g.tickBase + g.ticksThisFrame * g.tickPeriod;
    g.ticksThisFrame += 1;
}

void frame_update_mode() {
    sound_tick_frame(g.tickTime);
    rvgPacedFrame();
    double p = frame_period();
    // Free running pays off only when frames can outnumber ticks: with a cap set, a display above
    // 61 Hz, vsync off or a slowed replay.
    bool wanted = g.freeRunAllowed &&
                  (p > 0 || gpu_refresh_rate() > 61 || settings_vsync() == 0 || replay_speed() < 1);
    // Goes on only for a change of mode, or of the cap while free-running, so the log gets one
    // line per change.
    if (wanted == g.freeRunning && (!wanted || p == g.modePeriod)) return;
    g.freeRunning = wanted;
    g.modePeriod = p;
    if (!wanted) {
        gamePrintf("frame: one frame per vblank\n");
    } else if (p > 0) {
        gamePrintf("frame: free-running, capped at %.3f ms (%.2f frames a second), interpolated\n", p * 1000, 1 / p);
    } else {
        gamePrintf("frame: free-running, uncapped (display %.0f Hz, vsync %s), interpolated\n", gpu_refresh_rate(),
                   settings_vsync() ? "on" : "off");
    }
}

void frame_begin(int ticked) {
    widescreen_begin_frame();
    debugcam_update();
    g.frameTicked = ticked;
    perf_note_tick(ticked != 0, g.freeRunning != 0);
    // Charges the time since frame_statistics finished to slot 0, once per measurement.
    if (g.statsEnd > 0) {
        perf_add_time(0, (clock_seconds() - g.statsEnd) * 1000);
        g.statsEnd = 0;
    }
    float fraction = 0;
    if (g.freeRunning) {
        // e is the part of a tick elapsed and the fraction is what remains. A quarter period after
        // the tick gives 0.75, and the blends then use a weight of 0.25 for the current sample.
        // The picture thus trails the game by up to one tick.
        double e = g.speed.active ? g.speed.carry : (g.nextTickTime - g.lastVblankTime) / vblank_period();
        fraction = float(std::clamp(1 - e, 0.0, 1.0));
    }
    g.frameFraction = fraction;
    g.interpFraction = fraction;
}

void frame_end_tick() {
    int count = g.callbackCount;
    Callback called[kCallbacks];
    std::memcpy(called, g.callbacks, sizeof called);
    // The list is copied and emptied before the calls, so a callback that registers itself again
    // waits for the next round instead of being lost.
    g.callbackCount = 0;
    for (int i = 0; i < count; ++i) called[i].function(called[i].pointer);
    g.frameFraction = 0;
    g.interpFraction = 0;
    g.frameTicked = 1;
}

// Returns the callback's index, the existing one for a repeated pair, or kCallbacks when the list
// is full and nothing was added.
int frame_add_tick_callback(void (*function)(void*), void* pointer) {
    for (int i = 0; i < g.callbackCount; ++i)
        if (g.callbacks[i].function == function && g.callbacks[i].pointer == pointer) return i;
    if (g.callbackCount >= kCallbacks) return kCallbacks;
    g.callbacks[g.callbackCount] = {function, pointer};
    return g.callbackCount++;
}

void frame_pace() {
    if (!g.freeRunning) rvgFieldWait(-1);
    double p = frame_period();
    // While locked to the blank, a cap no longer than the blank period changes nothing; the 0.1%
    // margin keeps rounding from adding a second wait.
    if (p <= 0 || (!g.freeRunning && p <= vblank_period() * 1.001)) {
        g.paceDeadline = 0;
        return;
    }
    double now = clock_seconds();
    // Resynchronise after a stall or a change of period.
    if (g.paceDeadline < now - p || g.paceDeadline > now + p) g.paceDeadline = now;
    sleep_until(g.paceDeadline);
    // Moves on from the deadline rather than from the present time, so late wake-ups do not add
    // up.
    g.paceDeadline += p;
}

void frame_pace_timed() {
    double start = clock_seconds();
    frame_pace();
    perf_add_time(6, (clock_seconds() - start) * 1000);
}

// Returns how many ticks the caller has to run for this frame, and sets the times that
// frame_next_tick and frame_begin work from. It must come before both.
int frame_statistics() {
    double now = 0;
    int stepped = frame_step(&now);
    if (stepped >= 0) return stepped;

    double period = vblank_period();
    now = clock_seconds();
    g.frameTime = now;
    if (g.freeRunning) {
        double presented = present_end_time();
        // The end of the last present gives a steadier phase than the time of this call, but is
        // used only if it lies after the previous frame's reading and not in the future.
        if (presented > g.lastFrameClock && presented <= now) g.frameTime = presented;
    }
    g.lastFrameClock = now;

    double tV = 0;
    uint64_t V = vblank_tick_at(g.frameTime, &tV);
    // The limit keeps the 64-bit difference inside an int.
    int due = V > g.lastVblank ? int(std::min<uint64_t>(V - g.lastVblank, 1u << 30)) : 0;

    double s = replay_speed();
    double t0 = tV;
    if (s != 1) {
        due = replay_ticks_due(g.frameTime, s);
        // Blanks are marked as used during replay speeds too, so a return to normal speed does not
        // find them all due.
        g.lastVblank = V;
        g.tickPeriod = period / s;
        // The moment the last replay tick fell due: at speed 0.5 a tick lasts two periods, so a
        // carry of 0.25 puts it half a period back.
        g.lastVblankTime = g.frameTime - g.speed.carry * g.tickPeriod;
        t0 = g.lastVblankTime;
    } else {
        if (g.speed.active) {
            // Keeps the replay's phase on the change to normal speed until a new blank sets the
            // time.
            g.lastVblankTime = g.frameTime - period * g.speed.carry;
            clear_speed_accumulator();
        }
        g.tickPeriod = period;
        // Up to eight late ticks are made up; beyond that the game skips the time. Ten blanks give
        // one tick and nine dropped.
        if (due > kMaxCatchUp) {
            g.stats.dropped += uint32_t(due - 1);
            due = 1;
        }
        // The frame time may be an earlier present, so the blank number is never moved back;
        // otherwise a blank could be ticked twice.
        if (V > g.lastVblank) {
            g.lastVblank = V;
            g.lastVblankTime = tV;
        }
    }

    g.ticksThisFrame = 0;
    g.nextTickTime = g.frameTime;
    if (due == 0) {
        g.tickBase = t0;
        if (!g.freeRunning) g.stats.withoutTick += 1;
    } else {
        // The last tick of the frame carries the latest blank's time, the others lie before it.
        g.tickBase = t0 - (due - 1) * g.tickPeriod;
        rvgFieldSync();
    }

    if (g.stats.start == 0) {
        g.stats.start = now;
        g.stats.presentWaitStart = present_wait_total();
    }
    g.stats.frames += 1;
    g.stats.ticks += uint32_t(due);
    if (due > 1) g.stats.caughtUp += uint32_t(due - 1);
    g.statsEnd = clock_seconds();

    double length = now - g.stats.start;
    if (length >= kStatsInterval) {
        const Stats& st = g.stats;
        // A locked stretch with nothing caught up, dropped or missed is not reported.
        if (g.freeRunning || st.caughtUp || st.dropped || st.withoutTick) {
            char modeBuffer[48];
            char without[48] = "";
            if (st.withoutTick)
                std::snprintf(without, sizeof without, ", %u frame%s without one", st.withoutTick,
                              st.withoutTick == 1 ? "" : "s");
            double waited = st.frames ? (present_wait_total() - st.presentWaitStart) * 1000 / st.frames : 0;
            gamePrintf("frame: %u frames (%.1f a second, %s), %u ticks (%u caught up, %u dropped%s) in %.1f s; "
                       "Present waited %.2f ms a frame\n",
                       st.frames, st.frames / length, mode_text(modeBuffer, sizeof modeBuffer), st.ticks, st.caughtUp,
                       st.dropped, without, length, waited);
        }
        g.stats = Stats{};
        g.stats.start = now;
        g.stats.presentWaitStart = present_wait_total();
    }
    return due;
}

double replay_speed() { return g.speedKeysActive ? kSpeedFactors[g.speedStep] : 1.0; }
void replay_speed_enable() { g.speedKeysActive = true; }
void replay_speed_reset() { g.speedStep = 3; }

void replay_speed_input(int pad, bool slowerHeld, bool fasterHeld) {
    // Brings any pad number, negative ones too, to 0 or 1: -1 becomes 1.
    int p = ((pad % 2) + 2) % 2;
    bool slower = slowerHeld && !g.slowerHeld[p];
    bool faster = fasterHeld && !g.fasterHeld[p];
    // Held states are stored even while the speed keys are off, so a button already down when they
    // come on is not taken as a press.
    g.slowerHeld[p] = slowerHeld;
    g.fasterHeld[p] = fasterHeld;
    if (!g.speedKeysActive || (!slower && !faster)) return;
    int step = std::clamp(g.speedStep - int(slower) + int(faster), 0, 6);
    if (step != g.speedStep) {
        g.speedStep = step;
        gamePrintf("frame: replay speed %.3f\n", kSpeedFactors[step]);
    }
    // Shown for a press at either end of the range too, where the step does not change.
    char notice[64];
    ui_text_format(notice, "REPLAY SPEED %s", kSpeedTexts[g.speedStep]);
    osd_notice_post(notice);
}

void frame_interp_float(const void* owner, float* address, int kind) {
    register_value(owner, address, false, kind, *address, 0, 0);
}

void frame_interp_int(const void* owner, int32_t* address, int kind) {
    register_value(owner, address, true, kind, *address, 0, 0);
}

void frame_interp_angle(const void* owner, float* address, float low, float high) {
    register_value(owner, address, false, 4, *address, low, high);
}

// Writes blended values into the game's own memory for the drawing code to read. Every begin needs
// its frame_interp_scope_end with the same owner, or the tick would run on blended numbers.
void frame_interp_scope_begin(const void* owner) {
    Scope* slot = nullptr;
    for (auto& s : g.scopes) {
        if (s.count > 0 && s.owner == owner) {
            s.count += 1;  // nested scopes blend once
            return;
        }
    }
    for (auto& s : g.scopes) {
        if (s.count == 0) {
            slot = &s;
            break;
        }
    }
    // With no free slot the owner is drawn unblended, and its end call finds nothing to undo.
    if (!slot) return;
    slot->owner = owner;
    slot->count = 1;
    if (g.interpFraction <= 0) return;
    double h = 1.0 - g.interpFraction;
    for (auto& v : g.values) {
        // Used slots are packed at the front, so the first empty one ends the search.
        if (!v.address) break;
        if (v.owner != owner || v.stamp != g.tickCount || v.state != 2 || !pair_passes(v)) continue;
        // Memory changed since it was sampled is left alone; blending would overwrite the newer
        // value.
        if (!memory_equals(v, v.current)) continue;
        double b;
        // Undoes the wrap, blends and wraps again: from 350 to 10 at weight 0.25 gives -10 + 5 =
        // -5, drawn as 355.
        if (v.kind == 4 && v.current < v.previous) {
            double r = v.high - v.low;
            b = (v.previous - r) + (v.current - (v.previous - r)) * h;
            if (b < v.low) b += r;
        } else {
            b = v.previous + (v.current - v.previous) * h;
        }
        memory_write(v, b);
        // Read back after rounding, so the closing scope can compare exactly: a blend of 11.5 in
        // an integer is stored and remembered as 12.
        v.appliedValue = memory_value(v);
        v.applied = 1;
    }
}

void frame_interp_scope_end(const void* owner) {
    Scope* slot = nullptr;
    for (auto& s : g.scopes) {
        if (s.count >= 1 && s.owner == owner) {
            slot = &s;
            break;
        }
    }
    if (!slot) return;
    // Only the outermost end restores the values.
    if (--slot->count >= 1) return;
    *slot = Scope{};
    for (auto& v : g.values) {
        if (!v.address || v.owner != owner || !v.applied) continue;
        v.applied = 0;
        // Drawing code that changed the value keeps its change.
        if (memory_equals(v, v.appliedValue)) memory_write(v, v.current);
    }
}

// Moves made by one owner within a tick are summed; the first move of a later tick starts a new
// sum.
void frame_interp_add_offset(const void* owner, float delta) {
    Offset* entry = nullptr;
    Offset* oldest = &g.offsets[0];
    for (auto& o : g.offsets) {
        if (o.owner == owner) {
            entry = &o;
            break;
        }
        if (o.stamp < oldest->stamp) oldest = &o;
    }
    if (!entry) {
        *oldest = {owner, g.tickCount, delta};
        return;
    }
    if (entry->stamp == g.tickCount) {
        entry->offset += delta;
    } else {
        entry->stamp = g.tickCount;
        entry->offset = delta;
    }
}

// What to add to a position already at its tick value to draw it between ticks: after a move of 2
// with 0.75 of the tick remaining, -1.5.
float frame_interp_offset(const void* owner) {
    if (g.interpFraction <= 0) return 0;
    for (const auto& o : g.offsets)
        if (o.owner == owner && o.stamp == g.tickCount) return -o.offset * g.interpFraction;
    return 0;
}

// Records the matrices just loaded and replaces them with a blend. Call it in matrix mode 0 with
// the view loaded, and before the scopes of that view, because it may switch their blending off;
// it returns in mode 0.
void frame_interp_view(int32_t viewId, int32_t key) {
    ViewPose read;
    rvgGetMatrix(read.view);
    rvgMatrixMode(1);
    rvgGetMatrix(read.projection);

    ViewHistory* entry = nullptr;
    ViewHistory* oldest = &g.views[0];
    for (auto& v : g.views) {
        if (v.state != 0 && v.viewId == viewId) {
            entry = &v;
            break;
        }
        if (v.stamp < oldest->stamp) oldest = &v;
    }
    if (!entry) {
        entry = oldest;
        *entry = ViewHistory{};
        entry->viewId = viewId;
    }
    // Only the first call in a tick records; further frames of the same tick blend the same pair.
    if (!(entry->state != 0 && entry->stamp == g.tickCount)) {
        uint32_t distance = g.tickCount - entry->stamp;
        // Views may be recorded at intervals of up to eight ticks. A longer gap, another key or a
        // cut starts a new history, so the camera does not glide across it.
        if (entry->state != 0 && distance >= 1 && distance <= 8 && entry->key == key && !is_cut(entry->current, read)) {
            entry->tickDistance = int32_t(distance);
            entry->previous = entry->current;
            entry->state = 2;
        } else {
            entry->state = 1;
        }
        entry->current = read;
        entry->stamp = g.tickCount;
        entry->key = key;
    }
    if (g.interpFraction <= 0 || entry->state != 2) {
        // The frame's values are drawn unblended too.
        g.interpFraction = 0;
        rvgMatrixMode(0);
        return;
    }
    // The fraction counts in ticks while the pair spans tickDistance of them: two ticks apart with
    // 0.5 remaining gives a weight of 0.75.
    double h = 1.0 - double(g.interpFraction) / entry->tickDistance;
    float blended[16];
    blend_elements(entry->previous.projection, entry->current.projection, h, blended);
    // Matrix mode 1 is still in force from the reading above, so this load replaces the
    // projection.
    rvgLoadMatrix(blended);
    rvgMatrixMode(0);
    blend_view(entry->previous.view, entry->current.view, h, blended);
    rvgLoadMatrix(blended);
}

// Forgets everything, including queued callbacks and the environment's rate, which is read again.
// Values blended by an open scope would not be restored, so close scopes first.
void frame_reset() { g = FrameState{}; }
