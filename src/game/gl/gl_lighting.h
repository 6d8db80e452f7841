// Lights and materials as the game sets them: the eight lights (101..108), the light model, the
// front material, the material levels and material factors, and the colour scale and offset of
// later draws. The values are kept where model draws read them; lit drawing is not done yet, so
// models are still drawn unlit.
#pragma once

#include <cstdint>

struct RvgLight {
    float ambient[4], diffuse[4], specular[4];
    float position[4];       // eye space
    float spotDirection[4];  // eye space, normalised
    float spotExponent, spotCutOff, spotCosine;
    float constant, linear, quadratic;
};

struct RvgMaterialRecord {
    float ambient[4], diffuse[4], specular[4], emission[4];
    float shininess;
};

struct RvgLighting {
    RvgLight light[8];
    float modelAmbient[4];
    float viewer[4];
    uint8_t localViewer;
    RvgMaterialRecord front;
    // Material levels 0, 2 and 3 (index by level; 1 is not used).
    float materialLevel[4][4];
    // Material factors: ambient, diffuse, specular, emission and one more; on with capability 4097.
    float materialFactor[5][4];
    uint8_t factorsOn;
    float colourScale[4];
    float colourOffset[4];  // red, green, blue x 255, alpha x 128
};

extern RvgLighting rvgLighting;

// Light 101..108; kinds 0 ambient, 1 diffuse, 4 specular, 5 spot direction, 13 position (both
// through the model-view matrix), 6 spot exponent, 7 spot cut-off, 8..10 attenuation. Other
// lights and kinds change nothing.
void rvgLightfv(int light, int kind, const float* values);
// Kind 0 the model ambient, 1 the local viewer, 3 the viewer position.
void rvgLightModelfv(int kind, const float* values);
void rvgResetLights();
void rvgResetMaterials();
void rvgResetLighting();
void rvgMaterialColor(int index, int kind, float r, float g, float b, float a);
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
