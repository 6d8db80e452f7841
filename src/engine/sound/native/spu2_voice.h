// Voice sample generation shared by the frame mixer and the block mixer.
#pragma once

#include <cstdint>

#include "engine/sound/native/spu2_state.h"

namespace spu2 {

struct envelope_params {
    int32_t increment;  // added to the rate counter each frame
    int32_t step;       // added to the level when the counter passes 0x8000
    int32_t target;     // the decay's end level
};

envelope_params envelope_parameters(int32_t phase, int32_t level, uint16_t adsr1, uint16_t adsr2);
bool envelope_phase_ends(int32_t phase, int32_t level, int32_t target);
uint32_t modulated_pitch(uint32_t pitch, int32_t previous_output);

// Runs a voice for frames output frames, the same as that many voice_step calls; previous holds
// the previous voice's outputs (read only when the voice's PMON bit is set). Gives false, and
// writes nothing, when the voice is silent throughout.
bool voice_run(core_registers& r, int core, int voice, const int32_t* previous, int32_t* out, int frames);

}  // namespace spu2
