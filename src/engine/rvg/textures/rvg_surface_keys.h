// Texture replacement of the pictures the game uploads into a 32-bit surface: the rectangle a
// draw samples is named by the key of its pixels (hashed once while the pixels stand), offered
// for dumps and to the texture menu as a decoded texture is, and drawn as its replacement (or the
// menu's highlight) in place of the surface's own texture. Executor thread only.
#pragma once

#include <cstdint>

#include "engine/gs/rvg_gs.h"
#include "engine/rvg/textures/rvg_textures.h"

// While replacement is active: binds the replacement of the surface's rectangle (x, y, width x
// height) into `result`, which holds the surface's own texture; anything else leaves it as it is.
// What was bound stays in the surface's memo (its view none when the surface's own is drawn).
void rvg_surface_replacement(const GsTex0Wide& tex0, VramOwner* surface, uint32_t x, uint32_t y, uint32_t width,
                             uint32_t height, TextureLookupResult* result);
