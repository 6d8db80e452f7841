// What the audio thread decides, without a device: which output to open, when to close and
// reopen it (the settings changed, the default device changed, the device was lost, kernel
// streaming failed), how crackles raise the buffer and when `auto` gives up kernel streaming, and
// rendering in real time while no output is open. The audio thread (audio.cpp) gives it the
// Windows outputs; tests give it a model of them.
#pragma once

#include <cstddef>
#include <cstdint>

// The outputs as the audio thread drives them.
class AudioDevices {
public:
    virtual ~AudioDevices() = default;
    // Kernel streaming at a buffer of that many ms: true when it runs, its output state set and
    // its lines logged.
    virtual bool ks_open(double buffer_ms) = 0;
    // Whether the last kernel-streaming start failed on a busy device.
    virtual bool ks_busy() = 0;
    virtual uint32_t ks_underruns() = 0;
    virtual bool ks_failed() = 0;
    // Logs the kernel stream's refill timing when a new window of it is ready.
    virtual void ks_timing() = 0;
    // The WASAPI shared stream: true when it runs, its output state set.
    virtual bool wasapi_open(double buffer_ms) = 0;
    virtual bool wasapi_lost() = 0;
    // Closes what is open of that kind and sets the output state to none.
    virtual void close(int kind) = 0;
    // The endpoint and session volume applied while kernel streaming bypasses the mixer.
    virtual void follow_volume() = 0;
    // Takes the flag the device notifications set when the default output device changed.
    virtual bool default_changed() = 0;
    // The sound clock in seconds.
    virtual double seconds() = 0;
};

// The audio thread's own state between passes.
struct AudioWatch {
    int kind = 0;  // 0 none, 1 kernel streaming, 2 WASAPI
    int32_t settings_version = 0;
    int output_setting = 0;
    uint64_t next_open = 0;  // milliseconds of the tick count
    uint64_t next_volume = 0;
    uint64_t next_report = 0;
    bool no_device_reported = false;
    bool running_logged = false;
    uint32_t underrun_baseline = 0;
    double open_time = 0.0;
    // While set, `auto` skips kernel streaming; lifted by any change of the Output setting.
    bool ks_banned = false;
    double no_device_clock = 0.0;
    double carry = 0.0;  // frames under a block, rendered with the next pass
    float scratch[2 * 256] = {};
};

// The thread's start at tick count now_ms: the settings seen, an open at once, the first report
// in a minute.
void audio_watch_start(AudioWatch& w, AudioDevices& d, uint64_t now_ms);
// One pass at tick count now_ms: crackles and volume while kernel streaming, the reopen triggers,
// the (re)open when due, the minute's report. w.kind then says what is open.
void audio_watch_pass(AudioWatch& w, AudioDevices& d, uint64_t now_ms);
// Without an output: renders the frames due since the last pass in blocks of 256 and drops them,
// so the game's sound time runs on in real time. With one: the clock starts over from now.
void audio_watch_render(AudioWatch& w, double now_seconds);
// The output choice by the Output and Buffer settings: 0 none, 1 kernel streaming, 2 WASAPI.
int audio_choose_output(AudioDevices& d, bool ks_banned);
// The thread's end: the report when an output is open, then it is closed.
void audio_watch_stop(AudioWatch& w, AudioDevices& d);

// Raises the [Audio] Buffer by 0.5 ms after a crackle of n underruns; false when it is at its
// largest already.
bool audio_raise_buffer(unsigned n);

// The output's state for the status line, the played-time queries and the sound processor's
// output delay: kind and latency in ms.
void audio_set_output_state(int kind, double latency_ms);
int audio_output_kind();
double audio_output_latency_ms();
// Set while the Output setting is `ks` and kernel streaming could not start.
bool audio_ks_required_failed();
// Set while kernel streaming has a pin that allows one instance only.
bool audio_ks_exclusive();
void audio_set_ks_exclusive(bool on);
// The settings menu's status line for the audio output (translated); the snprintf result.
int audio_status_text(char* buffer, size_t size);
// Logs the scheduling-delay report.
void audio_timing_report();
