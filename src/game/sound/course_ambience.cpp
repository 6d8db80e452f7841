/*
 * Turns the emitters in a course's sound block into levels and pitches for a fixed set of notes,
 * and drives the reverb depth. The block must go through courseSoundRelocate and then
 * courseSoundPlace before updateAmbientSound, because the readers used per frame do no bounds
 * checks. A frame goes from viewSums, which weighs points by distance and by their group's gate,
 * through the sums over the views, to the notes' play calls. Gates are stored in the block itself
 * and the reverb depth in AmbientSound, so both carry over from frame to frame.
 */
#include "game/sound/course_ambience.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "engine/sound/spu2.h"
#include "game/sound/ee_voices.h"

namespace kzqx_sound {
namespace {

// The sound names of the ambient notes.
constexpr int kAir = 34, kCity = 35, kCrowds = 36, kSea = 37, kTunnel = 38, kTunnel2 = 39;
// A source lists at most this many groups and a group at most this many points.
constexpr int32_t kMostGroups = 4096, kMostPoints = 65536;
// In the same unit as AmbientView::velocity, since the two are subtracted. Closing on an emitter
// at half this speed gives a pitch factor of 2.
constexpr float kSoundSpeed = 5.524167f;

// Copies the bytes because an offset need not be aligned for a uint32_t. The caller must already
// know that the four bytes lie inside the course.
uint32_t word(const CourseSoundBlock& b, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, b.course + at, 4);
    return v;
}
void setWord(const CourseSoundBlock& b, uint32_t at, uint32_t v) { std::memcpy(b.course + at, &v, 4); }
float real(const CourseSoundBlock& b, uint32_t at) {
    float v;
    std::memcpy(&v, b.course + at, 4);
    return v;
}
void setReal(const CourseSoundBlock& b, uint32_t at, float v) { std::memcpy(b.course + at, &v, 4); }
// Offset 0 means none and is refused. The sum is made in 64 bits, so an offset near the top of the
// 32-bit range cannot wrap round and pass.
bool fits(const CourseSoundBlock& b, uint32_t at, uint64_t bytes) { return at != 0 && uint64_t(at) + bytes <= b.size; }

// A checked, relocated block's sources: the offset of each source (0 none), group count and list.
uint32_t sourceAt(const CourseSoundBlock& b, int s) { return word(b, b.block + 20 + 4 * uint32_t(s)); }
int32_t groupCount(const CourseSoundBlock& b, int s) {
    const uint32_t at = sourceAt(b, s);
    return at ? int32_t(word(b, at)) : 0;
}
// Valid only for g below groupCount, which is 0 for an absent source.
uint32_t groupAt(const CourseSoundBlock& b, int s, int g) { return word(b, sourceAt(b, s) + 4 + 4 * uint32_t(g)); }
int32_t pointCount(const CourseSoundBlock& b, uint32_t group) { return int32_t(word(b, group)); }

// Checks a source's group list and each group at their moved offsets; false with the fault named.
bool checkSource(const CourseSoundBlock& b, uint32_t source, uint32_t diff, const char** fault) {
    if (!fits(b, source, 4)) return *fault = "source outside the course", false;
    const int32_t n = int32_t(word(b, source));
    // The sign and the limit are tested first, so the cast and the byte count below work on a
    // value from 0 to 4096.
    if (n < 0 || n > kMostGroups || !fits(b, source + 4, 4ull * uint32_t(n))) return *fault = "group count", false;
    for (int32_t g = 0; g < n; ++g) {
        // The list still holds the old offsets here; diff is added only to look at the place where
        // the group will lie.
        const uint32_t group = word(b, source + 4 + 4 * uint32_t(g)) + diff;
        if (!fits(b, group, kAmbientGroupSize)) return *fault = "group outside the course", false;
        const int32_t points = int32_t(word(b, group));
        if (points < 0 || points > kMostPoints || !fits(b, group + kAmbientGroupSize, uint64_t(points) * kAmbientPointSize))
            return *fault = "point count", false;
    }
    return true;
}

float clampf(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }
// 0 is the most important and 255 the first to lose its voice: level 1 gives 0, 0.5 gives 127 and
// silence 255.
int priorityOf(float level) { return std::fabs(level) >= 1.0f ? 0 : std::min(255, int((1.0f - std::fabs(level)) * 255.0f)); }
bool finite4(const float p[4]) { return std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]) && std::isfinite(p[3]); }

struct Sums {
    float left = 0, right = 0, doppler = 1;
};

// A crowd group's gate follows the share of the race in its section: the leader weighs 1 and
// each place after it 0.8 of the one before.
float gateOf(const CourseSoundBlock& b, uint32_t group, const AmbientRace& race) {
    const float lo = real(b, group + 28), hi = real(b, group + 44);
    float gate = real(b, group + 12);
    // Equal bounds mean no section, so the group is fully open. courseSoundPlace leaves groups
    // other than crowds, and crowds it could not place, in this state.
    if (lo == hi) return 1.0f;
    float e = 0, weight = 1;
    // carDistance must be in race order for the weights to hold: a lone car in fourth place gives
    // 0.512, while second and third together give 1.44, which is cut to 1 below.
    for (int32_t i = 0; i < race.carCount; ++i, weight *= 0.8f) {
        const float d = race.carDistance[i];
        // Bounds in reverse order describe a section across the start line: with lo 5800 and hi
        // 200, distances 5900 and 100 are inside and 3000 is outside.
        const bool in = lo < hi ? (d >= lo && d <= hi) : (d >= lo || d <= hi);
        if (in) e += weight;
    }
    const float target = std::min(1.0f, e);
    // A call moves the gate by at most 1/60, so a crowd swells over 60 calls from silence to full
    // instead of jumping.
    gate += clampf(target - gate, -1.0f / 60.0f, 1.0f / 60.0f);
    setReal(b, group + 12, gate);
    return gate;
}

// One view's sums for a source.
Sums viewSums(const CourseSoundBlock& b, int s, const AmbientView& v, const AmbientRace& race) {
    Sums sum;
    const int32_t groups = groupCount(b, s);
    for (int32_t g = 0; g < groups; ++g) {
        const uint32_t group = groupAt(b, s, g);
        const float gate = gateOf(b, group, race);
        const int32_t n = pointCount(b, group);
        float doppler = 0;
        for (int32_t p = 0; p < n; ++p) {
            float pt[4];
            std::memcpy(pt, b.course + group + kAmbientGroupSize + uint32_t(p) * kAmbientPointSize, sizeof pt);
            // One NaN would spoil the sums of the whole source. The skipped point still counts in
            // n when the pitch is averaged.
            if (!finite4(pt)) continue;
            const float d[3] = {pt[0] - v.eye[0], pt[1] - v.eye[1], pt[2] - v.eye[2]};
            float h = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
            // An emitter exactly at the listener has no direction; this avoids dividing by zero
            // and leaves it in the middle, with side 0.
            if (h == 0.0f) h = 1.0f;
            const float u[3] = {d[0] / h, d[1] / h, d[2] / h};
            const float side = u[0] * v.right[0] + u[1] * v.right[1] + u[2] * v.right[2];
            const float r = clampf((side + 1.0f) / 2.0f, 0.0f, 1.0f);
            // Full volume up to 32 units away, then falling with the distance: at 128 units a
            // quarter is left.
            const float w = gate * pt[3] / std::max(1.0f, h / 32.0f);
            // A quarter-sine pan keeps the power even across the field: r 0.5 gives both channels
            // 0.707, and r 1 gives only the right one.
            sum.left += std::sin((1.0f - r) * 1.5707964f) * w;
            sum.right += std::sin(r * 1.5707964f) * w;
            const float towards = u[0] * v.velocity[0] + u[1] * v.velocity[1] + u[2] * v.velocity[2];
            // Adds up deviations from 1, weighted by loudness, so a distant emitter hardly bends
            // the pitch.
            doppler += (kSoundSpeed / (kSoundSpeed - towards) - 1.0f) * w;
        }
        if (n > 0) sum.doppler += doppler / float(n);
    }
    // Only the deviation from 1 is averaged: two groups adding 0.02 and 0.04 make 1.06, which
    // becomes 1.03.
    if (groups > 0) sum.doppler = (sum.doppler - 1.0f) / float(groups) + 1.0f;
    return sum;
}

int tunnelClass(int32_t surface) {
    // Needed before the mask: -1, no road under the eye, has both bits set and would count as
    // class 1.
    if (surface < 0) return 0;
    switch (surface & 0x18) {
    case 0x08: return 2;
    case 0x10:
    case 0x18: return 1;
    default: return 0;
    }
}

int voiceByte(const SoundNote& n) { return uint8_t(n.voice()); }
// Converting a float that does not fit an int is undefined, so huge and non-finite values print as
// 0; the mark in logFrame's line tells them from real zeros.
int milli(float v) { return std::isfinite(v) && std::fabs(v) < 2e6f ? int(v * 1000.0f) : 0; }

void logFrame(const AmbientSound& a, int views) {
    const AmbientOutput& o = a.last;
    bool bad = false;
    const float values[] = {o.gain, o.left[0], o.right[0], o.doppler[0], o.left[1], o.right[1], o.doppler[1], o.left[3], o.right[3],
                            o.doppler[3], o.left[4], o.right[4], o.doppler[4], o.tunnel, o.tunnel2, a.reverb_depth};
    for (float v : values) bad = bad || !std::isfinite(v) || std::fabs(v) >= 1e6f;
    const int level = spu2::trace_level();
    if (level < 1) return;
    // A report comes every 300 frames at trace level 1 and every 60 above it, but a bad value is
    // reported in its own frame.
    const bool due = level == 1 ? a.frames % 300 == 0 : a.frames % 60 == 0;
    if (!due && !bad) return;
    gamePrintf("snd: ambient%s: views %d, gain %d, air %d %d %d v%d, city %d %d %d v%d, crowds %d %d %d v%d, sea %d %d %d v%d, "
               "tunnel %d v%d/%d, tunnel2 %d v%d/%d, reverb %d\n",
               bad ? " (NOT FINITE OR HUGE)" : "", views, milli(o.gain), milli(o.left[0]), milli(o.right[0]), milli(o.doppler[0]),
               voiceByte(a.note[0]), milli(o.left[1]), milli(o.right[1]), milli(o.doppler[1]), voiceByte(a.note[1]),
               milli(o.left[3]), milli(o.right[3]), milli(o.doppler[3]), voiceByte(a.note[3]), milli(o.left[4]),
               milli(o.right[4]), milli(o.doppler[4]), voiceByte(a.note[4]), milli(o.tunnel), voiceByte(a.note[2]),
               voiceByte(a.tunnelSecond), milli(o.tunnel2), voiceByte(a.tunnel2First), voiceByte(a.tunnel2Second),
               milli(a.reverb_depth));
}

void setTone(SoundNote& note, int name, bool second) {
    BankTone tone{};
    note.set(toneByName(name, second, &tone) ? &tone : nullptr);
}

}  // namespace

bool courseSoundRelocate(const CourseSoundBlock& b, const char* name) {
    if (!b.present()) return true;
    const char* fault = nullptr;
    uint32_t diff = 0;
    if (!fits(b, b.block, kCourseSoundHeaderSize)) {
        fault = "outside the course";
    } else {
        // How far the block has moved from the base it was stored with. Unsigned wrap-around makes
        // a move downwards work too: from base 0x1000 to 0x400, diff is 0xFFFFF400 and the pointer
        // 0x1040 becomes 0x440.
        diff = b.block - word(b, b.block + 4);
        // Everything is checked where it will lie before anything is written.
        for (int s = 0; s < kAmbientSources && !fault; ++s) {
            const uint32_t source = sourceAt(b, s);
            if (source == 0) continue;
            // A shared list would be moved twice by the loop that writes, once for each source.
            for (int t = 0; t < s && !fault; ++t)
                if (sourceAt(b, t) == source) fault = "two sources share a group list";
            if (!fault) checkSource(b, source + diff, diff, &fault);
        }
    }
    if (fault) {
        gamePrintf("PC: course sound %s: damaged (%s), not used\n", name ? name : "?", fault);
        return false;
    }
    // With the new base stored, a second call finds diff 0 and returns before it moves anything
    // again.
    setWord(b, b.block + 4, b.block);
    if (diff == 0) return true;
    for (int s = 0; s < kAmbientSources; ++s) {
        const uint32_t at = b.block + 20 + 4 * uint32_t(s);
        if (word(b, at) == 0) continue;
        setWord(b, at, word(b, at) + diff);
        // The source's own offset has just been moved, so its list is read at the new place.
        const uint32_t source = word(b, at);
        const int32_t n = int32_t(word(b, source));
        for (int32_t g = 0; g < n; ++g) setWord(b, source + 4 + 4 * uint32_t(g), word(b, source + 4 + 4 * uint32_t(g)) + diff);
    }
    return true;
}

void courseSoundPlace(const CourseSoundBlock& b, float courseLength, AmbientRoadLookup lookup, void* user) {
    if (!b.present()) return;
    int32_t crowdsPlaced = 0, emitters = 0;
    bool anyFinite = false, notFinite = false;
    float lowest = 0, highest = 0;
    for (int s = 0; s < kAmbientSources; ++s) {
        for (int32_t g = 0; g < groupCount(b, s); ++g) {
            const uint32_t group = groupAt(b, s, g);
            float lo = 0, hi = 0;
            if (s == kAmbientCrowds) {
                float a = 0, c = 0;
                // With no lookup, or with either anchor off the road, both bounds stay 0 and the
                // crowd is heard ungated.
                const bool found = lookup && lookup(user, real(b, group + 16), real(b, group + 20), real(b, group + 24), &a) &&
                                   lookup(user, real(b, group + 32), real(b, group + 36), real(b, group + 40), &c);
                if (found) {
                    // On a course of 6000, anchors at 200 and 5800 are 5600 apart one way and 400
                    // the other, so the bounds become lo 5800 and hi 200.
                    lo = std::min(a, c), hi = std::max(a, c);
                    // The shorter arc: when it passes the start line the first bound lies above the second.
                    if (hi - lo > courseLength - (hi - lo)) std::swap(lo, hi);
                }
                // gateOf steps on from the stored value and could never leave a NaN, so the start
                // value is made finite and within 0 to 1.
                const float gate = real(b, group + 12);
                setReal(b, group + 12, std::isfinite(gate) ? clampf(gate, 0.0f, 1.0f) : 0.0f);
                if (lo != hi) ++crowdsPlaced;
            } else {
                setReal(b, group + 12, 1.0f);
            }
            setReal(b, group + 28, lo);
            setReal(b, group + 44, hi);
            const int32_t n = pointCount(b, group);
            emitters += n;
            for (int32_t p = 0; p < n; ++p) {
                float pt[4];
                std::memcpy(pt, b.course + group + kAmbientGroupSize + uint32_t(p) * kAmbientPointSize, sizeof pt);
                if (!finite4(pt)) {
                    notFinite = true;
                    continue;
                }
                // The first finite volume seeds both ends; starting from 0 would report a lowest
                // volume that no emitter has.
                lowest = anyFinite ? std::min(lowest, pt[3]) : pt[3];
                highest = anyFinite ? std::max(highest, pt[3]) : pt[3];
                anyFinite = true;
            }
        }
    }
    if (spu2::trace_level() < 1) return;
    const uint8_t* tag = b.course + b.block;
    gamePrintf("snd: course sound %c%c%c%c (no samples: it places the ambient effects): sources air %d, city %d, group 2 %d, "
               "crowds %d, sea %d; %d emitters, volume %d..%d %%%s; crowds sections on the runway %d of %d\n",
               tag[0], tag[1], tag[2], tag[3], groupCount(b, 0), groupCount(b, 1), groupCount(b, 2), groupCount(b, 3),
               groupCount(b, 4), emitters, int(lowest * 100.0f), int(highest * 100.0f), notFinite ? " (some not finite)" : "",
               crowdsPlaced, groupCount(b, kAmbientCrowds));
}

void initRaceAmbientSound(AmbientSound& a) {
    setTone(a.note[0], kAir, false);
    setTone(a.note[1], kCity, false);
    setTone(a.note[2], kTunnel, false);
    setTone(a.note[3], kCrowds, false);
    setTone(a.note[4], kSea, false);
    setTone(a.tunnelSecond, kTunnel, true);
    setTone(a.tunnel2First, kTunnel2, false);
    setTone(a.tunnel2Second, kTunnel2, true);
    a.active = 0;
    a.reverb_depth = 0.125f;
    a.frames = 0;
    a.last = AmbientOutput{};
}

// stopAmbientSound does nothing unless this flag is set.
void startAmbientSound(AmbientSound& a) { a.active = 1; }

void updateAmbientSound(AmbientSound& a, const CourseSoundBlock& b, const AmbientRace& race) {
    if (!b.present()) return;
    const int views = std::clamp(race.viewCount, 1, 4);
    Sums frame[kAmbientSources];
    int cls = 0;
    for (int v = 0; v < views; ++v) {
        const AmbientView& view = race.view[v];
        for (int s = 0; s < kAmbientSources; ++s) {
            // Source 2's emitters are not summed: its note slot holds the tunnel's first tone,
            // which is driven by the surface flags below.
            Sums sum = s == 2 ? Sums{1, 1, 1} : viewSums(b, s, view, race);
            frame[s].left += sum.left;
            frame[s].right += sum.right;
            frame[s].doppler += sum.doppler - 1.0f;
        }
        cls = tunnelClass(view.surface);
    }
    const int lastSurface = race.view[views - 1].surface;
    const bool inTunnel = lastSurface >= 0 && (lastSurface & 0x18) == 0x08;
    const bool inTunnel2 = lastSurface >= 0 && (lastSurface & 0x18) == 0x10;
    // The reverb deepens in a tunnel heard from one view.
    const float target = views == 1 && cls > 0 ? float(cls) * 0.25f : 0.125f;
    // The limited step avoids a jump at the tunnel's mouth: from 0.125 to 0.5 takes 14 frames.
    a.reverb_depth += clampf(target - a.reverb_depth, -1.0f / 36.0f, 1.0f / 36.0f);
    const uint16_t ret = uint16_t(int(a.reverb_depth * 32767.0f));
    eeVoices().reverbReturnVolume(ret, ret);
    // Air and city surround the listener: having a group at all plays them at full level on both
    // sides, replacing the sums. Without groups they stay at zero.
    for (int s = 0; s < 2; ++s)
        if (groupCount(b, s) > 0) frame[s] = Sums{1, 1, 1};

    // The thread's effect volume is borrowed for the play calls below and must be put back before
    // returning.
    const float saved = threadEffectVolume();
    setThreadEffectVolume(raceEffectsFactor());
    const float A = raceEffectsLevel();
    AmbientOutput& o = a.last;
    o = AmbientOutput{};
    o.gain = A;
    o.reverbClass = cls;
    for (int s : {0, 1, 3, 4}) {
        // Many emitters can add up to more than 1, so the sum is limited before the race's effects
        // level scales it.
        float L = clampf(frame[s].left, -1.0f, 1.0f) * A, R = clampf(frame[s].right, -1.0f, 1.0f) * A;
        const float M = std::max(L, R);
        // Several views share one pair of speakers, so direction and pitch shift are dropped and
        // both sides take the louder level.
        if (views > 1) L = R = M;
        o.left[s] = L, o.right[s] = R, o.doppler[s] = views == 1 ? frame[s].doppler : 1.0f;
        o.priority[s] = priorityOf(M);
        a.note[s].play(o.priority[s], L, R, o.doppler[s]);
    }
    o.tunnel = inTunnel ? A : 0.0f;
    o.priority[2] = priorityOf(o.tunnel);
    // The tunnel is a stereo pair made of two notes, this one on the left only and tunnelSecond on
    // the right only. The second tunnel sound has its sides the other way round.
    a.note[2].play(o.priority[2], o.tunnel, 0, 1);
    a.tunnelSecond.play(o.priority[2], 0, o.tunnel, 1);
    o.tunnel2 = inTunnel2 ? A : 0.0f;
    a.tunnel2First.play(priorityOf(o.tunnel2), 0, o.tunnel2, 1);
    a.tunnel2Second.play(priorityOf(o.tunnel2), o.tunnel2, 0, 1);
    // Counts a frame only when the tunnel has a level and its first note really holds a voice.
    if ((o.tunnel != 0.0f && a.note[2].voice() >= 0) || (o.tunnel2 != 0.0f && a.tunnel2First.voice() >= 0))
        ++raceSoundsHeard().tunnelFrames;
    setThreadEffectVolume(saved);
    ++a.frames;
    logFrame(a, views);
}

void stopAmbientSound(AmbientSound& a) {
    if (!a.active) return;
    a.active = 0;
    for (SoundNote& n : a.note) n.stop(true);
    a.tunnelSecond.stop(true);
    a.tunnel2First.stop(true);
    a.tunnel2Second.stop(true);
    a.reverb_depth = 0.125f;
    // 4095 is what a depth of 0.125 gives in updateAmbientSound, so the hardware level agrees with
    // the depth just reset.
    eeVoices().reverbReturnVolume(4095, 4095);
}

}  // namespace kzqx_sound
