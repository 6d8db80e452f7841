// The texture a textured draw samples. A repeated draw of the same texture with the same
// registers ends in one of two direct-mapped front caches: one keyed on TEX0 and checked against
// the block stamps or region versions it stored, one keyed on the texture set's identity and the
// block offset, so that a set copied at another base or uploaded again unchanged still hits.
// Otherwise the owner of the texels is chosen and the texture found in the texture table by a
// key naming what decides its texels, or decoded into a new entry with its Direct3D texture.
// Executor thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/rvg/textures/rvg_textures.h"

// Fills `result` with the texture of a draw's TEX0, TEX1, CLAMP and TEXA; `write_mask` has bits
// 0-2 for R, G, B and bit 3 for A set for each channel the draw writes; `target` is the target
// drawn into. False when the draw must not be drawn (nothing is then written to any cache).
bool rvg_texture_find(uint64_t tex0, uint64_t tex1, uint64_t clamp, uint64_t texa, uint32_t write_mask, void* target,
                      TextureLookupResult* result);

// Makes a width x height RGBA8 texture with one level and its view from the texels (R in the low
// byte); false when it cannot be made (nothing made). The host has no device: it makes nothing and
// answers true, so that the cache works the same there.
bool rvg_texture_objects_make(uint32_t width, uint32_t height, const uint32_t* texels, void** texture, void** view);
// Tests: the next `count` makes fail.
void rvg_texture_objects_fail_next(uint32_t count);
// The entry's mean colour (each channel's mean, rounded down) and alpha range of its texels.
void rvg_texel_summary(const std::vector<uint32_t>& texels, TextureEntry* entry);
