// The console's sound processor in software: two cores of 64 voices playing ADPCM out of
// 64 MiB of sound memory, with envelopes, pitch modulation, routing and a reverb per core.
// Every operation here takes the state lock itself unless its comment says the caller holds it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/sound/bgm_files.h"

namespace spu2 {

constexpr uint32_t kMemoryBytes = 0x4000000;
constexpr uint32_t kByteMask = kMemoryBytes - 1;
constexpr uint32_t kHalfwordMask = kMemoryBytes / 2 - 1;
constexpr int kVoices = 64;
constexpr int kBlockSamples = 28;

// Where a voice takes its next 16-byte ADPCM block when it does not read sound memory.
class VoiceSource {
public:
    virtual ~VoiceSource() = default;
    // false: no more blocks (the voice ends).
    virtual bool nextBlock(int core, int voice, uint8_t* block16) = 0;
};

// One voice of a committed register image (little-endian, as the game's sound code writes it).
struct VoiceRecord {
    uint16_t flags;
    uint16_t pitch;
    uint16_t volume_left;
    uint16_t volume_right;
    uint32_t start_address;
    uint16_t adsr1;
    uint16_t adsr2;
};
static_assert(sizeof(VoiceRecord) == 16);

enum VoiceRecordFlag : uint16_t {
    kRecordKeyOff = 1 << 0,
    kRecordKeyOn = 1 << 1,
    kRecordPmon = 1 << 2,
    kRecordNon = 1 << 3,
    kRecordVmixL = 1 << 4,
    kRecordVmixEL = 1 << 5,
    kRecordVmixR = 1 << 6,
    kRecordVmixER = 1 << 7,
    kRecordFinishOnEnd = 1 << 8,
    kRecordWritePitch = 1 << 9,
    kRecordWriteVolume = 1 << 10,
    kRecordWriteAddress = 1 << 11,
};

struct CoreRecord {
    uint16_t unused0;
    uint16_t unused2;
    uint16_t effect_volume_left;
    uint16_t effect_volume_right;
    uint8_t effect_enable;
    uint8_t unused9[3];
    uint16_t mmix;
    uint8_t unused14[6];
    uint32_t reverb_mode;
    uint16_t reverb_depth_left;
    uint16_t reverb_depth_right;
    uint32_t reverb_extra1;
    uint32_t reverb_extra2;
};
static_assert(sizeof(CoreRecord) == 36);

struct RegisterImage {
    VoiceRecord voices[48];
    CoreRecord cores[2];
    uint32_t unused840;
    uint32_t effect_attributes_present;
};
static_assert(sizeof(RegisterImage) == 848);
static_assert(offsetof(RegisterImage, cores) == 768);
static_assert(offsetof(RegisterImage, effect_attributes_present) == 844);

// Voices 24..63 of both cores: record i is core (i & 1), voice (i >> 1) + 24.
struct VoiceBlock {
    VoiceRecord voices[80];
};
static_assert(sizeof(VoiceBlock) == 1280);

// Registers and sound memory. Core numbers use their low bit, voice numbers their low six bits.
void write_voice(int core, int voice, int kind, uint16_t value);
void write_voice_address(int core, int voice, uint32_t byte_address);
void write_core(int core, int kind, uint16_t value);
void write_core_mask(int core, int kind, uint32_t low, uint32_t high, uint32_t valid_low, uint32_t valid_high);
void set_reverb(int core, uint32_t mode_and_flags, uint16_t depth_left, uint16_t depth_right);
void set_effect_enable(int core, bool on);
void set_effect_end(int core, uint32_t byte_address);
void set_voice_source(int core, int voice, VoiceSource* source);
int read_voice(int core, int voice, int kind);
uint32_t voice_address(int core, int voice, int which);
int read_core(int core, int kind);
uint64_t read_core_mask(int core, int kind);
bool voice_sounding(int core, int voice);
void upload(uint32_t byte_address, const void* data, uint32_t size);
void read_memory(uint32_t byte_address, void* destination, uint32_t size);
uint32_t memory_size();
int voices_in_range(uint32_t byte_address, uint32_t size);
void reset();
void shutdown();

// ADPCM blocks: 16 bytes, 28 samples.
void adpcm_decode_block(const uint8_t* block, int16_t* out28, int32_t history[2]);
bool adpcm_find_end(const uint8_t* data, uint32_t first, uint32_t end, uint32_t* out_end, int32_t* out_loop,
                    int* out_repeat);
bool adpcm_header_valid(uint8_t byte0, uint8_t byte1);

// 256 rows of four weights for the voices' 4-tap interpolation.
const int16_t (*interpolation_table())[4];

// The mix; the caller holds the state lock.
void mix(float* destination, int frames);
void mix_s16(int16_t* destination, int frames);

// Register batches.
int ee_voice_number(int core, int voice);
const VoiceRecord* voice_record(const RegisterImage* image, const VoiceBlock* block, int core, int voice);
void apply_batch(const RegisterImage* image, const VoiceBlock* block);  // caller holds the lock
void apply_now(const RegisterImage* image, const VoiceBlock* block);    // caller holds the lock
void retire_ended_voices();                                              // caller holds the lock
void retire_ended_voices_locked();
void batch_masks(const RegisterImage* image, const VoiceBlock* block, uint64_t key_on[2], uint64_t key_off[2]);
uint64_t busy_console_voices();
void busy_voices(uint32_t out[4]);

// Timed batches: the game commits a register image (and a voice block when block_records is at
// least 80) stamped with its tick's time; the render applies it at that time on the output's
// time line plus a latency that follows the recent commit delays. A negative time means now.
void queue_batch(const RegisterImage* image, const VoiceBlock* block, int block_records, double time);
void set_timed(bool on, double (*clock)());
// Interleaved float stereo at 48 kHz for the block that starts at the given sound-clock time.
void render(float* destination, int frames, double time);
void render_s16(int16_t* destination, int frames);
struct LatencyStats {
    double latency_ms;
    int32_t waiting;
    uint32_t applied;
    uint32_t late;
    uint32_t applied_early;
};
void latency_stats(LatencyStats* out);
double take_max_wait();  // milliseconds
void set_output_delay(int frames);
// Whether the register block (sound memory) could be had; without it everything stays silent.
bool available();

// The PCM side stream.
void pcm_stream_open(int rate, int channels);
int pcm_stream_push(const int16_t* samples, int frames);
int pcm_stream_push_float(const float* samples, int frames);
void pcm_stream_start();
void pcm_stream_pause(bool paused);
void pcm_stream_end();
void pcm_stream_close();
int pcm_stream_waiting();
int64_t pcm_stream_played_us();
void mix_music_stream(float* destination, int frames);

// Music through the PCM side stream, fed by a feeder thread from a decoded source.
struct DecodedSource {
    void* context;
    int32_t rate;
    int32_t channels;
    uint64_t frames;
    int (*read)(void* context, float* destination, int maximum_frames);  // interleaved floats
    int (*rewind)(void* context);                                         // non-zero on success
    int (*info)(void* context, int32_t* rate, int32_t* channels, uint64_t* frames);
    int (*seek)(void* context, uint64_t frame);
    // Called on the feeder's thread as it ends (may be null): what the source holds on that
    // thread (a decoder's COM apartment) is given back there, not at the thread's exit.
    void (*done)(void* context);
};
struct StartOptions {
    float start_fraction;  // 0..1 of the piece
    float fade_in_seconds;
};
struct MusicStatus {
    uint64_t played_us;
    uint32_t position;  // frames into the piece
    uint32_t unused;
    uint32_t loops;
    uint8_t ended;
};
// 0 when it plays; -1 for a missing source, no read callback, or (without info) a rate of 0 or
// less or channels other than 1 or 2.
int bgm_stream_start_pcm(const DecodedSource* source, bool loop, const StartOptions* options);
void pcm_feeder_start(bool loop, const StartOptions* options);
void pcm_feeder_stop();
// 0 when it plays: a WAV or 16-bit .ads file through the feeder, an ADPCM .ads on the streamed
// voice pair (which ignores the start options); -1 when the file is none of these.
int bgm_stream_start_ads(BgmReadFn read, void* context, bool loop, const StartOptions* options);
// Stops whatever music plays.
void ads_stream_stop();
// A movie's ADS sound pushed into the voice pair: the pushes give the bytes taken (-1 once the
// data is refused); the voices start when two runs are in, or at the end.
void movie_ads_start();
int movie_ads_push(const uint8_t* bytes, int count);
void movie_ads_end();
void stream_voices_kick(bool final);
// Microseconds of the movie's sound heard so far; -1 before its head is in.
int64_t movie_ads_played_us();
// Pause and resume the music: the side stream while the feeder runs, else the voice pair.
void stream_pause();
void stream_resume();
// The voice pair's volumes from the music volume and its gate.
void stream_voices_volume();
void set_music_volume(int volume);  // 0x8000 = unity
void music_status(MusicStatus* out);

// The sound trace: uploads with what they overwrite, key-ons with checks of what they point at,
// suspicious voice reads and periodic summaries, each line stamped with the sound rendered.
using TraceSink = void (*)(const char* line);
void set_trace(int level, TraceSink sink);
int trace_level();
// A line to the sink (none: nothing); the caller holds the state lock.
void trace_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void name_upload(uint32_t byte_address, uint32_t size, const char* name);
// Lines of the game's sound code: level 2 and above, at most 300 in 60 batches.
void ee_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The last event kept for a key (an owner's voice byte): four values and the batches since.
void keyon_log_put(uintptr_t key, int32_t first, int32_t second, int32_t third, int32_t fourth);
int32_t keyon_log_take(uintptr_t key, int32_t* second, int32_t* third, int32_t* fourth, uint32_t* age);

}  // namespace spu2
