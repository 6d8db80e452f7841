// Lights and materials as the game sets them: the eight lights (101..108), the light model, the
// front material, the material levels and factors, the colour scale and offset, the environment
// and light matrices, and both ways of lighting: the lighting block a model draw carries for
// the executor's per-vertex programs, and the processor's lighting of vertex arrays drawn while
// capability 100 is on.
#pragma once

#include <cstdint>

struct rvgLight {
    int8_t slot;  // its column 0..3 in the lighting block, -1 none
    uint32_t spotCode;
    float ambient[4], diffuse[4], diffuseProduct[4];
    float specular[4], specularProduct[4];
    float position[4];        // eye space; w = 0 for a directional light
    float objectPosition[4];  // in the drawn object's space (a directional light: its direction)
    float halfVector[4];
    float spotDirection[4];  // eye space, normalised
    float objectSpot[4];
    float spotExponent, spotCutOff, spotCosine;
    float constant, linear, quadratic;
};

struct rvgMaterialRecord {
    float ambient[4], diffuse[4], specular[4], emission[4];
    float shininess;
    uint32_t shininessCode;
};

// Lighting flags (the context's lighting changes word).
enum : uint32_t {
    kLightsChanged = 0x01,
    kLightMatricesChanged = 0x02,
    kMaterialsChanged = 0x04,
    kMaterialSpecular = 0x08,
    kLightSpecular = 0x10,
    kPositionalLight = 0x20,
    kLocalViewer = 0x40,
    kArrayLighting = 0x80,
};

struct RvgLighting {
    rvgLight light[8];
    float modelAmbient[4];
    float viewer[4];      // eye space
    float eyeObject[4];   // the viewer in object space
    float viewObject[4];  // the view direction in object space
    rvgMaterialRecord front;
    // The lighting block's transposed inputs: one column per slot.
    float slotDirection[3][4], slotHalf[3][4];
    float sceneColour[4];
    float slotDiffuse[4][4], slotSpecular[4][4];
    // Material levels 0, 2 and 3 (index by level; 1 is not used).
    float materialLevel[4][4];
    // Material factors: ambient, diffuse, specular, emission and one more; on with capability 4097.
    float materialFactor[5][4];
    uint8_t factorsOn;
    float colourScale[4];
    float colourOffset[4];  // red, green, blue x 255, alpha x 128
    float rgbScale, alphaScale;
    // The enabled lights, from the last enabled to the first, and the slots given out.
    uint8_t list[8];
    uint16_t count;
    uint8_t slotsUsed;
    float envLightMatrix[4][4];
    float lightMatrix[4][4];
    uint8_t colourMaterialKind, faceMask;
    float normal[3];  // the current normal
    // The lighting block of model draws and its unit count (the program is the context's).
    float block[16][4];
    int32_t blockUnits;
};

extern RvgLighting rvgLighting;

// The environment record of lighting kinds 2 and 3.
struct rvgEnvRecord {
    float result[4][4];
    float turned[3][4];
    float base[3][4];     // third axis, direction, side
    float inverse[4][4];  // the inverse model-view; row 3 the record's position
    float p0, p1, p2;
};
extern rvgEnvRecord rvgEnv;

// Light 101..108; kinds 0 ambient, 1 diffuse, 4 specular, 5 spot direction, 13 position (both
// through the model-view matrix), 6 spot exponent, 7 spot cut-off, 8..10 attenuation. Other
// lights and kinds change nothing.
void rvgLightfv(int light, int kind, const float* values);
// Kind 0 the model ambient, 1 the local viewer, 3 the viewer position.
void rvgLightModelfv(int kind, const float* values);
// The library's start: the material factors all 1 and off, no colour scale or offset, then the
// lights and materials reset. The resets below leave the factors, scale and offset alone.
void rvgLightingStart();
void rvgResetLights();
void rvgResetMaterials();
void rvgResetLighting();
void rvgMaterialColor(int index, int kind, float r, float g, float b, float a);
// Kind 11: the colour as a number is the shininess; other kinds: the packed colour / 255 given
// to the front material's colour of that kind.
void rvgColorMaterialApply(int faceMask, int kind, uint32_t colour);
// An 80-byte material record (ambient, diffuse, specular, emission, shininess, flags): its
// colours scaled by the material factors while they are on and its flags' bit 0 is set. The
// library's start makes it the apply of model materials.
void rvgMaterial(const void* record);
// Level 0 and 2 become (v, v, v, 1), level 3 (v, v, v, 0); other levels change nothing.
void rvgMaterialLevel(int level, float v);
void rvgMaterialLevelv(int level, const float v[4]);
// Kind 0 factor 0, 1 factor 1, 2 factors 0 and 1, 3 factor 3, 4 factor 2.
void rvgMaterialFactor(int kind, float r, float g, float b, float a);
void rvgMaterialFactor1(int kind, float v);
void rvgMaterialFactor3(int kind, float r, float g, float b);
void rvgMaterialFactorsEnable(bool on);
void rvgColorScale(float r, float g, float b, float a);
void rvgColorOffset(float r, float g, float b, float a);
void rvgLightMatrix(const float* m);

// The environment's orientation: looking along a direction with an up vector, turned toward a
// world point, and its two parameters.
void rvgEnvLookAt(float x, float y, float z, float upX, float upY, float upZ);
void rvgEnvFaceToward(const float* point);
void rvgEnvParams(float p1, float p2);

// Exponents 0..128 as the power code, and x to the power a code stands for.
uint32_t rvgPowCode(float e);
float rvgPow(float x, uint32_t code);

// A model draw's lighting: its scales and environment matrices (lighting kind byte, model
// flags), then per part the lighting block and the context's program; returns the parts left
// that rebuild it without a change pending.
void rvgSetupModelLighting(uint32_t kind, uint32_t flags);
int rvgSetupPartLighting(uint32_t kind, int remaining);

// The colours of a vertex array lit on the processor (positions and normals three floats a
// vertex; no normals: the current normal), in units from the packet buffer's tail; null when
// the buffer cannot hold them.
uint32_t* rvgLightArray(bool textured, const float* positions, const float* normals, const uint32_t* colours, int count);
