// Camera-track sets built by the tools' builder (which writes every field at its byte offset,
// apart from the game's structures), relocated and searched, with expected values worked out
// by hand from the set's stretches, periods and curves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../dynamics/game_fp_mode.h"
#include "camera_track_builder/camera_track_builder.h"
#include "game/camera/tracks/camera_track.h"
#include "support/log_capture.h"

namespace {

using camtrackbuild::get32;
using camtrackbuild::put32;
using camtrackbuild::putFloat;

// A set held in 64-byte aligned memory, as the race and the course arena load it.
struct LoadedTracks {
    std::unique_ptr<uint64_t[]> storage;
    std::vector<uint8_t> bytes;
    CameraTrackSet set;

    explicit LoadedTracks(const std::vector<uint8_t>& b) : storage(new uint64_t[b.size() / 8 + 8]()), bytes(b) {
        uint8_t* p = reinterpret_cast<uint8_t*>(storage.get());
        p += (64 - reinterpret_cast<uintptr_t>(p) % 64) % 64;
        std::memcpy(p, b.data(), b.size());
        set = {p, uint32_t(b.size())};
    }
    bool relocate() { return CameraTrack::relocate(set, "test.cam"); }
    bool unchanged() const { return std::memcmp(set.data, bytes.data(), bytes.size()) == 0; }
};

// Lap 1000 m, end 3000 m, first start 100 m: lap steps trunc(3) - trunc(0.1) - 1 = 2, period 2000 m.
camtrackbuild::Set threeLapSet(uint32_t base = 0x00500000) {
    camtrackbuild::Set s;
    s.base = base;
    s.lapLength = 1000;
    s.endPosition = 3000;
    const float stretches[][2] = {{100, 400}, {300, 700}, {650, 1100}, {1900, 2200}, {2800, 3000}};
    int i = 0;
    for (const auto& st : stretches) s.tracks.push_back(camtrackbuild::straightTrack(st[0], st[1], float(10 * i++), 100, 2));
    s.spare.push_back(camtrackbuild::straightTrack(0, 500, 1, 1, 1));
    s.zones = {{100, 180, 1}, {500, 600, 2}, {950, 990, 1}};
    return s;
}

std::vector<int> coveringIndices(const CameraTrackSet& set, float x, int capacity = CameraTrack::kCourseCapacity) {
    const CameraTrackRecord* out[CameraTrack::kCourseCapacity] = {};
    int n = CameraTrack::camerasAt(set, out, capacity, x);
    uint32_t count = 0;
    const CameraTrackRecord* first = CameraTrack::tracks(set, count);
    std::vector<int> indices;
    for (int i = 0; i < n; ++i) indices.push_back(int(out[i] - first));
    return indices;
}

TEST(CameraTracks, CoveringCamerasFollowTheStretchesAndWrapOncePerPeriod) {
    GameFpMode mode;
    LoadedTracks t(camtrackbuild::build(threeLapSet()));
    ASSERT_TRUE(t.relocate());
    struct Case {
        float x;
        std::vector<int> expected;
        int capacity;
    } cases[] = {
        {50, {}, 32},        // before the first start
        {100, {0}, 32},      // a stretch starts where it covers
        {350, {1}, 32},      // the search starts at the last record begun
        {680, {2}, 32},
        {1100, {}, 32},      // a stretch's end is not covered
        {1500, {}, 32},      // between stretches
        {2900, {4, 2}, 32},  // the last stretch, then one period back the third
        {2900, {4}, 1},      // no more than the caller can take
        {4900, {4, 2}, 32},  // past the end: one period back is 2900
        {6900, {4, 2}, 32},  // two periods back
        {4700, {}, 32},      // 2700: between the fourth and fifth stretches
    };
    for (const Case& c : cases) EXPECT_EQ(coveringIndices(t.set, c.x, c.capacity), c.expected) << "x " << c.x;
}

TEST(CameraTracks, ShortSetsNeverWrapAndHaveOneLapStep) {
    GameFpMode mode;
    struct Case {
        float lap, end, firstStart;
        int steps;
        float period;
    } cases[] = {
        {1000, 3000, 100, 2, 2000},
        {1000, 5000, 1200, 3, 3000},
        {1000, 1500, 100, 1, 0},
        {1000, 900, 100, 1, -1000},
        {0, 3000, 100, 1, 0},  // no lap length: nothing to divide by
    };
    for (const Case& c : cases) {
        camtrackbuild::Set s;
        s.lapLength = c.lap;
        s.endPosition = c.end;
        s.tracks = {camtrackbuild::straightTrack(c.firstStart, c.firstStart + 400, 0, 0, 1),
                    camtrackbuild::straightTrack(c.end - 100, c.end, 0, 0, 1)};
        LoadedTracks t(camtrackbuild::build(s));
        ASSERT_TRUE(t.relocate());
        EXPECT_EQ(CameraTrack::steps(t.set), c.steps) << c.lap << " " << c.end;
        EXPECT_EQ(CameraTrack::period(t.set), c.period) << c.lap << " " << c.end;
        if (c.period <= 0) {
            // In the last stretch, and past the end: nothing is found one period back.
            EXPECT_EQ(coveringIndices(t.set, c.end - 50), std::vector<int>{1});
            EXPECT_EQ(coveringIndices(t.set, c.end + 2000), std::vector<int>{});
        }
    }
}

TEST(CameraTracks, CurvesInterpolateAndExtrapolateTheirEndSegments) {
    GameFpMode mode;
    const CameraCurvePoint points[] = {{0.0f, 10.0f}, {0.5f, 20.0f}, {1.0f, 0.0f}};
    const CameraCurve curve{points, 3};
    const float cases[][2] = {{0, 10}, {0.5f, 20}, {1, 0}, {0.25f, 15}, {0.75f, 10}, {1.5f, -20}, {-0.5f, 0}};
    for (const auto& c : cases) EXPECT_EQ(curveValue(curve, c[0]), c[1]) << "x " << c[0];

    const CameraCurvePoint one[] = {{0.3f, 7.0f}};
    for (float x : {-1.0f, 0.3f, 2.0f}) EXPECT_EQ(curveValue(CameraCurve{one, 1}, x), 7.0f);
    EXPECT_EQ(curveValue(CameraCurve{}, 0.5f), 0.0f);
    const CameraCurvePoint stacked[] = {{0.5f, 1.0f}, {0.5f, 5.0f}};
    for (float x : {0.0f, 0.5f, 1.0f}) EXPECT_TRUE(std::isfinite(curveValue(CameraCurve{stacked, 2}, x)));
}

TEST(CameraTracks, RelocatedCurvesAreTheBuiltOnes) {
    GameFpMode mode;
    LoadedTracks t(camtrackbuild::build(threeLapSet()));
    ASSERT_TRUE(t.relocate());
    uint32_t count = 0;
    const CameraTrackRecord* r = CameraTrack::tracks(t.set, count);
    ASSERT_EQ(count, 5u);
    for (uint32_t i = 0; i < count; ++i) {
        // Position curves run from 10 i to 10 i + 10, look curves from 100 to 120, zoom stays 2.
        for (int c : {kCurvePositionX, kCurvePositionY, kCurvePositionZ})
            EXPECT_EQ(curveValue(CameraTrack::curve(t.set, r[i], c), 0.5f), float(10 * i) + 5.0f) << i;
        for (int c : {kCurveLookX, kCurveLookY, kCurveLookZ})
            EXPECT_EQ(curveValue(CameraTrack::curve(t.set, r[i], c), 0.25f), 105.0f) << i;
        EXPECT_EQ(curveValue(CameraTrack::curve(t.set, r[i], kCurveZoom), 0.9f), 2.0f) << i;
    }
}

TEST(CameraTracks, RelocationTurnsEveryAddressIntoTheSameOffsetsWhateverTheBase) {
    camtrackbuild::Layout layout;
    std::vector<std::vector<uint8_t>> relocated;
    for (uint32_t base : {0x00000000u, 0x00500000u, 0x80000040u, 0xfffff000u}) {
        LoadedTracks t(camtrackbuild::build(threeLapSet(base), &layout));
        ASSERT_TRUE(t.relocate()) << base;
        std::vector<uint8_t> bytes(t.set.data, t.set.data + t.set.size);
        EXPECT_EQ(get32(bytes, camtrackbuild::kTrackList), layout.tracks);
        EXPECT_EQ(get32(bytes, camtrackbuild::kSpareList), layout.spare);
        EXPECT_EQ(get32(bytes, camtrackbuild::kZoneList), layout.zones);
        for (size_t i = 0; i < layout.trackCurves.size(); ++i)
            for (int c = 0; c < 13; ++c)
                EXPECT_EQ(get32(bytes, layout.tracks + 128 * uint32_t(i) + camtrackbuild::kRecordCurves + 4 * c),
                          layout.trackCurves[i][c]);
        // The second list's curves come after the first list's 5 x 13, in the builder's order.
        uint32_t spareCurve = get32(bytes, layout.spare + camtrackbuild::kRecordCurves);
        EXPECT_EQ(spareCurve, layout.trackCurves.back()[12] + 4 + 8 * 2);
        // Relocating again changes nothing.
        ASSERT_TRUE(t.relocate());
        EXPECT_EQ(std::memcmp(t.set.data, bytes.data(), bytes.size()), 0);
        relocated.push_back(bytes);
    }
    for (const auto& r : relocated) EXPECT_EQ(r, relocated[0]);
}

TEST(CameraTracks, DamagedSetsAreRefusedAndLeftAsTheyWere) {
    camtrackbuild::Layout layout;
    const camtrackbuild::Set s = threeLapSet();
    const std::vector<uint8_t> good = camtrackbuild::build(s, &layout);
    const uint32_t base = s.base;
    const uint32_t size = uint32_t(good.size());
    const uint32_t record0 = layout.tracks;
    auto curveWord = [&](int c) { return record0 + camtrackbuild::kRecordCurves + 4 * c; };
    std::vector<std::pair<std::string, std::vector<uint8_t>>> damaged;
    auto add = [&](const char* name, auto edit) {
        std::vector<uint8_t> b = good;
        edit(b);
        damaged.emplace_back(name, b);
    };
    add("shorter than the header", [&](std::vector<uint8_t>& b) { b.resize(56); });
    add("track count past the end", [&](std::vector<uint8_t>& b) { put32(b, camtrackbuild::kTrackCount, 0x01000000); });
    add("track list outside", [&](std::vector<uint8_t>& b) { put32(b, camtrackbuild::kTrackList, base + size); });
    add("track list below the base", [&](std::vector<uint8_t>& b) { put32(b, camtrackbuild::kTrackList, base - 128); });
    add("track list over the header", [&](std::vector<uint8_t>& b) { put32(b, camtrackbuild::kTrackList, base); });
    add("track list misaligned", [&](std::vector<uint8_t>& b) { put32(b, camtrackbuild::kTrackList, base + layout.tracks + 2); });
    add("second list over the first", [&](std::vector<uint8_t>& b) { put32(b, camtrackbuild::kSpareList, base + layout.tracks + 128); });
    add("second list outside", [&](std::vector<uint8_t>& b) { put32(b, camtrackbuild::kSpareCount, 0xffffffff); });
    add("zones outside", [&](std::vector<uint8_t>& b) { put32(b, camtrackbuild::kZoneCount, size / 32 + 1); });
    add("zoom curve outside", [&](std::vector<uint8_t>& b) { put32(b, curveWord(kCurveZoom), base + size); });
    add("look curve misaligned", [&](std::vector<uint8_t>& b) { put32(b, curveWord(kCurveLookZ), base + layout.trackCurves[0][12] + 1); });
    add("curve points past the end", [&](std::vector<uint8_t>& b) { put32(b, layout.trackCurves[0][kCurvePositionX], 0x20000000); });
    add("curve over the track list", [&](std::vector<uint8_t>& b) { put32(b, curveWord(kCurvePositionY), base + layout.tracks + 32); });
    add("curve over the header", [&](std::vector<uint8_t>& b) { put32(b, curveWord(kCurveLookX), base + 8); });
    add("starts out of order", [&](std::vector<uint8_t>& b) { putFloat(b, record0 + 128 + camtrackbuild::kRecordStart, 50); });
    add("start not a number", [&](std::vector<uint8_t>& b) { putFloat(b, record0 + 128 + camtrackbuild::kRecordStart, NAN); });
    for (const auto& [name, bytes] : damaged) {
        LoadedTracks t(bytes);
        LogCapture log;
        EXPECT_FALSE(t.relocate()) << name;
        EXPECT_TRUE(log.contains("PC: camera tracks test.cam: damaged (")) << name << "\n" << log.text();
        EXPECT_TRUE(t.unchanged()) << name;
    }
}

TEST(CameraTracks, EmptyListsKeepWhateverAddressTheyHave) {
    // The console moved the three addresses whatever their counts; an empty list is never read.
    camtrackbuild::Set s;
    s.tracks = {camtrackbuild::straightTrack(0, 100, 0, 0, 1)};
    std::vector<uint8_t> b = camtrackbuild::build(s);
    put32(b, camtrackbuild::kSpareList, 0xfffffff1);
    put32(b, camtrackbuild::kZoneList, 3);
    LoadedTracks t(b);
    ASSERT_TRUE(t.relocate());
    EXPECT_FALSE(CameraTrack::zonesCover(t.set, 0, 50, 0xffffffff));
    EXPECT_EQ(coveringIndices(t.set, 50), std::vector<int>{0});
}

TEST(CameraTracks, TrackParameterAndTheCoverSearchesWindow) {
    GameFpMode mode;
    LoadedTracks t(camtrackbuild::build(threeLapSet()));
    ASSERT_TRUE(t.relocate());
    uint32_t count = 0;
    const CameraTrackRecord* r = CameraTrack::tracks(t.set, count);
    const float parameters[][2] = {{100, 0}, {175, 0.25f}, {400, 1}, {25, -0.25f}};
    for (const auto& p : parameters) EXPECT_EQ(CameraTrack::trackParameter(r[0], p[0]), p[1]) << p[0];

    // 610 m is 0.775 of the way through the second stretch: only the strict search takes it.
    EXPECT_EQ(CameraTrack::coverSearchAt(t.set, 610, true), &r[1]);
    EXPECT_EQ(CameraTrack::coverSearchAt(t.set, 610, false), nullptr);
    EXPECT_EQ(CameraTrack::coverSearchAt(t.set, 500, false), &r[1]);  // 0.5
    EXPECT_EQ(CameraTrack::coverSearchAt(t.set, 1500, true), nullptr);

    CameraTrackRecord still = r[0];
    still.start = still.end = 500;
    EXPECT_TRUE(std::isfinite(CameraTrack::trackParameter(still, 700)));
}

TEST(CameraTracks, SearchAheadTriesTheLaterLapStepsInTurn) {
    GameFpMode mode;
    LoadedTracks t(camtrackbuild::build(threeLapSet()));
    ASSERT_TRUE(t.relocate());
    uint32_t count = 0;
    const CameraTrackRecord* r = CameraTrack::tracks(t.set, count);
    struct Case {
        int lapStep;
        float lapPosition;
        int record;  // -1 none
        int lap;
    } cases[] = {
        {0, 950, 3, 1},   // 1950 m: a sixth into the fourth stretch
        {1, 950, 3, 1},   // 2950 m is too late in the fifth, so the steps wrap round to 1
        {0, 850, 4, 2},   // nothing at 1850 m; 2850 m is a quarter into the fifth
        {0, 700, -1, -1}, // neither 1700 m nor 2700 m is covered
    };
    for (const Case& c : cases) {
        int lap = 99;
        const CameraTrackRecord* found = CameraTrack::searchAheadAt(t.set, 1000, c.lapStep, c.lapPosition, lap);
        EXPECT_EQ(found, c.record < 0 ? nullptr : &r[c.record]) << c.lapStep << " " << c.lapPosition;
        EXPECT_EQ(lap, c.lap) << c.lapStep << " " << c.lapPosition;
    }
}

TEST(CameraTracks, ZonesOverlapTheSpanAndPastTheLapItsStart) {
    LoadedTracks t(camtrackbuild::build(threeLapSet()));
    ASSERT_TRUE(t.relocate());
    // Zones: [100, 180] flags 1, [500, 600] flags 2, [950, 990] flags 1; lap 1000 m.
    struct Case {
        float a, b;
        uint32_t mask;
        bool covered;
    } cases[] = {
        {150, 160, 1, true},    {150, 160, 2, false},   {50, 100, 1, true},    {181, 499, 3, false},
        {990, 1000, 1, true},   {995, 1150, 1, true},   {995, 1050, 1, false}, {995, 1550, 2, true},
        {-1, 10, 1, false},     {200, 100, 1, false},   {0, 2000, 4, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CameraTrack::zonesCover(t.set, c.a, c.b, c.mask), c.covered) << c.a << ".." << c.b << " " << c.mask;
}

}  // namespace
