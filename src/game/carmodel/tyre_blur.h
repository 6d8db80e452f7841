// The spin blur of a race tyre: the tread smeared round the tyre in a buffer of its own and the
// wheel face turned to and fro about the axle in another, each then the texture of that wheel's
// draw. Both buffers are drawn again for every wheel that blurs, just before it draws, so one of
// each serves every car of the frame.
#pragma once

#include <cstdint>

#include "game/gl/gl_texture.h"

// The blur buffers (32-bit colour): the tread's 128 x 64 and the wheel face's, at most 64 x 192.
// Each takes graphics memory of its own from the allocator at its first use and keeps it.
enum : uint32_t {
    kTyreBlurPsm = 0x00,
    kTreadBlurWidth = 128,
    kTreadBlurHeight = 64,
    kWheelFaceBlurMaxWidth = 64,
};
// Their addresses in words; -1 while no memory could be had (the tyre then draws unblurred).
int32_t tyreTreadBlurAddress();
int32_t tyreWheelFaceBlurAddress();

// The u shifts of the tread's self-blend passes, in sixteenths of a pixel of the tread buffer
// (0..0x7FF: 0x800 is one turn of the tread pattern, the buffer's width): h = repeat x 1024/pi
// x spin step (radians) / 2, negated for an odd wheel, halved before each pass. Writes at most
// `max` and returns the number of passes.
int tyreTreadBlurShifts(uint32_t repeat, float spinStep, bool oddWheel, int blurMode, int32_t* shifts, int max);

// Draws the tyre's tread texture (texture 0 of its set) whole into the tread buffer and blends
// the buffer onto itself shifted round the tyre, once a pass; *out then describes the buffer
// as the tread texture (repeating round the tyre). False, with nothing drawn, when the tyre
// has no tread texture or the blur has no pass or no step.
bool tyreTreadBlur(const void* tyreTextures, uint32_t repeat, float spinStep, bool oddWheel, int blurMode,
                   RvgTexRecord* out);

// The texture the wheel face draws with (texture 0 of the wheel model set's texture set 2, the
// pre-blurred face, when the blur index asks for it and the wheel turns more than 3 degrees a
// frame, else of set 1), at the CLUT variation of the wheel's colour (negative: as it is).
// With a positive blur mode and a spin step the face is turned by +/- step/2 into the middle
// square of the w x 3w face buffer (w the texture's width, at most 64), then again with the
// angle halved each pass, and *out describes that square. False when the set has no face.
bool tyreWheelFace(void* wheelModelSet, int clutVariation, int blurMode, float spinStep, RvgTexRecord* out);

// The turns of the wheel face's passes, in radians, two a pass (+a, -a): at most `max` written,
// the count returned; none without a positive blur mode and a spin step.
int tyreWheelFaceTurns(int blurMode, float spinStep, float* turns, int max);
