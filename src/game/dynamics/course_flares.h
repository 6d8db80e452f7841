// The lens flares of the course's own light sources (street lamps, signs): each source that is in
// front of the camera, within its distance, on the screen, facing the camera and not hidden (an
// occlusion query at its screen point, unless in full-detail mode) gets a flare sprite, and a soft
// halo whether hidden or not. The race owns one flare object: it prepares it each frame, offers
// the visible blocks' sources, reads the queries back and draws the flares near the end of its
// scene passes; the course lighting sets the eight source types.
#pragma once

#include <cstdint>

#include "game/dynamics/course_data.h"
#include "game/gl/glare.h"

struct FrameBuffer;

// One source type's settings (colour already times the lighting's intensity).
struct FlareSourceType {
    float colour[3] = {1.0f, 1.0f, 1.0f};
    float size = 10.0f;  // the lighting's value x 10
    float testSize = 1.0f;  // also the halo's size
    float halo = 1.0f;      // the halo's alpha
    float exponent = 1.0f;
    float k0 = 1.0f, k1 = 0.0f, k2 = 0.0f;
    float maxDistance = 1000.0f;
    float value = 0.0f;  // x 128, not read when drawing
    float rate = 0.0f;   // blinks per second; 0 none
    float phase = 0.0f;  // 0..1
};

constexpr int kFlareSourceTypes = 8;
constexpr int kFlaresListed = 1023;

class FlareClass {
public:
    FlareClass();
    virtual ~FlareClass();
    FlareClass(const FlareClass&) = delete;
    FlareClass& operator=(const FlareClass&) = delete;

    void setSourceType(int type, float r, float g, float b, float size, float testSize, float halo, float exponent,
                       float k0, float k1, float k2, float maxDistance, float value, float period);
    void setFullDetail(bool on) { fullDetail_ = on; }
    // Gives the work buffers their memory (once), starts the glare object over the target and
    // keeps the projection and view; the lists are emptied.
    void prepareGlare(const FrameBuffer& target);
    // One course source (its 32-byte record) through the tests; ignored once 1023 are listed.
    void addSource(const uint8_t* source);
    void tick(float dt);
    // The queries read back.
    void update();
    void draw();

    const FlareSourceType& sourceType(int type) const { return types_[type]; }
    // What the last frame listed, for the tests: count, and each flare's facing intensity (-1
    // when it faces away) and whether it was visible.
    int courseFlareCount() const { return courseCount_; }
    float courseFlareIntensity(int i) const { return course_[i].intensity; }
    bool courseFlareVisible(int i) const { return course_[i].visible; }

private:
    struct CourseFlare {
        float position[3];  // view space
        float intensity;
        bool visible;
        const uint8_t* source;
    };

    FlareSourceType types_[kFlareSourceTypes];
    CourseFlare* course_ = nullptr;  // kFlaresListed entries
    int courseCount_ = 0;
    bool fullDetail_ = false;
    bool active_ = false;
    float view_[16] = {};
    float scaleX_ = 1.0f, scaleY_ = 1.0f;
    GlareBuffers glare_;
    FrameBuffer* glareBuffer_ = nullptr;  // 64 x 32: the query slots
    FrameBuffer* workBuffer_ = nullptr;   // 64 x 64
    uint8_t* workArea_ = nullptr;         // the slots read back, 64-byte aligned
};

// The eight source types from the lighting's records at 3168 (colour, intensity, ten settings).
void flareSourceTypesApply(const uint8_t* lighting, FlareClass& flares);
// The flare sources of each block of the visible list (every block with none), in order.
void flareSourcesOffer(const CourseBlock& course, FlareClass& flares, const uint16_t* blocks, uint32_t count);
