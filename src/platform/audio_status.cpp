/*
 * Builds the audio status text and the timing report in the caller's buffers, and tells whether
 * timing logging is switched on by an environment variable. The two formatters keep no state of
 * their own. The switch is read from the environment on first use and kept in an atomic, which
 * later calls answer from until the test function clears it.
 */
#include "platform/audio_status.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "platform/log.h"
#include "platform/ui_text.h"

namespace {

std::atomic<int32_t> g_timing{-1};  // -1 until first read

}  // namespace

int audio_status_format(char* buffer, size_t size, const AudioOutputState& output, const spu2::LatencyStats& stats) {
    if (output.kind == 1) {
        // The translated text serves as the snprintf format, so a translation must keep both %.1f
        // fields.
        const char* format = output.ks_exclusive ? "KS EXCLUSIVE %.1f + %.1f MS" : "KS %.1f + %.1f MS";
        return std::snprintf(buffer, size, ui_text_tr(format), output.latency_ms, stats.latency_ms);
    }
    if (output.kind == 2) {
        return std::snprintf(buffer, size, ui_text_tr("WASAPI %.1f + %.1f MS"), output.latency_ms, stats.latency_ms);
    }
    return std::snprintf(buffer, size, "%s", ui_text_tr(output.ks_required_failed ? "NONE (KS BUSY)" : "NONE"));
}

int audio_timing_report_format(char* buffer, size_t size, const spu2::LatencyStats& stats, unsigned limited_frames) {
    return std::snprintf(buffer, size,
                         "audio: scheduling delay %.1f ms, %u blocks (%u late, %u applied early), limiter on %u frames",
                         stats.latency_ms, stats.applied, stats.late, stats.applied_early, limited_frames);
}

bool audio_timing_enabled() {
    int32_t state = g_timing.load();
    if (state >= 0) return state == 1;
    const char* value = std::getenv("KZ8PC_AUDIO_TIMING");
    char* end = nullptr;
    const long n = value ? std::strtol(value, &end, 10) : 0;
    // When strtol finds no digits, end stays at value, so "on" counts as off; "1" and "25" switch
    // it on, "0" and "-3" do not.
    const int32_t on = value && end != value && n > 0 ? 1 : 0;
    int32_t expected = -1;
    // Several threads may read the variable at once; the one that replaces the -1 logs the line,
    // so it is not repeated.
    if (g_timing.compare_exchange_strong(expected, on) && on) {
        log_printf("audio: logging the kernel stream's refill timing every 10 s (KZ8PC_AUDIO_TIMING)");
    }
    return g_timing.load() == 1;
}

void audio_timing_forget_for_test() {
    g_timing.store(-1);
}
