// Lens flares and glows: the glare object, whose occlusion queries measure how much of a light
// is visible (each a "flare query" whose result lands in one slot of a small glare buffer that is
// read back without waiting), the projection of a source to the screen, the built-in glow and
// flare models, and their drawing through "model" commands that name the slot they read.
#pragma once

#include <cstdint>

#include "game/gl/gl_model.h"

struct GlareBuffers {
    uint32_t address = 0;  // the glare buffer, in graphics-memory words
    int32_t rows = 0;      // 64 slots a row
    int32_t slot = 0;      // the slot the next query writes and the next queried flare reads
    uint32_t frameAddress = 0;
    int32_t frameWidth = 0, frameHeight = 0;
    uint32_t reduceAddress = 0;  // kept; nothing reads them
    int32_t reduceWidth = 0, reduceHeight = 0;
    float ratio = 1.0f;
    const void* textures[2] = {};  // the Tex1 sets of texture index 1 and 2
    uint8_t* readback = nullptr;   // game memory: 64 x rows pixels of 4 bytes
};

void glareInit(GlareBuffers* g, float ratio, uint32_t frameAddress, int32_t frameWidth, int32_t frameHeight,
               uint32_t glareAddress, int32_t glareRows, uint32_t reduceAddress, int32_t reduceWidth,
               int32_t reduceHeight, const void* textureSet1, const void* textureSet2);
void glareReadback(GlareBuffers* g, void* destination);

// The square occlusion query of size d at a screen point (pixels); 1 when recorded.
int flareQueryAt(GlareBuffers* g, float x, float y, float size, float intensity);
// The square query of size d (at least 2) at a point of normalised device coordinates, its
// footprint 0.2 in front of the point's depth z (the distance ahead of the eye), its intensity
// spread over the footprint's n x n pixels; 1 when recorded.
int flareQueryNdc(GlareBuffers* g, const float point[3], float intensity, float size);
// A source at infinity in the view's direction of a world point; 0 when it is behind the view.
int flareQueryWorld(GlareBuffers* g, const float point[3], float intensity, float size);
// A point through the current matrices to screen pixels (whole-frame lines); sets the 2-D depth
// and fog word; the projected depth z / w.
float projectToScreen(const float point[3], float* x, float* y);

void drawFlareModel(GlareBuffers* g, const RvgModelHeader* model, const void* result, int32_t offset, float red,
                    float green, float blue);
void drawGlowDisc(GlareBuffers* g, const RvgModelHeader* model, float red, float green, float blue, float intensity);
void drawQueriedModel(GlareBuffers* g, const RvgModelHeader* model, float red, float green, float blue);
// A flare at an eye-space point: flag 1 the model (flag 2: as a glow, depth-tested; else the
// queried model), then a glow of the given intensity and size when the point is over 1 m away.
void drawFlareAt(GlareBuffers* g, int flags, const float point[3], const RvgModelHeader* model, float pull, float red,
                 float green, float blue, float intensity, float size, float glowIntensity, float glowSize);
// A glow disc at an eye-space point, stretched and turned in the screen plane by a 2 x 2 matrix
// (rows m0 m1, m2 m3), pulled toward the eye; nothing for a point behind the eye.
void drawFlareAtLight(GlareBuffers* g, const float point[3], const float stretch[4], float pull, float red,
                      float green, float blue, float intensity);
// A queried model at a source at infinity in a point's direction, facing the viewer.
void drawModelBillboard(GlareBuffers* g, const float point[3], const RvgModelHeader* model, float size, float red,
                        float green, float blue);
void drawGlowAt(GlareBuffers* g, const float point[3], float red, float green, float blue, float intensity,
                float size);

// The built-in models, built on first use in game memory (null when it has no room).
const RvgModelHeader* glowDiscModel();
const RvgModelHeader* flareShapeModel();
// The textured quad (texture set 1) and the mirrored quad (one quadrant of texture set 2 in all
// four), grey at half scale.
const RvgModelHeader* glareQuadModel();
const RvgModelHeader* glareMirroredQuadModel();
