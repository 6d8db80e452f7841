// The voice renderer's vector kernels (spu2_voice_simd.cpp), used by spu2_voice.cpp.
#pragma once

#include <cstdint>

#include "engine/sound/spu2_voice.h"

namespace spu2 {

// Decodes every plan's blocks, 32 voices side by side; false, doing nothing, where the build has
// no vector unit for it (the caller then decodes block by block).
bool decode_plans_side_by_side(voice_plan* const* plans, int count);

// The interpolation, level and routing of finish_voice for as many whole vectors of frames as
// `played` holds, from frame 0; gives the frames done (0 without a vector unit). Frame i's level
// is levels[i & level_mask] (level_mask -1, or kSteadyLevels - 1 for a held level). Without
// output_read, out may be left unwritten but for the frames of the last eight done.
int interpolate_side_by_side(const int16_t* s, const int16_t* levels, int level_mask, uint32_t counter,
                             uint32_t pitch, int played,
                             const int16_t (*table)[4], int32_t* out, const voice_routing& to,
                             bool output_read = true);

// Whether the AVX2 kernels run: the processor has AVX2 and the test switch allows it. The reverb
// follows it too.
bool wide_vectors_in_use();

}  // namespace spu2
