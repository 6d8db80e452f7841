// Voice sample generation: ADPCM blocks, the walk through sound memory, pitch, the 4-tap
// interpolation and the ADSR envelope. The code here is the plain form of every step; the vector
// kernels that do the block decoding and the interpolation of many frames at once are in
// spu2_voice_simd.cpp and give the same results.
#include "engine/sound/spu2_voice.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/sound/spu2_voice_simd.h"

namespace spu2 {
namespace {

struct interpolation_rows {
    int16_t rows[256][4];
    interpolation_rows() {
        const double pi = 3.14159265358979323846;
        double v[512];
        double sum = 0;
        for (int i = 0; i < 512; ++i) {
            double x = i + 0.5;
            double window = 0.42 + 0.5 * std::cos(2 * pi * x / 1023) + 0.08 * std::cos(4 * pi * x / 1023);
            v[i] = window * std::sin(pi * x * 2.048 / 1024) / x;
            sum += v[i];
        }
        double scale = 4177920.0 / sum;
        for (double& value : v) value *= scale;
        for (int p = 0; p < 256; ++p) {
            double w[4] = {v[256 + p], v[p], v[255 - p], v[511 - p]};
            double g = (w[0] + w[1] + w[2] + w[3] - 32640) / 4;
            for (int k = 0; k < 4; ++k) rows[p][k] = int16_t(std::round(w[k] - g));
        }
    }
};

bool bit(uint64_t mask, int voice) {
    return (mask >> voice) & 1;
}

}  // namespace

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
        const int32_t rest = s2 * F1 + 32 + scaled[i] * 64;
        int32_t sample = (s1 * F0 + rest) >> 6;
        if (sample < -32768 || sample > 32767) [[unlikely]] sample = clamp16(sample);
        out28[i] = int16_t(sample);
        s2 = s1;
        s1 = sample;
    }
}

}  // namespace

void adpcm_decode_block(const uint8_t* block, int16_t* out28, int32_t history[2]) {
    const int shift = block[0] & 0x0F;
    int32_t scaled[kBlockSamples];
    for (int i = 0; i < kBlockSamples; i += 2) {
        uint32_t byte = block[2 + i / 2];
        scaled[i] = int32_t((byte & 0x0F) << 28) >> (16 + shift);
        scaled[i + 1] = int32_t((byte >> 4) << 28) >> (16 + shift);
    }
    int32_t s1 = history[0], s2 = history[1];
    switch (block[0] >> 4) {
    case 1: decode_filtered<kAdpcmFilters[1][0], kAdpcmFilters[1][1]>(scaled, out28, s1, s2); break;
    case 2: decode_filtered<kAdpcmFilters[2][0], kAdpcmFilters[2][1]>(scaled, out28, s1, s2); break;
    case 3: decode_filtered<kAdpcmFilters[3][0], kAdpcmFilters[3][1]>(scaled, out28, s1, s2); break;
    case 4: decode_filtered<kAdpcmFilters[4][0], kAdpcmFilters[4][1]>(scaled, out28, s1, s2); break;
    default:
        // No prediction: (0 + 32) >> 6 adds nothing and a scaled nibble always fits 16 bits.
        for (int i = 0; i < kBlockSamples; ++i) out28[i] = int16_t(scaled[i]);
        s1 = scaled[27];
        s2 = scaled[26];
        break;
    }
    history[0] = s1;
    history[1] = s2;
}

bool adpcm_find_end(const uint8_t* data, uint32_t first, uint32_t end, uint32_t* out_end, int32_t* out_loop,
                    int* out_repeat) {
    int32_t loop = -1;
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
    return false;
}

bool adpcm_header_valid(uint8_t byte0, uint8_t byte1) {
    return (byte0 >> 4) <= 4 && (byte0 & 0x0F) <= 12 && byte1 <= 7;
}

void record_suspicious(core_registers& r, int core, int voice, int kind, uint32_t read_halfword) {
    voice_state& v = r.cores[core].voices[voice];
    v.suspicious_reported = 1;
    if (r.suspicious_count >= 64) return;
    suspicious_read& s = r.suspicious[r.suspicious_count++];
    s.core = core;
    s.voice = voice;
    s.kind = kind;
    s.keyon_address = v.start_address * 2;
    s.read_address = (read_halfword & ~7u) * 2;
    s.header[0] = r.memory[s.read_address];
    s.header[1] = r.memory[s.read_address + 1];
    s.sample_counter = r.output_samples;
}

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
            if (v.block_fetched) {
                if (v.last_flags & 1) {
                    k.endx |= uint64_t(1) << voice;
                    if (r.trace_on && !v.suspicious_reported && (v.last_flags & 2) && !v.loop_start_seen) {
                        record_suspicious(r, core, voice, 3, v.loop_address);
                    }
                    v.current_address = v.loop_address;
                    if (!(v.last_flags & 2)) {
                        v.env_phase = kEnvOff;
                        v.env_level = 0;
                        return false;
                    }
                } else {
                    v.current_address = (v.current_address + 8) & kHalfwordMask;
                }
            }
            uint32_t halfword = v.current_address & ~7u;
            std::memcpy(block, r.memory + halfword * 2, 16);
            v.last_flags = block[1];
            if (block[1] & 4) {
                v.loop_address = halfword;
                v.loop_start_seen = 1;
            }
            if (r.trace_on && !v.suspicious_reported) {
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

namespace {

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline envelope_params envelope_parameters_inline(int32_t phase, int32_t level, uint16_t adsr1, uint16_t adsr2) {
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
        p.target = ((adsr1 & 0x0F) + 1) * 2048;
        break;
    case kEnvSustain: {
        exponential = adsr2 >> 15;
        decreasing = (adsr2 >> 14) & 1;
        shift = (adsr2 >> 8) & 0x1F;
        int code = (adsr2 >> 6) & 3;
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
    int32_t increment = shift > 11 ? 0x8000 >> (shift - 11) : 0x8000;
    if (shift < 11) step *= 1 << (11 - shift);
    if (exponential && decreasing) {
        step = int16_t((int64_t(level) * step) >> 15);
    } else if (exponential && level > 0x6000) {
        increment >>= 2;
    }
    p.increment = increment == 0 ? 1 : increment;
    p.step = step;
    return p;
}

}  // namespace

envelope_params envelope_parameters(int32_t phase, int32_t level, uint16_t adsr1, uint16_t adsr2) {
    return envelope_parameters_inline(phase, level, adsr1, adsr2);
}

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
        rate = 0;
        level = std::clamp(level + env.step, 0, 0x7FFF);
        check = true;
    }
    if (check) {
        // The parameters follow the phase and the level; while neither has changed since they
        // were found they still hold.
        if (envelope_phase_ends(phase, level, env.target)) {
            phase = phase == kEnvAttack ? kEnvDecay : phase == kEnvDecay ? kEnvSustain : kEnvOff;
            env = envelope_parameters(phase, level, adsr1, adsr2);
        } else {
            check = false;
            if (rate == 0) env = envelope_parameters(phase, level, adsr1, adsr2);
        }
    }
}

// The frames until the rate counter next reaches 0x8000 (the increment is a power of two and the
// counter below 0x8000).
inline int32_t frames_to_overflow(int32_t rate, const envelope_params& env) {
    return (0x8000 - rate + env.increment - 1) >> std::countr_zero(uint32_t(env.increment));
}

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

uint32_t modulated_pitch(uint32_t pitch, int32_t previous_output) {
    int64_t p = (int64_t(pitch) * (int64_t(previous_output) + 0x8000)) >> 15;
    return uint32_t(std::clamp<int64_t>(p, 0, 0x3FFF));
}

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
// after the frame in which the envelope switches off and gives the frames run. While every level
// equals the level before the run, only levels[0..8) are written (with it) and steady stays true:
// a held envelope then costs no stores per frame.
int envelope_run_steps(int32_t& phase, int32_t& level, int32_t& rate, uint16_t adsr1, uint16_t adsr2,
                       int16_t* levels, int frames, bool& steady, envelope_params env);

#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline int envelope_run(int32_t& phase, int32_t& level, int32_t& rate, uint16_t adsr1, uint16_t adsr2, int16_t* levels,
                        int frames, bool& steady) {
    const envelope_params env = envelope_parameters_inline(phase, level, adsr1, adsr2);
    if (rate + int64_t(env.increment) * frames < 0x8000 && !envelope_phase_ends(phase, level, env.target)) {
        // The rate counter does not reach 0x8000 in the run and the phase goes on: the level holds.
        rate += env.increment * frames;
        steady = true;
        std::fill(levels, levels + kSteadyLevels, int16_t(level));
        return frames;
    }
    return envelope_run_steps(phase, level, rate, adsr1, adsr2, levels, frames, steady, env);
}

// envelope_run frame by frame, from the parameters at its start.
int envelope_run_steps(int32_t& phase, int32_t& level, int32_t& rate, uint16_t adsr1, uint16_t adsr2,
                       int16_t* levels, int frames, bool& steady, envelope_params env) {
    const int32_t before = level;
    steady = true;
    // Frames from..to at the current level.
    auto hold = [&](int from, int to) {
        if (steady) {
            if (level == before) return;
            steady = false;
            std::fill(levels, levels + from, int16_t(before));
        }
        std::fill(levels + from, levels + to, int16_t(level));
    };
    bool check = true;  // the phase test only changes its answer after a level or phase change
    int i = 0;
    while (i < frames) {
        if (!check) {
            // The level holds until the rate counter next reaches 0x8000.
            const int32_t overflow_at = frames_to_overflow(rate, env);
            const int m = std::min(frames - i, overflow_at - 1);
            if (m > 0) {
                hold(i, i + m);
                rate += env.increment * m;
                i += m;
                if (i >= frames) break;
            }
        }
        envelope_advance(phase, level, rate, check, env, adsr1, adsr2);
        hold(i, i + 1);
        ++i;
        if (phase == kEnvOff) break;
    }
    if (steady) std::fill(levels, levels + kSteadyLevels, int16_t(before));
    return i;
}

// A voice's place in its sample, kept in locals while a run's blocks are walked: the reads of
// sound memory could alias the voice's state and would reload it after every block.
struct sample_walk {
    uint32_t address, loop;
    uint8_t flags, fetched, loop_seen, end_seen;

    explicit sample_walk(const voice_state& v)
        : address(v.current_address), loop(v.loop_address), flags(v.last_flags), fetched(v.block_fetched),
          loop_seen(v.loop_start_seen), end_seen(0) {}

    // The walk at the block of address at: its flags read and a loop start noted.
    const uint8_t* arrive(const uint8_t* memory, uint32_t at) {
        address = at;
        const uint32_t halfword = at & ~7u;
        const uint8_t* block = memory + size_t(halfword) * 2;
        flags = block[1];
        if (flags & 4) {
            loop = halfword;
            loop_seen = 1;
        }
        fetched = 1;
        return block;
    }

    void store(core_state& k, voice_state& v, int voice) const {
        v.current_address = address;
        v.loop_address = loop;
        v.last_flags = flags;
        v.block_fetched = fetched;
        v.loop_start_seen = loop_seen;
        if (end_seen) k.endx |= uint64_t(1) << voice;
    }
};

// The walk of voice_next_sample for a voice reading sound memory with the trace off: the next
// block, or null when the voice ends here.
const uint8_t* fetch_block(const uint8_t* memory, sample_walk& w) {
    uint32_t at = w.address;
    if (w.fetched) {
        if (w.flags & 1) {
            w.end_seen = 1;
            at = w.loop;
            if (!(w.flags & 2)) {
                w.address = at;
                return nullptr;
            }
        } else {
            at = (at + 8) & kHalfwordMask;
        }
    }
    return w.arrive(memory, at);
}

}  // namespace

bool plan_voice(core_registers& r, int core, int voice, int frames, voice_plan& plan) {
    core_state& k = r.cores[core];
    voice_state& v = k.voices[voice];
    if (v.env_phase == kEnvOff || bit(k.pmon, voice) || v.source || r.trace_on || v.pitch_counter >= 0x1000 ||
        v.decoded_index > kBlockSamples || frames > kMaxRun) {
        return false;
    }
    const uint32_t pitch = std::min<uint32_t>(v.pitch, 0x3FFF);
    const uint32_t counter = v.pitch_counter;
    plan.frames = frames;
    plan.pitch = pitch;
    plan.counter = counter;
    plan.history = v.history;

    int32_t phase = v.env_phase, level = v.env_level, rate = v.env_counter;
    bool steady = false;
    const int alive = envelope_run(phase, level, rate, v.adsr1, v.adsr2, plan.level, frames, steady);
    plan.level_mask = steady ? kSteadyLevels - 1 : -1;
    const int taken = int((counter + pitch * uint32_t(alive)) >> 12);

    int16_t* s = plan.samples();
    // The whole block, so that its sample at decoded_index lands at s[4]; then the history over
    // the samples already taken.
    static_assert(voice_plan::kSampleLead >= kBlockSamples - 4);
    std::memcpy(s + 4 - v.decoded_index, v.decoded, sizeof v.decoded);
    for (int j = 0; j < 4; ++j) s[j] = v.interp[j];
    const int left = kBlockSamples - v.decoded_index;
    plan.left = left;
    plan.blocks = 0;
    plan.played = alive;
    plan.ended = false;
    sample_walk walk(v);
    const uint8_t* const memory = r.memory;
    const int needed = taken > left ? (taken - left + kBlockSamples - 1) / kBlockSamples : 0;
    int blocks = 0;
    while (blocks < needed) {
        const uint8_t* block = fetch_block(memory, walk);
        if (!block) {
            // The frame asking for the first missing sample outputs 0 and the voice stops there.
            const uint32_t need = uint32_t(left + kBlockSamples * blocks + 1) << 12;
            plan.played = int((need - counter + pitch - 1) / pitch) - 1;
            plan.ended = true;
            break;
        }
        plan.block[blocks++] = block;
        if (walk.flags & 1) continue;
        // Up to a block with a flag, the next block is the one after it in memory; the stretch
        // stops before the end of sound memory, where the address wraps.
        const uint8_t* next = block + 16;
        const int stop = int(std::min<ptrdiff_t>(needed, blocks + (memory + kMemoryBytes - next) / 16));
        if (blocks >= stop) continue;
        for (;;) {
            plan.block[blocks++] = next;
            if ((next[1] & 5) || blocks >= stop) break;
            next += 16;
        }
        // The walk as fetch_block leaves it after the stretch's last block.
        walk.arrive(memory, uint32_t(next - memory) / 2 | (walk.address & 7u));
    }
    const int filled = left + kBlockSamples * blocks;
    plan.blocks = blocks;
    walk.store(k, v, voice);
    plan.taken = plan.ended ? filled : taken;

    if (plan.ended) {
        v.pitch_counter = counter + pitch * uint32_t(plan.played + 1) - (uint32_t(filled + 1) << 12);
        // The envelope stepped only in the frames before the end.
        int16_t scratch[kMaxRun];
        phase = v.env_phase;
        level = v.env_level;
        rate = v.env_counter;
        bool unused = false;
        envelope_run(phase, level, rate, v.adsr1, v.adsr2, scratch, plan.played, unused);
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

void decode_plans(voice_plan* const* plans, int count) {
    if (decode_plans_side_by_side(plans, count)) return;
    for (int i = 0; i < count; ++i) {
        voice_plan& p = *plans[i];
        for (int b = 0; b < p.blocks; ++b) {
            adpcm_decode_block(p.block[b], p.samples() + 4 + p.left + kBlockSamples * b, p.history);
        }
    }
}

void route_voice(const voice_routing& to, const int32_t* out, int begin, int end) {
    // A voice's output is below 2^16 in size and a volume at most 2^15, so the products fit 32
    // bits.
    for (int i = begin; i < end; ++i) {
        to.left[i] = to.left_from[i] + ((out[i] * to.volume_left) >> 15);
        to.right[i] = to.right_from[i] + ((out[i] * to.volume_right) >> 15);
    }
}

void finish_voice(core_registers& r, int core, int voice, const voice_plan& plan, int32_t* out,
                  const voice_routing& to, bool output_read) {
    voice_state& v = r.cores[core].voices[voice];
    const int16_t* s = plan.samples();
    const int16_t* levels = plan.level;
    const uint32_t counter = plan.counter, pitch = plan.pitch;
    const int played = plan.played;
    const int16_t (*table)[4] = interpolation_table();
    // Whole vectors of frames first, then the rest one by one.
    const int mask = plan.level_mask;
    int i = interpolate_side_by_side(s, levels, mask, counter, pitch, played, table, out, to, output_read);
    const int vector_end = i;
    for (; i < played; ++i) {
        const uint32_t at = counter + pitch * uint32_t(i + 1);
        const int16_t* h = s + (at >> 12);
        const int16_t* w = table[(at >> 4) & 0xFF];
        const int32_t sum = ((h[3] * w[3]) >> 15) + ((h[2] * w[2]) >> 15) + ((h[1] * w[1]) >> 15) +
                            ((h[0] * w[0]) >> 15);
        out[i] = int32_t((int64_t(sum) * levels[i & mask]) >> 15);
    }
    if (played < plan.frames) std::fill(out + played, out + plan.frames, 0);
    route_voice(to, out, vector_end, played);
    if (to.left != to.left_from) std::copy(to.left_from + played, to.left_from + plan.frames, to.left + played);
    if (to.right != to.right_from) std::copy(to.right_from + played, to.right_from + plan.frames, to.right + played);

    for (int j = 0; j < 4; ++j) v.interp[j] = s[plan.taken + j];
    const int filled = plan.left + kBlockSamples * plan.blocks;
    if (plan.blocks > 0) std::memcpy(v.decoded, s + 4 + filled - kBlockSamples, sizeof v.decoded);
    if (plan.ended) {
        v.decoded_index = kBlockSamples;
    } else {
        v.decoded_index = plan.blocks > 0 ? plan.taken - (filled - kBlockSamples) : v.decoded_index + plan.taken;
    }
    v.last_output = out[plan.frames - 1];
}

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
    const uint64_t first_sample = r.output_samples;
    const int16_t (*table)[4] = interpolation_table();
    const uint32_t pitch = std::min<uint32_t>(v.pitch, 0x3FFF);

    // The interpolation history sits right before the next decoded sample, so the four newest
    // samples are always s[q - 3 .. q] and taking samples only moves q.
    int32_t s[4 + kBlockSamples];
    for (int j = 0; j < kBlockSamples; ++j) s[4 + j] = v.decoded[j];
    int q = v.decoded_index + 3;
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
                const int32_t overflow_at = frames_to_overflow(rate, env);
                m = std::min(m, overflow_at - 1);
                if (pitch > 0) {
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
        if (phase == kEnvOff) {
            ++i;
            break;
        }
    }
    v.pitch_counter = counter;
    for (int j = 0; j < 4; ++j) v.interp[j] = int16_t(s[q - 3 + j]);
    v.decoded_index = q - 3;
    v.env_counter = rate;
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
