// The chain every output frame passes: the sound processor's 48 kHz mix, a fixed gain, the music
// stream, a DC blocker, a peak limiter, the optional WAV dump, and ramps for the output volume
// and the frame-step pause; the resampler in front turns it into the device's rate. One thread
// renders at a time (the output's render thread, or the audio thread without a device).
#pragma once

#include <atomic>
#include <cstdint>

// count (at most 16384) stereo float frames at 48 kHz for the sound-clock time.
void audio_render_mix(float* out, int count, double time);
// count frames at the device rate.
void audio_resample(float* out, int count, double time);
void audio_resampler_reset(int rate);
int audio_resampler_rate();

// The gain the output ramps to (the followed endpoint and session volume), 1.0 at rest.
extern std::atomic<float> audio_output_volume;
// What says whether the frame step holds the game paused (none: never paused).
void audio_set_pause_query(bool (*paused)());
// Frames the limiter has turned down since the start.
uint32_t audio_limited_frames();

// Float stereo frames into a device buffer: channels interleaved (a mono device gets the mean,
// channels past the second silence), clamped to [-1, 1], as 32-bit float or 16, 24 or 32-bit
// integers rounded to the nearest.
void audio_write_device_frames(const float* stereo, int count, uint8_t* device, int channels, int bits,
                               bool is_float);

// The mix dump, a 16-bit stereo 48 kHz WAV file named by KZ8PC_AUDIO_DUMP.
void audio_dump_open();
void audio_dump_header();
void audio_dump_close();
bool audio_dump_active();
uint32_t audio_dump_frames();
// Tests: the most frames a dump may hold (the 32-bit sizes of the header otherwise).
void audio_dump_set_limit_for_test(uint32_t frames);
// Tests: the chain's filters, ramps and resampler back to their start.
void audio_mix_reset_for_test();
