// Voice sample generation shared by the frame mixer and the block mixer.
#pragma once

#include <cstdint>

#include "engine/sound/spu2_state.h"

namespace spu2 {

// The ADPCM prediction filters' two coefficients (times 64) by filter number; 5..15 act as 0.
inline constexpr int32_t kAdpcmFilters[16][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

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
// writes nothing, when the voice is silent throughout. For the voices plan_voice leaves out.
bool voice_run(core_registers& r, int core, int voice, const int32_t* previous, int32_t* out, int frames);

// A plain voice (no pitch modulation, no stream, trace off) runs in three stages so that the
// blocks of many voices can be decoded together: plan_voice runs the envelope and walks the
// blocks the run will need, decode_plans decodes them, finish_voice interpolates.
constexpr int kMaxRun = 256;
// Blocks a run can need: a pitch below 0x4000 takes fewer than four samples a frame.
constexpr int kMaxRunBlocks = (4 * kMaxRun + kBlockSamples - 1) / kBlockSamples + 1;

constexpr int kSteadyLevels = 8;

struct voice_plan {
    int frames;             // frames of the run
    int played;             // frames that produce output
    int taken;              // samples taken in those frames
    int left;               // samples left of the current block at the start
    int blocks;             // blocks to decode
    bool ended;             // the sample ended the voice after played frames
    uint32_t counter;       // pitch counter at the start
    uint32_t pitch;
    int32_t* history;       // the voice's filter history
    const uint8_t* block[kMaxRunBlocks];
    // Frame i's level is level[i & level_mask]: -1, or kSteadyLevels - 1 when the envelope
    // holds its level through the run and only the first kSteadyLevels are written.
    int level_mask;
    alignas(16) int16_t level[kMaxRun];
    // samples()[0..3] the interpolation history, then the samples still to take. The room before
    // them takes the current block whole, its samples already taken included.
    static constexpr int kSampleLead = 32;
    alignas(16) int16_t sample_room[kSampleLead + 4 + kBlockSamples * (kMaxRunBlocks + 1)];
    int16_t* samples() { return sample_room + kSampleLead; }
    const int16_t* samples() const { return sample_room + kSampleLead; }
};

// Gives false, changing nothing, when the voice is not plain; else the voice's envelope and
// walk through its sample are done for the run.
bool plan_voice(core_registers& r, int core, int voice, int frames, voice_plan& plan);
void decode_plans(voice_plan* const* plans, int count);
// The core's sums as eight rows of kMaxRun: for the left side, then the right, what goes
// nowhere, to the dry sum only, to the wet sum only, to both. A voice adds each side once, to the
// row its mix bits pick; the dry and wet sums are put together from the rows afterwards.
enum SumRow { kRowNowhere, kRowDry, kRowWet, kRowBoth, kSumRows = 8 };
struct voice_routing {
    int32_t volume_left, volume_right;
    int32_t* left;   // the rows the voice adds to
    int32_t* right;
    // What the voice's shares are added to: its rows themselves, or for the first voice to write
    // a row, a row of zeros (so that no row is cleared before it is written whole).
    const int32_t* left_from;
    const int32_t* right_from;
};
// Inline: the mixer asks for it per voice and run, from another file.
inline voice_routing routing_of(const core_state& k, int voice, int32_t (*sums)[kMaxRun]) {
    const voice_state& v = k.voices[voice];
    const int left = int(k.vmixl >> voice & 1) | int(k.vmixel >> voice & 1) << 1;
    const int right = int(k.vmixr >> voice & 1) | int(k.vmixer >> voice & 1) << 1;
    return {v.volume_left, v.volume_right, sums[left], sums[4 + right], sums[left], sums[4 + right]};
}
// Adds frames of a voice's output to the sums: row[i] := from[i] + the voice's share.
void route_voice(const voice_routing& to, const int32_t* out, int begin, int end);
// Interpolates the planned voice into out and adds it to the sums (every frame of the run is
// written, those after the voice has ended from what they are added to). Without output_read (no
// pitch modulation reads the voice's output) out need not hold more than the voice's last output.
void finish_voice(core_registers& r, int core, int voice, const voice_plan& plan, int32_t* out,
                  const voice_routing& to, bool output_read = true);
// Testing: whether finish_voice may use AVX2 where the processor has it (the SSE2 pass then
// runs instead).
void allow_wide_vectors_for_test(bool allowed);

}  // namespace spu2
