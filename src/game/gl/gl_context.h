// The graphics library's state calls, modelled on the synthesiser's registers: each writes a
// shadow register and marks it dirty; nothing is recorded until a draw flushes the dirty
// registers as one "regs" command.
#pragma once

#include <cstdint>

uint64_t rvgFlushState();
uint64_t rvgFlushDirty();

// Capabilities: 1 upload transfers, 2 texture mapping, 3 destination alpha test, 4 alpha
// test, 5 depth test, 6 blending, 7 dithering, 8 fog, 9 antialiasing, 10/11 callbacks, 12
// colour clamp, 13 colour material, 15 culling, 17 draw-mode base 830, 18 model scale, 19
// texture coordinates from positions, 20 environment light matrix, 100 array lighting,
// 101..108 lights.
void rvgEnable(int n);
void rvgDisable(int n);
// The switches other units name (the menus' and the display's own numbers differ).
constexpr int kRvgTexturing = 2, kRvgAlphaTest = 4, kRvgDepthTest = 5, kRvgBlending = 6, kRvgFog = 8,
              kRvgColourClamp = 12, kRvgCulling = 15;

void rvgAlphaFunc(int func, float ref);
void rvgAlphaFunci(int func, int ref);
void rvgAlphaFail(int mode);
void rvgDestAlphaMode(int mode);
void rvgBlendFunc(uint32_t selector, float fix);
void rvgBlendFunci(uint32_t selector, int fix);
void rvgDepthFunc(int index);
void rvgDepthMask(int flag);
void rvgDepthBuffer(uint32_t address, int format);
void rvgDepthOffset(float offset);
void rvgColorMask(int r, int g, int b, int a);
void rvgColorMaskBits(uint32_t mask);
void rvgCullFace(int face);
int rvgGetCullFace();
void rvgScissor(int x, int y, int width, int height);
void rvgScissorShiftTop(float fraction);
uint32_t rvgFogColor(uint32_t packed);
uint32_t rvgGetFogColor();
void rvgFogColor3f(float r, float g, float b);
void rvgFogRange(float distance, float amount);
void rvgScanMask(int mode);
int rvgGetScanMask();
void rvgScreenDepth(uint32_t depth, uint32_t fog);
void rvgClearColor(uint32_t packed);
void rvgClearDepth(float depth);
uint32_t rvgPackColor(float r, float g, float b, float a, float scale);
void rvgColor(uint32_t packed);
void rvgColor3f(float r, float g, float b);
void rvgColor4f(float r, float g, float b, float a);
uint32_t rvgPrimAttributes(uint32_t code);
// Groups: 0x01 draw buffer, 0x02 depth buffer, 0x04 blend buffer, 0x40 fog, 0x80 viewport,
// 0x800 scissor. A push that would overflow the stack, or a pop of an empty or damaged one, is
// refused (logged once) so that the context is never overwritten.
bool rvgPushAttrib(uint32_t flags);
bool rvgPopAttrib();
