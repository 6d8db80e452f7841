/*
 * Checks a prize model block and turns its pointers into offsets in place, then animates and draws
 * it straight from that block. load() runs the relocation first, because prizeModelFile() decodes
 * the header afresh for its callers and its offsets mean nothing before that. step() moves the
 * time on through advance() and pose(), which leave two matrices in the context. drawPrizeModel()
 * sets up the projection and the off-screen buffers, then drawModel() applies those matrices with
 * the lights and shadows.
 */
#include "game/app/prize_model.h"

#include <cmath>
#include <cstring>

#include "base/log/log.h"
#include "base/stdlib/game_printf.h"
#include "game/app/pc_frame.h"
#include "game/file/file_load.h"
#include "game/file/game_volume.h"
#include "game/fonts/widescreen.h"
#include "game/gl/frame_buffer.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_draw.h"
#include "game/gl/gl_frame.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/model_set.h"
#include "game/gl/screen_buffers.h"
#include "game/gl/vram.h"
#include "game/util/game_numbers.h"
#include "kernel/game_heap.h"

namespace {

// Header fields.
constexpr uint32_t kBase = 4, kStart = 16, kLast = 20, kLoop = 24, kSpeed = 28, kLightCount = 32, kKeysA = 36,
                   kKeysB = 40, kSet = 44, kLights = 48, kFlags = 52, kHeaderSize = 64;
constexpr uint32_t kKeyBytes = 64, kLightBytes = 64, kMaxLights = 8;
// Written over the file's first word (which nothing reads) once it is relocated.
constexpr uint32_t kRelocated = 0x21524d50;  // "PMR!"
// More keys than any prize model carries: a larger last key is a damaged file.
constexpr float kMostKeys = 65536;
// Bounds the wrapping in advance(), so that a huge time or speed cannot hold up the frame.
constexpr int kWrapRounds = 20;
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

uint32_t word(const uint8_t* b, uint32_t at) {
    uint32_t v;
    std::memcpy(&v, b + at, 4);
    return v;
}
float real(const uint8_t* b, uint32_t at) {
    float v;
    std::memcpy(&v, b + at, 4);
    return v;
}
void put(uint8_t* b, uint32_t at, uint32_t v) { std::memcpy(b + at, &v, 4); }
void putReal(uint8_t* b, uint32_t at, float v) { std::memcpy(b + at, &v, 4); }

// Returns false so that a check can refuse and log in one statement; a name is logged once,
// however often it is loaded.
bool refuse(const char* name, const char* why) {
    if (log_once("prize model", name ? name : "?"))
        gamePrintf("PC: prize model %s: %s: not drawn\n", name ? name : "?", why);
    return false;
}

// The key is read in place as floats, which is why relocatePrizeModel() insists on key offsets
// that are multiples of 4.
const float* key(const uint8_t* block, uint32_t keys, uint32_t i) {
    return reinterpret_cast<const float*>(block + keys + i * kKeyBytes);
}

}  // namespace

// The header is written only after the last check has passed, so a refused block keeps its header
// as loaded. With base 0x1000, a pointer of 0x1040 becomes offset 64, the lowest accepted, as it
// lies just past the header.
bool relocatePrizeModel(uint8_t* block, uint32_t size, const char* name) {
    if (!block || size < kHeaderSize) return refuse(name, "shorter than its header");
    // A block relocated before keeps the mark with base 0, its offsets then read as pointers from
    // 0: it is checked again all the same, as a file may begin with the mark too.
    const bool relocated = word(block, 0) == kRelocated && word(block, kBase) == 0;
    const float start = real(block, kStart), last = real(block, kLast), loop = real(block, kLoop),
                speed = real(block, kSpeed);
    // The range tests are written as negations so that a NaN fails them too. The start time need
    // only be finite, since pose() copes with one outside the keys.
    if (!std::isfinite(start) || !std::isfinite(speed) || !(last >= 0 && last < kMostKeys) || !(loop >= 0 && loop <= last))
        return refuse(name, "its keys' times are out of range");
    const uint32_t base = word(block, kBase), flags = word(block, kFlags);
    // Keys are numbered from 0, so a last key of 9 means 10 keys.
    const uint32_t keyCount = uint32_t(last) + 1;
    const uint32_t lights = word(block, kLightCount) & 0xFFFF;
    uint32_t offsets[4];
    const uint32_t fields[4] = {kKeysA, kKeysB, kSet, kLights};
    for (int i = 0; i < 4; ++i) {
        const uint32_t p = word(block, fields[i]);
        // A null pointer stays 0, meaning none. A pointer below the base wraps round to a very
        // large offset, which the size test then refuses.
        offsets[i] = p ? p - base : 0;
        if (p && (offsets[i] < kHeaderSize || offsets[i] >= size)) return refuse(name, "a pointer lies outside the file");
    }
    // The sum is made in 64 bits, as a large offset plus a length could wrap in 32 and seem to
    // fit.
    auto fits = [&](uint32_t offset, uint64_t bytes) { return offset == 0 || uint64_t(offset) + bytes <= size; };
    // A matrix flagged as static has a single key in the file, whatever the key count says; pose()
    // reads it accordingly.
    if (!fits(offsets[0], uint64_t(flags & 1 ? 1 : keyCount) * kKeyBytes) ||
        !fits(offsets[1], uint64_t(flags & 2 ? 1 : keyCount) * kKeyBytes))
        return refuse(name, "its keys run past the file");
    // Lights past the eighth are ignored rather than refused, and only those used have to fit.
    const uint32_t used = lights < kMaxLights ? lights : kMaxLights;
    if (used && (!offsets[3] || !fits(offsets[3], uint64_t(used) * kLightBytes)))
        return refuse(name, "its lights run past the file");
    if (!offsets[2]) return refuse(name, "it has no model set");
    for (uint32_t at = 0; at < 2; ++at)
        if (offsets[at] & 3) return refuse(name, "its keys are not aligned");
    // The set is given just the bytes from its own start to the end of the block as its limit.
    if (!relocateModelSet(block + offsets[2], size - offsets[2], name)) return refuse(name, "its model set is damaged");
    // Stops here on a second pass: dividing the speed by 60 again would slow the animation each
    // time.
    if (relocated) return true;
    for (int i = 0; i < 4; ++i) put(block, fields[i], offsets[i]);
    // A speed of 30 in the file becomes 0.5 keys for each call of advance().
    putReal(block, kSpeed, speed / 60);
    put(block, kBase, 0);
    put(block, 0, kRelocated);
    return true;
}

// Valid only for a block that relocatePrizeModel() has accepted: nothing is checked here, and
// before that the offsets are still pointers and the speed is not yet divided.
PrizeModelFile prizeModelFile(const uint8_t* block) {
    PrizeModelFile f{};
    f.startTime = real(block, kStart);
    f.lastKey = real(block, kLast);
    f.loopKey = real(block, kLoop);
    f.speed = real(block, kSpeed);
    const uint32_t lights = word(block, kLightCount) & 0xFFFF;
    f.lightCount = lights < kMaxLights ? lights : kMaxLights;
    f.keysA = word(block, kKeysA);
    f.keysB = word(block, kKeysB);
    f.modelSet = word(block, kSet);
    f.lights = word(block, kLights);
    f.keyCount = uint32_t(f.lastKey) + 1;
    f.staticA = word(block, kFlags) & 1;
    f.staticB = word(block, kFlags) & 2;
    return f;
}

PrizeBase::~PrizeBase() { release(); }

// With a buffer, a failed load falls back to whatever the buffer already holds; without one, it
// leaves the object with no model.
void PrizeBase::load(const char* file, void* buffer, uint32_t size, int borrow) {
    // Must come before borrowed is overwritten, as the old value decides whether the old block is
    // freed.
    release();
    borrowed = borrow != 0;
    void* block = nullptr;
    if (buffer) {
        int own = 0;
        block = loadFileFit(file, buffer, int32_t(size), 1, &gameVolume, &own);
        // The file went into a block of its own, so release() has to free it even though the
        // caller lent a buffer.
        if (block && own) borrowed = false;
    } else {
        block = loadFile(file, nullptr, 0, 1);
        borrowed = false;
    }
    const int32_t loaded = block ? fileLoadLastCount() : 0;
    // Nothing loaded: the model is the buffer as it stands.
    if (!block && buffer) {
        block = buffer;
        borrowed = borrow != 0;
    }
    model = static_cast<uint8_t*>(block);
    // The caller's size counts only when the buffer is used as it stands. Otherwise it is the
    // count loaded, and a count of 0 is refused as shorter than the header.
    modelSize = block == buffer && !loaded ? size : uint32_t(loaded > 0 ? loaded : 0);
    if (model && !relocatePrizeModel(model, modelSize, file)) {
        release();
        return;
    }
    if (!model) return;
    resetModelSetPaletteAnims(model + prizeModelFile(model).modelSet, -1);
    resetPose();
}

// Clearing the pointer makes a second call harmless, which matters as load() and the destructor
// both call this.
void PrizeBase::release() {
    // Its textures may have been drawn: they must not be looked up in a freed block.
    if (model) modelSetForgetTextures(model + prizeModelFile(model).modelSet);
    if (model && !borrowed) gameHeapFree(model);
    model = nullptr;
    modelSize = 0;
}

// The flags are set even without a model, so one loaded afterwards animates at once.
void PrizeBase::start() {
    showing = animated = true;
    if (!model) return;
    resetPose();
    resetModelSetPaletteAnims(model + prizeModelFile(model).modelSet, -1);
}

void PrizeBase::stop() { showing = animated = false; }

// The range given for blending has the same two ends as the wrap in advance(), where time lastKey
// + 1 stands for the same pose as loopKey.
void PrizeBase::step() {
    if (!model || !animated) return;
    advance();
    const PrizeModelFile f = prizeModelFile(model);
    frame_interp_angle(this, &context.time, f.loopKey, f.lastKey + 1);
}

// The stretch from lastKey to lastKey + 1 leads from the last key back to the loop key. With last
// key 9, loop key 4 and speed 0.5, a time of 9.75 goes to 10.25 and wraps to 4.25, keeping the
// fraction.
void PrizeBase::advance() {
    if (!model) return;
    const PrizeModelFile f = prizeModelFile(model);
    context.time += f.speed;
    int rounds = 0;
    while (context.time >= f.lastKey + 1) {
        // Each round takes off at least 1, since the loop key is never past the last. A time so
        // large that the subtraction no longer changes it would loop for ever, so after 20 rounds
        // it rests on the last key.
        if (++rounds > kWrapRounds) {
            context.time = f.lastKey;
            break;
        }
        context.time = context.time - (f.lastKey + 1) + f.loopKey;
    }
    pose();
}

// Sets identity matrices rather than the pose at the start time, which is first worked out by the
// next pose(). A matrix without keys keeps this identity, as pose() leaves it untouched.
void PrizeBase::resetPose() {
    if (!model) return;
    context.time = prizeModelFile(model).startTime;
    std::memcpy(context.a, kIdentity, sizeof kIdentity);
    std::memcpy(context.b, kIdentity, sizeof kIdentity);
}

void PrizeBase::resetToLoop() {
    if (!model) return;
    context.time = prizeModelFile(model).loopKey;
    pose();
}

void PrizeBase::pose() {
    if (!model) return;
    const PrizeModelFile f = prizeModelFile(model);
    const float t = context.time;
    const uint32_t last = f.keyCount - 1;
    // A time outside the keys (a start time past them, however far) poses the nearest key; it is
    // compared as a float, as no integer holds every time a file can give.
    const uint32_t a = !(t > 0) ? 0 : t >= float(last) ? last : uint32_t(t);
    // After the last key comes the loop key, its fraction dropped; it cannot exceed the last key,
    // so it stays inside the table.
    const uint32_t b = a == last ? uint32_t(f.loopKey) : a + 1;
    // At time 2.25 the keys are 2 and 3, weighted 0.75 and 0.25.
    const float w1 = float(a) + 1 - t, w2 = t - float(a);
    auto blend = [&](float* out, uint32_t keys, bool fixed) {
        if (!keys) return;
        // Only key 0 is certain to lie in the file here, so a fixed matrix is copied and never
        // indexed by time.
        if (fixed) {
            std::memcpy(out, key(model, keys, 0), kKeyBytes);
            return;
        }
        using M = const float(*)[4];
        gameutil::blendRotation(reinterpret_cast<float(*)[4]>(out), reinterpret_cast<M>(key(model, keys, a)),
                                reinterpret_cast<M>(key(model, keys, b)), w1, w2);
    };
    blend(context.a, f.keysA, f.staticA);
    blend(context.b, f.keysB, f.staticB);
}

namespace {

// The library's switches and attribute groups.
// 100 lights the vertex arrays drawn while it is on (the models carry their own lighting).
constexpr int kColourClamp = 12, kSwitch14 = 14, kFog = 8, kAlphaTest = 4, kCulling = 15, kArrayLightingCap = 100,
              kFirstLight = 101;
constexpr uint32_t kDrawGroups = 0x887;  // draw, depth and blend buffers, viewport, scissor
constexpr int kBlendLerp = 5;            // the source over the drawing at a fixed strength
constexpr uint32_t kPsm32 = 0, kPsm24 = 1;
constexpr float kNoAmbient[4] = {0, 0, 0, 1};

// Multiplies onto the current matrix, so the caller selects the projection stack and loads the
// identity first. The half-width is 0.1 times tan 30, about 0.058 at a near distance of 0.1, which
// makes 60 degrees across before the scalings.
void prizeProjection() {
    const float t = std::tan(30.0f * 3.14159265f / 180.0f);
    rvgPixelRatio(1.098f);
    if (ScreenBuffers::consoleScreenMode() != 0) rvgScale(0.75f, 1, 1);
    if (widescreen_scale_x() != 1.0f) rvgScale(widescreen_scale_x(), 1, 1);
    rvgFrustum(-0.1f * t, 0.1f * t, -0.07f * t, 0.07f * t, 0.1f, 300.0f, 0.1f);
}

}  // namespace

// A point slides along the light by its own y, and its y is then replaced by the height. With
// light (1, 2, 0), the point (3, 4, 5) lands at x = 3 - 0.5 * 4 = 1 and z = 5.
void prizeShadowMatrix(const float light[4], float height, float out[16]) {
    const float x = light[0], y = light[1], z = light[2];
    // A nearly level light would give enormous slopes, or a division by 0, so its shadow drops
    // straight down instead.
    const bool level = std::fabs(y) < 0.0001f;
    const float c = level ? 0 : -x / y, e = level ? 0 : -z / y;
    const float m[16] = {1, 0, 0, 0, c, 0, e, 0, 0, 0, 1, 0, 0, height, 0, 1};
    std::memcpy(out, m, sizeof m);
}

// Multiplies matrix A in without saving the matrix before it, so the caller must push and pop
// around this call, as drawPrizeModel() does.
void PrizeBase::drawModel() {
    if (!model) return;
    const PrizeModelFile f = prizeModelFile(model);
    void* set = model + f.modelSet;
    const float* lights = f.lights ? reinterpret_cast<const float*>(model + f.lights) : nullptr;
    rvgMatrixMode(0);
    rvgMultMatrix(context.a);
    rvgEnable(kArrayLightingCap);
    rvgResetLights();
    rvgLightModelfv(0, kNoAmbient);
    for (uint32_t i = 0; i < 8; ++i) {
        const int light = kFirstLight + int(i);
        // Unused lights are switched off one by one, so that none left on by earlier drawing adds
        // to these.
        if (i >= f.lightCount || !lights) {
            rvgDisable(light);
            continue;
        }
        // A record is 16 floats, the 64 bytes that relocation checked for; its first four also
        // give the direction for the shadow below.
        const float* record = lights + 16 * i;
        rvgLightfv(light, 13, record);
        rvgLightfv(light, 1, record + 4);
        rvgLightfv(light, 0, record + 8);
        rvgLightfv(light, 4, record + 12);
        rvgEnable(light);
    }
    for (uint32_t i = 0; lights && i < f.lightCount; ++i) {
        const float* record = lights + 16 * i;
        // A light with y of exactly 0 lights the model but casts no shadow.
        if (record[1] == 0) continue;
        float shadow[16];
        // Each shadow gets a plane of its own, at -0.1, -0.2 and so on, so that no two lie at the
        // same height.
        prizeShadowMatrix(record, -0.1f * float(i + 1), shadow);
        rvgPushMatrix();
        rvgMultMatrix(shadow);
        // Multiplied after the shadow matrix so that the model is posed by B first and the result
        // then flattened.
        rvgMultMatrix(context.b);
        drawModelSetModel(set, 1);
        rvgPopMatrix();
    }
    rvgPushMatrix();
    rvgMultMatrix(context.b);
    drawModelSetModel(set, 0);
    rvgPopMatrix();
    // Lighting off again: the arrays drawn after the prize (the screen's texts and boxes) are not lit.
    rvgDisable(kArrayLightingCap);
}

void drawPrizeModel(PrizeBase& prize, float alpha, float offsetX, float offsetY) {
    if (!prize.model) return;
    // Nothing has been changed yet, so a failed push can simply return; past this point both
    // branches below must reach the pop.
    if (!rvgPushAttrib(kDrawGroups)) return;
    rvgDisable(kColourClamp);
    rvgEnable(kSwitch14);
    rvgDepthMask(1);
    rvgColorMask(1, 1, 1, 1);
    rvgEnable(kFog);
    FrameBuffer current;
    uint32_t address = 0, psm = 0;
    int width = 0, height = 0;
    // The current target is noted now, because drawInto() changes it and both new buffers are made
    // to its size.
    rvgGetDrawBuffer(&address, &psm, &width, &height);
    current.psm = psm, current.width = width, current.height = height;
    current.setAddress(int32_t(address));
    FrameBuffer picture, blended;
    picture.createLike(current, kPsm32, "prize model");
    blended.createLike(current, kPsm24, "prize model");
    // A negative address marks a buffer that found no room.
    if (picture.address >= 0 && blended.address >= 0) {
        rvgMatrixMode(1);
        rvgPushMatrix();
        rvgLoadIdentity();
        prizeProjection();
        // The model is drawn over a copy of the picture, which is laid back at the alpha.
        picture.setAsSource();
        current.drawInto();
        rvgScreenBlend(kBlendLerp, 1);
        picture.drawInto();
        depthOf(screenBuffers().fieldDepth).apply();
        // The origin moves against the picture: a positive offset moves the model right and down.
        rvgShiftOrigin(-offsetX, -offsetY);
        rvgMatrixMode(0);
        rvgPushMatrix();
        rvgLoadIdentity();
        rvgClear(2);
        prize.drawModel();
        rvgPopMatrix();
        blended.setAsSource();
        rvgScreenBlend(kBlendLerp, 1);
        rvgMatrixMode(1);
        rvgPopMatrix();
        rvgMatrixMode(0);
        current.setAsSource();
        blended.drawInto();
        rvgScreenBlend(kBlendLerp, alpha);
    } else if (log_once("prize model picture", "")) {
        // What holds the memory, for finding out why there is no room.
        const VramAllocator& vram = vramAllocator();
        uint32_t heldWords = 0, retiredWords = 0;
        int held = 0;
        // Node sizes are in words and are turned into pages only when printed.
        for (const VramNode* n = vram.usedList().head; n; n = n->next) heldWords += uint32_t(n->size), ++held;
        for (const VramNode* n = vram.retiredList().head; n; n = n->next) retiredWords += uint32_t(n->size);
        char holders[256];
        vram.describeHeld(holders, sizeof holders);
        gamePrintf("PC: prize model: no graphics memory for its two %d x %d picture buffers (largest free block %u "
                   "pages, %d blocks of %u pages held, %u pages retired; held by %s): not drawn\n",
                   width, height, vram.largestFree() / kVramPageWords, held, heldWords / kVramPageWords,
                   retiredWords / kVramPageWords, holders);
    }
    rvgEnable(kCulling);
    rvgEnable(kAlphaTest);
    rvgPopAttrib();
}
