// Model sets ("KZM1"): a header, models as small byte-coded programs (command streams), the
// model packets they draw, materials, texture sets with distance variants and animation
// tracks. A set is loaded as one block and relocated in place into 32-bit references of the
// game's memory; everything the relocation and the streams will follow is checked first, so a
// damaged set from a disc image or a mod is refused whole with a log line.
#pragma once

#include <cstdint>

namespace ModelSet {

// The owner of a model (a car, a tyre) steers the stream's branches and levels of detail.
class Callback {
public:
    virtual ~Callback() = default;
    virtual int selectBranch(int /*key*/) { return 0; }
    // The default rule: above the threshold 0, above half of it 1, above a quarter 2, else 3.
    virtual int levelOfDetail(float size);
};

// Header fields as offsets from the set's start.
enum : uint32_t {
    kSelf = 4, kModels = 16, kPackets = 18, kMaterials = 20, kTextureSets = 22, kTextureVariants = 24,
    kMaterialVariants = 26, kModelTable = 32, kPacketTable = 36, kMaterialTable = 40, kTextureSetTable = 44,
    kSpheres = 48, kTextureVariantTable = 52, kMaterialVariantTable = 56, kAnimations = 60, kHeaderBytes = 64,
    kMaterialBytes = 80
};

}  // namespace ModelSet

// Relocates a set loaded at `set` (bytes: what its block holds from the set on), once: a set
// that already names itself is left alone (true). False when the set is damaged or does not lie
// in the game's memory; it is then left unchanged and must not be drawn.
bool relocateModelSet(void* set, uint32_t bytes, const char* name = nullptr);
// Why the set cannot be relocated, or null when it can (nothing is changed).
const char* modelSetCheck(const void* set, uint32_t bytes);

// Counts and tables of a relocated set.
int modelSetModelCount(const void* set);
int modelSetTextureSetCount(const void* set);
void* modelSetTextureSet(const void* set, int n);  // base table entry n, or null
bool modelSetHasAnimations(const void* set);

void drawModelSet(void* set);
void drawModelSetModel(void* set, int model);
void beginModelSetDraw(void* set);
void endModelSetDraw();
void drawModel(void* set, int model);

void selectModelSetMaterials(void* set, int n);
void selectModelSetClutVariation(void* set, int n);
// Takes the set's texture sets off the list of sets drawn from memory, before its block is freed.
void modelSetForgetTextures(void* set);
// The largest CLUT variation count among the set's base texture sets (0 without sets).
int modelSetClutVariations(const void* set);

// The model-draw state.
void setModelSetCallback(ModelSet::Callback* callback);
ModelSet::Callback* modelSetCallback();
void setTextureLodEnabled(bool on);
// The level of detail the model commands take instead of their own choice while it is 0 or
// more; -1 gives the choice back.
void model_lod_override_set(int level);
void setModelLodMode(int mode);  // 0 the Lod setting, 1 always full detail, other always switching
void setLodProjectionScale(float s);
float lodProjectionScale();
void setModelAnimationFraction(float f);
float modelAnimationFraction();
bool modelLodSwitching();
// The projection scale from the current projection and screen transform, times factor.
void updateLodProjection(float factor);
// Tests: the level-of-detail log on (1), off (0) or as KZ8PC_LOD_LOG says (-1); its count restarts.
void setModelLodLogForTests(int on);

// Animation tracks and the texture sets' CLUT animations.
void stepModelSetAnimations(void* set, float seconds, int id);
void stepModelSetPaletteAnims(void* set, int id, float seconds);
void applyModelSetPaletteAnims(void* set);
void resetModelSetPaletteAnims(void* set, int id);
void releaseModelSetPaletteAnims(void* set, int id);
void setModelSetAnimationTime(void* set, float seconds);

// The triangles of a model without drawing it: its stream walked at the given level of detail
// (branches take their first way, bounding tests never skip), each packet read as the vector
// unit would have received it, and every triangle's three corners, moved by the stream's
// matrices from the identity, handed to the callback. Returns the triangle count; statistics,
// when given, receive packets read, triangles, matrix operations and models visited.
using ModelTriangleFn = void (*)(void* user, const float* a, const float* b, const float* c);
int modelTriangles(const void* set, int model, int level, ModelTriangleFn callback, void* user, int* statistics);
