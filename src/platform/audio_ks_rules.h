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
