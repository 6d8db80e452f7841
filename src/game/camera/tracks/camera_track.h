// Camera-track sets: the television cameras placed along a course, each covering a stretch of
// course positions, with curves for where it stands, where it looks and how far it zooms. A
// course file holds one set; "cameras/start.cam" and "cameras/attach.cam" hold one each.
//
// The console turned every address of a set into a real one after loading. Here every address
// becomes an offset from the set's start, checked against the set before anything is written
// through it or read from it, so a damaged set from a disc image or a mod is refused instead
// of followed, and the 32-bit and 64-bit builds share one layout.
#pragma once

#include <cstdint>

// A loaded set: at least 4-byte aligned. Offsets resolve only where the record lies wholly inside.
struct CameraTrackSet {
    uint8_t* data = nullptr;
    uint32_t size = 0;

    bool fits(uint32_t offset, uint64_t bytes) const {
        return data && offset % 4 == 0 && offset <= size && bytes <= size - offset;
    }
};

struct CameraTrackHeader {
    uint32_t unread0;
    uint32_t base;  // the address the set was built for; 0 once relocated (offsets from the start)
    uint32_t unread8[4];
    float lapLength;
    float endPosition;  // where the set's coverage ends
    uint32_t unread32;
    uint32_t trackCount;
    uint32_t tracks;  // first list, sorted by start
    uint32_t spareCount;
    uint32_t spareTracks;  // second list: moved with the set, never read
    uint32_t zoneCount;
    uint32_t zones;
};
static_assert(sizeof(CameraTrackHeader) == 60, "camera-track set header");

// Which of a record's thirteen curves is which; the others are kept but never read.
enum CameraCurveIndex : int {
    kCurveZoom = 1,
    kCurvePositionX = 4,
    kCurvePositionY = 5,
    kCurvePositionZ = 6,
    kCurveLookX = 10,
    kCurveLookY = 11,
    kCurveLookZ = 12,
};

struct CameraTrackRecord {
    uint32_t flags;  // bits 0-1 track kind, 2-3 follow mode, 4 zoom by distance, 10 look at the car
    float start;     // first course position covered
    float end;       // where the coverage ends
    float duration;  // seconds
    uint32_t unread16[2];
    int32_t onBoardView;
    float marks[3];
    float zoomMin;
    float zoomMax;
    uint32_t curves[13];
    float blendTime;  // seconds of cross-fade into this camera
    uint32_t unread104[6];
};
static_assert(sizeof(CameraTrackRecord) == 128, "track camera record");

struct CameraZone {
    float from;
    float to;
    uint32_t flags;  // bit 0: a camera riding with the car would be covered here
    uint32_t unread12[5];
};
static_assert(sizeof(CameraZone) == 32, "camera zone");

struct CameraCurvePoint {
    float parameter;
    float value;
};
static_assert(sizeof(CameraCurvePoint) == 8, "camera curve point");

// A resolved curve: points sorted by parameter (none when the curve could not be resolved).
struct CameraCurve {
    const CameraCurvePoint* points = nullptr;
    uint32_t count = 0;
};

// The piecewise-linear value of a curve at x; outside its span the first or the last segment
// goes on. A curve of one point is that point's value everywhere, an empty one 0.
float curveValue(const CameraCurve& curve, float x);

class CameraTrack {
public:
    enum : int { kCourseCapacity = 32 };

    // Relocates a loaded set in place. Repeating it changes nothing. A list or curve that leaves
    // the set, lists that overlap each other or the header, or a curve lying over what the
    // relocation writes refuse the whole set: logged with the name, false returned, the set
    // left as it was and not to be used.
    static bool relocate(CameraTrackSet set, const char* name);

    // The relocated set's parts (null or none where absent; the set must have been relocated).
    static const CameraTrackHeader* header(const CameraTrackSet& set);
    static const CameraTrackRecord* tracks(const CameraTrackSet& set, uint32_t& count);
    static const CameraZone* zones(const CameraTrackSet& set, uint32_t& count);
    static CameraCurve curve(const CameraTrackSet& set, const CameraTrackRecord& record, int which);

    // The records of the first list that cover a course position, earliest start first.
    static int camerasAt(const CameraTrackSet& set, const CameraTrackRecord** out, int capacity, float position);

    // The set's lap steps (at least 1) and its period (0 or negative: the set never wraps).
    static int steps(const CameraTrackSet& set);
    static float period(const CameraTrackSet& set);

    static float trackParameter(const CameraTrackRecord& record, float position);
    static bool inRange(const CameraTrackRecord& record, float position, float lo, float hi);

    // The first covering record whose parameter lies in [0, 1] (strict) or [0, 0.6].
    static const CameraTrackRecord* coverSearchAt(const CameraTrackSet& set, float position, bool strict);
    // The camera for a subject at a position within the lap in a later lap step of the set:
    // lap steps after the subject's own are tried in turn, wrapping to 1. The step found is
    // written out (-1 when none).
    static const CameraTrackRecord* searchAheadAt(const CameraTrackSet& set, float courseLength, int lapStep,
                                                  float lapPosition, int& outLap);

    // Whether a zone with flags & mask overlaps [a, b]; past the lap's end the lap's start counts too.
    static bool zonesCover(const CameraTrackSet& set, float a, float b, uint32_t mask);
};
