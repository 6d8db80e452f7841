/*
 * Lays a camera-track set out in one byte buffer: header, first list, second list, zones, then the
 * curves. build adds up the sizes to fix where each area starts, then fills the areas in, with the
 * curves of both lists placed one after another through a single running offset. Addresses stored
 * in the set are its base plus an offset, while Layout holds the bare offsets.
 */
#include "camera_track_builder.h"

#include <cstring>

namespace camtrackbuild {

// Writes the low byte first on any host. at() throws for an offset outside the buffer, so a write
// never makes it longer.
void put32(std::vector<uint8_t>& bytes, uint32_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes.at(offset + i) = uint8_t(value >> (8 * i));
}

void putFloat(std::vector<uint8_t>& bytes, uint32_t offset, float value) {
    uint32_t word;
    std::memcpy(&word, &value, 4);
    put32(bytes, offset, word);
}

uint32_t get32(const std::vector<uint8_t>& bytes, uint32_t offset) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= uint32_t(bytes.at(offset + i)) << (8 * i);
    return v;
}

// With position 5, curves 4, 5 and 6 run from 5 to 15 as the parameter goes from 0 to 1. The zoom
// curve holds one value.
Track straightTrack(float start, float end, float position, float look, float zoom) {
    Track t;
    t.start = start;
    t.end = end;
    t.curves[1] = {{0.0f, zoom}, {1.0f, zoom}};
    for (int c : {4, 5, 6}) t.curves[c] = {{0.0f, position}, {1.0f, position + 10.0f}};
    for (int c : {10, 11, 12}) t.curves[c] = {{0.0f, look}, {1.0f, look + 20.0f}};
    return t;
}

namespace {

// Bytes not written here keep the buffer's zeros. The 13 curve addresses, bytes 48 to 99, are left
// to build, which knows where the curves go.
void writeRecord(std::vector<uint8_t>& out, uint32_t at, const Track& t) {
    put32(out, at + 0, t.flags);
    putFloat(out, at + kRecordStart, t.start);
    putFloat(out, at + kRecordEnd, t.end);
    putFloat(out, at + 12, t.duration);
    put32(out, at + 24, uint32_t(t.onBoardView));
    for (int i = 0; i < 3; ++i) putFloat(out, at + 28 + 4 * i, t.marks[i]);
    putFloat(out, at + 40, t.zoomMin);
    putFloat(out, at + 44, t.zoomMax);
    putFloat(out, at + 100, t.blendTime);
}

// A count word, then two floats a point: an empty curve still takes 4 bytes and a curve of two
// points 20.
uint32_t curveBytes(const Curve& c) { return 4 + 8 * uint32_t(c.size()); }

}  // namespace

std::vector<uint8_t> build(const Set& set, Layout* layout) {
    Layout l;
    l.tracks = 64;
    l.spare = l.tracks + kTrackBytes * uint32_t(set.tracks.size());
    l.zones = l.spare + kTrackBytes * uint32_t(set.spare.size());
    uint32_t curves = l.zones + kZoneBytes * uint32_t(set.zones.size());
    uint32_t size = curves;
    for (const auto* list : {&set.tracks, &set.spare})
        for (const Track& t : *list)
            for (const Curve& c : t.curves) size += curveBytes(c);
    // Rounds up to a multiple of 64, so 130 bytes become 192; the zero fill covers the padding and
    // the unwritten fields.
    std::vector<uint8_t> out((size + 63) / 64 * 64, 0);

    put32(out, kBaseWord, set.base);
    putFloat(out, kLapLength, set.lapLength);
    putFloat(out, kEndPosition, set.endPosition);
    put32(out, kTrackCount, uint32_t(set.tracks.size()));
    put32(out, kTrackList, set.base + l.tracks);
    put32(out, kSpareCount, uint32_t(set.spare.size()));
    put32(out, kSpareList, set.base + l.spare);
    put32(out, kZoneCount, uint32_t(set.zones.size()));
    put32(out, kZoneList, set.base + l.zones);

    // Must advance by curveBytes, the same measure the size was summed with, or at() would throw
    // near the end.
    uint32_t next = curves;
    auto writeList = [&](const std::vector<Track>& list, uint32_t at, bool first) {
        for (const Track& t : list) {
            writeRecord(out, at, t);
            std::array<uint32_t, 13> offsets{};
            for (int c = 0; c < 13; ++c) {
                offsets[c] = next;
                put32(out, at + kRecordCurves + 4 * c, set.base + next);
                put32(out, next, uint32_t(t.curves[c].size()));
                for (size_t p = 0; p < t.curves[c].size(); ++p) {
                    putFloat(out, next + 4 + 8 * uint32_t(p), t.curves[c][p].first);
                    putFloat(out, next + 8 + 8 * uint32_t(p), t.curves[c][p].second);
                }
                next += curveBytes(t.curves[c]);
            }
            if (first) l.trackCurves.push_back(offsets);
            at += kTrackBytes;
        }
    };
    writeList(set.tracks, l.tracks, true);
    writeList(set.spare, l.spare, false);
    for (size_t i = 0; i < set.zones.size(); ++i) {
        uint32_t at = l.zones + kZoneBytes * uint32_t(i);
        putFloat(out, at, set.zones[i].from);
        putFloat(out, at + 4, set.zones[i].to);
        put32(out, at + 8, set.zones[i].flags);
    }
    if (layout) *layout = l;
    return out;
}

}  // namespace camtrackbuild
