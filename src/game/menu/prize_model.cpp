/*
 * Loads an animated prize model, checks it and plays its two tracks of key matrices.
 * relocatePrizeModel() turns the file's pointers into offsets from the block, and prizeModelFile()
 * reads the header back in that form, so it must run second. PrizeBase owns or borrows the block;
 * its time, counted in keys, is moved by advance(), and pose() blends the two nearest keys into
 * the context's matrices.
 */
#include "game/menu/prize_model.h"

#include <cmath>
#include <cstring>

#include "game/app/pc_frame.h"
#include "game/base/game_heap.h"
#include "game/base/game_printf.h"
#include "game/file/file_load.h"
#include "game/file/game_volume.h"
#include "game/gl/model_set.h"
#include "game/util/game_numbers.h"
#include "platform/log.h"

namespace {

// Header fields.
constexpr uint32_t kBase = 4, kStart = 16, kLast = 20, kLoop = 24, kSpeed = 28, kLightCount = 32, kKeysA = 36,
                   kKeysB = 40, kSet = 44, kLights = 48, kFlags = 52, kHeaderSize = 64;
constexpr uint32_t kKeyBytes = 64, kLightBytes = 64, kMaxLights = 8;
// Written over the file's first word (which nothing reads) once it is relocated.
constexpr uint32_t kRelocated = 0x21524d50;  // "PMR!"
// More keys than any prize model carries: a larger last key is a damaged file.
constexpr float kMostKeys = 65536;
// Bounds the wrapping in advance() when one step covers many loops.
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

// Logs once for a name and returns false, so that callers can return its result directly.
bool refuse(const char* name, const char* why) {
    if (log_once("prize model", name ? name : "?"))
        gamePrintf("PC: prize model %s: %s: not drawn\n", name ? name : "?", why);
    return false;
}

const float* key(const uint8_t* block, uint32_t keys, uint32_t i) {
    return reinterpret_cast<const float*>(block + keys + i * kKeyBytes);
}

}  // namespace

// The header is written only after the checks have passed, so a refused file keeps its header as
// loaded. A null pointer in the file becomes offset 0, which means absent: the key tracks may be
// absent, the model set may not.
bool relocatePrizeModel(uint8_t* block, uint32_t size, const char* name) {
    if (!block || size < kHeaderSize) return refuse(name, "shorter than its header");
    // A block that was relocated before is accepted as it is; a second pass would divide its speed
    // by 60 again.
    if (word(block, 0) == kRelocated && word(block, kBase) == 0) return true;
    const float start = real(block, kStart), last = real(block, kLast), loop = real(block, kLoop),
                speed = real(block, kSpeed);
    // The ranges are tested in negated form so that a NaN, which fails each comparison, is refused
    // too.
    if (!std::isfinite(start) || !std::isfinite(speed) || !(last >= 0 && last < kMostKeys) || !(loop >= 0 && loop <= last))
        return refuse(name, "its keys' times are out of range");
    const uint32_t base = word(block, kBase), flags = word(block, kFlags);
    // Keys are numbered from 0: a last key of 9 means 10 keys.
    const uint32_t keyCount = uint32_t(last) + 1;
    const uint32_t lights = word(block, kLightCount) & 0xFFFF;
    uint32_t offsets[4];
    const uint32_t fields[4] = {kKeysA, kKeysB, kSet, kLights};
    for (int i = 0; i < 4; ++i) {
        const uint32_t p = word(block, fields[i]);
        // A pointer below the base wraps to a huge unsigned offset and is caught by the test
        // against the size.
        offsets[i] = p ? p - base : 0;
        if (p && (offsets[i] < kHeaderSize || offsets[i] >= size)) return refuse(name, "a pointer lies outside the file");
    }
    auto fits = [&](uint32_t offset, uint64_t bytes) { return offset == 0 || uint64_t(offset) + bytes <= size; };
    // Flag bit 0 marks the first track, and bit 1 the second, as a single fixed matrix, so just 64
    // bytes are asked of it.
    if (!fits(offsets[0], uint64_t(flags & 1 ? 1 : keyCount) * kKeyBytes) ||
        !fits(offsets[1], uint64_t(flags & 2 ? 1 : keyCount) * kKeyBytes))
        return refuse(name, "its keys run past the file");
    // More than 8 lights are cut to 8 rather than refused: a count of 12 needs 512 bytes in the
    // file.
    const uint32_t used = lights < kMaxLights ? lights : kMaxLights;
    if (used && (!offsets[3] || !fits(offsets[3], uint64_t(used) * kLightBytes)))
        return refuse(name, "its lights run past the file");
    if (!offsets[2]) return refuse(name, "it has no model set");
    // key() reads the matrices in place as floats, which need 4-byte alignment.
    for (uint32_t at = 0; at < 2; ++at)
        if (offsets[at] & 3) return refuse(name, "its keys are not aligned");
    if (!relocateModelSet(block + offsets[2], size - offsets[2], name)) return refuse(name, "its model set is damaged");
    for (int i = 0; i < 4; ++i) put(block, fields[i], offsets[i]);
    // advance() adds the speed once per call, so 30 in the file becomes half a key a step.
    putReal(block, kSpeed, speed / 60);
    put(block, kBase, 0);
    put(block, 0, kRelocated);
    return true;
}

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

// With borrow 0 a given buffer passes to this object and release() frees it, so it must come from
// the game heap. A block the loader allocated itself is freed here whatever borrow says.
void PrizeBase::load(const char* file, void* buffer, uint32_t size, int borrow) {
    release();
    borrowed = borrow != 0;
    void* block = nullptr;
    if (buffer) {
        int own = 0;
        block = loadFileFit(file, buffer, int32_t(size), 1, &gameVolume, &own);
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
    // A buffer used without a load has no byte count, so the caller's size bounds the checks
    // instead.
    modelSize = block == buffer && !loaded ? size : uint32_t(loaded > 0 ? loaded : 0);
    if (model && !relocatePrizeModel(model, modelSize, file)) {
        release();
        return;
    }
    if (!model) return;
    // Comes after relocation, since the model set is found through its offset.
    resetModelSetPaletteAnims(model + prizeModelFile(model).modelSet, -1);
    resetPose();
}

void PrizeBase::release() {
    if (model && !borrowed) gameHeapFree(model);
    model = nullptr;
    modelSize = 0;
}

void PrizeBase::start() {
    showing = animated = true;
    if (!model) return;
    resetPose();
    resetModelSetPaletteAnims(model + prizeModelFile(model).modelSet, -1);
}

void PrizeBase::stop() { showing = animated = false; }

void PrizeBase::step() {
    if (!model || !animated) return;
    advance();
    const PrizeModelFile f = prizeModelFile(model);
    // The range handed over is the one advance() wraps in, from the loop key to one past the last.
    frame_interp_angle(this, &context.time, f.loopKey, f.lastKey + 1);
}

// Time runs to one past the last key, because the last key still blends into the loop key. With
// last key 9 and loop key 3, a time of 10.25 wraps to 3.25. After 20 rounds that still do not
// bring it into range, it is set to the last key.
void PrizeBase::advance() {
    if (!model) return;
    const PrizeModelFile f = prizeModelFile(model);
    context.time += f.speed;
    int rounds = 0;
    while (context.time >= f.lastKey + 1) {
        if (++rounds > kWrapRounds) {
            context.time = f.lastKey;
            break;
        }
        context.time = context.time - (f.lastKey + 1) + f.loopKey;
    }
    pose();
}

// Leaves both matrices at identity instead of posing them; the keys first show after the next
// pose().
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
    const int64_t truncated = int64_t(t);
    const uint32_t last = f.keyCount - 1;
    // A time outside the keys (a start time past them) poses the nearest key.
    const uint32_t a = truncated < 0 ? 0 : truncated > int64_t(last) ? last : uint32_t(truncated);
    // Past the last key the blend goes to the loop key: at 9.25 with last key 9 and loop key 3,
    // key 9 weighs 0.75 and key 3 weighs 0.25.
    const uint32_t b = a == last ? uint32_t(f.loopKey) : a + 1;
    const float w1 = float(a) + 1 - t, w2 = t - float(a);
    auto blend = [&](float* out, uint32_t keys, bool fixed) {
        // A track without keys leaves its matrix as it was, which is identity after resetPose().
        if (!keys) return;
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
