/*
 * Draws models held as byte-coded command streams inside a relocated model set. A draw first sets
 * the render state and material table, then runs the model's stream, whose commands change
 * matrices and state, bind texture sets, draw packets, jump, or draw further models of the same
 * set. Tables in the set are reached through 32-bit references, with 0 meaning absent. Detail
 * levels come from a sphere's projected size, so updateLodProjection or setLodProjectionScale must
 * have set the scale before drawing. Those choices, the callback and the animation fraction sit in
 * one shared g_draw and persist from draw to draw.
 */
#include "game/gl/model_set.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/stdlib/game_printf.h"
#include "engine/rvg/record/rvg_cmdlist.h"
#include "files/settings/settings.h"
#include "game/gl/gl_context.h"
#include "game/gl/gl_lighting.h"
#include "game/gl/gl_matrix.h"
#include "game/gl/gl_model.h"
#include "game/gl/gl_state.h"
#include "game/gl/gl_tex1.h"
#include "game/gl/gl_texture.h"
#include "game/gl/model_set_internal.h"

using namespace ModelSet;
using namespace modelset_detail;

namespace modelset_detail {

// A size of 0 is asked for as 1 byte, so an empty table's reference still has to resolve. Sizes
// come in as 64 bits so that a product past 32 bits gives null instead of wrapping to a small
// size.
uint8_t* resolve(uint32_t ref, uint64_t bytes) {
    if (bytes > UINT32_MAX) return nullptr;
    return const_cast<uint8_t*>(rvg_game_ptr(ref, uint32_t(bytes ? bytes : 1)));
}

// Works in two steps, because the packet's length stands in its own header: the first 16 bytes are
// resolved to read the count at offset 10, then the whole length. A count of 3 gives 16 + 24 = 40
// bytes. *bytes stays unwritten when the header does not resolve, but is already written when the
// second step returns null.
const uint8_t* resolvePacket(uint32_t ref, uint32_t* bytes) {
    const uint8_t* head = ref ? resolve(ref, 16) : nullptr;
    if (!head) return nullptr;
    *bytes = 16 + 8 * uint32_t(get16(head, 10));
    return resolve(ref, *bytes);
}

// Must agree with what runStream reads for each command, since this length alone finds the next
// one. Commands 6, 7 and 10 vary with a count among their own operands: command 7 has four floats,
// a count byte and a 16-bit offset per level, so 3 levels take 17 + 6 = 23 bytes. Codes not listed
// take no operands.
int operandBytes(const uint8_t* at, uint8_t op) {
    switch (op) {
    case 2: case 4: case 8: case 14: case 25: case 31: case 41: case 42: case 43: case 47: return 1;
    case 3: case 5: case 9: case 28: case 32: case 44: return 2;
    case 6: return 3 + 2 * at[2];
    case 7: return 17 + 2 * at[16];
    case 10: return 1 + 12 * at[0] + 2;
    case 15: case 16: return 64;
    case 17: case 18: case 49: return 12;
    case 19: case 40: case 51: case 55: return 16;
    case 20: case 21: case 22: case 33: case 36: case 39: case 50: case 52: case 53: case 54: return 4;
    default: return 0;
    }
}

}  // namespace modelset_detail

namespace {

struct DrawState {
    Callback* callback = nullptr;
    int cullOutcode = 0;
    bool textureLod = false;
    // Below 0 no level is forced, and runStream works one out from the model's sphere.
    int textureLevel = -1;
    // From 0 up this overrides the callback and the size test in command 7; below 0 they decide.
    int modelLevel = -1;
    // 0 follows the player's setting, 1 turns switching off, and other values turn it on.
    int lodMode = 0;
    float projectionScale = 0;
    float fraction = 0;
    bool depthTest = true;
    // Projected sizes above which level 0 is used; levels 1 and 2 begin at a half and a quarter of
    // them.
    float modelThreshold = 200.0f, textureThreshold = 400.0f;
};
DrawState g_draw;

constexpr int kMaxDepth = 8;
// The commands one model may run with every model it draws in turn: a loop among a stream's
// jumps, or models drawing one another, are cut there (a budget a model cut at each depth
// would multiply by the depth).
constexpr int kMaxCommands = 100000;

// Counts nested drawModel calls. Zero marks an outermost call, which is the one that refills the
// command budget.
thread_local int g_depth = 0;
thread_local int g_commandsLeft = 0;

// A view over a set's bytes that owns nothing. Fields are read at their offsets on each call, so a
// table switched by selectModelSetMaterials is seen at once.
struct Set {
    uint8_t* p;
    explicit Set(void* s) : p(static_cast<uint8_t*>(s)) {}
    uint16_t count(uint32_t at) const { return get16(p, at); }
    uint32_t word(uint32_t at) const { return get32(p, at); }
    // Entry n of a table of references with `count` entries; 0 when absent.
    uint32_t entry(uint32_t tableField, uint32_t countField, int n) const {
        // The index is checked against the set's own count, and the table must resolve over its
        // full length, not just at the entry wanted.
        uint32_t t = word(tableField);
        if (!t || n < 0 || n >= count(countField)) return 0;
        const uint8_t* table = resolve(t, uint64_t(count(countField)) * 4);
        return table ? get32(table, 4 * uint32_t(n)) : 0;
    }
};

// The level-of-detail log of KZ8PC_LOD_LOG (on when its value begins with "1", read once): the
// first 200 choices, then every 500th.
int g_lodLogForced = -1;
uint32_t g_lodChoices = 0;
bool lodLogOn() {
    static const bool on = [] {
        const char* v = std::getenv("KZ8PC_LOD_LOG");
        return v && v[0] == '1';
    }();
    // A forced value of 0 or 1 beats the environment; a negative one hands the choice back to it.
    return g_lodLogForced >= 0 ? g_lodLogForced != 0 : on;
}

void lodLog(float size, float radius, int level, int n, bool byCallback) {
    const uint32_t k = g_lodChoices++;
    // The counter starts at 0, so choices 0 to 199 are printed, then those with k = 499, 999 and
    // so on.
    if (k >= 200 && (k + 1) % 500 != 0) return;
    const float scale = g_draw.projectionScale;
    // Inverts projectedSize to recover the depth; a size of 0 would divide by zero, so it prints
    // 0.
    const float depth = size > 0.0f ? scale * radius / size : 0.0f;
    gamePrintf("lod: size %.3f scale %.3f radius %.3f depth %.3f -> level %d of %d (%s)\n", double(size), double(scale),
               double(radius), double(depth), level, n, byCallback ? "callback" : "default");
}

// Gives radius times scale over depth: radius 2 at depth 4 with scale 400 gives 200. A depth at or
// behind the eye is raised to 0.0001, which makes the size huge and so picks the finest level. The
// sync comes before rvgVu.combined is read, as in offScreen.
float projectedSize(const float* centre, float radius) {
    rvgSyncScreenMatrix();
    const float v[4] = {centre[0], centre[1], centre[2], 1.0f};
    float out[4];
    vu_vector_transform(out, v, rvgVu.combined);
    float depth = std::max(out[3], 0.0001f);
    return radius * g_draw.projectionScale / depth;
}

// Each sphere is 16 bytes, centre then radius, indexed by model. With the threshold at 400, sizes
// above 400, 200 and 100 give levels 0, 1 and 2, and the rest 3. A missing sphere gives level 0.
int textureLevelOf(const Set& s, int model) {
    uint32_t spheres = s.word(kSpheres);
    const uint8_t* sphere = spheres ? resolve(spheres + 16 * uint32_t(model), 16) : nullptr;
    if (!sphere) return 0;
    float c[3] = {getFloat(sphere, 0), getFloat(sphere, 4), getFloat(sphere, 8)};
    float size = projectedSize(c, getFloat(sphere, 12));
    float t = g_draw.textureThreshold;
    return size > t ? 0 : size > t * 0.5f ? 1 : size > t * 0.25f ? 2 : 3;
}

// A variant from 0 up goes through two tables: the variant's entry refers to a table with one
// reference per texture set. A variant of -1, or a set with no variant table, uses the plain
// table. When no texture set is found the function returns early and leaves the earlier binding in
// place, while a set with unusable records replaces it with an empty list.
void bindTextureSet(const Set& s, int variant, int n) {
    uint32_t ref = 0;
    if (variant >= 0 && s.word(kTextureVariantTable)) {
        uint32_t table = s.entry(kTextureVariantTable, kTextureVariants, variant);
        const uint8_t* t = table ? resolve(table, uint64_t(s.count(kTextureSets)) * 4) : nullptr;
        if (t && n >= 0 && n < s.count(kTextureSets)) ref = get32(t, 4 * uint32_t(n));
    } else {
        ref = s.entry(kTextureSetTable, kTextureSets, n);
    }
    uint8_t* set = ref ? resolve(ref, 48) : nullptr;
    if (!set) return;
    // No graphics-memory allocator runs here: the set is drawn from its own memory.
    tex1_set_no_vram(set, 1);
    // The set's own texture count bounds the codes its parts may name.
    const int count = texture_set_count(set);
    const uint32_t records = get32(set, 24);
    const uint8_t* list = records && count ? resolve(records, uint64_t(count) * sizeof(RvgTexRecord)) : nullptr;
    // The records are read in place as 64-bit words: a set that places them off their alignment
    // is damaged.
    if (list && reinterpret_cast<uintptr_t>(list) % alignof(RvgTexRecord) != 0) {
        rvgFaultOnce("model-texture-records", "PC: a model's texture set places its records off alignment; nothing bound\n");
        list = nullptr;
    }
    rvgSetModelTextures(reinterpret_cast<const RvgTexRecord*>(list), list ? count : 0);
}

// Clip codes of a point against |w|, the axes exchanged for a point behind the eye.
uint32_t codesOf(const float* v) {
    uint32_t k = vu_clip(v, v[3] < 0 ? -v[3] : v[3]);
    // For negative w the limits w and -w change places, so each pair of bits is exchanged and
    // inverted. A point with no bits set against |w| comes out with all six set.
    if (v[3] < 0) {
        uint32_t swapped = 0;
        for (int axis = 0; axis < 3; ++axis) {
            uint32_t plus = (k >> (2 * axis)) & 1, minus = (k >> (2 * axis + 1)) & 1;
            swapped |= (minus ^ 1) << (2 * axis) | (plus ^ 1) << (2 * axis + 1);
        }
        k = swapped;
    }
    return k;
}

// The points count as off screen when all of them lie beyond one same plane, which is why their
// codes are ANDed. Spanning two different planes is not enough. No points at all also counts as
// off screen.
bool offScreen(const uint8_t* points, int n) {
    if (n == 0) return true;
    rvgSyncScreenMatrix();
    uint32_t all = 0x3F, scaledAny = 0;
    for (int i = 0; i < n; ++i) {
        const float v[4] = {getFloat(points, 12 * uint32_t(i)), getFloat(points, 12 * uint32_t(i) + 4),
                            getFloat(points, 12 * uint32_t(i) + 8), 1.0f};
        float o[4];
        vu_vector_transform(o, v, rvgVu.combined);
        all &= codesOf(o);
        float scaled[4];
        // A second set of codes is taken after scaling by row 3 of the screen matrix, and these
        // are ORed: one point past a limit is enough to matter.
        for (int k = 0; k < 4; ++k) scaled[k] = o[k] * rvgVu.screen[3][k];
        scaledAny |= codesOf(scaled);
    }
    if (all != 0 || (g_draw.cullOutcode != 0 && (scaledAny & 0x10))) return true;
    // A side effect the stream relies on: a visible result also switches state 17 for what
    // follows, on when any scaled point crossed a limit and off when none did. Command 11 and
    // endModelSetDraw turn it on again.
    if (scaledAny) rvgEnable(17);
    else rvgDisable(17);
    return false;
}

// Runs one model's commands until command 0 or until the shared budget is spent. The texture
// variant is chosen once, before the first command, so matrices the stream loads later do not
// change it.
void runStream(void* setPointer, int model, int depth) {
    Set s(setPointer);
    if (depth > kMaxDepth || model < 0 || model >= s.count(kModels)) return;
    uint32_t streamRef = s.entry(kModelTable, kModels, model);
    const uint8_t* pc = streamRef ? resolve(streamRef, 1) : nullptr;
    if (!pc) return;
    int variant = -1;
    int variants = s.count(kTextureVariants);
    if (g_draw.textureLod) {
        if (!modelLodSwitching()) {
            // With switching off this is variant 0, or -1 when the set has no variants, which
            // sends bindTextureSet to the plain table. The same cap below turns level 3 of a set
            // with 2 variants into 1.
            variant = std::min(0, variants - 1);
        } else {
            int b = g_draw.textureLevel;
            if (b < 0 && s.word(kTextureVariantTable)) b = textureLevelOf(s, model);
            variant = std::min(b, variants - 1);
        }
    }
    // Commands 34 and 35 save and restore this colour. Taking it here gives 35 a valid value even
    // if 34 never ran; returning from the stream does not restore it.
    uint32_t savedFog = rvgGetFogColor();
    const uint16_t packets = s.count(kPackets);
    // A packet number outside the table, or an entry of 0, draws nothing.
    auto drawPacket = [&](uint32_t n) {
        uint32_t ref = n < packets ? s.entry(kPacketTable, kPackets, int(n)) : 0;
        if (ref) rvgDrawModel(reinterpret_cast<const RvgModelHeader*>(resolve(ref, 16)));
    };
    float m[16], f[4];
    auto floats = [&](const uint8_t* at, int n, float* out) {
        for (int i = 0; i < n; ++i) out[i] = getFloat(at, 4 * uint32_t(i));
    };
    // The stream was checked when the set was relocated: operands lie inside it and jumps land
    // on commands. A loop among its jumps is cut after a bounded number of commands.
    while (g_commandsLeft > 0) {
        --g_commandsLeft;
        uint8_t op = pc[0];
        const uint8_t* a = pc + 1;
        // Jump commands overwrite this default. Wide jump offsets are signed and counted from the
        // place of the offset itself, not from the next command.
        const uint8_t* next = a + operandBytes(a, op);
        switch (op) {
        case 0: return;
        case 2: drawModelSetModel(setPointer, a[0]); break;
        case 3: drawModelSetModel(setPointer, get16(a, 0)); break;
        case 4: drawPacket(a[0]); break;
        case 5: drawPacket(get16(a, 0)); break;
        case 6: {
            // Without a callback branch 0 is taken. A branch outside the table falls through to
            // the command after it. Branch 1 reads its offset at a + 5 and lands that many bytes
            // from a + 5.
            int b = g_draw.callback ? g_draw.callback->selectBranch(get16(a, 0)) : 0;
            if (b >= 0 && b < a[2]) next = a + 3 + 2 * b + int16_t(get16(a, 3 + 2 * uint32_t(b)));
            break;
        }
        case 7: {
            floats(a, 4, f);
            float size = projectedSize(f, f[3]);
            int level;
            // Order of precedence: the forced level, then full detail when switching is off, then
            // the callback, then the default thresholds.
            if (g_draw.modelLevel >= 0) level = g_draw.modelLevel;
            else if (!modelLodSwitching()) level = 0;
            else if (g_draw.callback) level = g_draw.callback->levelOfDetail(size);
            else level = Callback().levelOfDetail(size);
            int n = a[16];
            if (lodLogOn()) lodLog(size, f[3], level, n, g_draw.callback != nullptr);
            if (n > 0) {
                // A level past the model's last uses the last: level 3 of a model with 2 levels
                // gives k = 1.
                int k = std::max(0, std::min(level, n - 1));
                next = a + 17 + 2 * k + int16_t(get16(a, 17 + 2 * uint32_t(k)));
            }
            break;
        }
        case 8: next = a + int8_t(a[0]); break;
        case 9: next = a + int16_t(get16(a, 0)); break;
        case 10:
            // Jumps over the guarded commands when the points are off screen; the offset follows
            // the last point.
            if (offScreen(a + 1, a[0])) next = a + 1 + 12 * a[0] + int16_t(get16(a, 1 + 12 * uint32_t(a[0])));
            break;
        case 11: rvgEnable(17); break;
        case 12: rvgPushMatrix(); break;
        case 13: rvgPopMatrix(); break;
        case 14: if (a[0] <= 2) rvgMatrixMode(a[0]); break;
        case 15:
            floats(a, 16, m);
            rvgLoadMatrix(m);
            // The loaded matrix replaces the course scale's: that model is drawn at its own size.
            if (static bool logged = false; rvgWorldScaleSet() && !logged) {
                logged = true;
                gamePrintf("PC: course scale: a course model loads a matrix (command 0x0F): drawn unscaled\n");
            }
            break;
        case 16: floats(a, 16, m); rvgMultMatrix(m); break;
        case 17: floats(a, 3, f); rvgTranslate(f[0], f[1], f[2]); break;
        case 18: floats(a, 3, f); rvgScale(f[0], f[1], f[2]); break;
        case 19: floats(a, 4, f); rvgRotate(f[0], f[1], f[2], f[3]); break;
        case 20: rvgRotateX(getFloat(a, 0)); break;
        case 21: rvgRotateY(getFloat(a, 0)); break;
        case 22: rvgRotateZ(getFloat(a, 0)); break;
        // A stream can switch this test on only while g_draw.depthTest allows it, but can switch
        // it off at any time.
        case 23: if (g_draw.depthTest) rvgEnable(5); break;
        case 24: rvgDisable(5); break;
        case 25: rvgDepthFunc(a[0]); break;
        case 26: rvgEnable(4); break;
        case 27: rvgDisable(4); break;
        case 28: rvgAlphaFunci(a[0], a[1]); break;
        case 29: rvgEnable(3); break;
        case 30: rvgDisable(3); break;
        case 31: rvgDestAlphaMode(a[0]); break;
        case 32: rvgBlendFunci(a[0], a[1]); break;
        case 33: rvgFogColor(get32(a, 0)); break;
        case 34: savedFog = rvgGetFogColor(); break;
        case 35: rvgFogColor(savedFog); break;
        case 36: rvgColorMaskBits(~get32(a, 0)); break;
        case 37: rvgDepthMask(0); break;
        case 38: rvgDepthMask(1); break;
        case 39: rvgDepthOffset(getFloat(a, 0)); break;
        case 40: floats(a, 4, f); rvgDepthBiasAt(f[0], f[1], f[2], f[3]); break;
        case 41: rvgSetTextureBase(a[0]); break;
        case 42: rvgSetMaterialIndex(a[0]); break;
        // The argument is the texture set's number within this set; the variant is the one fixed
        // at the stream's start.
        case 43: bindTextureSet(s, variant, a[0]); break;
        case 44: bindTextureSet(s, variant, get16(a, 0)); break;
        case 45: rvgEnable(15); break;
        case 46: rvgDisable(15); break;
        case 47: rvgAlphaFail(a[0]); break;
        case 52: setModelAnimationFraction(getFloat(a, 0)); break;
        case 53: {
            uint32_t first = get16(a, 0), count = get16(a, 2);
            if (count == 0) break;
            // Five frames at fraction 0.5 give x = 2.5: frame 2 with 0.5 left over for
            // rvgSetFrameFraction. At fraction 1, x is 5, the frame stays at 4 and the remainder
            // is 1.
            float x = float(count) * g_draw.fraction;
            // A fraction from the file that is not a number or lies below 0 takes the first frame;
            // one past the last frame, the last.
            if (!(x >= 0.0f)) x = 0.0f;
            const uint32_t frame = x < float(count - 1) ? uint32_t(x) : count - 1;
            rvgSetFrameFraction(x - float(frame));
            drawPacket(first + frame);
            break;
        }
        case 49: floats(a, 3, f); rvgEnvFaceToward(f); break;
        case 50: rvgMaterialLevel(3, getFloat(a, 0)); break;
        case 51: floats(a, 4, f); rvgMaterialLevelv(3, f); break;
        case 54: rvgMaterialLevel(2, getFloat(a, 0)); break;
        case 55: floats(a, 4, f); rvgMaterialLevelv(2, f); break;
        default: break;
        }
        pc = next;
    }
    // Reached only when the budget runs out, as command 0 returns directly. The models further out
    // then find no commands left and stop too.
    rvgFaultOnce("model-set-loop", "PC: model set %p: model %d runs more than %d commands; cut\n", setPointer, model,
                 kMaxCommands);
}

}  // namespace

// The default choice, also used when no callback is set. With the threshold at 200, a size of
// exactly 200 gives level 1, as the tests are strict.
int Callback::levelOfDetail(float size) {
    float t = g_draw.modelThreshold;
    return size > t ? 0 : size > t * 0.5f ? 1 : size > t * 0.25f ? 2 : 3;
}

int modelSetModelCount(const void* set) { return set ? get16(static_cast<const uint8_t*>(set), kModels) : 0; }
int modelSetTextureSetCount(const void* set) { return set ? get16(static_cast<const uint8_t*>(set), kTextureSets) : 0; }

void* modelSetTextureSet(const void* set, int n) {
    if (!set) return nullptr;
    uint32_t ref = Set(const_cast<void*>(set)).entry(kTextureSetTable, kTextureSets, n);
    return ref ? resolve(ref, 48) : nullptr;
}

bool modelSetHasAnimations(const void* set) { return set && get32(static_cast<const uint8_t*>(set), kAnimations) != 0; }

// Puts the render state at a fixed starting point, so a model does not inherit what the last
// stream left. A null set, or a material table that does not resolve, still gets the state but
// with no materials.
void beginModelSetDraw(void* set) {
    if (g_draw.depthTest) rvgEnable(5);
    else rvgDisable(5);
    rvgEnable(4);
    rvgDisable(3);
    rvgEnable(15);
    rvgBlendFunc(0x44, 0);
    rvgDepthOffset(0);
    rvgDepthMask(1);
    rvgColorMaskBits(0xFFFFFFFFu);
    rvgDepthFunc(3);
    rvgAlphaFunci(6, 32);
    rvgDestAlphaMode(5);
    rvgAlphaFail(0);
    const uint32_t materials = set ? get32(static_cast<uint8_t*>(set), kMaterialTable) : 0;
    const uint16_t count = materials ? get16(static_cast<uint8_t*>(set), kMaterials) : 0;
    const uint8_t* table = count ? resolve(materials, uint64_t(count) * kMaterialBytes) : nullptr;
    rvgSetMaterialTable(table, table ? count : 0);
    rvgSetPartCallback(rvgMaterialCode);
}

void endModelSetDraw() {
    rvgEnable(17);
    rvgDisable(4);
    rvgDisable(3);
    rvgDepthMask(1);
    rvgColorMaskBits(0xFFFFFFFFu);
}

// Sets no render state itself, so a caller drawing several models wraps them in beginModelSetDraw
// and endModelSetDraw, as drawModelSet does. Only the outermost call refills the budget; nested
// ones spend what remains.
void drawModel(void* set, int model) {
    if (!set) return;
    if (g_depth == 0) g_commandsLeft = kMaxCommands;
    ++g_depth;
    runStream(set, model, g_depth);
    --g_depth;
}

// Also the path of commands 2 and 3. The caller's state is not saved: after a nested model, the
// outer stream goes on with the state and material table left here. The depth test stops a nest
// that is too deep before that state is touched.
void drawModelSetModel(void* set, int model) {
    if (!set || g_depth > kMaxDepth) return;
    beginModelSetDraw(set);
    drawModel(set, model);
    endModelSetDraw();
}

void drawModelSet(void* set) {
    if (!set) return;
    beginModelSetDraw(set);
    for (int i = 0; i < modelSetModelCount(set); ++i) drawModel(set, i);
    endModelSetDraw();
}

// Writes the chosen table's reference into the set itself, so the choice lasts for every later
// draw of that set. It takes effect at the next beginModelSetDraw.
void selectModelSetMaterials(void* set, int n) {
    if (!set) return;
    Set s(set);
    if (n < 0 || n >= s.count(kMaterialVariants)) return;
    uint32_t table = s.entry(kMaterialVariantTable, kMaterialVariants, n);
    if (table) set32(s.p, kMaterialTable, table);
}

void selectModelSetClutVariation(void* set, int n) {
    for (int i = 0; i < modelSetTextureSetCount(set); ++i)
        if (void* t = modelSetTextureSet(set, i)) texture_set_clut_variation(t, n);
}

// The greatest number among the set's texture sets, so a single texture set may have fewer. A null
// set has a count of 0 and gives 0.
int modelSetClutVariations(const void* set) {
    int most = 0;
    for (int i = 0; i < modelSetTextureSetCount(set); ++i)
        if (void* t = modelSetTextureSet(set, i)) most = std::max(most, texture_set_clut_variations(t));
    return most;
}

// Also restarts the count of choices, so the first 200 are printed again.
void setModelLodLogForTests(int on) {
    g_lodLogForced = on;
    g_lodChoices = 0;
}

void setModelSetCallback(Callback* callback) { g_draw.callback = callback; }
Callback* modelSetCallback() { return g_draw.callback; }
void setTextureLodEnabled(bool on) { g_draw.textureLod = on; }
void model_lod_override_set(int level) { g_draw.modelLevel = level; }
void setModelLodMode(int mode) { g_draw.lodMode = mode; }
void setLodProjectionScale(float s) { g_draw.projectionScale = s; }
float lodProjectionScale() { return g_draw.projectionScale; }
// Kept within 0 to 1. Command 52 writes this same value, so a stream can change it for the models
// drawn after it.
void setModelAnimationFraction(float f) { g_draw.fraction = f < 0 ? 0 : f > 1 ? 1 : f; }
float modelAnimationFraction() { return g_draw.fraction; }

bool modelLodSwitching() {
    if (g_draw.lodMode == 0) return settings_lod();  // the player's "levels of detail"; off: full detail
    return g_draw.lodMode != 1;
}

// Measures how far one unit sideways at depth 1 reaches on the screen: a point straight ahead and
// one a unit to its left are projected, and their screen x compared. An x scale of 1.5 and a
// screen scale of 320 give 480, times factor. The projection is read at the call, so a later
// change of it needs another call.
void updateLodProjection(float factor) {
    float projection[4][4];
    vu_matrix_stack_get(&rvgVu, rvgContext.matrixMode, 1, projection);
    const float ahead[4] = {0, 0, -1, 1}, left[4] = {-1, 0, -1, 1};
    float a[4], b[4];
    vu_vector_transform(a, ahead, projection);
    vu_vector_transform(b, left, projection);
    float x0 = a[0] * rvgContext.screen[0][0] + rvgContext.screen[1][0];
    float x1 = b[0] * rvgContext.screen[0][0] + rvgContext.screen[1][0];
    g_draw.projectionScale = std::fabs(x1 - x0) * factor;
}
