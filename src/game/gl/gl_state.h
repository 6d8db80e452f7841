// The graphics library's one context record, shared by its units. Everything the game sets
// lives here; the executor never reads it: what it needs travels in recorded commands.
#pragma once

#include <cstdint>

#include "engine/rvg/record/rvg_record.h"
#include "game/gl/vu_context.h"

// General registers and per-context registers in the order of the "regs" command.
enum GsGeneralSlot {
    GS_COLCLAMP, GS_DIMX, GS_DTHE, GS_FOGCOL, GS_PABE, GS_PRMODECONT, GS_SCANMSK, GS_TEXA, GS_TEXCLUT, GS_TEXFLUSH,
    GS_GENERAL_COUNT
};
enum GsContextSlot {
    GS_FRAME, GS_XYOFFSET, GS_FBA, GS_ZBUF, GS_SCISSOR, GS_ALPHA, GS_TEST, GS_CLAMP, GS_TEX2, GS_TEX1, GS_TEX0,
    GS_MIPTBP1, GS_MIPTBP2, GS_CONTEXT_COUNT
};

struct RvgMasks {
    uint32_t context, general;
};

struct RvgBuffer {
    uint16_t block;
    uint8_t bufferWidth;
    uint8_t psm;
    int32_t width, height;
    uint16_t baseX, baseY, farX, farY;
};
static_assert(sizeof(RvgBuffer) == 20);

struct RvgContext {
    // Flags and draw state.
    uint8_t matricesChanged;
    uint8_t matrixMode;
    uint8_t drawInfoCurrent;
    uint8_t stream;
    uint16_t primAttributes;
    uint8_t texCoordCallback, colourCallback;
    int32_t drawMode;
    int32_t texLodBase;
    uint32_t lightingProgram;  // 78: unlit
    uint32_t lightingChanges;  // the lighting flags (gl_lighting.h)
    uint8_t lightEnabled[8];
    uint8_t colourMaterial, fieldDrawing, cap14, cap17, culling, cap16, cap19, modelScaleOn, cap20;

    // The register shadow: one value per register; a context register serves both contexts.
    uint64_t context[GS_CONTEXT_COUNT];
    uint64_t general[GS_GENERAL_COUNT];
    RvgMasks dirty, allowed;

    // Packet buffer (16-byte units) and streams.
    uint8_t* bufferBase;
    uint32_t bufferSize;
    uint8_t* head;  // the write position, moving up
    uint8_t* tail;  // moving down
    uint8_t frameOpen;
    uint8_t frameBegun;  // a frame has been begun since start
    uint8_t* frameHeader;
    uint8_t uploadLocked;
    uint8_t* openLink[2];
    RvgMasks savedAllowed[2];

    // Clear values, buffers, viewport and depth.
    uint32_t clearColour, blendClearColour;
    float clearDepth;  // kept as 1 - depth
    float depthNear, depthFar, depthMaximum, depthOffset, depthShift;
    uint32_t screenDepth;
    RvgBuffer blendBuffer, drawBuffer;
    int32_t viewport[4];
    uint8_t fieldParity, fullHeight;
    int32_t culledFace, frontFace;
    uint8_t depthFunction, depthWritesOff, depthTestOn;
    float fogDistance, fogAmount;

    // Current colour and screen transform.
    uint32_t colour, consoleColour;
    float screen[4][4];
    float modelScale[3];

    // The attribute stack, bounded on both ends.
    uint8_t attribStack[4096];
    uint32_t attribTop;

    // Draw info of the frame's vector-unit draws.
    RvgModelContext drawInfo;
};

extern RvgContext rvgContext;
extern VuContext rvgVu;

// World scale beside the matrices.
struct RvgWorldScale {
    float scale[3];
    float set;
};
extern RvgWorldScale rvgWorld;

inline void rvgMarkContext(int slot) { rvgContext.dirty.context |= (1u << slot) | (1u << (16 + slot)); }
inline void rvgMarkGeneral(int slot) { rvgContext.dirty.general |= 1u << slot; }

// Internal steps shared by the units.
void rvgContextReset();
void rvgRecomputeDrawMode();
void rvgDepthTransform();
void rvgResetTextureState();
void rvgResetMatrices();
// Reserves units at the write position; null (logged once) when the buffer cannot hold them.
uint8_t* rvgReserveHead(uint32_t units);
void rvgWriteUnit(uint8_t* at, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3);
// Logs a library fault once per key through the game's printf.
void rvgFaultOnce(const char* key, const char* format, ...);

// The display record (one per run).
struct RvgDisplay {
    uint8_t interlace, videoMode, fieldMode, parity;
    uint16_t width, height;
    uint16_t rect[4];
    uint16_t adjust[2];
};
extern RvgDisplay rvgDisplay;
// Zeroes the field counters and hangs the field handler on the vertical blank.
void rvgFieldsStart();
void rvgFieldsStop();
