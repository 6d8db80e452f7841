/*
 * Gathers the lamps and the sun of a frame, asks whether each is hidden, and draws glows, halos
 * and road reflections for them. prepareGlare() opens the frame by emptying the lists and taking
 * the camera's matrices; the sun, car lamps and course sources are then added, and those that
 * qualify make an occlusion query. update() reads the queries back, and draw() uses them in the
 * order sun, cars, course, so they must be made in that order. The lists keep pointers to lamp and
 * source data, which has to stay in place until draw(). Reflections bypass the lists and are drawn
 * at once between beginReflections() and endReflections().
 */
#include "game/course_draw/course_flares.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/stdlib/game_printf.h"
#include "engine/gs/gl_bytes.h"
#include "game/camera/view/view_settings.h"
#include "game/course_draw/course_lighting.h"
#include "game/file/file_load.h"
#include "game/file/game_volume.h"
#include "game/fonts/widescreen.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "kernel/game_heap.h"

namespace {

constexpr float kPi = 3.14159265358979f;
// The lighting data holds one record of kFlareTypeSize bytes per source type from here: type 1
// starts at 3168 + 64 = 3232. flareSourceTypesApply() reads the first 14 floats, 56 of the 64
// bytes.
constexpr uint32_t kLightingFlareTypes = 3168;
constexpr uint32_t kFlareTypeSize = 64;
constexpr int kQuerySize = 10;
constexpr float kQueryWeight = 2.0f;
constexpr float kPull = 0.5f;
constexpr int kCapTexturing = 2, kCapAlphaTest = 4, kCapDepthTest = 5, kCapBlend = 6, kCapFog = 8, kCapCulling = 15,
              kCapArrayLighting = 100;
constexpr uint32_t kBlendAdditive = 0x48;
// A road reflection needs its lamp at least this far in front of the camera (m).
constexpr float kReflectionNearest = 0.5f;

// Copied byte by byte, so p needs no particular alignment.
float readFloat(const uint8_t* p) {
    float f;
    std::memcpy(&f, p, 4);
    return f;
}

// Row vector times a 4 x 4 matrix of rows: the point (w 1) or the direction (w 0).
void transform(const float m[16], const float v[3], float w, float out[3]) {
    // out must not be the same array as v, because out[0] is stored before v[0] is read for the
    // next column. With w at 0 the translation in m[12] to m[14] drops out, as a direction needs.
    for (int j = 0; j < 3; ++j) out[j] = v[0] * m[j] + v[1] * m[4 + j] + v[2] * m[8 + j] + w * m[12 + j];
}

bool g_typeLogged = false;

// The lamps' flare shapes from the race's files; none (the built-in shape) when the file is not
// there or is damaged.
RvgModelHeader* loadFlareShapes() {
    const char* path = "race/flare.bin";
    FileEntry entry;
    if (fsFindEntry(path, &entry) != 0 || !(entry.flags & kFileEntryFile)) return nullptr;
    const uint32_t size = fileLoadSize(path, 1);
    void* block = loadFile(path, nullptr, 0, 1);
    // A failed load and a refused block both fall through to the message. On success the relocated
    // header is the block's own start, so freeing shapes_ later frees the block.
    if (block)
        if (RvgModelHeader* shapes = flareShapesRelocate(block, size)) return shapes;
    gamePrintf("PC: flares: %s is damaged, the lamps' flares take the built-in shape\n", path);
    if (block) gameHeapFree(block);
    return nullptr;
}

// A texture set of the race's files; none (the built-in drawing) when not there (said once a
// run) or damaged.
void* loadFlareTextureSet(const char* path, bool* missingLogged) {
    FileEntry entry;
    if (fsFindEntry(path, &entry) != 0 || !(entry.flags & kFileEntryFile)) {
        if (!*missingLogged) gamePrintf("PC: flares: %s is not there, drawn with the built-in shape\n", path);
        *missingLogged = true;
        return nullptr;
    }
    const uint32_t size = fileLoadSize(path, 1);
    // A load that fails passes null on, and flareTextureSetRelocate() reports it like a damaged
    // file.
    return flareTextureSetRelocate(loadFile(path, nullptr, 0, 1), size, path);
}

// The set drawn from its own memory (no graphics-memory allocator runs in a race).
void makeResident(const void* set) {
    // The counterpart with 0 is in takeTextures(), which has to run before the set's memory is
    // freed.
    if (set) tex1_set_no_vram(const_cast<void*>(set), 1);
}

}  // namespace

// Takes over the block: on success the caller gets it back as the set, on failure it is freed here
// and must not be used again.
void* flareTextureSetRelocate(void* block, uint32_t bytes, const char* path) {
    if (block && bytes > 0 && texture_set_relocate(block, bytes) && texture_set_count(block) > 0) return block;
    gamePrintf("PC: flares: %s is damaged, drawn with the built-in shape\n", path);
    if (block) gameHeapFree(block);
    return nullptr;
}

// Takes ownership of both sets. An old set is withdrawn from the texture lists and then freed,
// unless it is passed in again in either place, so one picture can be replaced while the other is
// kept.
void FlareClass::takeTextures(void* glareSet, void* reflectionSet) {
    for (void* old : {glareSet_, reflectionSet_}) {
        if (!old || old == glareSet || old == reflectionSet) continue;
        tex1_set_no_vram(old, 0);
        gameHeapFree(old);
    }
    glareSet_ = glareSet;
    reflectionSet_ = reflectionSet;
}

FlareClass::FlareClass() {
    course_ = static_cast<CourseFlare*>(gameHeapAllocArray(kFlaresListed, sizeof(CourseFlare)));
    cars_ = static_cast<CarFlare*>(gameHeapAllocArray(kFlaresListed, sizeof(CarFlare)));
    // Holds the read-back of the query buffer: 64 by 32 pixels of 4 bytes, 8192 bytes, the same
    // size that prepareGlare() creates the buffer with.
    workArea_ = static_cast<uint8_t*>(gameHeapMemalign(64, 64 * 32 * 4));
    if (workArea_) std::memset(workArea_, 0, 64 * 32 * 4);
    glareBuffer_ = new FrameBuffer;
    workBuffer_ = new FrameBuffer;
    // The built-in shapes are made before the first frame that draws them.
    glowDiscModel();
    flareShapeModel();
    glareQuadModel();
    shapes_ = loadFlareShapes();
    static bool glareMissing = false, reflectionMissing = false;
    takeTextures(loadFlareTextureSet("race/glare.img", &glareMissing),
                 loadFlareTextureSet("race/reflection.img", &reflectionMissing));
    // Until a course supplies its own types, each is white with no loss over distance (k0 is 1, k1
    // and k2 are 0), reaches 1000 and does not blink, since a period of 0 gives a rate of 0.
    for (int t = 0; t < kFlareSourceTypes; ++t)
        setSourceType(t, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1000.0f, 0.0f, 0.0f);
}

FlareClass::~FlareClass() {
    if (course_) gameHeapFree(course_);
    if (cars_) gameHeapFree(cars_);
    if (workArea_) gameHeapFree(workArea_);
    delete glareBuffer_;
    delete workBuffer_;
    // Only shapes loaded from the file are owned here. The built-in ones are fetched through their
    // functions, never stored in shapes_, and not freed.
    if (shapes_) gameHeapFree(shapes_);
    takeTextures(nullptr, nullptr);
}

void FlareClass::setSourceType(int type, float r, float g, float b, float size, float testSize, float halo,
                               float exponent, float k0, float k1, float k2, float maxDistance, float value,
                               float period) {
    // A type out of range is ignored, which leaves the table as it was.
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
    // The rate is in turns per second: a period of 2 gives 0.5. A period of 0 would divide by zero
    // and is kept as 0, which draw() takes as a steady light.
    t.rate = period != 0.0f ? 1.0f / period : 0.0f;
}

void FlareClass::setCarLightFlare(float r, float g, float b, float size, float testFactor, float halo, float k0,
                                  float k1, float k2, float maxDistance, float value) {
    car_.colour[0] = r, car_.colour[1] = g, car_.colour[2] = b;
    // Unlike a source type's size this is a factor, which draw() multiplies by each lamp's own
    // size; testFactor works the same way in addCarLight().
    car_.size = size * 8.0f;
    car_.testFactor = testFactor;
    car_.halo = halo;
    car_.k0 = k0, car_.k1 = k1, car_.k2 = k2;
    car_.maxDistance = maxDistance;
    car_.value = value * 128.0f;
}

void FlareClass::setGlare(float r, float g, float b, float widthFull, float widthNone, float heightCap, float drop) {
    // Scaled here to the byte range that addReflection() packs, so a colour of 1 at full strength
    // becomes 128.
    glareSettings_.colour[0] = r * 128.0f, glareSettings_.colour[1] = g * 128.0f, glareSettings_.colour[2] = b * 128.0f;
    glareSettings_.widthFull = widthFull;
    glareSettings_.widthNone = widthNone;
    glareSettings_.heightCap = heightCap;
    glareSettings_.drop = drop;
}

// Has to run before the frame's first lamp is added and while the current matrix is still the
// camera's view, because that matrix is kept as view_ for the course sources and the sun.
void FlareClass::prepareGlare(const FrameBuffer& target) {
    // The work buffers take their graphics memory once and keep it for the race: given back and
    // taken again every frame, the texture sets that fill the rest of the memory were evicted and
    // uploaded again each time.
    if (glareBuffer_->address < 0) glareBuffer_->create(0, 64, 32, "flare queries");
    if (workBuffer_->address < 0) workBuffer_->create(0, 64, 64, "flare work");
    // The screen's scale is kept by the glare object (nothing reads it).
    const float ratio = widescreen_scale_y() * 0.911f / widescreen_scale_x();
    // A buffer that could not be created has a negative address, passed on as 0. For the query
    // buffer active_ then stays false, so no query is made into that place.
    glareInit(&glare_, ratio, uint32_t(target.address), target.width, target.drawHeight(),
              uint32_t(std::max(glareBuffer_->address, 0)), 32, uint32_t(std::max(workBuffer_->address, 0)), 64, 64,
              glareSet_, nullptr);
    courseCount_ = 0;
    carCount_ = 0;
    sun_.visible = false;
    active_ = glareBuffer_->address >= 0 && workArea_ && course_ && cars_;
    float projection[16];
    // The projection's two diagonal terms are the scales project() needs. The matrix mode goes
    // back to 0 before the view is read, so that the view and not the projection is fetched.
    rvgMatrixMode(1);
    rvgGetMatrix(projection);
    rvgMatrixMode(0);
    scaleX_ = projection[0];
    scaleY_ = projection[5];
    rvgGetMatrix(view_);
}

// The camera looks along negative z, so a z of 0 or more lies behind it and is refused before the
// divisions. With p at (1, 0, -10) and a horizontal scale of 2, the screen x is 1 / 10 * 2 = 0.2,
// on a screen that runs from -1 to 1.
bool FlareClass::project(const float p[3], float testSize, float maxDistance, float screen[2]) const {
    if (p[2] >= 0.0f || p[2] < -(draw_distance_factor() * maxDistance)) return false;
    screen[0] = -p[0] / p[2] * scaleX_;
    screen[1] = -p[1] / p[2] * scaleY_;
    const float hx = std::fabs(-1.0f / p[2] * testSize * scaleX_), hy = std::fabs(-1.0f / p[2] * testSize * scaleY_);
    // A source is refused only when its whole test square is off the screen; one whose centre is
    // just outside but whose square reaches in is kept.
    return !(screen[0] + hx < -1.0f || screen[0] - hx > 1.0f || screen[1] + hy < -1.0f || screen[1] - hy > 1.0f);
}

// Full-detail mode counts a source as seen; else the square query at its screen point, its
// footprint a little in front of the source.
bool FlareClass::occlusionTest(const float p[3], const float screen[2]) {
    if (fullDetail_) return true;
    const float point[3] = {screen[0], screen[1], -p[2]};
    return flareQueryNdc(&glare_, point, kQueryWeight, float(kQuerySize)) != 0;
}

namespace {

// How squarely a source at view point p shining along view direction d faces the camera, to the
// power of the exponent rounded (1 for 0); -1 when it faces away.
float facingIntensity(const float p[3], const float d[3], float exponent) {
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // The cosine between the source's direction and the line to the camera, given a direction of
    // length 1. A source exactly at the camera has no such line and counts as facing away.
    const float w = length > 0.0f ? -(d[0] * p[0] + d[1] * p[1] + d[2] * p[2]) / length : -1.0f;
    if (w < 0.0f) return -1.0f;
    // At 60 degrees the cosine is 0.5; an exponent of 2.3 rounds to 2 and gives 0.25.
    const int n = int(std::lround(exponent));
    return std::pow(w, float(n == 0 ? 1 : n));
}

}  // namespace

// Course sources are in world coordinates and go through view_, whatever the current matrix is.
// One too far away, off the screen or past the list's capacity is dropped without a trace.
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
    float p[3], screen[2];
    transform(view_, position, 1.0f, p);
    if (!project(p, t.testSize, t.maxDistance, screen)) return;
    float d[3];
    transform(view_, direction, 0.0f, d);
    const float intensity = facingIntensity(p, d, t.exponent);
    // A source that faces away spends no query, but it is still listed, since draw() may give it a
    // halo that does not depend on the direction.
    const bool visible = intensity >= 0.0f && occlusionTest(p, screen);
    CourseFlare& f = course_[courseCount_++];
    std::memcpy(f.position, p, sizeof p);
    f.intensity = intensity;
    f.visible = visible;
    f.source = source;
}

// The caller must have the car's matrix current at the call, because the lamp's data is in the
// car's frame. The lamp pointer is kept and read again for colour and sizes in draw().
void FlareClass::addCarLight(const uint8_t* lamp, float brightness, bool test) {
    if (!active_ || carCount_ >= kFlaresListed || !lamp) return;
    using namespace car_lamp;
    const float position[3] = {readFloat(lamp + kPosition), readFloat(lamp + kPosition + 4), readFloat(lamp + kPosition + 8)};
    const float direction[3] = {readFloat(lamp + kDirection), readFloat(lamp + kDirection + 4),
                                readFloat(lamp + kDirection + 8)};
    const float sizeA = readFloat(lamp + kSizeA), sizeB = readFloat(lamp + kSizeB);
    // The lamp's place: the current matrix carries the car's frame into the view.
    float m[16], p[3], d[3], screen[2];
    rvgGetMatrix(m);
    transform(m, position, 1.0f, p);
    transform(m, direction, 0.0f, d);
    if (!project(p, std::max(sizeA, sizeB) * car_.testFactor, car_.maxDistance, screen)) return;
    CarFlare& f = cars_[carCount_];
    std::memcpy(f.position, p, sizeof p);
    f.lamp = lamp;
    // Two sizes that differ by 0.01 or more mark a lamp drawn as a streak, for instance 0.3 and
    // 0.1; closer ones count as round.
    f.streak = std::fabs(sizeA - sizeB) >= 0.01f;
    f.visible = false;
    f.brightness = brightness;
    // The level keeps the brightness as given for the halo, while the brightness of a round lamp
    // is scaled below by how squarely it faces the camera.
    f.level = brightness;
    f.streakDirection[0] = 1.0f, f.streakDirection[1] = 0.0f;
    if (f.streak) {
        // Along the lamp's direction on the screen; never tested.
        const float n = std::sqrt(d[0] * d[0] + d[1] * d[1]);
        // A lamp that points straight along the view has no direction on the screen, and its
        // streak is laid horizontally instead of dividing by zero.
        f.streakDirection[0] = n > 0.0f ? d[0] / n : 1.0f;
        f.streakDirection[1] = n > 0.0f ? d[1] / n : 0.0f;
    } else {
        const float intensity = facingIntensity(p, d, readFloat(lamp + kExponent));
        f.visible = test && intensity >= 0.0f && occlusionTest(p, screen);
        f.brightness = intensity * brightness;
    }
    ++carCount_;
}

void FlareClass::beginReflections(bool everyLamp) {
    const RvgContext& c = rvgContext;
    // Copied before anything is changed, because rvgContext is the live state. endReflections()
    // puts these back, so each call here needs its partner.
    kept_.texturing = c.primAttributes & 0x10;
    kept_.blending = c.primAttributes & 0x40;
    kept_.fog = c.primAttributes & 0x20;
    kept_.culling = c.culling;
    kept_.depthWrites = !c.depthWritesOff;
    kept_.lighting = c.lightingChanges & 0x80;
    kept_.colour = c.colour;
    reflectionCount_ = 0;
    reflecting_ = true;
    everyReflection_ = everyLamp;
    // The quads add their light to the reflected scene, depth-tested against it but leaving its
    // depth: each quad takes the reflection texture when the race's files carry one, else it is a
    // built-in soft streak, brightest down its middle.
    rvgDepthMask(0);
    rvgEnable(kCapDepthTest);
    rvgEnable(kCapBlend);
    rvgBlendFunc(kBlendAdditive, 0.0f);
    const RvgTexRecord* texture = reflectionSet_ ? texture_set_record_in(reflectionSet_, 0) : nullptr;
    if (texture) {
        makeResident(reflectionSet_);
        rvgEnable(kCapTexturing);
        rvgBindTexture(texture);
    } else {
        rvgDisable(kCapTexturing);
    }
    rvgDisable(kCapFog);
    rvgDisable(kCapCulling);
    rvgDisable(kCapArrayLighting);
}

void FlareClass::addReflection(const uint8_t* lamp, float strength) {
    if (!reflecting_ || !lamp) return;
    using namespace car_lamp;
    const float position[3] = {readFloat(lamp + kPosition), readFloat(lamp + kPosition + 4), readFloat(lamp + kPosition + 8)};
    const float direction[3] = {readFloat(lamp + kDirection), readFloat(lamp + kDirection + 4),
                                readFloat(lamp + kDirection + 8)};
    // The current matrix carries the car's frame through the road's mirror into the view.
    float m[16], p[3], d[3];
    rvgGetMatrix(m);
    transform(m, position, 1.0f, p);
    transform(m, direction, 0.0f, d);
    // How squarely the lamp faces the eye; too near the eye it counts as facing away.
    const float length = std::sqrt(p[0] * p[0] + p[1] * p[1] + p[2] * p[2]);
    // The nearness test comes first and also guards the division: past it the length is at least
    // 0.5.
    float w = -p[2] < kReflectionNearest ? -1.0f : -(d[0] * p[0] + d[1] * p[1] + d[2] * p[2]) / length;
    // When asked for every lamp, one facing away is still recorded and counted, at the width
    // widthNone and with a colour of 0, which adds no light.
    if (!(w >= 0.0f)) {
        if (!everyReflection_) return;
        w = 0.0f;
    }
    const GlareSettings& g = glareSettings_;
    const float size = std::max(readFloat(lamp + kSizeA), readFloat(lamp + kSizeB));
    // The width runs between the two settings by how squarely the lamp faces: with 1 and 2 and a w
    // of 0.5 the factor is 1.5, times the lamp's larger size.
    const float half = (g.widthNone + (g.widthFull - g.widthNone) * w) * size;
    // Its top at the lamp's height in the car's frame (at most the cap), its bottom the drop
    // below: through the mirror, from the lamp's image toward the road.
    const float top = std::min(position[1], g.heightCap);
    const float topPoint[3] = {position[0], top, position[2]}, bottomPoint[3] = {position[0], top - g.drop, position[2]};
    float t[3], b[3];
    transform(m, topPoint, 1.0f, t);
    transform(m, bottomPoint, 1.0f, b);
    uint32_t colour = 0x80000000u;
    for (int k = 0; k < 3; ++k) {
        const float v = readFloat(lamp + kColour + 4 * uint32_t(k)) * g.colour[k] * w * strength;
        // Red goes into the lowest byte, and the top byte keeps the fixed 0x80. A lamp colour of 1
        // with a setting of 128, a w of 0.5 and strength 1 gives 64, or 0x40; stronger products
        // stop at 255.
        colour |= uint32_t(std::clamp(v, 0.0f, 255.0f)) << (8 * k);
    }
    // Recorded by reference: the strip lives in the frame's packet buffer.
    auto* positions = static_cast<float*>(gfx_alloc_tail(5));
    auto* colours = static_cast<uint32_t*>(gfx_alloc_tail(2));
    const bool textured = reflectionSet_ != nullptr;
    // The texture across the quad, its top row at the top (6 vertices of 2 floats).
    auto* uvs = textured ? static_cast<float*>(gfx_alloc_tail(3)) : nullptr;
    if (!positions || !colours || (textured && !uvs)) return;
    for (int column = 0; column < 3; ++column) {
        // The three columns lie at minus half, 0 and plus half, each with a top and a bottom
        // vertex. The offset is along the view's x axis, after the transform, so the quad keeps
        // its full width towards the camera whichever way the car points.
        const float dx = float(column - 1) * half;
        float* at = positions + 6 * column;
        at[0] = t[0] + dx, at[1] = t[1], at[2] = t[2];
        at[3] = b[0] + dx, at[4] = b[1], at[5] = b[2];
        // Without a texture the outer columns are black, which adds nothing, so the light fades
        // from the middle to both sides. A texture brings its own shape and takes the full colour
        // across.
        colours[2 * column] = colours[2 * column + 1] = column == 1 || textured ? colour : 0x80000000u;
        if (uvs) {
            float* uv = uvs + 4 * column;
            uv[0] = uv[2] = 0.5f * float(column);
            uv[1] = 0.0f, uv[3] = 1.0f;
        }
    }
    // The vertices are in view space already, so the car's matrix must not be applied again; the
    // pop brings it back for the next lamp.
    rvgPushMatrix();
    rvgLoadIdentity();
    rvgDrawArrays(positions, nullptr, colours, uvs, 6);
    rvgPopMatrix();
    ++reflectionCount_;
}

void FlareClass::endReflections() {
    // Without a matching beginReflections() the kept state would be stale, so nothing is put back.
    if (!reflecting_) return;
    reflecting_ = false;
    auto set = [](int capability, bool on) { on ? rvgEnable(capability) : rvgDisable(capability); };
    set(kCapTexturing, kept_.texturing);
    set(kCapBlend, kept_.blending);
    set(kCapFog, kept_.fog);
    set(kCapCulling, kept_.culling);
    set(kCapArrayLighting, kept_.lighting);
    rvgDepthMask(kept_.depthWrites ? 1 : 0);
    rvgColor(kept_.colour);
}

// The phase counts turns, so taking off a whole one leaves the sine in draw() unbroken. At a rate
// of 0.5 a step of 0.1 seconds adds 0.05; steady types have a rate of 0 and stay put.
void FlareClass::tick(float dt) {
    for (FlareSourceType& t : types_) {
        t.phase += dt * t.rate;
        if (t.phase > 1.0f) t.phase -= 1.0f;
    }
}

void FlareClass::update() {
    // A frame without queries or listed lamps skips the read-back. The slot test covers the case
    // where the sun alone made a query.
    if (active_ && (glare_.slot > 0 || courseCount_ > 0 || carCount_ > 0)) glareReadback(&glare_, workArea_);
}

// Call this before the lamps are added, since draw() takes the sun's query first. The query is
// made in full-detail mode too, unlike those of the lamps.
bool FlareClass::placeSun(const float point[3], float testSize, float testValue, float size, float r, float g,
                          float b) {
    std::memcpy(sun_.point, point, sizeof sun_.point);
    sun_.size = size;
    sun_.colour[0] = r, sun_.colour[1] = g, sun_.colour[2] = b;
    sun_.visible = active_ && flareQueryWorld(&glare_, point, testValue, testSize) != 0;
    return sun_.visible;
}

void FlareClass::drawSun(const float point[3], float r, float g, float b, float value, float size) {
    if (!(size > 0.0f)) return;
    // The disc is drawn among the sky's passes: the state it changes is put back for them.
    const RvgContext& c = rvgContext;
    // c refers to the live state, which drawGlowAt() changes, so the flags are copied to plain
    // values first.
    const bool depthTest = c.depthTestOn, culling = c.culling, alphaTest = c.context[GS_TEST] & 1,
               blending = c.primAttributes & 0x40, depthWrites = !c.depthWritesOff;
    drawGlowAt(&glare_, point, r, g, b, value, size);
    auto set = [](int capability, bool on) { on ? rvgEnable(capability) : rvgDisable(capability); };
    set(kCapDepthTest, depthTest);
    set(kCapCulling, culling);
    set(kCapAlphaTest, alphaTest);
    set(kCapBlend, blending);
    rvgDepthMask(depthWrites ? 1 : 0);
}

void FlareClass::draw() {
    // Returning here skips the state settings at the end as well, so an empty frame leaves the
    // drawing state untouched.
    if (!active_ || (courseCount_ == 0 && carCount_ == 0 && !sun_.visible)) return;
    rvgPushMatrix();
    // Each queried sprite reads the slot of its own query: the sun's, the cars', the course's,
    // in the order they were made.
    if (sun_.visible) {
        rvgLoadMatrix(view_);
        rvgEnable(kCapBlend);
        // Texture 0 with the race's glare picture: the picture on a quad; else the built-in flare
        // shape (no disc carries the pictures of textures 1 and 2).
        const bool textured = sun_.texture == 0 && glareSet_ && texture_set_record_in(glareSet_, 0);
        if (textured) makeResident(glareSet_);
        drawModelBillboard(&glare_, sun_.point, textured ? glareQuadModel() : flareShapeModel(), sun_.size,
                           sun_.colour[0], sun_.colour[1], sun_.colour[2]);
    }
    for (int i = 0; i < carCount_; ++i) {
        const CarFlare& f = cars_[i];
        using namespace car_lamp;
        const float z = -f.position[2];
        // The light falls off as 1 / (k2 z^2 + k1 z + k0): with k0 1, k1 0 and k2 0.01, a lamp 10
        // away gets 1 / 2 = 0.5. A sum of 0 gives no light instead of a division by zero.
        const float falloff = car_.k2 * z * z + car_.k1 * z + car_.k0;
        const float a = falloff != 0.0f ? 1.0f / falloff : 0.0f;
        const float colour[3] = {car_.colour[0] * readFloat(f.lamp + kColour) * a,
                                 car_.colour[1] * readFloat(f.lamp + kColour + 4) * a,
                                 car_.colour[2] * readFloat(f.lamp + kColour + 8) * a};
        const float sizeA = readFloat(f.lamp + kSizeA), sizeB = readFloat(f.lamp + kSizeB);
        if (f.streak) {
            // The glow stretched along the lamp's direction by its larger size, across by the smaller.
            const float along = car_.size * std::max(sizeA, sizeB), across = car_.size * std::min(sizeA, sizeB);
            const float* s = f.streakDirection;
            // Two rows of two: the streak's long axis and the one at right angles to it. For a
            // direction of (1, 0) they are (along, 0) and (0, across).
            const float stretch[4] = {s[0] * along, s[1] * along, -s[1] * across, s[0] * across};
            drawFlareAtLight(&glare_, f.position, stretch, kPull, colour[0], colour[1], colour[2], f.brightness);
            continue;
        }
        const float size = std::max(sizeA, sizeB);
        // The halo uses the level, not the brightness, so it does not dim as the car turns away;
        // it needs no query, but is left out within 1 of the camera.
        const float haloSize = car_.testFactor * size, halo = car_.halo * f.level;
        const bool drawHalo = halo > 0.0f && haloSize > 0.0f && z > 1.0f;
        // 0 draws no sprite, 1 a sprite that relies on its query, 3 the full-detail form for which
        // no query was made.
        const int flags = f.visible ? (fullDetail_ ? 3 : 1) : 0;
        if (!flags && !drawHalo) continue;
        drawFlareAt(&glare_, flags, f.position, shapes_ ? shapes_ : flareShapeModel(), kPull, colour[0], colour[1],
                    colour[2], f.brightness, car_.size * size, drawHalo ? halo : 0.0f, haloSize);
    }
    for (int i = 0; i < courseCount_; ++i) {
        const CourseFlare& f = course_[i];
        int32_t type;
        std::memcpy(&type, f.source, 4);
        // The type is read again from the source's data, so the range check in addSource() holds
        // only as long as that data does not change.
        const FlareSourceType& t = types_[type];
        const float z = -f.position[2];
        const float falloff = t.k2 * z * z + t.k1 * z + t.k0;
        float a = falloff != 0.0f ? 1.0f / falloff : 0.0f;
        // Swings the light between 0 and 1. The offset at byte 28 belongs to the source, so lamps
        // of one type can blink out of step: phase and offset adding to 0.25 give full light, 0.75
        // none.
        if (t.rate > 0.0f) a *= 0.5f + 0.5f * std::sin(2.0f * kPi * (t.phase + readFloat(f.source + 28)));
        const bool halo = t.halo > 0.0f && t.testSize > 0.0f && z > 1.0f;
        // In full-detail mode no query was made and the sprite is drawn as a depth-tested glow.
        const int flags = f.visible ? (fullDetail_ ? 3 : 1) : 0;
        if (!flags && !halo) continue;
        drawFlareAt(&glare_, flags, f.position, flareShapeModel(), kPull, t.colour[0] * a, t.colour[1] * a,
                    t.colour[2] * a, f.intensity, t.size, halo ? t.halo : 0.0f, t.testSize);
    }
    rvgPopMatrix();
    // These are fixed settings, not the state found on entry: what is drawn next starts with the
    // depth test on and blending off.
    rvgEnable(kCapDepthTest);
    rvgDisable(kCapBlend);
}

void flareSourceTypesApply(const uint8_t* lighting, FlareClass& flares) {
    if (!lighting) return;
    for (int t = 0; t < kFlareSourceTypes; ++t) {
        const uint32_t at = kLightingFlareTypes + kFlareTypeSize * uint32_t(t);
        float v[14];
        for (int k = 0; k < 14; ++k) v[k] = course::lightingFloat(lighting, at + 4 * uint32_t(k));
        // The fourth float is a strength multiplied into the colour; the others are passed on in
        // the order they are stored.
        flares.setSourceType(t, v[0] * v[3], v[1] * v[3], v[2] * v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10],
                             v[11], v[12], v[13]);
    }
}

// Checks first and changes last: a block that is refused has not been altered and still belongs to
// the caller.
RvgModelHeader* flareShapesRelocate(void* block, uint32_t bytes) {
    auto* p = static_cast<uint8_t*>(block);
    if (!p || bytes < sizeof(RvgModelHeader) || reinterpret_cast<uintptr_t>(p) % 4) return nullptr;
    using gl_bytes::get16;
    using gl_bytes::get32;
    const uint32_t self = get32(p, 0), second = get32(p, 4), parts = get16(p, 10);
    // Worked out in 64 bits and compared with the block's size before any part entry is read.
    const uint64_t table = sizeof(RvgModelHeader) + uint64_t(parts) * sizeof(RvgModelPartEntry);
    if (table > bytes) return nullptr;
    uint32_t at = 0;
    if (second && !gl_bytes::blockFits(p, self, bytes, second, 1, &at)) return nullptr;
    // Each part's data: its quadwords within the block, past the header and the part table.
    for (uint32_t j = 0; j < parts; ++j) {
        const uint32_t entry = uint32_t(sizeof(RvgModelHeader) + sizeof(RvgModelPartEntry) * j);
        if (!gl_bytes::blockFits(p, self, bytes, get32(p, entry), uint64_t(get16(p, entry + 4)) * 16, &at) ||
            at < table)
            return nullptr;
    }
    auto* model = reinterpret_cast<RvgModelHeader*>(p);
    rvgRelocateModel(model);
    return model;
}

void offerLitFlareSources(const uint8_t* lighting, FlareClass& flares, const FlareOfferers& offer) {
    const uint32_t flags = course::lightingWord(lighting, course::kLightingFlags);
    // Car lamps are offered before course sources to match the order in which draw() takes the
    // queries.
    if ((flags & course::kLightingNight) && offer.carLamps) offer.carLamps(offer.user, flares);
    if ((flags & course::kLightingCourseFlares) && offer.course) {
        // The types must be in place before the sources are offered, because addSource() uses
        // their test size, distance and exponent straight away.
        flareSourceTypesApply(lighting, flares);
        offer.course(offer.user, flares);
    }
}

// The table is a count followed by one list offset per block, and each list is a count followed by
// its sources. Lists that are absent, empty or reach past the course are skipped, and the rest are
// handed to addSource() as pointers into the course's data.
void flareSourcesOffer(const CourseBlock& course, FlareClass& flares, const uint16_t* blocks, uint32_t count) {
    const uint32_t f = courseHeaderOffset(course, course::kFlares);
    if (!f) return;
    const uint32_t table = course.word(f + course::kFlareTable);
    const int32_t* n = course.at<int32_t>(table);
    if (!n || *n <= 0) return;
    const uint32_t lists = uint32_t(*n);
    auto offer = [&](uint32_t block) {
        if (block >= lists) return;
        // Past the count word, block 2 has its offset at table + 4 + 8 = table + 12.
        const uint32_t list = course.word(table + 4 + 4 * block);
        const int32_t* sources = course.at<int32_t>(list);
        if (!sources || *sources <= 0 || !course.fits(list + 4, uint64_t(*sources) * course::kFlareSourceSize)) return;
        for (int32_t i = 0; i < *sources; ++i) flares.addSource(course.data + list + 4 + course::kFlareSourceSize * uint32_t(i));
    };
    // Null blocks offer the sources of every block; a given list with a count of 0 offers none.
    if (blocks) {
        for (uint32_t i = 0; i < count; ++i) offer(blocks[i]);
    } else {
        for (uint32_t b = 0; b < lists; ++b) offer(b);
    }
}

void glareApply(const uint8_t* lighting, FlareClass& flares) {
    if (!lighting) return;
    float v[8];
    for (uint32_t k = 0; k < 8; ++k) v[k] = course::lightingFloat(lighting, course::kLightingGlare + 4 * k);
    // The fourth float is the strength of the colour here too; setGlare() then scales the result
    // by 128.
    flares.setGlare(v[0] * v[3], v[1] * v[3], v[2] * v[3], v[4], v[5], v[6], v[7]);
}

void carLightFlareApply(const uint8_t* lighting, FlareClass& flares) {
    if (!lighting) return;
    float v[12];
    for (uint32_t k = 0; k < 12; ++k) v[k] = course::lightingFloat(lighting, course::kLightingCarFlare + 4 * k);
    flares.setCarLightFlare(v[0] * v[3], v[1] * v[3], v[2] * v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11]);
}

namespace {

bool sunShown(const uint8_t* lighting) {
    // Null lighting counts as no sun, which lets courseSunFlare() and courseSunDraw() return
    // before they read anything from it.
    return lighting && (course::lightingWord(lighting, course::kLightingFlags) & course::kLightingSunShown);
}

void sunColour(const uint8_t* lighting, float out[3]) {
    for (uint32_t k = 0; k < 3; ++k) out[k] = course::lightingFloat(lighting, course::kLightingSunColour + 4 * k);
}

void sunAt(const uint8_t* lighting, float distance, float out[3]) {
    sunDirection(course::lightingFloat(lighting, course::kLightingSunElevation),
                 course::lightingFloat(lighting, course::kLightingSunAzimuth), out);
    for (int k = 0; k < 3; ++k) out[k] *= distance;
}

}  // namespace

void courseSunFlare(const uint8_t* lighting, FlareClass& flares) {
    if (!sunShown(lighting)) return;
    flares.setSunTexture(int32_t(course::lightingWord(lighting, course::kLightingSunTexture)));
    // The flare sits at half the view distance and its size grows with that distance, so it looks
    // equally large on each course: with a view distance of 2000 and a size of 0.1 it is 100 wide
    // at 1000.
    const float distance = course::lightingFloat(lighting, course::kLightingViewDistance) * 0.5f;
    float point[3], colour[3];
    sunAt(lighting, distance, point);
    sunColour(lighting, colour);
    flares.placeSun(point, course::lightingFloat(lighting, course::kLightingSunTestSize),
                    course::lightingFloat(lighting, course::kLightingSunTestValue),
                    distance * course::lightingFloat(lighting, course::kLightingSunFlareSize), colour[0], colour[1],
                    colour[2]);
}

void courseSunDraw(const uint8_t* lighting, FlareClass& flares) {
    if (!sunShown(lighting)) return;
    float point[3], colour[3];
    // The disc uses a fixed distance of 10 and multiplies its size by the same 10, so a size of
    // 0.05 becomes 0.5 and keeps its angle in the sky.
    sunAt(lighting, 10.0f, point);
    sunColour(lighting, colour);
    flares.drawSun(point, colour[0], colour[1], colour[2], course::lightingFloat(lighting, course::kLightingSunDiscValue),
                   course::lightingFloat(lighting, course::kLightingSunDiscSize) * 10.0f);
}
