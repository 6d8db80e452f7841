#include "game/camera/tracks/camera_track.h"

#include <cmath>
#include <cstddef>

#include "base/stdlib/game_printf.h"

namespace {

constexpr uint32_t kHeaderSize = sizeof(CameraTrackHeader);
constexpr int kReadCurves[] = {kCurveZoom,  kCurvePositionX, kCurvePositionY, kCurvePositionZ,
                               kCurveLookX, kCurveLookY,     kCurveLookZ};
// A set laps a handful of times at most; more is a damaged lap length or end, kept from
// making the searches spin.
constexpr double kMostLapSteps = 1000;
// Visits of one search over the list: a genuine set wraps once; the bound keeps a tiny period
// from looping for ever.
constexpr uint64_t kMostListPasses = 3;

struct Span {
    uint64_t from = 0;
    uint64_t to = 0;  // exclusive
    bool meets(const Span& o) const { return from < o.to && o.from < to; }
};

const CameraTrackHeader* headerOf(const CameraTrackSet& set) {
    return set.fits(0, kHeaderSize) ? reinterpret_cast<const CameraTrackHeader*>(set.data) : nullptr;
}

uint32_t wordAt(const CameraTrackSet& set, uint32_t offset) {
    return *reinterpret_cast<const uint32_t*>(set.data + offset);
}

// The curve at an offset, or none when its count or points leave the set.
CameraCurve curveAt(const CameraTrackSet& set, uint32_t offset) {
    if (!set.fits(offset, 4)) return {};
    uint32_t n = wordAt(set, offset);
    if (!set.fits(offset + 4, uint64_t(n) * sizeof(CameraCurvePoint))) return {};
    return {reinterpret_cast<const CameraCurvePoint*>(set.data + offset + 4), n};
}

// Everything the relocation will write and the searches read, checked against the set as it
// will stand after the move, before a single word is changed. Answers the fault, or null.
const char* checkSet(const CameraTrackSet& set) {
    if (!set.data || reinterpret_cast<uintptr_t>(set.data) % 4 != 0) return "not aligned";
    const CameraTrackHeader* h = headerOf(set);
    if (!h) return "shorter than its header";
    const uint32_t d = 0u - h->base;
    const Span head{0, kHeaderSize};
    Span lists[2];
    const uint32_t counts[2] = {h->trackCount, h->spareCount};
    const uint32_t offsets[2] = {h->tracks + d, h->spareTracks + d};
    for (int l = 0; l < 2; ++l) {
        if (counts[l] == 0) continue;
        uint64_t bytes = uint64_t(counts[l]) * sizeof(CameraTrackRecord);
        if (!set.fits(offsets[l], bytes)) return l == 0 ? "track list" : "second track list";
        lists[l] = {offsets[l], offsets[l] + bytes};
        if (lists[l].meets(head)) return "track list over the header";
    }
    if (lists[0].meets(lists[1])) return "track lists overlap";
    if (h->zoneCount && !set.fits(h->zones + d, uint64_t(h->zoneCount) * sizeof(CameraZone))) return "zones";

    const auto* records = reinterpret_cast<const CameraTrackRecord*>(set.data + offsets[0]);
    for (uint32_t i = 0; i < counts[0]; ++i) {
        // The search halves the list by start: an unsorted list would hide cameras.
        if (i > 0 && !(records[i - 1].start <= records[i].start)) return "tracks not sorted by start";
        for (int which : kReadCurves) {
            uint32_t offset = records[i].curves[which] + d;
            CameraCurve c = curveAt(set, offset);
            if (!c.points) return "curve";
            // A curve lying over the words the move changes would read differently afterwards.
            Span s{offset, offset + 4 + uint64_t(c.count) * sizeof(CameraCurvePoint)};
            if (s.meets(head) || s.meets(lists[0]) || s.meets(lists[1])) return "curve over the track lists";
        }
    }
    return nullptr;
}

bool overlaps(const CameraZone& z, float a, float b) {
    return !((a > z.from && a > z.to) || (b < z.from && b < z.to));
}

// The lap steps of the set less one (trunc (E / L) - trunc (A0 / L) - 1); 0 where the lap
// length, the end or the first start make no sense.
double lapDifference(const CameraTrackSet& set) {
    const CameraTrackHeader* h = headerOf(set);
    uint32_t count = 0;
    const CameraTrackRecord* r = CameraTrack::tracks(set, count);
    if (!h || !r) return 0;
    const float length = h->lapLength;
    if (!(length > 0) || !std::isfinite(length)) return 0;
    double n = double(std::trunc(h->endPosition / length)) - double(std::trunc(r[0].start / length)) - 1;
    return std::isfinite(n) && std::fabs(n) <= kMostLapSteps ? n : 0;
}

}  // namespace

float curveValue(const CameraCurve& curve, float x) {
    const uint32_t n = curve.count;
    if (!curve.points || n == 0) return 0;
    const CameraCurvePoint* p = curve.points;
    if (n == 1) return p[0].value;
    uint32_t lo = 0, hi = n;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (p[mid].parameter <= x)
            lo = mid + 1;
        else
            hi = mid;
    }
    uint32_t k = lo == 0 ? 0 : lo - 1;
    if (k > n - 2) k = n - 2;
    const float span = p[k + 1].parameter - p[k].parameter;
    // Two points at one parameter: the segment has no slope to follow.
    if (span == 0) return p[k].value;
    return p[k].value + (p[k + 1].value - p[k].value) * (x - p[k].parameter) / span;
}

bool CameraTrack::relocate(CameraTrackSet set, const char* name) {
    if (const char* fault = checkSet(set)) {
        gamePrintf("PC: camera tracks %s: damaged (%s), not used\n", name ? name : "?", fault);
        return false;
    }
    auto* h = reinterpret_cast<CameraTrackHeader*>(set.data);
    const uint32_t d = 0u - h->base;
    // The console added the move to the header's three addresses whatever their counts.
    h->tracks += d;
    h->spareTracks += d;
    h->zones += d;
    h->base = 0;
    const uint32_t counts[2] = {h->trackCount, h->spareCount};
    const uint32_t offsets[2] = {h->tracks, h->spareTracks};
    for (int l = 0; l < 2; ++l) {
        auto* records = reinterpret_cast<CameraTrackRecord*>(set.data + offsets[l]);
        for (uint32_t i = 0; i < counts[l]; ++i)
            for (uint32_t& c : records[i].curves) c += d;
    }
    return true;
}

const CameraTrackHeader* CameraTrack::header(const CameraTrackSet& set) { return headerOf(set); }

const CameraTrackRecord* CameraTrack::tracks(const CameraTrackSet& set, uint32_t& count) {
    count = 0;
    const CameraTrackHeader* h = headerOf(set);
    if (!h || h->trackCount == 0 || !set.fits(h->tracks, uint64_t(h->trackCount) * sizeof(CameraTrackRecord)))
        return nullptr;
    count = h->trackCount;
    return reinterpret_cast<const CameraTrackRecord*>(set.data + h->tracks);
}

const CameraZone* CameraTrack::zones(const CameraTrackSet& set, uint32_t& count) {
    count = 0;
    const CameraTrackHeader* h = headerOf(set);
    if (!h || h->zoneCount == 0 || !set.fits(h->zones, uint64_t(h->zoneCount) * sizeof(CameraZone))) return nullptr;
    count = h->zoneCount;
    return reinterpret_cast<const CameraZone*>(set.data + h->zones);
}

CameraCurve CameraTrack::curve(const CameraTrackSet& set, const CameraTrackRecord& record, int which) {
    if (which < 0 || which >= 13) return {};
    return curveAt(set, record.curves[which]);
}

int CameraTrack::steps(const CameraTrackSet& set) {
    double n = lapDifference(set);
    return n < 1 ? 1 : int(n);
}

float CameraTrack::period(const CameraTrackSet& set) {
    const CameraTrackHeader* h = headerOf(set);
    double n = lapDifference(set);
    return h && n != 0 ? float(n) * h->lapLength : 0.0f;
}

int CameraTrack::camerasAt(const CameraTrackSet& set, const CameraTrackRecord** out, int capacity, float position) {
    uint32_t count = 0;
    const CameraTrackRecord* r = tracks(set, count);
    if (!r || !out || capacity <= 0 || !std::isfinite(position)) return 0;
    const float p = period(set);
    const float end = headerOf(set)->endPosition;
    float x = position;
    // A position past the set's end is brought back by whole periods to just before the end;
    // the search's own wrap then reaches the earlier stretch one period back.
    if (p > 0 && x >= end) {
        double laps = std::floor((double(x) - end) / p) + 1;
        x = float(double(x) - laps * p);
        if (x >= end) x -= p;
        if (!std::isfinite(x)) return 0;
    }
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        uint32_t mid = (lo + hi) / 2;
        if (r[mid].start <= x)
            lo = mid + 1;
        else
            hi = mid;
    }
    if (lo == 0) return 0;
    uint32_t i = lo - 1;
    int taken = 0;
    const uint64_t mostVisits = uint64_t(count) * kMostListPasses;
    for (uint64_t visits = 0; taken < capacity && x >= r[i].start && visits < mostVisits; ++visits) {
        if (x < r[i].end) out[taken++] = &r[i];
        if (++i == count) {
            if (!(p > 0)) break;
            i = 0;
            x -= p;
        }
    }
    return taken;
}

float CameraTrack::trackParameter(const CameraTrackRecord& record, float position) {
    const float length = record.end - record.start;
    // A stretch of no length covers nothing; its camera stands at its start.
    if (length == 0) return 0;
    return (position - record.start) / length;
}

bool CameraTrack::inRange(const CameraTrackRecord& record, float position, float lo, float hi) {
    const float t = trackParameter(record, position);
    return lo <= t && t <= hi;
}

const CameraTrackRecord* CameraTrack::coverSearchAt(const CameraTrackSet& set, float position, bool strict) {
    const CameraTrackRecord* found[kCourseCapacity];
    int n = camerasAt(set, found, kCourseCapacity, position);
    for (int i = 0; i < n; ++i)
        if (inRange(*found[i], position, 0.0f, strict ? 1.0f : 0.6f)) return found[i];
    return nullptr;
}

const CameraTrackRecord* CameraTrack::searchAheadAt(const CameraTrackSet& set, float courseLength, int lapStep,
                                                    float lapPosition, int& outLap) {
    outLap = -1;
    const int s = steps(set);
    if (s <= 0) return nullptr;
    int k = lapStep + 1;
    for (int i = 0; i < s; ++i, ++k) {
        if (k > s) k = 1;
        const float position = courseLength * float(k) + lapPosition;
        if (const CameraTrackRecord* r = coverSearchAt(set, position, false)) {
            outLap = k;
            return r;
        }
    }
    return nullptr;
}

bool CameraTrack::zonesCover(const CameraTrackSet& set, float a, float b, uint32_t mask) {
    if (!(a >= 0 && a <= b)) return false;
    uint32_t count = 0;
    const CameraZone* z = zones(set, count);
    if (!z) return false;
    auto any = [&](float from, float to) {
        for (uint32_t i = 0; i < count; ++i)
            if (overlaps(z[i], from, to) && (z[i].flags & mask) != 0) return true;
        return false;
    };
    if (any(a, b)) return true;
    const float length = headerOf(set)->lapLength;
    return b > length && any(0.0f, b - length);
}
