/*
 * Runs the audio output as a small state machine: a pass collects the reasons to reopen, closes
 * the output, and opens one again through audio_choose_output once the wait is over. AudioWatch
 * holds the state between passes, and its kind decides whether audio_watch_render has to stand in
 * for a device. A crackle does not restart the output by itself; it raises the buffer setting, and
 * the pass reacts to the changed settings version. audio_watch_start must come before the first
 * pass. The state shown to the status line is kept apart in atomics.
 */
#include "pc/audio/audio_watch.h"

#include <atomic>

#include "base/log/log.h"
#include "base/ui_text/ui_text.h"
#include "devices/osd/osd_notice.h"
#include "engine/sound/spu2.h"
#include "files/settings/settings.h"
#include "pc/audio/audio_mix.h"
#include "pc/audio/audio_status.h"

namespace {

// The output state behind the getters below, atomic so that it can be asked for from a thread
// other than the one that sets it.
std::atomic<bool> g_ks_required_failed{false};
std::atomic<bool> g_ks_exclusive{false};
std::atomic<int32_t> g_kind{0};
std::atomic<double> g_latency{0.0};

void log_ks_reopen() {
    log_printf("audio: kernel streaming failed: reopening");
}

// Crackles while kernel streaming: new underruns (after the first half second) raise the buffer,
// which restarts the output through the settings' change; a failed stream reopens; at the
// largest buffer `auto` gives up kernel streaming for WASAPI. True when the output must reopen.
bool ks_crackles(AudioWatch& w, AudioDevices& d) {
    const uint32_t u = d.ks_underruns();
    const bool failed = d.ks_failed();
    if (u == w.underrun_baseline) {
        if (failed) log_ks_reopen();
        return failed;
    }
    // Unsigned subtraction stays right when the counter wraps: from 0xFFFFFFFE to 1 it gives 3.
    const uint32_t fresh = u - w.underrun_baseline;
    // Moved on before the early return below, so the underruns of the start are used up and not
    // counted as a crackle later.
    w.underrun_baseline = u;
    if (!failed && d.seconds() - w.open_time < 0.5) return false;  // the start's own underruns
    // With a running stream the raise is enough and false is returned, leaving the restart to the
    // settings check in audio_watch_pass. A failed stream asks for the reopen directly.
    if (audio_raise_buffer(fresh)) {
        if (failed) log_ks_reopen();
        return failed;
    }
    // At the largest buffer, crackles alone are put up with; the steps below are for a failed
    // stream.
    if (!failed) return false;
    // The ban applies to `auto` (0). When kernel streaming is required, it is simply reopened.
    if (w.output_setting == 0) {
        w.ks_banned = true;
        log_printf("audio: kernel streaming fails even at the largest buffer: WASAPI from now on (until [Audio] "
                   "Output changes)");
        osd_notice_post(ui_text_tr("Persistent insufficient audio buffer. Switching output..."));
    }
    log_ks_reopen();
    return true;
}

}  // namespace

void audio_watch_start(AudioWatch& w, AudioDevices& d, uint64_t now_ms) {
    w = AudioWatch{};
    w.settings_version = settings_audio_version.load();
    w.output_setting = settings_audio_output();
    w.next_open = 0;  // at once
    w.next_report = now_ms + 60000;
    // Starts the no-device clock at the present, so the first render does not count from zero.
    w.no_device_clock = d.seconds();
}

void audio_watch_pass(AudioWatch& w, AudioDevices& d, uint64_t now_ms) {
    if (settings_audio_output() != w.output_setting) {
        w.output_setting = settings_audio_output();
        w.ks_banned = false;  // any change of the setting lifts the ban
    }
    bool reopen = false;
    if (w.kind == 1) {
        reopen = ks_crackles(w, d);
        if (now_ms >= w.next_volume) {
            d.follow_volume();
            w.next_volume = now_ms + 50;
        }
    }
    // Comes after ks_crackles, so a buffer raised there can restart the output within the same
    // pass.
    if (settings_audio_version.load() != w.settings_version) {
        w.settings_version = settings_audio_version.load();
        log_printf("audio: the settings changed: restarting the output");
        reopen = true;
    }
    // Asking takes the flag, so it is read once in each pass, even if a reopen is already due; one
    // reopen then answers all the reasons.
    if (d.default_changed()) {
        log_printf("audio: the default output device changed: reopening");
        reopen = true;
    }
    if (w.kind == 2 && d.wasapi_lost()) {
        log_printf("audio: WASAPI: the output device was lost: reopening");
        reopen = true;
    }
    if (reopen) {
        // The report must come before kind is cleared, as it is logged here for an open output.
        if (w.kind != 0) audio_timing_report();
        d.close(w.kind);
        w.kind = 0;
        w.no_device_reported = false;
        // The output stays closed for at least 200 ms, so the open below waits for a later pass;
        // until then audio_watch_render sees kind 0 and keeps the sound going.
        w.next_open = now_ms + 200;
    }
    if (w.kind == 0 && now_ms >= w.next_open) {
        w.kind = audio_choose_output(d, w.ks_banned);
        // The new stream's underruns are compared with 0, and its first half second is measured
        // from open_time.
        w.underrun_baseline = 0;
        w.open_time = d.seconds();
        w.next_volume = now_ms + 50;
        if (w.kind == 0) {
            // Logged at the first failed attempt; the retries every 2 s stay quiet until a reopen
            // clears the flag.
            if (!w.no_device_reported) {
                if (g_ks_required_failed.load()) {
                    log_printf("audio: kernel streaming not possible (Output=ks): rendering on without a device, "
                               "trying again every 2 s");
                    if (d.ks_busy()) audio_busy_notice(false);
                } else {
                    log_printf("audio: no output device: rendering on without one");
                }
            }
            w.no_device_reported = true;
            w.next_open = now_ms + 2000;
        }
    }
    if (now_ms >= w.next_report) {
        audio_timing_report();  // every minute, whatever the output
        w.next_report = now_ms + 60000;
    }
    if (!w.running_logged) {
        log_printf("audio: the audio thread runs (%s)",
                   w.kind == 1 ? "kernel streaming" : w.kind == 2 ? "WASAPI" : "no device");
        w.running_logged = true;
    }
    if (w.kind == 1) d.ks_timing();
}

void audio_watch_render(AudioWatch& w, double now_seconds) {
    // Moving the clock along while a device plays means that, after a close, the frames are
    // counted from the last pass with a device.
    if (w.kind != 0) {
        w.no_device_clock = now_seconds;
        w.carry = 0.0;
        return;
    }
    // A stalled thread renders at most 250 ms at once, not a burst of everything it missed.
    double frames = (now_seconds - w.no_device_clock) * 48000.0 + w.carry;
    // 10 ms are 480 frames: one block of 256 is rendered and 224 are carried; the next 10 ms make
    // 704, so two blocks and 192 left. At the cap of 12000, 46 blocks run and 224 frames remain.
    if (frames > 12000.0) frames = 12000.0;
    w.no_device_clock = now_seconds;
    while (frames >= 256.0) {
        audio_render_mix(w.scratch, 256, now_seconds);
        frames -= 256.0;
    }
    w.carry = frames;
}

void audio_watch_stop(AudioWatch& w, AudioDevices& d) {
    if (w.kind != 0) audio_timing_report();
    d.close(w.kind);
    w.kind = 0;
}

int audio_choose_output(AudioDevices& d, bool ks_banned) {
    const int output = settings_audio_output();
    const double buffer = settings_audio_buffer();
    // Cleared first, so the outcome of an earlier attempt does not show through this one.
    g_ks_required_failed.store(false);
    g_ks_exclusive.store(false);
    if (output == 1 || (output == 0 && !ks_banned)) {
        if (d.ks_open(buffer)) return 1;
        if (output == 1) {
            g_ks_required_failed.store(true);  // no fallback when kernel streaming is required
            return 0;
        }
        log_printf("audio: kernel streaming not possible: WASAPI instead");
        if (d.ks_busy()) audio_busy_notice(true);
    }
    return d.wasapi_open(buffer) ? 2 : 0;
}

bool audio_raise_buffer(unsigned n) {
    const double b = settings_audio_buffer();
    // The limit sits a hair under 20, so a buffer that rounding left just short of the maximum
    // counts as largest. From 19.7 the raise stops at 20.0.
    if (b >= 19.999999999) return false;
    const double raised = b + 0.5 < 20.0 ? b + 0.5 : 20.0;
    log_printf("audio: a crackle (%u underrun%s) at a %.1f ms buffer: raising it to %.1f ms", n, n == 1 ? "" : "s", b,
               raised);
    osd_notice_post(ui_text_tr("Audio buffer insufficient. Raising buffer by 0.5ms..."));
    settings_set_audio_buffer(raised);
    return true;
}

void audio_set_output_state(int kind, double latency_ms) {
    g_kind.store(kind);
    g_latency.store(latency_ms, std::memory_order_release);
    std::atomic_thread_fence(std::memory_order_seq_cst);
    // The delay is handed over in frames at 48000 Hz, truncated: 10 ms give 480.
    spu2::set_output_delay(int(latency_ms * 48000.0 / 1000.0));
}

int audio_output_kind() {
    return g_kind.load();
}

double audio_output_latency_ms() {
    return g_latency.load(std::memory_order_acquire);
}

bool audio_ks_required_failed() {
    return g_ks_required_failed.load();
}

bool audio_ks_exclusive() {
    return g_ks_exclusive.load();
}

void audio_set_ks_exclusive(bool on) {
    g_ks_exclusive.store(on);
}

int audio_status_text(char* buffer, size_t size) {
    spu2::LatencyStats stats{};
    spu2::latency_stats(&stats);
    const AudioOutputState output{audio_output_kind(), audio_output_latency_ms(), audio_ks_exclusive(),
                                  audio_ks_required_failed()};
    return audio_status_format(buffer, size, output, stats);
}

void audio_timing_report() {
    spu2::LatencyStats stats{};
    spu2::latency_stats(&stats);
    char line[256];
    audio_timing_report_format(line, sizeof line, stats, audio_limited_frames());
    // The line goes through %s so that a percent sign in it is not read as a format.
    log_printf("%s", line);
}
