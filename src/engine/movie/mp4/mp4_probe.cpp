/*
 * Finds the playing time of an MP4 by walking its boxes through the source's read function,
 * without decoding any media. mp4_probe_source_checked takes the length from the movie header and
 * turns to fragmentedDuration when that header gives none. There the track table is built first,
 * then given its defaults, then advanced by the fragments in file order, so each step relies on
 * the one before. Box positions are absolute offsets in the source, and a nested box is checked
 * against the range of its parent.
 */
#include "engine/movie/mp4/mp4_probe.h"

#include <algorithm>
#include <limits>
#include <vector>

namespace {

// MP4 numbers are big-endian, and assembling them from bytes works on any host order and
// alignment. The casts come before the shifts so that a high byte of 0x80 or more does not reach
// the sign bit of an int.
uint32_t be24(const uint8_t* b) { return uint32_t(b[0]) << 16 | uint32_t(b[1]) << 8 | b[2]; }
uint32_t be32(const uint8_t* b) { return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3]; }
uint64_t be64(const uint8_t* b) { return uint64_t(be32(b)) << 32 | be32(b + 4); }

// payload is the first byte after the header and end is one past the box. readBox ensures payload
// <= end, so size() cannot wrap.
struct Box {
    uint64_t payload = 0, end = 0;
    char type[4] = {};
    uint64_t size() const { return end - payload; }
};

bool isType(const Box& box, const char type[4]) {
    return box.type[0] == type[0] && box.type[1] == type[1] && box.type[2] == type[2] && box.type[3] == type[3];
}

// Reads the box that starts at `at` in [at, end); false when its size does not fit its header or
// the range.
bool readBox(const Mp4ByteSource& s, uint64_t at, uint64_t end, Box* out) {
    // The room is found by subtraction, because at + 8 could overflow near the top of the range.
    if (at > end || end - at < 8) return false;
    uint8_t header[16];
    if (!s.read(s.user, at, header, 8)) return false;
    uint64_t size = be32(header);
    uint64_t header_size = 8;
    // A size of 1 means that the real size follows as 64 bits, which makes the header 16 bytes; a
    // size of 0 means that the box runs to the end of the range.
    if (size == 1) {
        if (end - at < 16 || !s.read(s.user, at + 8, header + 8, 8)) return false;
        size = be64(header + 8);
        header_size = 16;
    } else if (size == 0) {
        size = end - at;
    }
    // Refusing a size below the header's also makes each box at least 8 bytes long, so the walks
    // move forward and end.
    if (size < header_size || size > end - at) return false;
    out->payload = at + header_size;
    out->end = at + size;
    std::copy(header + 4, header + 8, out->type);
    return true;
}

// Calls visit(box) for each box of [start, end) until it answers false; false when a box is
// damaged or the visit failed.
template <class Visit>
bool eachBox(const Mp4ByteSource& s, uint64_t start, uint64_t end, Visit visit) {
    uint64_t at = start;
    while (at < end) {
        Box box;
        if (end - at < 8) return false;  // bytes left over that are no box
        if (!readBox(s, at, end, &box)) return false;
        if (!visit(box)) return false;
        at = box.end;
    }
    return true;
}

// Looks through the boxes of [start, end) for one of the type; a box whose size does not fit
// its header or the range ends the search.
bool findBox(const Mp4ByteSource& s, uint64_t start, uint64_t end, const char type[4], Box* out) {
    uint64_t at = start;
    // Fewer than 8 bytes left over simply end this search, while eachBox takes them as damage.
    while (at <= end && end - at >= 8) {
        Box box;
        if (!readBox(s, at, end, &box)) return false;
        if (isType(box, type)) {
            *out = box;
            return true;
        }
        at = box.end;
    }
    return false;
}

// The first bytes of a box's payload; false when it is shorter.
bool readHead(const Mp4ByteSource& s, const Box& box, uint8_t* out, size_t count) {
    // The size is checked first so that the read stays inside the box.
    return box.size() >= count && s.read(s.user, box.payload, out, count);
}

// A length in a timescale as 100 ns units; false when it does not fit the signed range.
bool to100ns(uint64_t duration, uint64_t timescale, int64_t* out) {
    // Whole seconds and the rest are converted apart to keep the products in range. 90045 at a
    // timescale of 90000 is 1 second and 45 over, giving 10000000 + 5000 units. The timescale must
    // not be 0.
    const uint64_t whole = duration / timescale, rest = duration % timescale;
    constexpr uint64_t limit = uint64_t(std::numeric_limits<int64_t>::max());
    if (whole > limit / 10000000u) return false;
    const uint64_t units = whole * 10000000u + rest * 10000000u / timescale;
    if (units > limit) return false;
    *out = int64_t(units);
    return true;
}

bool addChecked(uint64_t* sum, uint64_t add) {
    // Compares with the room left, since the sum itself would wrap before it could be tested.
    if (add > ~uint64_t(0) - *sum) return false;
    *sum += add;
    return true;
}

// Times here are in the track's own timescale. next can go back when a fragment states its own
// start time, which is why end keeps the maximum separately.
struct Track {
    uint32_t id = 0;
    uint32_t timescale = 0;           // from its media header
    uint32_t default_duration = 0;    // from its "trex"
    bool has_default = false;
    uint64_t next = 0;                // the decode time after its last sample so far
    uint64_t end = 0;                 // the latest of those
};

// The tracks' numbers and timescales, from each "trak"'s "tkhd" and "mdia/mdhd".
bool readTracks(const Mp4ByteSource& s, const Box& moov, std::vector<Track>* tracks) {
    return eachBox(s, moov.payload, moov.end, [&](const Box& trak) {
        if (!isType(trak, "trak")) return true;
        Box tkhd, mdia, mdhd;
        uint8_t head[32];
        if (!findBox(s, trak.payload, trak.end, "tkhd", &tkhd) || !readHead(s, tkhd, head, 1) || head[0] > 1) return false;
        // Version 1 stores its two leading times in 64 bits, so the track number sits at 4 + 8 + 8
        // = 20 instead of 4 + 4 + 4 = 12. The timescale in "mdhd" moves the same way.
        const size_t id_at = head[0] == 0 ? 12 : 20;
        if (!readHead(s, tkhd, head, id_at + 4)) return false;
        Track track;
        track.id = be32(head + id_at);
        if (!findBox(s, trak.payload, trak.end, "mdia", &mdia) || !findBox(s, mdia.payload, mdia.end, "mdhd", &mdhd) ||
            !readHead(s, mdhd, head, 1) || head[0] > 1)
            return false;
        const size_t scale_at = head[0] == 0 ? 12 : 20;
        if (!readHead(s, mdhd, head, scale_at + 4)) return false;
        track.timescale = be32(head + scale_at);
        // A repeated number is refused, because trackOf would only ever reach the first track with
        // it.
        for (const Track& other : *tracks)
            if (other.id == track.id) return false;
        tracks->push_back(track);
        return true;
    });
}

// The pointer is good only while the vector does not grow; readTracks has added all tracks before
// the first lookup.
Track* trackOf(std::vector<Track>& tracks, uint32_t id) {
    for (Track& t : tracks)
        if (t.id == id) return &t;
    return nullptr;
}

// The sum of a "trun"'s sample durations; false when the box is damaged or names no duration.
bool runDuration(const Mp4ByteSource& s, const Box& trun, bool has_default, uint32_t default_duration, uint64_t* sum) {
    uint8_t head[8];
    if (!readHead(s, trun, head, 8)) return false;
    const uint32_t flags = be24(head + 1);
    const uint64_t count = be32(head + 4);
    // Two optional 4-byte fields come before the table, and each of the four per-sample flags adds
    // 4 bytes to an entry. Flags 0x301 give a table at 12 with entries of 8 bytes.
    const uint64_t fixed = 8 + (flags & 0x1 ? 4 : 0) + (flags & 0x4 ? 4 : 0);
    const uint64_t entry = 4 * uint64_t(((flags & 0x100) != 0) + ((flags & 0x200) != 0) + ((flags & 0x400) != 0) +
                                        ((flags & 0x800) != 0));
    // Dividing the room by the entry size avoids an overflowing product, and bounds a count that
    // the box cannot hold before the table is read.
    if (trun.size() < fixed || (entry > 0 && count > (trun.size() - fixed) / entry)) return false;
    *sum = 0;
    if (!(flags & 0x100)) {
        if (count == 0) return true;
        // has_default tells a missing default from a default of 0, which is valid and adds
        // nothing.
        if (!has_default) return false;
        if (default_duration != 0 && count > ~uint64_t(0) / default_duration) return false;
        *sum = count * default_duration;
        return true;
    }
    // The durations lead each entry; read the table a piece at a time.
    constexpr uint64_t kPiece = 1024;
    // An entry has at most four fields, 16 bytes, so a full piece always fits.
    std::vector<uint8_t> bytes(size_t(kPiece * 16));
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = std::min(kPiece, count - done);
        if (!s.read(s.user, trun.payload + fixed + done * entry, bytes.data(), size_t(n * entry))) return false;
        for (uint64_t i = 0; i < n; ++i)
            if (!addChecked(sum, be32(bytes.data() + i * entry))) return false;
        done += n;
    }
    return true;
}

// One track fragment: its header, its start time when it gives one, and its runs.
bool readTrackFragment(const Mp4ByteSource& s, const Box& traf, std::vector<Track>& tracks) {
    Box tfhd;
    uint8_t head[40];
    if (!findBox(s, traf.payload, traf.end, "tfhd", &tfhd) || !readHead(s, tfhd, head, 8)) return false;
    const uint32_t flags = be24(head + 1);
    Track* track = trackOf(tracks, be32(head + 4));
    if (!track || track->timescale == 0) return false;
    // Two optional fields, of 8 and 4 bytes, precede the default duration: with flags 0xA only the
    // second is there and the duration is at 12.
    const uint64_t duration_at = 8 + (flags & 0x1 ? 8 : 0) + (flags & 0x2 ? 4 : 0);
    bool has_default = track->has_default;
    uint32_t default_duration = track->default_duration;
    // This default holds for the one fragment. It goes into locals so that the track's own default
    // is still there for the next.
    if (flags & 0x8) {
        if (!readHead(s, tfhd, head, size_t(duration_at + 4))) return false;
        has_default = true;
        default_duration = be32(head + duration_at);
    }
    // Without a "tfdt" the fragment continues where the track's last one stopped.
    uint64_t time = track->next;
    Box tfdt;
    // A damaged box also makes this search fail, but the walk over the same range below then
    // reports it.
    if (findBox(s, traf.payload, traf.end, "tfdt", &tfdt)) {
        if (!readHead(s, tfdt, head, 1) || head[0] > 1 || !readHead(s, tfdt, head, head[0] == 0 ? 8 : 12)) return false;
        time = head[0] == 0 ? be32(head + 4) : be64(head + 4);
    }
    // time is captured by reference, so several runs in one fragment add up one after another.
    const bool runs = eachBox(s, traf.payload, traf.end, [&](const Box& trun) {
        if (!isType(trun, "trun")) return true;
        uint64_t sum = 0;
        return runDuration(s, trun, has_default, default_duration, &sum) && addChecked(&time, sum);
    });
    if (!runs) return false;
    track->next = time;
    track->end = std::max(track->end, time);
    return true;
}

// The length of a fragmented movie: "mvex/mehd" when it gives one, else the latest end of a
// track over all the fragments.
Mp4ProbeResult fragmentedDuration(const Mp4ByteSource& s, const Box& moov, const Box& mvex, uint64_t timescale) {
    Mp4ProbeResult result;
    uint8_t head[16];
    Box mehd;
    if (findBox(s, mvex.payload, mvex.end, "mehd", &mehd)) {
        if (!readHead(s, mehd, head, 1) || head[0] > 1 || !readHead(s, mehd, head, head[0] == 0 ? 8 : 12)) {
            result.fault = Mp4ProbeFault::bad_fragment;
            return result;
        }
        const uint64_t duration = head[0] == 0 ? be32(head + 4) : be64(head + 4);
        // All bits set, at the width of the version, means the length is not known. That value and
        // 0 both fall through to counting the fragments.
        const bool unknown = head[0] == 0 ? duration == 0xFFFFFFFFu : duration == ~uint64_t(0);
        if (duration != 0 && !unknown) {
            // This length is in the movie's timescale, unlike the tracks' times below.
            if (!to100ns(duration, timescale, &result.duration)) result.fault = Mp4ProbeFault::too_long;
            return result;
        }
    }
    std::vector<Track> tracks;
    bool ok = readTracks(s, moov, &tracks) && eachBox(s, mvex.payload, mvex.end, [&](const Box& trex) {
        if (!isType(trex, "trex")) return true;
        // The default duration follows the version and flags, the track number and another 4-byte
        // field, hence offset 12.
        if (!readHead(s, trex, head, 16)) return false;
        Track* track = trackOf(tracks, be32(head + 4));
        if (!track) return false;
        track->has_default = true;
        track->default_duration = be32(head + 12);
        return true;
    });
    // Fragments lie at the top level beside "moov", so the walk covers the whole source. Other
    // boxes, media data included, are stepped over by their size with only their headers read.
    ok = ok && eachBox(s, 0, s.size, [&](const Box& moof) {
        if (!isType(moof, "moof")) return true;
        return eachBox(s, moof.payload, moof.end, [&](const Box& traf) {
            return !isType(traf, "traf") || readTrackFragment(s, traf, tracks);
        });
    });
    if (!ok) {
        result.fault = Mp4ProbeFault::bad_fragment;
        return result;
    }
    int64_t longest = 0;
    for (const Track& t : tracks) {
        // A track without fragments may have a timescale of 0, which to100ns would divide by. A
        // nonzero end proves the timescale was checked in readTrackFragment.
        if (t.end == 0) continue;
        int64_t units = 0;
        if (!to100ns(t.end, t.timescale, &units)) {
            result.fault = Mp4ProbeFault::too_long;
            return result;
        }
        // Tracks can differ in timescale, so they are compared only after conversion.
        longest = std::max(longest, units);
    }
    if (longest == 0)
        result.fault = Mp4ProbeFault::empty_fragments;
    else
        result.duration = longest;
    return result;
}

}  // namespace

const char* mp4_probe_fault_text(Mp4ProbeFault fault) {
    switch (fault) {
    case Mp4ProbeFault::none: return "no fault";
    case Mp4ProbeFault::no_file: return "it does not open";
    case Mp4ProbeFault::no_moov: return "no 'moov' box";
    case Mp4ProbeFault::no_mvhd: return "no 'mvhd' box in its 'moov'";
    case Mp4ProbeFault::bad_mvhd: return "its 'mvhd' box is cut short or of an unknown version";
    case Mp4ProbeFault::no_timescale: return "its 'mvhd' box has a timescale of 0";
    case Mp4ProbeFault::no_duration: return "its 'mvhd' box gives no duration and it has no movie fragments";
    case Mp4ProbeFault::bad_fragment: return "a box of its movie fragments is damaged";
    case Mp4ProbeFault::empty_fragments: return "its movie fragments hold no samples";
    case Mp4ProbeFault::too_long: return "its duration is too long";
    }
    // Reached only by a value outside the enumerators listed above.
    return "unknown";
}

Mp4ProbeResult mp4_probe_source_checked(const Mp4ByteSource& s) {
    Mp4ProbeResult result;
    if (!s.read) {
        result.fault = Mp4ProbeFault::no_file;
        return result;
    }
    Box moov, mvhd;
    if (!findBox(s, 0, s.size, "moov", &moov)) {
        result.fault = Mp4ProbeFault::no_moov;
        return result;
    }
    if (!findBox(s, moov.payload, moov.end, "mvhd", &mvhd)) {
        result.fault = Mp4ProbeFault::no_mvhd;
        return result;
    }
    uint8_t head[32];
    // The version byte is read alone first because it decides how much more is needed: the
    // duration ends at 16 + 4 = 20 in version 0 and at 24 + 8 = 32 in version 1.
    if (!readHead(s, mvhd, head, 1) || head[0] > 1 || !readHead(s, mvhd, head, head[0] == 0 ? 20 : 32)) {
        result.fault = Mp4ProbeFault::bad_mvhd;
        return result;
    }
    const bool version1 = head[0] == 1;
    const uint64_t timescale = version1 ? be32(head + 20) : be32(head + 12);
    const uint64_t duration = version1 ? be64(head + 24) : be32(head + 16);
    const bool unknown = version1 ? duration == ~uint64_t(0) : duration == 0xFFFFFFFFu;
    if (timescale == 0) {
        result.fault = Mp4ProbeFault::no_timescale;
        return result;
    }
    if (duration == 0 || unknown) {
        // A fragmented movie's header says nothing of its length.
        Box mvex;
        // "mvex" marks a fragmented movie; without it there is nowhere else to take a length from.
        if (findBox(s, moov.payload, moov.end, "mvex", &mvex)) return fragmentedDuration(s, moov, mvex, timescale);
        result.fault = Mp4ProbeFault::no_duration;
        return result;
    }
    // to100ns writes the duration only on success, so a fault leaves it at its initial value.
    if (!to100ns(duration, timescale, &result.duration)) result.fault = Mp4ProbeFault::too_long;
    return result;
}
