// The post effects over whole render targets (kinds 12, 15 and 18 of the executor's walk).
#pragma once

#include "engine/rvg/record/rvg_cmdlist.h"

// Colour correction: tone curves and a colour matrix over the source frame into the destination,
// its alpha kept.
void rvg_pfx_colour(const RvgCommand& c);
// Draws at half strength: a begin copies the target, the end blends the copy half and half over
// what was drawn since.
void rvg_half_strength(const RvgCommand& c);
// FXAA over the race view's picture while [Graphics] AntiAliasing is 1.
void rvg_post_fxaa(const RvgCommand& c);
