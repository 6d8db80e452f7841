// Voice sample generation: ADPCM blocks, the walk through sound memory, pitch, the 4-tap
// interpolation and the ADSR envelope.
#include "engine/sound/native/spu2_voice.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <immintrin.h>
#endif

namespace spu2 {
namespace {

// The pairs weigh the newest and the second newest sample in 64ths, so {115, -52} predicts (115 x
// s1 - 52 x s2) / 64. Rows 5 to 15 are zero on purpose: decode_plans indexes this table with a raw
// header nibble, and the zero rows give the same result as the default case of adpcm_decode_block.
constexpr int32_t kFilters[16][2] = {{0, 0}, {60, 0}, {115, -52}, {98, -55}, {122, -60}};

// One row of four weights for each 1/256 of a sample between two samples, oldest tap first. Only
// half of a symmetric curve is computed, and each row picks its four taps from it at distances one
// sample (256 entries) apart. Row 255 - p is row p reversed.
struct interpolation_rows {
    int16_t rows[256][4];
    interpolation_rows() {
        const double pi = 3.14159265358979323846;
        double v[512];
        double sum = 0;
        for (int i = 0; i < 512; ++i) {
            // The half-step offset keeps x away from zero, so the division below is always
            // defined, and it makes the two halves of the curve mirror each other exactly.
            double x = i + 0.5;
            // A Blackman window over half its width: 1 at x = 0 and 0.42 - 0.5 + 0.08 = 0 at x =
            // 511.5, so the curve fades out at the far tap.
            double window = 0.42 + 0.5 * std::cos(2 * pi * x / 1023) + 0.08 * std::cos(4 * pi * x / 1023);
            v[i] = window * std::sin(pi * x * 2.048 / 1024) / x;
            sum += v[i];
        }
        // Rows p and 255 - p share the same four entries, so the 512 entries form 128 separate
        // groups. Scaling the total to 4177920 = 128 x 32640 makes the average row add up to
        // 32640, a gain just under one.
        double scale = 4177920.0 / sum;
        for (double& value : v) value *= scale;
        for (int p = 0; p < 256; ++p) {
            double w[4] = {v[256 + p], v[p], v[255 - p], v[511 - p]};
            // The average is right after scaling but single rows still differ a little. A quarter
            // of the row's excess is taken from each weight, so that before rounding every row
            // adds up to 32640 and the gain does not ripple with the pitch position.
            double g = (w[0] + w[1] + w[2] + w[3] - 32640) / 4;
            for (int k = 0; k < 4; ++k) rows[p][k] = int16_t(std::round(w[k] - g));
        }
    }
};

bool bit(uint64_t mask, int voice) {
    return (mask >> voice) & 1;
}

}  // namespace

// The table is built on the first call and shared from then on. The block loops take the pointer
// once before they start, so the check on the static is not repeated for each frame.
const int16_t (*interpolation_table())[4] {
    static const interpolation_rows table;
    return table.rows;
}

namespace {

// The filter loop with its pair as constants. scaled + (x >> 6) equals (x + scaled x 64) >> 6
// exactly, so everything but the newest sample's product is summed off the critical path and
// each sample waits only on a multiply, an add and a shift.
template <int32_t F0, int32_t F1>
void decode_filtered(const int32_t* scaled, int16_t* out28, int32_t& s1, int32_t& s2) {
    for (int i = 0; i < kBlockSamples; ++i) {
        // Worked through with the pair (60, 0), s1 = 1000 and a scaled nibble of 10: rest = 32 +
        // 640 = 672, and (60000 + 672) >> 6 = 948. The 32 rounds to nearest.
        const int32_t rest = s2 * F1 + 32 + scaled[i] * 64;
        int32_t sample = (s1 * F0 + rest) >> 6;
        // The clamp has to come before the sample goes into s1, because the next predictions must
        // start from the clamped value. The vector decoders get the same from their saturating
        // pack.
        if (sample < -32768 || sample > 32767) [[unlikely]] sample = clamp16(sample);
        out28[i] = int16_t(sample);
        s2 = s1;
        s1 = sample;
    }
}

}  // namespace

// Decodes one 16-byte block: byte 0 holds the filter (high nibble) and the shift (low nibble),
// byte 1 the flags, which are left to the callers, and the other 14 bytes hold 28 nibbles.
// history[0] is the newest sample and history[1] the one before; both are updated, so a voice's
// blocks must be decoded in playing order.
void adpcm_decode_block(const uint8_t* block, int16_t* out28, int32_t history[2]) {
    const int shift = block[0] & 0x0F;
    int32_t scaled[kBlockSamples];
    for (int i = 0; i < kBlockSamples; i += 2) {
        uint32_t byte = block[2 + i / 2];
        // The low nibble comes first. Moving it to the top of 32 bits and shifting back
        // arithmetically extends its sign: nibble 0xF (-1) gives -4096 with shift 0 and -1 with
        // shift 12. Shifts above 12 start to drop bits of the nibble.
        scaled[i] = int32_t((byte & 0x0F) << 28) >> (16 + shift);
        scaled[i + 1] = int32_t((byte >> 4) << 28) >> (16 + shift);
    }
    int32_t s1 = history[0], s2 = history[1];
    switch (block[0] >> 4) {
    case 1: decode_filtered<kFilters[1][0], kFilters[1][1]>(scaled, out28, s1, s2); break;
    case 2: decode_filtered<kFilters[2][0], kFilters[2][1]>(scaled, out28, s1, s2); break;
    case 3: decode_filtered<kFilters[3][0], kFilters[3][1]>(scaled, out28, s1, s2); break;
    case 4: decode_filtered<kFilters[4][0], kFilters[4][1]>(scaled, out28, s1, s2); break;
    default:
        // No prediction: (0 + 32) >> 6 adds nothing and a scaled nibble always fits 16 bits.
        for (int i = 0; i < kBlockSamples; ++i) out28[i] = int16_t(scaled[i]);
        // Without prediction the samples equal the scaled nibbles, yet the history must still be
        // set, since the next block may use a filter that reads it.
        s1 = scaled[27];
        s2 = scaled[26];
        break;
    }
    history[0] = s1;
    history[1] = s2;
}

// Walks the 16-byte blocks from first up to the first one with the end flag (1). Sizes and the
// loop position are counted from first, and the end block is included. With flag 4 on the block at
// 32 and flags 3 on the block at 48, first = 32 gives an end of 32, a loop of 0 and a repeat of 1.
// The loop is -1 when no block had flag 4, and a later flag 4 replaces an earlier one.
bool adpcm_find_end(const uint8_t* data, uint32_t first, uint32_t end, uint32_t* out_end, int32_t* out_loop,
                    int* out_repeat) {
    int32_t loop = -1;
    // The second test stops before a partial block, so neither its flags nor memory past end are
    // read.
    for (uint32_t at = first; at < end && end - at >= 16; at += 16) {
        uint8_t flags = data[at + 1];
        if (flags & 4) loop = int32_t(at - first);
        if (flags & 1) {
            *out_end = at - first + 16;
            *out_loop = loop;
            *out_repeat = (flags >> 1) & 1;
            return true;
        }
    }
    *out_end = first < end ? end - first : 0;
    *out_loop = loop;
    *out_repeat = 0;
    // With no end flag the whole range counts as the length, including a partial last block, and
    // the loop position found so far is still given.
    return false;
}

// Accepts the five filters that have table rows, the shifts that keep all four bits of a nibble,
// and the three flag bits in use. It only serves the trace: the decoders take any header.
bool adpcm_header_valid(uint8_t byte0, uint8_t byte1) {
    return (byte0 >> 4) <= 4 && (byte0 & 0x0F) <= 12 && byte1 <= 7;
}

// Notes a doubtful read for the trace. The kinds are 1 for a block not marked in the upload map, 2
// for a header that fails adpcm_header_valid, and 3 for a repeat when no loop start was seen.
void record_suspicious(core_registers& r, int core, int voice, int kind, uint32_t read_halfword) {
    voice_state& v = r.cores[core].voices[voice];
    // Marked before the test for a full list, so a voice is reported at most once per marking and,
    // with 64 entries taken, its later reads skip the checks too.
    v.suspicious_reported = 1;
    if (r.suspicious_count >= 64) return;
    suspicious_read& s = r.suspicious[r.suspicious_count++];
    s.core = core;
    s.voice = voice;
    s.kind = kind;
    s.keyon_address = v.start_address * 2;
    // Voice addresses count halfwords while the record holds byte addresses. The address is first
    // rounded down to its block of 8 halfwords: 0x1235 becomes 0x1230, then byte 0x2460.
    s.read_address = (read_halfword & ~7u) * 2;
    s.header[0] = r.memory[s.read_address];
    s.header[1] = r.memory[s.read_address + 1];
    s.sample_counter = r.output_samples;
}

// Hands out the decoded block one sample at a time and fetches and decodes the next block once its
// 28 samples are used up. The block comes from the voice's source if it has one, otherwise from
// sound memory. On false the voice has just been switched off, its endx bit is set and *sample is
// not written.
bool voice_next_sample(core_registers& r, int core, int voice, int16_t* sample) {
    core_state& k = r.cores[core];
    voice_state& v = k.voices[voice];
    if (v.decoded_index >= kBlockSamples) {
        uint8_t block[16];
        if (v.source) {
            if (!v.source->nextBlock(core, voice, block)) {
                k.endx |= uint64_t(1) << voice;
                v.env_phase = kEnvOff;
                v.env_level = 0;
                return false;
            }
            v.last_flags = 2;  // a stream repeats, it never ends on a flag
        } else {
            // The flags of a block act only here, after its samples have been played. Before the
            // first fetch there is no earlier block to judge or step past, so the voice starts
            // right at its current address.
            if (v.block_fetched) {
                if (v.last_flags & 1) {
                    // The bit is set each time an end block has been played, also when the voice
                    // repeats and plays on.
                    k.endx |= uint64_t(1) << voice;
                    if (r.trace_on && !v.suspicious_reported && (v.last_flags & 2) && !v.loop_start_seen) {
                        record_suspicious(r, core, voice, 3, v.loop_address);
                    }
                    // The address moves to the loop block even when the voice then stops.
                    // fetch_block does the same, so both routes leave the voice in the same state.
                    v.current_address = v.loop_address;
                    if (!(v.last_flags & 2)) {
                        v.env_phase = kEnvOff;
                        v.env_level = 0;
                        return false;
                    }
                } else {
                    // A block is 8 halfwords. The mask wraps the address, so a voice that meets no
                    // end flag keeps walking round memory.
                    v.current_address = (v.current_address + 8) & kHalfwordMask;
                }
            }
            uint32_t halfword = v.current_address & ~7u;
            std::memcpy(block, r.memory + halfword * 2, 16);
            v.last_flags = block[1];
            // Flag 4 makes this block the place to return to, replacing whatever loop address was
            // set before.
            if (block[1] & 4) {
                v.loop_address = halfword;
                v.loop_start_seen = 1;
            }
            if (r.trace_on && !v.suspicious_reported) {
                // The map has one bit per 16-byte block: halfword 0x50 is block 10, found in byte
                // 1, bit 2.
                uint32_t index = halfword / 8;
                if (!(r.upload_map[index >> 3] >> (index & 7) & 1)) {
                    record_suspicious(r, core, voice, 1, halfword);
                } else if (!adpcm_header_valid(block[0], block[1])) {
                    record_suspicious(r, core, voice, 2, halfword);
                }
            }
        }
        v.block_fetched = 1;
        adpcm_decode_block(block, v.decoded, v.history);
        v.decoded_index = 0;
    }
    *sample = v.decoded[v.decoded_index++];
    return true;
}

// Turns a phase's register fields into a rate and a step: each sample adds increment to a counter,
// and when it reaches 0x8000 the level moves by step. The step of a falling exponential phase
// depends on the level, and the increment of a rising one on whether it is above 0x6000, so the
// result is valid only until the level or the phase changes.
envelope_params envelope_parameters(int32_t phase, int32_t level, uint16_t adsr1, uint16_t adsr2) {
    bool exponential = false, decreasing = false;
    int shift = 0, step = 0;
    envelope_params p;
    p.target = 0;
    switch (phase) {
    case kEnvAttack:
        exponential = adsr1 >> 15;
        shift = (adsr1 >> 10) & 0x1F;
        step = 7 - ((adsr1 >> 8) & 3);
        p.target = 0x7FFF;
        break;
    case kEnvDecay:
        exponential = decreasing = true;
        shift = (adsr1 >> 4) & 0x0F;
        step = -8;
        // The field selects sixteen levels from 2048 to 32768. At 15 the target lies above the
        // highest level, so decay ends at its first test.
        p.target = ((adsr1 & 0x0F) + 1) * 2048;
        break;
    case kEnvSustain: {
        exponential = adsr2 >> 15;
        decreasing = (adsr2 >> 14) & 1;
        shift = (adsr2 >> 8) & 0x1F;
        int code = (adsr2 >> 6) & 3;
        // Rising steps run from 7 down to 4 and falling ones from -8 up to -5 as the code goes
        // from 0 to 3. The target stays 0, as sustain has no level to aim for.
        step = decreasing ? code - 8 : 7 - code;
        break;
    }
    default:
        exponential = (adsr2 >> 5) & 1;
        decreasing = true;
        shift = adsr2 & 0x1F;
        step = -8;
        break;
    }
    // Up to shift 11 the level steps on each sample, and each shift below 11 doubles the step.
    // Above it, each further shift halves the rate: shift 13 gives 0x2000, one step in four
    // samples. Attack with shift 0 and code 0 steps by 7 x 2048 = 14336 and is full after three
    // samples.
    int32_t increment = shift > 11 ? 0x8000 >> (shift - 11) : 0x8000;
    if (shift < 11) step *= 1 << (11 - shift);
    if (exponential && decreasing) {
        // The step shrinks with the level. The arithmetic shift rounds down, so at any level above
        // zero the step is at least one: level 100 with step -8 gives -800 >> 15 = -1. That is
        // what lets the fall reach zero instead of hanging just above it.
        step = int16_t((int64_t(level) * step) >> 15);
    } else if (exponential && level > 0x6000) {
        // A rising exponential phase is a straight line that slows to a quarter of its rate above
        // 0x6000.
        increment >>= 2;
    }
    // Shifts from 27 up bring the increment to zero. Raising it to 1 keeps the envelope moving,
    // one step in 32768 samples, and the block loops divide by it.
    p.increment = increment == 0 ? 1 : increment;
    p.step = step;
    return p;
}

// Tells whether a phase is over at this level. Sustain ends only at silence, whether it was rising
// or falling, and the callers then switch the voice off; they never lead a voice into release
// themselves.
bool envelope_phase_ends(int32_t phase, int32_t level, int32_t target) {
    switch (phase) {
    case kEnvAttack: return level >= 0x7FFF;
    case kEnvDecay: return level <= target;
    case kEnvSustain: return level == 0;
    case kEnvRelease: return level <= 0;
    default: return false;
    }
}

// One sample of an envelope in the block loops: the rate counter advances, a full count steps
// the level, and after a change the phase may end (the next phase's parameters then apply).
// check stays false while neither level nor phase has changed, so the phase test is skipped.
inline void envelope_advance(int32_t& phase, int32_t& level, int32_t& rate, bool& check, envelope_params& env,
                          uint16_t adsr1, uint16_t adsr2) {
    rate += env.increment;
    if (rate >= 0x8000) {
        // The counter restarts at zero and any excess is dropped. envelope_step does the same, and
        // the block loops count on the counter being below 0x8000 between frames.
        rate = 0;
        level = std::clamp(level + env.step, 0, 0x7FFF);
        check = true;
    }
    if (check) {
        if (envelope_phase_ends(phase, level, env.target)) {
            // At most one phase change happens per sample. check stays true after it, so the new
            // phase is tested on the next sample, just as envelope_step would do.
            phase = phase == kEnvAttack ? kEnvDecay : phase == kEnvDecay ? kEnvSustain : kEnvOff;
        } else {
            check = false;
        }
        // Needed after a level change within the same phase too, since the exponential step and
        // rate depend on the level.
        env = envelope_parameters(phase, level, adsr1, adsr2);
    }
}

// One envelope sample for voice_step, with the parameters worked out afresh each time. The range
// test relies on attack to release being consecutive values; a voice that is off keeps its level
// and counter.
void envelope_step(voice_state& v) {
    if (v.env_phase < kEnvAttack || v.env_phase > kEnvRelease) return;
    envelope_params p = envelope_parameters(v.env_phase, v.env_level, v.adsr1, v.adsr2);
    v.env_counter += p.increment;
    if (v.env_counter >= 0x8000) {
        v.env_counter = 0;
        v.env_level = std::clamp(v.env_level + p.step, 0, 0x7FFF);
    }
    if (envelope_phase_ends(v.env_phase, v.env_level, p.target)) {
        v.env_phase = v.env_phase == kEnvAttack ? kEnvDecay : v.env_phase == kEnvDecay ? kEnvSustain : kEnvOff;
    }
}

// Scales the pitch by (output + 0x8000) / 0x8000. With pitch 0x1000, an output of 0 leaves 0x1000,
// 0x4000 gives 0x1800 and -0x8000 stops the voice's walk. The interpolation can overshoot 16 bits,
// so the result has to be clamped at both ends.
uint32_t modulated_pitch(uint32_t pitch, int32_t previous_output) {
    int64_t p = (int64_t(pitch) * (int64_t(previous_output) + 0x8000)) >> 15;
    return uint32_t(std::clamp<int64_t>(p, 0, 0x3FFF));
}

// Plays one frame of one voice: pitch, then the samples it calls for, then interpolation, then the
// envelope. The block routes below must match this order and rounding. previous_output matters
// only if the voice's pmon bit is set.
int32_t voice_step(core_registers& r, int core, int voice, int32_t previous_output) {
    core_state& k = r.cores[core];
    voice_state& v = k.voices[voice];
    if (v.env_phase == kEnvOff) {
        v.last_output = 0;
        return 0;
    }
    uint32_t p = std::min<uint32_t>(v.pitch, 0x3FFF);
    if (bit(k.pmon, voice)) p = modulated_pitch(p, previous_output);
    v.pitch_counter += p;
    // The counter holds 12 fraction bits, so 0x1000 is one source sample per frame. From a
    // fraction of at most 0xFFF and a pitch of at most 0x3FFF, a frame takes up to four samples.
    while (v.pitch_counter >= 0x1000) {
        v.pitch_counter -= 0x1000;
        int16_t sample;
        if (!voice_next_sample(r, core, voice, &sample)) {
            v.last_output = 0;
            return 0;
        }
        v.interp[0] = v.interp[1];
        v.interp[1] = v.interp[2];
        v.interp[2] = v.interp[3];
        v.interp[3] = sample;
    }
    const int16_t* w = interpolation_table()[(v.pitch_counter >> 4) & 0xFF];
    // Each product is shifted on its own before the sum, and this rounding must be kept in every
    // route: four products of -1 give -4 this way, but -1 if they were added first.
    int32_t sum = ((v.interp[3] * w[3]) >> 15) + ((v.interp[2] * w[2]) >> 15) + ((v.interp[1] * w[1]) >> 15) +
                  ((v.interp[0] * w[0]) >> 15);
    envelope_step(v);
    v.last_output = int32_t((int64_t(sum) * v.env_level) >> 15);
    return v.last_output;
}

namespace {

// The run with and without pitch modulation, so the common case has no per-frame test for it.
template <bool kModulated>
void voice_run_frames(core_registers& r, int core, int voice, const int32_t* previous, int32_t* out, int frames);

}  // namespace

namespace {

// Runs the envelope for up to frames frames, writing each frame's level after its step; stops
// after the frame in which the envelope switches off and gives the frames run.
int envelope_run(int32_t& phase, int32_t& level, int32_t& rate, uint16_t adsr1, uint16_t adsr2, int16_t* levels,
                 int frames) {
    envelope_params env = envelope_parameters(phase, level, adsr1, adsr2);
    bool check = true;  // the phase test only changes its answer after a level or phase change
    int i = 0;
    while (i < frames) {
        if (!check) {
            // The level holds until the rate counter next reaches 0x8000.
            const int32_t overflow_at = (0x8000 - rate + env.increment - 1) / env.increment;
            // The frame in which the counter overflows is left to envelope_advance, hence the
            // minus one. With a counter of 0x6000 and an increment of 0x1000, overflow comes on
            // the second frame, so one frame is filled here. At the full rate of 0x8000 nothing is
            // filled.
            const int m = std::min(frames - i, overflow_at - 1);
            if (m > 0) {
                std::fill(levels + i, levels + i + m, int16_t(level));
                rate += env.increment * m;
                i += m;
                if (i >= frames) break;
            }
        }
        envelope_advance(phase, level, rate, check, env, adsr1, adsr2);
        levels[i++] = int16_t(level);
        if (phase == kEnvOff) break;
    }
    return i;
}

// The walk of voice_next_sample for a voice reading sound memory with the trace off: the next
// block, or null when the voice ends here.
const uint8_t* fetch_block(core_registers& r, core_state& k, voice_state& v, int voice) {
    if (v.block_fetched) {
        if (v.last_flags & 1) {
            k.endx |= uint64_t(1) << voice;
            v.current_address = v.loop_address;
            if (!(v.last_flags & 2)) return nullptr;
        } else {
            v.current_address = (v.current_address + 8) & kHalfwordMask;
        }
    }
    const uint32_t halfword = v.current_address & ~7u;
    // The block is not copied: the pointer goes into the plan and is read later by decode_plans,
    // so sound memory must not change in between.
    const uint8_t* block = r.memory + size_t(halfword) * 2;
    v.last_flags = block[1];
    if (block[1] & 4) {
        v.loop_address = halfword;
        v.loop_start_seen = 1;
    }
    v.block_fetched = 1;
    return block;
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define SPU2_WIDE_VECTORS 1
// Lets a test force the SSE2 route on a processor that has AVX2. It cannot turn AVX2 on where it
// is not supported.
bool g_wide_allowed = true;

bool wide_vectors() {
    static const bool supported = __builtin_cpu_supports("avx2");
    return supported && g_wide_allowed;
}

#endif

#if defined(__SSE2__)
// Rows of eight int16 into columns.
inline void transpose8(const __m128i* in, __m128i* out) {
    // Three rounds of interleaving, by 16, 32 and then 64 bits, so that out[k] holds entry k of
    // each input row. All inputs are read before the first output is written.
    const __m128i a0 = _mm_unpacklo_epi16(in[0], in[1]), a1 = _mm_unpackhi_epi16(in[0], in[1]);
    const __m128i a2 = _mm_unpacklo_epi16(in[2], in[3]), a3 = _mm_unpackhi_epi16(in[2], in[3]);
    const __m128i a4 = _mm_unpacklo_epi16(in[4], in[5]), a5 = _mm_unpackhi_epi16(in[4], in[5]);
    const __m128i a6 = _mm_unpacklo_epi16(in[6], in[7]), a7 = _mm_unpackhi_epi16(in[6], in[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    out[0] = _mm_unpacklo_epi64(b0, b4);
    out[1] = _mm_unpackhi_epi64(b0, b4);
    out[2] = _mm_unpacklo_epi64(b1, b5);
    out[3] = _mm_unpackhi_epi64(b1, b5);
    out[4] = _mm_unpacklo_epi64(b2, b6);
    out[5] = _mm_unpackhi_epi64(b2, b6);
    out[6] = _mm_unpacklo_epi64(b3, b7);
    out[7] = _mm_unpackhi_epi64(b3, b7);
}

// A block's nibbles scaled to 16 bits, at [4 + i] for sample i; [0..3] hold the header's and
// are not used.
inline void block_scaled(const uint8_t* block, int16_t* scaled) {
    const __m128i raw = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
    const __m128i low_nibbles = _mm_set1_epi8(0x0F);
    const __m128i lo = _mm_and_si128(raw, low_nibbles);
    // The 16-bit shift drags bits of the neighbouring byte into each byte; the mask removes them.
    const __m128i hi = _mm_and_si128(_mm_srli_epi16(raw, 4), low_nibbles);
    // Interleaving low before high nibbles puts them in playing order, with the four nibbles of
    // header bytes 0 and 1 in front. That is why sample i ends up at 4 + i.
    const __m128i in_order[2] = {_mm_unpacklo_epi8(lo, hi), _mm_unpackhi_epi8(lo, hi)};
    const __m128i zero = _mm_setzero_si128();
    // The count straight from the loaded block (the low nibble of byte 0, the rest masked off).
    const __m128i shift = _mm_and_si128(raw, _mm_cvtsi32_si128(0x0F));
    for (int h = 0; h < 2; ++h) {
        // The nibble in the top four bits of 16, shifted right arithmetically: n x 4096 >> shift.
        const __m128i parts[2] = {_mm_unpacklo_epi8(zero, in_order[h]), _mm_unpackhi_epi8(zero, in_order[h])};
        for (int q = 0; q < 2; ++q) {
            _mm_store_si128(reinterpret_cast<__m128i*>(scaled + 16 * h + 8 * q),
                            _mm_sra_epi16(_mm_slli_epi16(parts[q], 4), shift));
        }
    }
}

// The filter over one block in each of sixteen lanes: scaled nibbles and coefficients per lane,
// the lanes' history, and the samples out by step. A step's nibble term, scaled x 64 + 32 (the
// filter's rounding folded in), is one multiply-add of (scaled, 1) pairs by (64, 32).
void decode_steps(const int16_t (*scaled)[32], const int16_t* coefficients, const int16_t* s1, const int16_t* s2,
                  int16_t (*out)[32], int first) {
    constexpr int kSets = 2;
    const __m128i ones = _mm_set1_epi16(1);
    // The low half, 64, multiplies the scaled nibble and the high half, 32, multiplies the 1 next
    // to it.
    const __m128i term = _mm_set1_epi32(32 << 16 | 64);
    // Each set of eight lanes is its own chain; two sets hide each other's latency.
    __m128i coef[kSets][2], newest[kSets], pairs[kSets][2];
    for (int g = 0; g < kSets; ++g) {
        coef[g][0] = _mm_load_si128(reinterpret_cast<const __m128i*>(coefficients + 16 * g));
        coef[g][1] = _mm_load_si128(reinterpret_cast<const __m128i*>(coefficients + 16 * g + 8));
        newest[g] = _mm_load_si128(reinterpret_cast<const __m128i*>(s1 + 8 * g));
        const __m128i before = _mm_load_si128(reinterpret_cast<const __m128i*>(s2 + 8 * g));
        // Each 32-bit slot holds (newest, before) in the order of the coefficient pair, so one
        // multiply-add gives s1 x F0 + s2 x F1. The low unpack covers lanes 0 to 3 of the set, the
        // high one 4 to 7.
        pairs[g][0] = _mm_unpacklo_epi16(newest[g], before);
        pairs[g][1] = _mm_unpackhi_epi16(newest[g], before);
    }
    for (int c = 0; c < 32; c += 8) {
        // Columns c..c+7 of each set's eight rows, step by step; the first four are the header's.
        __m128i steps[kSets][8];
        for (int g = 0; g < kSets; ++g) {
            __m128i rows[8];
            for (int u = 0; u < 8; ++u) rows[u] = _mm_load_si128(reinterpret_cast<const __m128i*>(scaled[8 * g + u] + c));
            transpose8(rows, steps[g]);
        }
        // The first group starts at its fifth column to pass over the header's nibbles, so c + u -
        // 4 runs from 0 to 27.
        for (int u = c == 0 ? 4 : 0; u < 8; ++u) {
            for (int g = 0; g < kSets; ++g) {
                const __m128i ta = _mm_madd_epi16(_mm_unpacklo_epi16(steps[g][u], ones), term);
                const __m128i tb = _mm_madd_epi16(_mm_unpackhi_epi16(steps[g][u], ones), term);
                const __m128i xa = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs[g][0], coef[g][0]), ta), 6);
                const __m128i xb = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(pairs[g][1], coef[g][1]), tb), 6);
                // The saturating pack does the work of clamp16 and puts the set's two halves back
                // into lane order.
                const __m128i sample = _mm_packs_epi32(xa, xb);
                _mm_store_si128(reinterpret_cast<__m128i*>(out[c + u - 4] + first + 8 * g), sample);
                pairs[g][0] = _mm_unpacklo_epi16(sample, newest[g]);
                pairs[g][1] = _mm_unpackhi_epi16(sample, newest[g]);
                newest[g] = sample;
            }
        }
    }
}

#if defined(SPU2_WIDE_VECTORS)
// The same for all 32 lanes with AVX2: two sets of eight lanes in each register (the
// multiply-adds, packs and unpacks work within each half, so the lanes stay where they were),
// and two registers as two chains that hide each other's latency.
__attribute__((target("avx2"))) void decode_steps_wide(const int16_t (*scaled)[32], const int16_t* coefficients,
                                                      const int16_t* s1, const int16_t* s2, int16_t (*out)[32]) {
#define halves(low, high)                                                                                       \
    _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(low))),    \
                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(high)), 1)
    constexpr int kChains = 2;
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i term = _mm256_set1_epi32(32 << 16 | 64);
    __m256i coef_a[kChains], coef_b[kChains], newest[kChains], pairs_a[kChains], pairs_b[kChains];
    for (int h = 0; h < kChains; ++h) {
        const int16_t* co = coefficients + 32 * h;
        // Sixteen lanes have 32 coefficients. The unpacks below leave lanes 0 to 3 and 8 to 11 in
        // one register and 4 to 7 and 12 to 15 in the other, so the coefficients are picked in
        // quarters to match.
        coef_a[h] = halves(co, co + 16);
        coef_b[h] = halves(co + 8, co + 24);
        newest[h] = halves(s1 + 16 * h, s1 + 16 * h + 8);
        const __m256i before = halves(s2 + 16 * h, s2 + 16 * h + 8);
        pairs_a[h] = _mm256_unpacklo_epi16(newest[h], before);
        pairs_b[h] = _mm256_unpackhi_epi16(newest[h], before);
    }
    for (int c = 0; c < 32; c += 8) {
        // Lanes 16h + 0..7 in the low half, 16h + 8..15 in the high half; the transpose works
        // within halves.
        __m256i steps[kChains][8];
        for (int h = 0; h < kChains; ++h) {
            __m256i x[8];
            for (int u = 0; u < 8; ++u) x[u] = halves(scaled[16 * h + u] + c, scaled[16 * h + u + 8] + c);
            const __m256i a0 = _mm256_unpacklo_epi16(x[0], x[1]), a1 = _mm256_unpackhi_epi16(x[0], x[1]);
            const __m256i a2 = _mm256_unpacklo_epi16(x[2], x[3]), a3 = _mm256_unpackhi_epi16(x[2], x[3]);
            const __m256i a4 = _mm256_unpacklo_epi16(x[4], x[5]), a5 = _mm256_unpackhi_epi16(x[4], x[5]);
            const __m256i a6 = _mm256_unpacklo_epi16(x[6], x[7]), a7 = _mm256_unpackhi_epi16(x[6], x[7]);
            const __m256i b0 = _mm256_unpacklo_epi32(a0, a2), b1 = _mm256_unpackhi_epi32(a0, a2);
            const __m256i b2 = _mm256_unpacklo_epi32(a1, a3), b3 = _mm256_unpackhi_epi32(a1, a3);
            const __m256i b4 = _mm256_unpacklo_epi32(a4, a6), b5 = _mm256_unpackhi_epi32(a4, a6);
            const __m256i b6 = _mm256_unpacklo_epi32(a5, a7), b7 = _mm256_unpackhi_epi32(a5, a7);
            steps[h][0] = _mm256_unpacklo_epi64(b0, b4);
            steps[h][1] = _mm256_unpackhi_epi64(b0, b4);
            steps[h][2] = _mm256_unpacklo_epi64(b1, b5);
            steps[h][3] = _mm256_unpackhi_epi64(b1, b5);
            steps[h][4] = _mm256_unpacklo_epi64(b2, b6);
            steps[h][5] = _mm256_unpackhi_epi64(b2, b6);
            steps[h][6] = _mm256_unpacklo_epi64(b3, b7);
            steps[h][7] = _mm256_unpackhi_epi64(b3, b7);
        }
        for (int u = c == 0 ? 4 : 0; u < 8; ++u) {
            for (int h = 0; h < kChains; ++h) {
                const __m256i ta = _mm256_madd_epi16(_mm256_unpacklo_epi16(steps[h][u], ones), term);
                const __m256i tb = _mm256_madd_epi16(_mm256_unpackhi_epi16(steps[h][u], ones), term);
                const __m256i xa =
                    _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs_a[h], coef_a[h]), ta), 6);
                const __m256i xb =
                    _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairs_b[h], coef_b[h]), tb), 6);
                const __m256i sample = _mm256_packs_epi32(xa, xb);
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out[c + u - 4] + 16 * h), sample);
                pairs_a[h] = _mm256_unpacklo_epi16(sample, newest[h]);
                pairs_b[h] = _mm256_unpackhi_epi16(sample, newest[h]);
                newest[h] = sample;
            }
        }
    }
#undef halves
}
#endif
#endif  // __SSE2__

}  // namespace

// First of three steps for playing many voices at once: plan_voice works out the levels and
// blocks, decode_plans decodes the blocks of all plans together, and finish_voice interpolates and
// mixes. The voice's address, envelope and pitch counter move on here already, while interp,
// decoded and decoded_index stay as they are until finish_voice. On false nothing has changed and
// the voice needs another route.
bool plan_voice(core_registers& r, int core, int voice, int frames, voice_plan& plan) {
    core_state& k = r.cores[core];
    voice_state& v = k.voices[voice];
    // Modulation needs another voice's output, and a source or the trace needs voice_next_sample.
    // The remaining tests keep the sample count, the leftover size and the level array within
    // bounds.
    if (v.env_phase == kEnvOff || bit(k.pmon, voice) || v.source || r.trace_on || v.pitch_counter >= 0x1000 ||
        v.decoded_index > kBlockSamples || frames > kMaxRun) {
        return false;
    }
    const uint32_t pitch = std::min<uint32_t>(v.pitch, 0x3FFF);
    const uint32_t counter = v.pitch_counter;
    plan.frames = frames;
    plan.pitch = pitch;
    plan.counter = counter;
    // Points into the voice itself, so decode_plans updates the voice's filter history directly.
    plan.history = v.history;

    int32_t phase = v.env_phase, level = v.env_level, rate = v.env_counter;
    const int alive = envelope_run(phase, level, rate, v.adsr1, v.adsr2, plan.level, frames);
    // Samples used by the frames the envelope lasts: counter 0x800 and pitch 0x1800 over 4 frames
    // give 0x6800, so 6 samples are taken and 0x800 is left over.
    const int taken = int((counter + pitch * uint32_t(alive)) >> 12);

    int16_t* s = plan.samples;
    // The samples array is laid out as the four interpolation samples, the rest of the current
    // block, then the new blocks. After n samples have been taken, the four taps are s[n] to s[n +
    // 3].
    for (int j = 0; j < 4; ++j) s[j] = v.interp[j];
    const int left = kBlockSamples - v.decoded_index;
    std::memcpy(s + 4, v.decoded + v.decoded_index, sizeof(int16_t) * size_t(left));
    plan.left = left;
    plan.blocks = 0;
    plan.played = alive;
    plan.ended = false;
    int filled = left;
    while (filled < taken) {
        const uint8_t* block = fetch_block(r, k, v, voice);
        if (!block) {
            // The frame asking for the first missing sample outputs 0 and the voice stops there.
            const uint32_t need = uint32_t(filled + 1) << 12;
            // The frame that first reaches need is the quotient rounded up, and the frames before
            // it are played. With counter 0, pitch 0x1000 and 10 samples at hand, need is 0xB000,
            // frame 11 fails and 10 are played. The pitch is not zero here, as then no sample
            // would be missing.
            plan.played = int((need - counter + pitch - 1) / pitch) - 1;
            plan.ended = true;
            break;
        }
        plan.block[plan.blocks++] = block;
        filled += kBlockSamples;
    }
    plan.taken = plan.ended ? filled : taken;

    if (plan.ended) {
        // voice_step takes 0x1000 off for the sample it fails to get and leaves the rest of that
        // frame's steps in the counter. The same remainder is kept here and can be 0x1000 or more:
        // pitch 0x3000 from 0 with 28 samples fails in frame 10 and leaves 0x1000.
        v.pitch_counter = counter + pitch * uint32_t(plan.played + 1) - (uint32_t(filled + 1) << 12);
        // The envelope stepped only in the frames before the end.
        int16_t scratch[kMaxRun];
        // The first run went past the end of the voice, so the counter is found again from the
        // voice's envelope fields, which have not been written yet. The levels of this second run
        // are thrown away.
        phase = v.env_phase;
        level = v.env_level;
        rate = v.env_counter;
        envelope_run(phase, level, rate, v.adsr1, v.adsr2, scratch, plan.played);
        v.env_phase = kEnvOff;
        v.env_level = 0;
        v.env_counter = rate;
    } else {
        v.pitch_counter = (counter + pitch * uint32_t(alive)) & 0xFFF;
        v.env_phase = phase;
        v.env_level = level;
        v.env_counter = rate;
    }
    return true;
}

// Decodes the blocks of all plans into their samples arrays, behind the four old samples and the
// leftover. Each plan must belong to a different voice, because its blocks run in order on one
// lane with that voice's history.
void decode_plans(voice_plan* const* plans, int count) {
#if defined(__SSE2__)
    // Thirty-two voices' blocks side by side, as sets of eight lanes: each lane keeps its voice's
    // filter history as an (s1, s2) pair of int16 for one multiply-add, and the pack to 16 bits
    // is the clamp. A lane whose voice has no blocks left takes the next voice.
    constexpr int kSets = 4, kLanes = 8 * kSets;
    voice_plan* lane_plan[kLanes] = {};
    int lane_next[kLanes] = {};
    alignas(16) int16_t scaled[kLanes][32] = {};
    alignas(16) int16_t coefficients[2 * kLanes];
    alignas(16) int16_t s1[kLanes] = {}, s2[kLanes] = {};
    alignas(32) int16_t out[32][kLanes] = {};
    int queued = 0;
    for (;;) {
        bool any = false;
        for (int j = 0; j < kLanes; ++j) {
            voice_plan* p = lane_plan[j];
            // A finished lane gives its history back to its voice before it takes another. The
            // last voices are written back on the extra pass that finds no work and leaves the
            // loop.
            if (p && lane_next[j] >= p->blocks) {
                p->history[0] = s1[j];
                p->history[1] = s2[j];
                p = lane_plan[j] = nullptr;
            }
            while (!p && queued < count) {
                // A plan with no new blocks is passed over, which leaves its voice's history
                // untouched.
                if (plans[queued]->blocks > 0) {
                    p = lane_plan[j] = plans[queued];
                    lane_next[j] = 0;
                    s1[j] = int16_t(p->history[0]);
                    s2[j] = int16_t(p->history[1]);
                }
                ++queued;
            }
            if (p) {
                const uint8_t* block = p->block[lane_next[j]];
                coefficients[2 * j] = int16_t(kFilters[block[0] >> 4][0]);
                coefficients[2 * j + 1] = int16_t(kFilters[block[0] >> 4][1]);
                block_scaled(block, scaled[j]);
                any = true;
            } else {
                // An idle lane decodes what its nibbles hold into nothing.
                coefficients[2 * j] = coefficients[2 * j + 1] = 0;
            }
        }
        if (!any) break;

#if defined(SPU2_WIDE_VECTORS)
        if (wide_vectors()) {
            decode_steps_wide(scaled, coefficients, s1, s2, out);
        } else {
            decode_steps(scaled, coefficients, s1, s2, out, 0);
            // The second call handles lanes 16 to 31. Each lane has two coefficients, so that
            // pointer moves by 32.
            decode_steps(scaled + 16, coefficients + 32, s1 + 16, s2 + 16, out, 16);
        }
#else
        decode_steps(scaled, coefficients, s1, s2, out, 0);
        decode_steps(scaled + 16, coefficients + 32, s1 + 16, s2 + 16, out, 16);
#endif

        // The decoders write one row per time step with a column per lane. Turning each 8 by 8
        // square gives eight consecutive samples of one voice, which can be stored in one go.
        for (int t = 0; t < 32; t += 8) {
            for (int g = 0; g < kSets; ++g) {
                __m128i rows[8], columns[8];
                for (int u = 0; u < 8; ++u) rows[u] = _mm_load_si128(reinterpret_cast<const __m128i*>(out[t + u] + 8 * g));
                transpose8(rows, columns);
                for (int c = 0; c < 8; ++c) {
                    const int j = 8 * g + c;
                    if (!lane_plan[j]) continue;
                    int16_t* to = lane_plan[j]->samples + 4 + lane_plan[j]->left + kBlockSamples * lane_next[j] + t;
                    // In the last group, steps 24 to 31, only four steps are real. Storing just 64
                    // bits keeps from writing past the block's 28 samples.
                    if (t + 8 <= kBlockSamples) {
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(to), columns[c]);
                    } else {
                        _mm_storel_epi64(reinterpret_cast<__m128i*>(to), columns[c]);
                    }
                }
            }
        }
        for (int j = 0; j < kLanes; ++j) {
            // The last two steps become the history of the next block. Idle lanes get values too,
            // but these are replaced when a voice takes the lane.
            s1[j] = out[kBlockSamples - 1][j];
            s2[j] = out[kBlockSamples - 2][j];
            ++lane_next[j];
        }
    }
#else
    for (int i = 0; i < count; ++i) {
        voice_plan& p = *plans[i];
        for (int b = 0; b < p.blocks; ++b) {
            adpcm_decode_block(p.block[b], p.samples + 4 + p.left + kBlockSamples * b, p.history);
        }
    }
#endif
}

// Two mask bits per side choose one of four sum rows, so voices with the same routing share a row:
// vmixl alone gives row 1, vmixel alone row 2, both row 3 and neither row 0. The right side uses
// rows 4 to 7 likewise, so sums needs eight rows.
voice_routing routing_of(const core_state& k, int voice, int32_t (*sums)[kMaxRun]) {
    const voice_state& v = k.voices[voice];
    const int left = int(k.vmixl >> voice & 1) | int(k.vmixel >> voice & 1) << 1;
    const int right = int(k.vmixr >> voice & 1) | int(k.vmixer >> voice & 1) << 1;
    return {v.volume_left, v.volume_right, sums[left], sums[4 + right]};
}

void route_voice(const voice_routing& to, const int32_t* out, int begin, int end) {
    // A voice's output is below 2^16 in size and a volume at most 2^15, so the products fit 32
    // bits.
    for (int i = begin; i < end; ++i) {
        // Added on top of what the row holds, so the rows must be cleared before the first voice.
        // Each voice is rounded on its own, as in the vector passes.
        to.left[i] += (out[i] * to.volume_left) >> 15;
        to.right[i] += (out[i] * to.volume_right) >> 15;
    }
}

namespace {

#if defined(SPU2_WIDE_VECTORS)
// The interpolation pass of finish_voice eight frames at a time, for processors with AVX2 (the
// builds' baseline is SSE2, so it is chosen at run time). The same arithmetic as the SSE2 pass;
// gives the frames done.
__attribute__((target("avx2"))) int finish_wide(const int16_t* s, const int16_t* levels, uint32_t counter,
                                                uint32_t pitch, int played, const int16_t (*table)[4], int32_t* out,
                                                const voice_routing& to) {
    const __m256i ones = _mm256_set1_epi16(1);
    const __m256i volume_left = _mm256_set1_epi32(to.volume_left);
    const __m256i volume_right = _mm256_set1_epi32(to.volume_right);
    int32_t* const left_row = to.left;
    int32_t* const right_row = to.right;
    int i = 0;
    for (; i + 8 <= played; i += 8) {
        uint32_t at[8];
        // The pitch is added before a frame is output, so frame i stands at i + 1 steps. The
        // position's bits from 12 up choose the first tap, and the 8 bits below them choose the
        // weight row.
        at[0] = counter + pitch * uint32_t(i + 1);
        for (int k = 1; k < 8; ++k) at[k] = at[k - 1] + pitch;
        __m128i h[4], w[4];
        for (int k = 0; k < 4; ++k) {
            h[k] = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + (at[2 * k] >> 12))),
                                      _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s + (at[2 * k + 1] >> 12))));
            w[k] = _mm_unpacklo_epi64(
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table[(at[2 * k] >> 4) & 0xFF])),
                _mm_loadl_epi64(reinterpret_cast<const __m128i*>(table[(at[2 * k + 1] >> 4) & 0xFF])));
        }
        // Frames 0..3 in the low half, 4..7 in the high half.
        const __m256i ha = _mm256_inserti128_si256(_mm256_castsi128_si256(h[0]), h[2], 1);
        const __m256i hb = _mm256_inserti128_si256(_mm256_castsi128_si256(h[1]), h[3], 1);
        const __m256i wa = _mm256_inserti128_si256(_mm256_castsi128_si256(w[0]), w[2], 1);
        const __m256i wb = _mm256_inserti128_si256(_mm256_castsi128_si256(w[1]), w[3], 1);
        const __m256i ta = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(ha, wa), 1),
                                           _mm256_srli_epi16(_mm256_mullo_epi16(ha, wa), 15));
        const __m256i tb = _mm256_or_si256(_mm256_slli_epi16(_mm256_mulhi_epi16(hb, wb), 1),
                                           _mm256_srli_epi16(_mm256_mullo_epi16(hb, wb), 15));
        const __m256 ma = _mm256_castsi256_ps(_mm256_madd_epi16(ta, ones));
        const __m256 mb = _mm256_castsi256_ps(_mm256_madd_epi16(tb, ones));
        const __m256i sum = _mm256_add_epi32(_mm256_castps_si256(_mm256_shuffle_ps(ma, mb, _MM_SHUFFLE(2, 0, 2, 0))),
                                             _mm256_castps_si256(_mm256_shuffle_ps(ma, mb, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m256i lv = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(levels + i)));
        // The sum is below 2^16 in size and the level below 2^15, so 32-bit products are exact
        // (AVX2 has them; SSE2 does not); so are the output's with the volumes.
        const __m256i o = _mm256_srai_epi32(_mm256_mullo_epi32(sum, lv), 15);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), o);
        const __m256i l = _mm256_srai_epi32(_mm256_mullo_epi32(o, volume_left), 15);
        const __m256i rr = _mm256_srai_epi32(_mm256_mullo_epi32(o, volume_right), 15);
        __m256i* const to_left = reinterpret_cast<__m256i*>(left_row + i);
        __m256i* const to_right = reinterpret_cast<__m256i*>(right_row + i);
        _mm256_storeu_si256(to_left, _mm256_add_epi32(_mm256_loadu_si256(to_left), l));
        _mm256_storeu_si256(to_right, _mm256_add_epi32(_mm256_loadu_si256(to_right), rr));
    }
    return i;
}
#endif

}  // namespace

void allow_wide_vectors_for_test(bool allowed) {
#if defined(SPU2_WIDE_VECTORS)
    g_wide_allowed = allowed;
#else
    (void)allowed;
#endif
}

// Last step of the batch route, run once decode_plans has filled the plan's samples. It writes the
// output, adds it to the routing's rows and brings the voice's sample state up to date. The plan
// needs at least one frame, as the last output is read back at the end.
void finish_voice(core_registers& r, int core, int voice, const voice_plan& plan, int32_t* out,
                  const voice_routing& to) {
    voice_state& v = r.cores[core].voices[voice];
    const int16_t* s = plan.samples;
    const int16_t* levels = plan.level;
    const uint32_t counter = plan.counter, pitch = plan.pitch;
    const int played = plan.played;
    const int16_t (*table)[4] = interpolation_table();
    int i = 0;
#if defined(SPU2_WIDE_VECTORS)
    if (wide_vectors()) i = finish_wide(s, levels, counter, pitch, played, table, out, to);
#endif
#if defined(__SSE2__)
    // Four frames at a time. Each tap's (h x w) >> 15 fits 16 bits (no weight is -32768) and is
    // put together from the high and low halves of the product; the level product is split at
    // bit 15 so that 16-bit multiplies give it exactly.
    const __m128i ones = _mm_set1_epi16(1);
    const __m128i low15 = _mm_set1_epi32(0x7FFF);
    const __m128i zero = _mm_setzero_si128();
    // Clearing the upper half of each slot makes the 16-bit multiply-add count the signed low half
    // alone, so a volume of -1 (0xFFFF) still works as -1.
    const __m128i volume_left = _mm_set1_epi32(to.volume_left & 0xFFFF);
    const __m128i volume_right = _mm_set1_epi32(to.volume_right & 0xFFFF);
    int32_t* const left_row = to.left;
    int32_t* const right_row = to.right;
    auto pair = [](const int16_t* a, const int16_t* b) {
        return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b)));
    };
    auto taps = [](__m128i h, __m128i w) {
        return _mm_or_si128(_mm_slli_epi16(_mm_mulhi_epi16(h, w), 1), _mm_srli_epi16(_mm_mullo_epi16(h, w), 15));
    };
    // Carries on where the AVX2 pass stopped, so at most one group of four is left after that
    // pass, and then up to three single frames.
    for (; i + 4 <= played; i += 4) {
        const uint32_t a0 = counter + pitch * uint32_t(i + 1), a1 = a0 + pitch, a2 = a1 + pitch, a3 = a2 + pitch;
        const __m128i t01 = taps(pair(s + (a0 >> 12), s + (a1 >> 12)), pair(table[(a0 >> 4) & 0xFF], table[(a1 >> 4) & 0xFF]));
        const __m128i t23 = taps(pair(s + (a2 >> 12), s + (a3 >> 12)), pair(table[(a2 >> 4) & 0xFF], table[(a3 >> 4) & 0xFF]));
        const __m128 m01 = _mm_castsi128_ps(_mm_madd_epi16(t01, ones));
        const __m128 m23 = _mm_castsi128_ps(_mm_madd_epi16(t23, ones));
        const __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(2, 0, 2, 0))),
                                          _mm_castps_si128(_mm_shuffle_ps(m01, m23, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m128i lv = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(levels + i)), zero);
        // A sum of 40000 at level 16384 splits into 1 and 7232: 16384 + (7232 x 16384 >> 15 =
        // 3616) = 20000, the same as the full product shifted by 15.
        const __m128i high = _mm_madd_epi16(_mm_srai_epi32(sum, 15), lv);
        const __m128i low = _mm_srai_epi32(_mm_madd_epi16(_mm_and_si128(sum, low15), lv), 15);
        const __m128i o = _mm_add_epi32(high, low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), o);
        // The volumes the same way: the output (below 2^16 in size) split at bit 15.
        const __m128i o_high = _mm_srai_epi32(o, 15), o_low = _mm_and_si128(o, low15);
        const __m128i l = _mm_add_epi32(_mm_madd_epi16(o_high, volume_left),
                                        _mm_srai_epi32(_mm_madd_epi16(o_low, volume_left), 15));
        const __m128i rr = _mm_add_epi32(_mm_madd_epi16(o_high, volume_right),
                                         _mm_srai_epi32(_mm_madd_epi16(o_low, volume_right), 15));
        __m128i* const to_left = reinterpret_cast<__m128i*>(left_row + i);
        __m128i* const to_right = reinterpret_cast<__m128i*>(right_row + i);
        _mm_storeu_si128(to_left, _mm_add_epi32(_mm_loadu_si128(to_left), l));
        _mm_storeu_si128(to_right, _mm_add_epi32(_mm_loadu_si128(to_right), rr));
    }
#endif
    // Frames before this point have been added to the rows by the vector passes. route_voice
    // starts here so that none is counted twice.
    const int vector_end = i;
    for (; i < played; ++i) {
        const uint32_t at = counter + pitch * uint32_t(i + 1);
        const int16_t* h = s + (at >> 12);
        const int16_t* w = table[(at >> 4) & 0xFF];
        const int32_t sum = ((h[3] * w[3]) >> 15) + ((h[2] * w[2]) >> 15) + ((h[1] * w[1]) >> 15) +
                            ((h[0] * w[0]) >> 15);
        out[i] = int32_t((int64_t(sum) * levels[i]) >> 15);
    }
    std::fill(out + played, out + plan.frames, 0);
    route_voice(to, out, vector_end, played);

    for (int j = 0; j < 4; ++j) v.interp[j] = s[plan.taken + j];
    const int filled = plan.left + kBlockSamples * plan.blocks;
    // The last block is copied back even if partly used, because the next run goes on from
    // decoded_index within it.
    if (plan.blocks > 0) std::memcpy(v.decoded, s + 4 + filled - kBlockSamples, sizeof v.decoded);
    if (plan.ended) {
        // A full index forces a fetch before anything else is read if the voice is started again.
        v.decoded_index = kBlockSamples;
    } else {
        // The index is counted within the last block: with 5 samples left over, two blocks and 40
        // taken, that block starts at 33 and the index is 7. With no new block the old index just
        // moves on.
        v.decoded_index = plan.blocks > 0 ? plan.taken - (filled - kBlockSamples) : v.decoded_index + plan.taken;
    }
    v.last_output = out[plan.frames - 1];
}

// Plays one voice for a run of frames without a plan, also for streamed, traced and modulated
// voices. On false the voice is off and out is not written, so the caller must not use it.
// previous needs one value per frame, but only for a voice with its pmon bit set.
bool voice_run(core_registers& r, int core, int voice, const int32_t* previous, int32_t* out, int frames) {
    core_state& k = r.cores[core];
    voice_state& v = k.voices[voice];
    if (v.env_phase == kEnvOff) {
        v.last_output = 0;
        return false;
    }
    if (bit(k.pmon, voice)) {
        voice_run_frames<true>(r, core, voice, previous, out, frames);
    } else {
        voice_run_frames<false>(r, core, voice, nullptr, out, frames);
    }
    return true;
}

namespace {

template <bool kModulated>
void voice_run_frames(core_registers& r, int core, int voice, const int32_t* previous, int32_t* out, int frames) {
    core_state& k = r.cores[core];
    voice_state& v = k.voices[voice];
    // Remembered because output_samples is changed for a moment around each fetch and must be put
    // back.
    const uint64_t first_sample = r.output_samples;
    const int16_t (*table)[4] = interpolation_table();
    const uint32_t pitch = std::min<uint32_t>(v.pitch, 0x3FFF);

    // The interpolation history sits right before the next decoded sample, so the four newest
    // samples are always s[q - 3 .. q] and taking samples only moves q.
    int32_t s[4 + kBlockSamples];
    for (int j = 0; j < kBlockSamples; ++j) s[4 + j] = v.decoded[j];
    int q = v.decoded_index + 3;
    // Written after the decoded samples on purpose: it overwrites entries that have already been
    // played. An index of 28 puts q at the last entry, so the next sample taken triggers a fetch.
    for (int j = 0; j < 4; ++j) s[q - 3 + j] = v.interp[j];
    constexpr int kLast = 3 + kBlockSamples;

    uint32_t counter = v.pitch_counter;
    int32_t phase = v.env_phase, level = v.env_level, rate = v.env_counter;
    envelope_params env = envelope_parameters(phase, level, v.adsr1, v.adsr2);
    bool check = true;  // the phase test only changes its answer after a level or phase change
    bool ended = false;
    int i = 0;
    for (; i < frames; ++i) {
        if constexpr (!kModulated) {
            // A stretch of frames in which the level cannot change and every sample needed is
            // already decoded runs without the per-frame tests.
            if (!check) {
                int m = frames - i;
                const int32_t overflow_at = (0x8000 - rate + env.increment - 1) / env.increment;
                m = std::min(m, overflow_at - 1);
                if (pitch > 0) {
                    // The furthest the position may move without passing the last decoded sample.
                    // With q at the last entry, counter 0x800 and pitch 0x400, room is 0x7FF and
                    // one frame fits. The counter is below 0x1000 by now, since check starts out
                    // true and the first frame takes the path below, which masks it.
                    const uint32_t room = uint32_t(kLast - q + 1) * 0x1000 - 1 - counter;
                    m = int(std::min<uint32_t>(uint32_t(m), room / pitch));
                }
                if (m > 0) {
                    const int64_t held = level;
                    for (int j = 0; j < m; ++j) {
                        counter += pitch;
                        q += int(counter >> 12);
                        counter &= 0xFFF;
                        const int16_t* w = table[counter >> 4];
                        const int32_t sum = ((s[q] * w[3]) >> 15) + ((s[q - 1] * w[2]) >> 15) +
                                            ((s[q - 2] * w[1]) >> 15) + ((s[q - 3] * w[0]) >> 15);
                        out[i + j] = int32_t((sum * held) >> 15);
                    }
                    rate += env.increment * m;
                    i += m;
                    if (i >= frames) break;
                }
            }
        }
        uint32_t p = pitch;
        if constexpr (kModulated) p = modulated_pitch(pitch, previous[i]);
        counter += p;
        int steps = int(counter >> 12);
        counter &= 0xFFF;
        if (q + steps <= kLast) {
            q += steps;
        } else {
            for (int taken = 0; taken < steps; ++taken) {
                if (q < kLast) {
                    ++q;
                    continue;
                }
                // q stands for the index during the run, so the voice's own field is set to full
                // here to make voice_next_sample fetch a block.
                v.decoded_index = kBlockSamples;
                r.output_samples = first_sample + uint64_t(i);  // stamps a suspicious read
                int16_t sample;
                bool more = voice_next_sample(r, core, voice, &sample);
                r.output_samples = first_sample;
                if (!more) {
                    counter += uint32_t(steps - taken - 1) << 12;  // as if stopped mid-step
                    ended = true;
                    break;
                }
                // The last four samples move to the front and the new block follows them. q = 4 is
                // the block's first sample, the very one just returned, so sample itself is not
                // needed.
                for (int j = 0; j < 4; ++j) s[j] = s[kLast - 3 + j];
                for (int j = 0; j < kBlockSamples; ++j) s[4 + j] = v.decoded[j];
                q = 4;
            }
            if (ended) break;
        }
        const int16_t* w = table[(counter >> 4) & 0xFF];
        int32_t sum = ((s[q] * w[3]) >> 15) + ((s[q - 1] * w[2]) >> 15) + ((s[q - 2] * w[1]) >> 15) +
                      ((s[q - 3] * w[0]) >> 15);
        envelope_advance(phase, level, rate, check, env, v.adsr1, v.adsr2);
        out[i] = int32_t((int64_t(sum) * level) >> 15);
        // The frame in which the envelope ends still counts as played; the frames after it are
        // filled with zeros below.
        if (phase == kEnvOff) {
            ++i;
            break;
        }
    }
    v.pitch_counter = counter;
    for (int j = 0; j < 4; ++j) v.interp[j] = int16_t(s[q - 3 + j]);
    v.decoded_index = q - 3;
    v.env_counter = rate;
    // When the fetch failed, voice_next_sample has already switched the voice off and set its
    // level to 0. Writing the local phase and level back would bring it to life again.
    if (ended) {
        out[i++] = 0;  // the sample fetch has already silenced the voice
    } else {
        v.env_phase = phase;
        v.env_level = level;
    }
    std::fill(out + i, out + frames, 0);
    v.last_output = out[frames - 1];
}

}  // namespace

}  // namespace spu2
