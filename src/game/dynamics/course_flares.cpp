/*
 * Collects the course's flare sources for a frame, tests whether each can be seen, and draws glows
 * and halos for them. prepareGlare comes first in a frame: it empties the list and captures the
 * matrices that addSource projects with. flareSourcesOffer walks the course's lists and feeds
 * addSource, whose entries draw then turns into sprites using the settings of their type. Entries
 * point into the course block, so it must stay loaded and unchanged until draw is done.
 */
#include "game/dynamics/course_flares.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "game/base/game_heap.h"
#include "game/base/game_printf.h"
#include "game/dynamics/course_lighting.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_matrix.h"

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kLightingFlareTypes = 3168;
constexpr uint32_t kFlareTypeSize = 64;
constexpr int kQuerySize = 10;
constexpr float kQueryWeight = 2.0f;
constexpr float kPull = 0.5f;
constexpr int kCapDepthTest = 5, kCapBlend = 6;

float readFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Row vector times a 4 x 4 matrix of rows: the point (w 1) or the direction (w 0).
void transform(const float m[16], const float v[3], float w, float out[3]) {
    for (int j = 0; j < 3; ++j) out[j] = v[0] * m[j] + v[1] * m[4 + j] + v[2] * m[8 + j] + w * m[12 + j];
}

// Shared by all instances, so a course full of bad types logs a single line.
bool g_typeLogged = false;

}  // namespace

FlareClass::FlareClass() {
    course_ = static_cast<CourseFlare*>(gameHeapAllocArray(kFlaresListed, sizeof(CourseFlare)));
    workArea_ = static_cast<uint8_t*>(gameHeapMemalign(64, 64 * 32 * 4));
    if (workArea_) std::memset(workArea_, 0, 64 * 32 * 4);
    glareBuffer_ = new FrameBuffer;
    workBuffer_ = new FrameBuffer;
    // The built-in shapes are made before the first frame that draws them.
    glowDiscModel();
    flareShapeModel();
    // Defaults until flareSourceTypesApply replaces them: white, constant falloff (k0 1, k1 and k2
    // 0), range 1000 and no pulse.
    for (int t = 0; t < kFlareSourceTypes; ++t)
        setSourceType(t, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1000.0f, 0.0f, 0.0f);
}

FlareClass::~FlareClass() {
    if (course_) gameHeapFree(course_);
    if (workArea_) gameHeapFree(workArea_);
    delete glareBuffer_;
    delete workBuffer_;
}

// Stores the settings in the form draw uses and leaves the phase alone, so a pulse carries on
// across a change. A period of 4 gives a rate of 0.25 turns per unit of time; period 0 means no
// pulse. Types out of range are ignored.
void FlareClass::setSourceType(int type, float r, float g, float b, float size, float testSize, float halo,
                               float exponent, float k0, float k1, float k2, float maxDistance, float value,
                               float period) {
    if (type < 0 || type >= kFlareSourceTypes) return;
    FlareSourceType& t = types_[type];
    t.colour[0] = r, t.colour[1] = g, t.colour[2] = b;
    t.size = size * 10.0f;
    t.testSize = testSize;
    t.halo = halo;
    t.exponent = exponent;
    t.k0 = k0, t.k1 = k1, t.k2 = k2;
    t.maxDistance = maxDistance;
    t.value = value * 128.0f;
    t.rate = period != 0.0f ? 1.0f / period : 0.0f;
}

void FlareClass::prepareGlare(const FrameBuffer& target) {
    // The work buffers take their graphics memory once and keep it for the race: given back and
    // taken again every frame, the texture sets that fill the rest of the memory were evicted and
    // uploaded again each time.
    if (glareBuffer_->address < 0) {
        glareBuffer_->create(0, 64, 32);
        glareBuffer_->allocate();
    }
    if (workBuffer_->address < 0) {
        workBuffer_->create(0, 64, 64);
        workBuffer_->allocate();
    }
    glareInit(&glare_, 1.0f, uint32_t(target.address), target.width, target.drawHeight(),
              uint32_t(std::max(glareBuffer_->address, 0)), 32, uint32_t(std::max(workBuffer_->address, 0)), 64, 64,
              nullptr, nullptr);
    courseCount_ = 0;
    // Without the glare buffer's graphics memory or either heap block, addSource, update and draw
    // all do nothing.
    active_ = glareBuffer_->address >= 0 && workArea_ && course_;
    float projection[16];
    // The projection and view must already be set for the frame; mode 0 is left selected
    // afterwards.
    rvgMatrixMode(1);
    rvgGetMatrix(projection);
    rvgMatrixMode(0);
    scaleX_ = projection[0];
    scaleY_ = projection[5];
    rvgGetMatrix(view_);
}

void FlareClass::addSource(const uint8_t* source) {
    if (!active_ || courseCount_ >= kFlaresListed || !source) return;
    int32_t type;
    std::memcpy(&type, source, 4);
    if (type < 0 || type >= kFlareSourceTypes) {
        if (!g_typeLogged) {
            g_typeLogged = true;
            gamePrintf("PC: course flare source of type %d left out (types 0..7)\n", int(type));
        }
        return;
    }
    const FlareSourceType& t = types_[type];
    const float position[3] = {readFloat(source + 4), readFloat(source + 8), readFloat(source + 12)};
    const float direction[3] = {readFloat(source + 16), readFloat(source + 20), readFloat(source + 24)};
    float p[3];
    transform(view_, position, 1.0f, p);
    // The camera looks along negative z, so this drops sources behind it and also keeps the
    // divisions below away from zero. The range is compared with depth, not straight-line
    // distance.
    if (p[2] >= 0.0f || p[2] < -t.maxDistance) return;
    // Projects to a screen running from -1 to 1: x 5 at depth 10 with scale 1 gives 0.5.
    const float sx = -p[0] / p[2] * scaleX_, sy = -p[1] / p[2] * scaleY_;
    const float hx = std::fabs(-1.0f / p[2] * t.testSize * scaleX_), hy = std::fabs(-1.0f / p[2] * t.testSize * scaleY_);
    // Rejects only a footprint wholly off the screen: a centre at 1.05 with half-width 0.1 still
    // reaches 0.95 and stays.
    if (sx + hx < -1.0f || sx - hx > 1.0f || sy + hy < -1.0f || sy - hy > 1.0f) return;
    // Facing: how squarely the source shines at the camera.
    float d[3];
    transform(view_, direction, 0.0f, d);
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // For a unit direction this is the cosine of the angle towards the camera: 1 when aimed
    // straight at it, negative when turned away.
    const float w = length > 0.0f ? -(d[0] * p[0] + d[1] * p[1] + d[2] * p[2]) / length : -1.0f;
    // Stays -1 for a source facing away. It is still listed, without a query, because draw may
    // give it a halo.
    float intensity = -1.0f;
    if (w >= 0.0f) {
        // The exponent is rounded to a whole number, and 0 counts as 1: a facing of 0.5 with
        // exponent 2 gives 0.25.
        const int n = int(std::lround(t.exponent));
        intensity = std::pow(w, float(n == 0 ? 1 : n));
    }
    bool visible = false;
    if (intensity >= 0.0f) {
        if (fullDetail_) {
            visible = true;
        } else {
            // The query's footprint a little in front of the source.
            rvgProjectionClip(std::max(0.0f, -p[2] - 0.2f));
            // From -1..1 to pixels, with y flipped so that the top of the screen is row 0: sx 0.5
            // on a 640-wide frame gives 480.
            const float x = (sx * 0.5f + 0.5f) * float(glare_.frameWidth);
            const float y = (0.5f - sy * 0.5f) * float(glare_.frameHeight);
            // The weight is spread over the footprint's pixels: 2 / (10 * 10) = 0.02 each.
            visible = flareQueryAt(&glare_, x, y, float(kQuerySize), kQueryWeight / float(kQuerySize * kQuerySize)) != 0;
        }
    }
    CourseFlare& f = course_[courseCount_++];
    std::memcpy(f.position, p, sizeof p);
    f.intensity = intensity;
    f.visible = visible;
    f.source = source;
}

void FlareClass::tick(float dt) {
    for (FlareSourceType& t : types_) {
        // Phase counts in turns, so taking off a whole one does not change the sine in draw.
        t.phase += dt * t.rate;
        if (t.phase > 1.0f) t.phase -= 1.0f;
    }
}

void FlareClass::update() {
    // The readback also runs with an empty list as long as the slot is above 0.
    if (active_ && (glare_.slot > 0 || courseCount_ > 0)) glareReadback(&glare_, workArea_);
}

void FlareClass::draw() {
    if (!active_ || courseCount_ == 0) return;
    rvgPushMatrix();
    for (int i = 0; i < courseCount_; ++i) {
        const CourseFlare& f = course_[i];
        int32_t type;
        std::memcpy(&type, f.source, 4);
        // Needs no range check here, because addSource lists only valid types.
        const FlareSourceType& t = types_[type];
        const float z = -f.position[2];
        // Brightness falls with depth: k0 1, k1 0.1 and k2 0.01 at depth 20 give 1 + 2 + 4 = 7, so
        // a is 1/7. A sum of 0 gives black instead of a division by zero.
        const float falloff = t.k2 * z * z + t.k1 * z + t.k0;
        float a = falloff != 0.0f ? 1.0f / falloff : 0.0f;
        // Swings between 0 and 1. The record's own offset at byte 28 lets sources of one type
        // pulse out of step.
        if (t.rate > 0.0f) a *= 0.5f + 0.5f * std::sin(2.0f * kPi * (t.phase + readFloat(f.source + 28)));
        const bool halo = t.halo > 0.0f && t.testSize > 0.0f && z > 1.0f;
        // A visible flare's sprite reads the slot of its own query, made in the same order; in
        // full-detail mode no query was made and the sprite is drawn as a depth-tested glow.
        const int flags = f.visible ? (fullDetail_ ? 3 : 1) : 0;
        if (!flags && !halo) continue;
        drawFlareAt(&glare_, flags, f.position, flareShapeModel(), kPull, t.colour[0] * a, t.colour[1] * a,
                    t.colour[2] * a, f.intensity, t.size, halo ? t.halo : 0.0f, t.testSize);
    }
    rvgPopMatrix();
    rvgEnable(kCapDepthTest);
    rvgDisable(kCapBlend);
}

void flareSourceTypesApply(const uint8_t* lighting, FlareClass& flares) {
    if (!lighting) return;
    for (int t = 0; t < kFlareSourceTypes; ++t) {
        const uint32_t at = kLightingFlareTypes + kFlareTypeSize * uint32_t(t);
        float v[14];
        // Fourteen floats fill 56 of the record's 64 bytes. The fourth is a brightness that scales
        // the three colour values before it.
        for (int k = 0; k < 14; ++k) v[k] = course::lightingFloat(lighting, at + 4 * uint32_t(k));
        flares.setSourceType(t, v[0] * v[3], v[1] * v[3], v[2] * v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
                             v[11], v[12], v[13]);
    }
}

// Expects a relocated course. The table is a count followed by one list offset per block, and each
// list is a count followed by its source records. A null blocks pointer offers every list and
// ignores count.
void flareSourcesOffer(const CourseBlock& course, FlareClass& flares, const uint16_t* blocks, uint32_t count) {
    const uint32_t f = courseHeaderOffset(course, course::kFlares);
    if (!f) return;
    const uint32_t table = course.word(f + course::kFlareTable);
    const int32_t* n = course.at<int32_t>(table);
    if (!n || *n <= 0) return;
    const uint32_t lists = uint32_t(*n);
    auto offer = [&](uint32_t block) {
        if (block >= lists) return;
        // An offset of 0, or one outside the block, makes the lookup below return null, so that
        // list is skipped.
        const uint32_t list = course.word(table + 4 + 4 * block);
        const int32_t* sources = course.at<int32_t>(list);
        // The product is taken in 64 bits so that a huge count cannot wrap round and pass the
        // check.
        if (!sources || *sources <= 0 || !course.fits(list + 4, uint64_t(*sources) * course::kFlareSourceSize)) return;
        for (int32_t i = 0; i < *sources; ++i) flares.addSource(course.data + list + 4 + course::kFlareSourceSize * uint32_t(i));
    };
    if (blocks) {
        for (uint32_t i = 0; i < count; ++i) offer(blocks[i]);
    } else {
        for (uint32_t b = 0; b < lists; ++b) offer(b);
    }
}
