// Kernel streaming's rules that need no driver: the audio data ranges a pin reports, the
// formats tried on it in order, whether two device paths name one filter, the conversion of
// the mix into the pin's sample format, the WaveRT buffer sizes asked for, the underrun storm
// and the texts of busy pins, failures and the stop line. The Windows unit feeds them what the
// driver answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct AudioKsDataRange {
    bool pcm = false;
    bool is_float = false;
    int32_t max_channels = -1;  // -1: any number
    uint32_t min_bits = 0, max_bits = 0;
    int32_t min_rate = 0, max_rate = 0;
};

struct AudioKsFormat {
    int32_t rate = 0;
    int32_t channels = 0;
    int32_t container_bits = 0;
    int32_t valid_bits = 0;
    bool is_float = false;
    int32_t block_align() const { return channels * container_bits / 8; }
};

// The audio ranges of a KSMULTIPLE_ITEM of data ranges as the driver returned it (size bytes);
// items that are not audio, or lie outside the bytes, are not kept.
std::vector<AudioKsDataRange> audio_ks_ranges(const uint8_t* data, size_t size);
// The candidates in the order they are tried: by rate, then channel count, then sample format.
std::vector<AudioKsFormat> audio_ks_formats(const std::vector<AudioKsDataRange>& ranges);
// Whether the plain wave format is tried after the extensible one (one or two channels with
// 16-bit integer or float samples).
bool audio_ks_plain_format_allowed(const AudioKsFormat& format);
// The speaker mask of a channel count (0 for counts without one).
uint32_t audio_ks_channel_mask(int channels);

// Two device paths name one filter when their instance parts (before "#{") and their reference
// parts (after "}\") are equal without regard to letter case.
bool audio_ks_same_filter(const std::wstring& a, const std::wstring& b);
// The instance part of a device path, lower-cased.
std::wstring audio_ks_instance_part(const std::wstring& path);
// A topology device id from its first "\\?\" on (the whole text when it has none).
std::wstring audio_ks_device_path(const std::wstring& id);

// Stereo float frames into the pin's format: clamped to -1..1 (NaN as 0); one channel gets
// their mean, channel 0 left, channel 1 right, further channels silence.
void audio_ks_convert(const float* in, int frames, const AudioKsFormat& format, uint8_t* out);

// The bytes of a WaveRT buffer request: period x periods x block align x n, rounded up to a
// multiple of lcm(2 x block align, 128).
uint32_t audio_ks_wavert_request(uint32_t period_frames, uint32_t periods, uint32_t block_align, uint32_t n);
// The polled loop's period: the asked one, or a third of the buffer when it holds fewer than
// three periods.
uint32_t audio_ks_polled_period(uint32_t period_frames, uint32_t buffer_frames);

// Underruns within one second of the window's start count together; the 32nd ends the stream.
struct AudioKsStorm {
    double window_start = 0.0;
    int count = 0;
};
// Adds an underrun at time now (seconds); true when it makes a storm.
bool audio_ks_storm_add(AudioKsStorm& storm, double now);

// A pin is busy when its instances in use reach the possible count (the global counts first,
// when reported and the possible count is not 0); current and possible are the counts that
// decided.
struct AudioKsInstances {
    bool known = false;
    uint32_t possible = 0, current = 0;
    bool global_known = false;
    uint32_t global_possible = 0, global_current = 0;
};
bool audio_ks_pin_busy(const AudioKsInstances& instances, uint32_t* current, uint32_t* possible);
std::string audio_ks_busy_text(uint32_t current, uint32_t possible);
// The instance count given to the caller: global when reported and not 0, else the pin's, else 0.
uint32_t audio_ks_instance_count(const AudioKsInstances& instances);

// "error N (text)" with the system's text trimmed of trailing line breaks, blanks and full
// stops; "error N" without one.
std::string audio_ks_error_format(unsigned long code, const char* system_text);
// The stop line's text after "audio_ks: ".
enum AudioKsStopReason { kKsStopNone = 0, kKsStopIo = 1, kKsStopDevice = 2, kKsStopStorm = 3, kKsStopWait = 4 };
std::string audio_ks_stop_text(double ran, uint32_t periods, uint32_t underruns, double first_underrun, int reason,
                               const std::string& code_text);

// The event-driven WaveRT loop's choices: the buffer in two halves (half 0 the first
// buffer / 2 frames, half 1 the rest), refilled one half a notification. Positions are frames.
struct AudioKsTimingStats {
    uint32_t refills = 0, late = 0, tight = 0;
    double most_into = 0.0, sum_into = 0.0;
    double least_left = 1e9, sum_left = 0.0;
    double longest_gap_ms = 0.0, longest_refill_ms = 0.0;
};
struct AudioKsHalves {
    uint32_t buffer_frames = 0;
    int last = 1;            // the half written last (1 before the first refill)
    uint32_t refills = 0;    // refills so far
    double refill_end = 0.0;     // seconds, when the last refill ended
    uint32_t end_position = 0;   // the position then
    double last_notify = 0.0;    // seconds of the previous notification
};
struct AudioKsHalfPlan {
    int half = 0;          // the half to write now
    uint32_t start = 0, frames = 0;
    int64_t into = 0;      // frames the position lies past the start of the other half
    bool underrun = false;
};
uint32_t audio_ks_half_start(const AudioKsHalves& h, int half);
uint32_t audio_ks_half_frames(const AudioKsHalves& h, int half);
// At a notification with the position p: which half to write, and whether the device got ahead.
AudioKsHalfPlan audio_ks_half_plan(const AudioKsHalves& h, uint32_t p, double now, double rate);
// After the refill of the plan's half (position q at its end, refill_ms long, a FIFO of
// fifo_frames or 0): whether it came too late; the halves and the window's statistics follow.
bool audio_ks_half_done(AudioKsHalves& h, const AudioKsHalfPlan& plan, uint32_t q, double notified, double now,
                        double rate, double fifo_frames, AudioKsTimingStats& stats);

// The polled WaveRT loop's accounting, in bytes: what the device played and what was written.
struct AudioKsPolled {
    uint32_t buffer_bytes = 0, block_align = 0, period_bytes = 0, fill_target = 0;
    uint64_t played = 0, written = 0;
    uint32_t last_position = 0;
    bool refilled = false;
    double last_tick = 0.0;
};
// One timer tick at the position (bytes): true when it counts as an underrun (a tick gap
// beyond the largest, or the writing fell behind the playing); written is then put back level
// with what played. The periods to write follow from audio_ks_polled_due.
bool audio_ks_polled_tick(AudioKsPolled& p, uint32_t position, double now, double largest_gap);
// Periods to write now to keep the fill target ahead (the loop adds each one it writes to
// written, and sets refilled after the first).
uint32_t audio_ks_polled_due(const AudioKsPolled& p);
