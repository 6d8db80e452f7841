// The lens flares of the sun, the cars' lamps and the course's own light sources (street lamps,
// signs): each source that is in front of the camera, within its distance, on the screen, facing
// the camera and not hidden (an occlusion query at its screen point, unless in full-detail mode)
// gets a flare sprite, and a soft halo whether hidden or not. The race owns one flare object: it
// prepares it each frame, places the sun, offers the cars' lamps and the visible blocks' sources,
// reads the queries back and draws the flares near the end of its scene passes; the course
// lighting sets the sun, the car lamps' settings and the eight source types.
#pragma once

#include <cstdint>

#include "game/dynamics/course_data.h"
#include "game/gl/gl_model.h"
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

// The car lamps' flare settings (colour already times the lighting's intensity).
struct CarLightFlareSettings {
    float colour[3] = {1.0f, 1.0f, 1.0f};
    float size = 8.0f;  // the lighting's value x 8
    float testFactor = 1.0f;
    float halo = 1.0f;  // the halo's alpha
    float k0 = 1.0f, k1 = 0.0f, k2 = 0.0f;
    float maxDistance = 1000.0f;
    float value = 0.0f;  // x 128, not read when drawing
};

// The road reflections' glare settings (colour x 128).
struct GlareSettings {
    float colour[3] = {128.0f, 128.0f, 128.0f};
    float widthFull = 0.0f, widthNone = 0.0f;  // half widths at full facing and at none, per lamp size
    float heightCap = 0.0f;
    float drop = 0.0f;
};

// A car lamp record (128 bytes, in the car model file's lamp lists), the fields the flares read:
// its place and the direction it shines in the car's frame, its two sizes (a lamp whose sizes
// differ is a streak along its direction), its colour and its facing exponent. Bytes 104 on are
// the car model's (flags, blink kind and phase).
namespace car_lamp {
constexpr uint32_t kPosition = 0, kSizeA = 12, kDirection = 16, kSizeB = 28, kColour = 32, kExponent = 44;
}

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
    void setCarLightFlare(float r, float g, float b, float size, float testFactor, float halo, float k0, float k1,
                          float k2, float maxDistance, float value);
    void setGlare(float r, float g, float b, float widthFull, float widthNone, float heightCap, float drop);
    void setFullDetail(bool on) { fullDetail_ = on; }
    // 0, 1 or 2: the shape the sun's flare is drawn with.
    void setSunTexture(int texture) { sun_.texture = texture; }
    // The sun's flare at a point (a source at infinity in its direction): kept, and its occlusion
    // query made at the point's projection (none when it falls outside -1..1); whether queried.
    bool placeSun(const float point[3], float testSize, float testValue, float size, float r, float g, float b);
    // The sun's disc at a point in its direction (nothing when size is not above 0).
    void drawSun(const float point[3], float r, float g, float b, float value, float size);
    // Gives the work buffers their memory (once), starts the glare object over the target and
    // keeps the projection and view; the lists are emptied.
    void prepareGlare(const FrameBuffer& target);
    // One course source (its 32-byte record) through the tests; ignored once 1023 are listed.
    void addSource(const uint8_t* source);
    // One car lamp (its 128-byte record) at the current matrix (the view times the car's pose):
    // a streak when its sizes differ, else with the test its facing and occlusion query;
    // ignored once 1023 are listed.
    void addCarLight(const uint8_t* lamp, float brightness, bool test);
    // The cars' lamps mirrored in the wet road, drawn into the reflected scene: between begin and
    // end, each lamp (its 128-byte record at the current matrix, the car's pose through the road's
    // mirror) adds a glowing quad, additively and without writing depth. Warming up, every lamp
    // adds its quad, unlit where it would be skipped, so the renderer meets the quads' states
    // behind the loading screen.
    void beginReflections(bool everyLamp = false);
    void addReflection(const uint8_t* lamp, float strength);
    void endReflections();
    int reflectionCount() const { return reflectionCount_; }
    // The sun's flare texture set and the road reflections' one (each relocated, or null for the
    // built-in drawing), owned from here on: the sets held before are freed. The constructor
    // gives the race's files.
    void takeTextures(void* glareSet, void* reflectionSet);
    const void* glareTextures() const { return glareSet_; }
    const void* reflectionTextures() const { return reflectionSet_; }
    void tick(float dt);
    // The queries read back.
    void update();
    void draw();

    const FlareSourceType& sourceType(int type) const { return types_[type]; }
    const CarLightFlareSettings& carLightFlare() const { return car_; }
    const GlareSettings& glareSettings() const { return glareSettings_; }
    const GlareBuffers& glare() const { return glare_; }
    bool sunVisible() const { return sun_.visible; }
    int sunTexture() const { return sun_.texture; }
    int carFlareCount() const { return carCount_; }
    float carFlareBrightness(int i) const { return cars_[i].brightness; }
    bool carFlareVisible(int i) const { return cars_[i].visible; }
    bool carFlareStreak(int i) const { return cars_[i].streak; }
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

    struct CarFlare {
        float position[3];  // view space
        float brightness;  // the facing times the caller's level
        float level;       // the caller's level: the halo's
        float streakDirection[2];  // on the screen
        bool visible, streak;
        const uint8_t* lamp;
    };
    struct SunFlare {
        float point[3];
        float size;
        float colour[3];
        bool visible = false;
        int texture = 0;
    };
    // The view-space place of a source and whether it passes the distance and screen tests.
    bool project(const float p[3], float testSize, float maxDistance, float screen[2]) const;
    bool occlusionTest(const float p[3], const float screen[2]);

    FlareSourceType types_[kFlareSourceTypes];
    CarLightFlareSettings car_;
    GlareSettings glareSettings_;
    int reflectionCount_ = 0;
    bool reflecting_ = false;
    bool everyReflection_ = false;
    struct KeptState {
        bool texturing, blending, fog, culling, depthWrites, lighting;
        uint32_t colour;
    } kept_ = {};
    SunFlare sun_;
    CourseFlare* course_ = nullptr;  // kFlaresListed entries
    int courseCount_ = 0;
    CarFlare* cars_ = nullptr;  // kFlaresListed entries
    int carCount_ = 0;
    bool fullDetail_ = false;
    bool active_ = false;
    float view_[16] = {};
    float scaleX_ = 1.0f, scaleY_ = 1.0f;
    GlareBuffers glare_;
    RvgModelHeader* shapes_ = nullptr;  // the lamps' flare shapes of the race's files, or none
    void* glareSet_ = nullptr;       // the sun's flare texture, or none
    void* reflectionSet_ = nullptr;  // the road reflections' texture, or none
    FrameBuffer* glareBuffer_ = nullptr;  // 64 x 32: the query slots
    FrameBuffer* workBuffer_ = nullptr;   // 64 x 64
    uint8_t* workArea_ = nullptr;         // the slots read back, 64-byte aligned
};

// The glare colour (times its intensity) and its four settings from 3680.
void glareApply(const uint8_t* lighting, FlareClass& flares);
// The eight source types from the lighting's records at 3168 (colour, intensity, ten settings).
void flareSourceTypesApply(const uint8_t* lighting, FlareClass& flares);
// The car lamps' flare colour (times its intensity) and eight settings from 2544.
void carLightFlareApply(const uint8_t* lighting, FlareClass& flares);
// With the lighting's sun shown (flag bit 10): the sun's flare at half the view distance along
// its direction, with its texture, test size and value, size and colour.
void courseSunFlare(const uint8_t* lighting, FlareClass& flares);
// With the sun shown: its disc 10 m along its direction with its colour, value and size x 10.
void courseSunDraw(const uint8_t* lighting, FlareClass& flares);
// The lamps' flare shapes as the race's files carry them ("race/flare.bin", read when a flare
// object is made): one model whose first word is its stored place, a second reference when not 0
// and its parts' data references, each part's data its count of quadwords. Checked within its
// bytes and relocated in place (the model then queued for decoding ahead of its first draw); none
// when damaged, and then nothing is changed.
RvgModelHeader* flareShapesRelocate(void* block, uint32_t bytes);
// A texture set of the race's files read into a game-heap block of its bytes, checked and
// relocated in place: the set, or (damaged) null with the line "PC: flares: <path> is damaged,
// ..." in the log and the block freed.
void* flareTextureSetRelocate(void* block, uint32_t bytes, const char* path);

// Who offers the lamps that the lighting's flags switch on.
struct FlareOfferers {
    void (*carLamps)(void* user, FlareClass& flares) = nullptr;  // the cars' lamps
    void (*course)(void* user, FlareClass& flares) = nullptr;    // the course's visible sources
    void* user = nullptr;
};
// The lamps of the lighting's flags offered to the flare object: at night (flag bit 15) the
// cars' lamps; with flag bit 21 the course's own sources, their eight types set from the
// lighting first. Neither without its flag.
void offerLitFlareSources(const uint8_t* lighting, FlareClass& flares, const FlareOfferers& offer);
// The flare sources of each block of the visible list (every block with none), in order.
void flareSourcesOffer(const CourseBlock& course, FlareClass& flares, const uint16_t* blocks, uint32_t count);
