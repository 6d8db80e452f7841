// Builds camera-track sets in the console's layout for tests and fuzz seeds: a 60-byte header,
// the first and second lists of 128-byte track camera records, the 32-byte zones and the
// curves. Addresses are written for the base the set is said to be built for, so that loading
// relocates them as it would a console set. Every field is written at its byte offset, apart
// from the game's own structures, so that the two can check each other.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace camtrackbuild {

using Curve = std::vector<std::pair<float, float>>;  // {parameter, value}, sorted by parameter

struct Track {
    uint32_t flags = 0;
    float start = 0;
    float end = 0;
    float duration = 0;
    int32_t onBoardView = 0;
    std::array<float, 3> marks{};
    float zoomMin = 0;
    float zoomMax = 0;
    float blendTime = 0;
    std::array<Curve, 13> curves;  // an empty curve is written with no points
};

struct Zone {
    float from = 0;
    float to = 0;
    uint32_t flags = 0;
};

struct Set {
    uint32_t base = 0x00500000;
    float lapLength = 1000;
    float endPosition = 3000;
    std::vector<Track> tracks;
    std::vector<Track> spare;  // the second list
    std::vector<Zone> zones;
};

// Where the builder put things, for tests that damage a set.
struct Layout {
    uint32_t tracks = 0;  // offsets in the bytes
    uint32_t spare = 0;
    uint32_t zones = 0;
    std::vector<std::array<uint32_t, 13>> trackCurves;  // offsets of each first-list record's curves
};

constexpr uint32_t kHeaderBytes = 60;
constexpr uint32_t kTrackBytes = 128;
constexpr uint32_t kZoneBytes = 32;
// Header words and record fields by byte offset.
constexpr uint32_t kBaseWord = 4, kLapLength = 24, kEndPosition = 28, kTrackCount = 36, kTrackList = 40,
                   kSpareCount = 44, kSpareList = 48, kZoneCount = 52, kZoneList = 56;
constexpr uint32_t kRecordStart = 4, kRecordEnd = 8, kRecordCurves = 48;

// A track with every read curve a straight line of two points, the rest empty.
Track straightTrack(float start, float end, float position, float look, float zoom);

std::vector<uint8_t> build(const Set& set, Layout* layout = nullptr);

void put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value);
void putFloat(std::vector<uint8_t>& bytes, uint32_t offset, float value);
uint32_t get32(const std::vector<uint8_t>& bytes, uint32_t offset);

}  // namespace camtrackbuild
