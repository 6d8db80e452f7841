// The sound processor's data model: the process-wide state with its lock, the register block
// with sound memory, the cores and their voices. Functions taking a core_registers& expect the
// caller to hold the state lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/sound/spu2.h"

namespace spu2 {

class AdsStream;

struct reverb_state {
    int32_t mode;
    uint32_t start;  // halfwords, 20 bits
    uint32_t end;
    uint32_t apf_delay1;
    uint32_t apf_delay2;
    int32_t iir, comb1, comb2, comb3, comb4, wall, apf_coef1, apf_coef2, in_coef_left, in_coef_right;
    // Offsets into the work area, [0] left and [1] right.
    int32_t same_write[2], comb1_at[2], comb2_at[2], same_read[2], cross_write[2], comb3_at[2], comb4_at[2],
        cross_read[2], apf1_at[2], apf2_at[2];
    uint32_t counter;
    // Each ring of 64 is stored twice in a row so a 39-tap filter reads without wrapping.
    int16_t in_left[128], in_right[128], out_left[128], out_right[128];
    int32_t ring_pos;
};

struct voice_state {
    uint16_t volume_left_raw, volume_right_raw;
    int32_t volume_left, volume_right;
    uint16_t pitch;
    uint16_t adsr1, adsr2;
    uint32_t start_address;  // halfwords
    uint32_t loop_address;
    uint8_t loop_start_seen, suspicious_reported;
    uint32_t current_address;
    uint8_t last_flags, block_fetched;
    int16_t decoded[kBlockSamples];
    int32_t decoded_index;
    int32_t history[2];  // s1, s2
    int16_t interp[4];   // oldest first
    uint32_t pitch_counter;
    int32_t env_phase, env_level, env_counter;
    int32_t last_output;
    VoiceSource* source;
};

enum EnvelopePhase { kEnvOff = 0, kEnvAttack = 1, kEnvDecay = 2, kEnvSustain = 3, kEnvRelease = 4 };

struct core_state {
    voice_state voices[kVoices];
    uint64_t pmon, non, endx, vmixl, vmixr, vmixel, vmixer;
    int32_t active_voices;
    uint16_t mmix;
    uint16_t master_left_raw, master_right_raw;
    int32_t master_left, master_right;
    int32_t effect_left, effect_right, input_left, input_right, external_left, external_right;
    uint8_t effect_enable;
    reverb_state reverb;
};

struct suspicious_read {
    int core, voice, kind;
    uint32_t keyon_address, read_address;  // bytes
    uint8_t header[2];
    uint64_t sample_counter;
};

struct core_registers {
    uint8_t* memory;       // kMemoryBytes, 16-byte aligned
    uint8_t* upload_map;   // one bit per 16-byte block
    core_state cores[2];
    uint64_t output_samples;
    uint8_t clamping_off;
    uint8_t trace_on;
    suspicious_read suspicious[64];
    int suspicious_count;
};

// A committed batch waiting for its time (kept by the timed queue).
struct Batch {
    RegisterImage image;
    bool has_block;
    VoiceBlock block;
    bool held;
    double time;
};

// The side stream of plain PCM frames (movie sound, music files) mixed beside the voices.
struct PcmSideStream {
    bool open = false, started = false, paused = false, draining = false;
    int32_t rate = 48000;
    int32_t channels = 1;
    std::vector<float> ring;  // capacity frames of left, right
    int32_t capacity = 0;
    int32_t read = 0, waiting = 0;
    double fraction = 0.0;
    float previous[2] = {};
    uint64_t consumed = 0;
    uint64_t fade_in = 0;
};

struct NamedUpload {
    uint32_t start, end;  // bytes, end exclusive
    char name[48];
};

struct TraceCounters {
    uint32_t frames, key_ons, key_ons_cut, suspicious_key_ons, suspicious_reads, not_logged, logged;
    int32_t peak;
};

struct KeyonLogEntry {
    uintptr_t key;  // 0: empty
    int32_t values[4];
    uint32_t stamp;
};

struct state {
    std::mutex lock;
    core_registers* regs = nullptr;
    bool regs_failed = false;  // the last creation failed; retried by reset
    AdsStream* ads_stream = nullptr;
    uint8_t streams_threaded = 1;
    // Per core: busy, keyed off (waiting to fall silent), finish on end.
    uint64_t busy[2] = {};
    uint64_t keyed_off[2] = {};
    uint64_t finish_on_end[2] = {};
    uint64_t ee_busy48 = 0;
    uint64_t ee_busy80[2] = {};  // bits 0..63, 64..79
    uint16_t music_volume = 0x8000;
    uint8_t streamed_voice_flags = 0;
    // The streamed voice pair: playing, paused, and its gate (0x8000 while it plays).
    bool stream_playing = false;
    bool stream_paused = false;
    bool movie_ads_waiting = false;  // a movie's sound waits for two runs before its voices start
    int32_t stream_gate = 0;
    int trace_level = 0;
    TraceSink trace_sink = nullptr;
    std::vector<NamedUpload> named_uploads;
    TraceCounters trace = {};
    uint32_t batch_count = 0;
    uint32_t ee_logged = 0, ee_dropped = 0;  // the current 60-batch window
    KeyonLogEntry keyon_log[1024] = {};
    std::vector<Batch> queue;
    double last_batch_time = -1e300;
    int32_t cleanup_countdown = -1;
    uint64_t keyon_stamps[2][kVoices] = {};
    // The timed queue.
    bool timed = false;
    double (*clock)() = nullptr;
    uint64_t frames_rendered = 0;
    double clock_offset = 0.0;
    bool clock_offset_set = false;
    double latency = 0.0;
    float delay_ring[240] = {};
    int32_t delay_count = 0, delay_index = 0;
    double block_size = 0.0;
    int32_t output_delay = 0;
    uint32_t applied = 0, late = 0, applied_early = 0, held = 0;
    PcmSideStream pcm;
    bool music_feeder_running = false;  // set by the music feeder while it streams files
    // The last music started through the feeder and its position.
    bool music_on_side_stream = false;
    bool music_loop = false;
    bool music_ended = false;
    uint32_t music_rate = 0;
    uint64_t music_total = 0;
    uint64_t music_consumed_at_stop = 0;
    uint64_t music_start_frame = 0;
};

state& get_state();

// The register block, created on first use; null (and logged once) when sound memory could not
// be had, in which case the processor stays silent. Caller holds the lock.
core_registers* registers();

// The register block in its power-on state (memory zero, default routing, reverb mode 0).
void registers_reset(core_registers& r);

// Register operations for callers that already hold the lock.
void regs_write_voice(core_registers& r, int core, int voice, int kind, uint16_t value);
void regs_write_voice_address(core_registers& r, int core, int voice, uint32_t byte_address);
void regs_write_core(core_registers& r, int core, int kind, uint16_t value);
void regs_write_core_mask(core_registers& r, int core, int kind, uint64_t value, uint64_t valid);
void regs_set_reverb(core_registers& r, int core, uint32_t mode_and_flags, uint16_t depth_left, uint16_t depth_right);
void regs_set_effect_end(core_registers& r, int core, uint32_t byte_address);
void key_on(core_registers& r, int core, int voice);
void key_off(core_registers& r, int core, int voice);

// Voice sample generation.
bool voice_next_sample(core_registers& r, int core, int voice, int16_t* sample);
int32_t voice_step(core_registers& r, int core, int voice, int32_t previous_output);
void envelope_step(voice_state& v);
void record_suspicious(core_registers& r, int core, int voice, int kind, uint32_t read_halfword);

// One frame of both cores, not clamped.
void mix_frame(core_registers& r, int32_t* left, int32_t* right);
// The same as frames calls of mix_frame, computed voice by voice.
void mix_block(core_registers& r, int32_t* out_lr, int frames);

// Reverb.
void reverb(reverb_state& s, int32_t wet_left, int32_t wet_right, int16_t* memory, bool write_enabled,
            int32_t* out_left, int32_t* out_right);
// The same as frames calls of reverb.
void reverb_run(reverb_state& s, const int32_t* wet_left, const int32_t* wet_right, int16_t* memory, bool write_enabled,
                int32_t* out_left, int32_t* out_right, int frames);
// The half-band filter's even taps over a sequence: out[k] := the sum over t = 0..19 of tap 2t x
// seq[k + t], for k below count.
void reverb_even_taps(const int16_t* seq, int count, int32_t* out);
void reverb_set_mode(reverb_state& s, int mode);
void reverb_clear(reverb_state& s, int16_t* memory, int mode);
void reverb_init(reverb_state& s, uint32_t end);
uint32_t reverb_address(const reverb_state& s, int32_t offset);

// Work-area size of a mode, in halfwords.
uint32_t reverb_mode_size(int mode);

// The PCM side stream added to float stereo frames; the caller holds the lock.
void pcm_stream_mix(float* destination, int frames);

// Testing: make the next creation of the register block fail as if memory were short.
void fail_next_allocation_for_test();

// The streamed voice pair, with the state lock held.
void stream_voices_start_locked(state& s);
void stream_voices_stop_locked(state& s);
void stream_voices_volume_locked(state& s, core_registers& r);
// Opens an ADPCM .ads through read onto the voice pair; false when the file is not one.
bool ads_stream_start_voices(BgmReadFn read, void* context, bool loop);
// The trace's key-on lines and its step after each applied batch; the caller holds the lock.
void trace_key_on(const uint64_t key_on[2], const RegisterImage* image, const VoiceBlock* block);
void trace_batch_step();
// What reset empties of the trace.
void trace_reset(state& s);

inline int16_t clamp16(int64_t v) {
    return int16_t(v < -32768 ? -32768 : v > 32767 ? 32767 : v);
}

}  // namespace spu2
