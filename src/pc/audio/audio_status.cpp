/*
 * Builds the texts about the audio output: a short status, a timing report, and a notice for a
 * busy kernel streaming device. It also keeps the switch for timing logs, read from the
 * environment on first use and then cached in an atomic. The formatters work on the values passed
 * in, while audio_busy_notice looks up the menu key and shows the result.
 */
#include "pc/audio/audio_status.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "base/log/log.h"
#include "base/ui_text/ui_text.h"
#include "files/settings/hotkeys.h"
#include "files/settings/settings_menu_notice.h"

namespace {

std::atomic<int32_t> g_timing{-1};  // -1 until first read

}  // namespace

int audio_status_format(char* buffer, size_t size, const AudioOutputState& output, const spu2::LatencyStats& stats) {
    if (output.kind == 1) {
        const char* format = output.ks_exclusive ? "KS EXCLUSIVE %.1f + %.1f MS" : "KS %.1f + %.1f MS";
        // The translated text serves as the format, so a translation must keep both %.1f, output
        // latency first.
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
    // On for a value starting with a number above 0: "1" and "10x" turn it on, "0", "-1" and "yes"
    // do not.
    const int32_t on = value && end != value && n > 0 ? 1 : 0;
    int32_t expected = -1;
    // When several threads get here at once, just the one whose exchange succeeds logs the line,
    // and all return the stored value.
    if (g_timing.compare_exchange_strong(expected, on) && on) {
        log_printf("audio: logging the kernel stream's refill timing every 10 s (KZ8PC_AUDIO_TIMING)");
    }
    return g_timing.load() == 1;
}

void audio_timing_forget_for_test() {
    g_timing.store(-1);
}

std::string audio_busy_notice_text(bool with_wasapi, const char* key_text) {
    char text[1024];
    if (with_wasapi) {
        std::snprintf(text, sizeof text, "%s",
                      ui_text_tr("AUDIO: KERNEL STREAMING: THE DEVICE IS BUSY\n(WINDOWS OR ANOTHER PROGRAM IS PLAYING ON "
                                 "IT).\nPLAYING THROUGH WASAPI INSTEAD."));
    } else if (key_text && *key_text) {
        // A translation must keep the single %s, which receives the key's name.
        std::snprintf(text, sizeof text,
                      ui_text_tr("AUDIO: KERNEL STREAMING: THE DEVICE IS BUSY\n(WINDOWS OR ANOTHER PROGRAM IS PLAYING ON "
                                 "IT).\nNO SOUND: TRYING AGAIN EVERY 2 S.\nOR: %s, AUDIO OUTPUT, AUTO OR WASAPI."),
                      key_text);
    } else {
        std::snprintf(text, sizeof text, "%s",
                      ui_text_tr("AUDIO: KERNEL STREAMING: THE DEVICE IS BUSY\n(WINDOWS OR ANOTHER PROGRAM IS PLAYING ON "
                                 "IT).\nNO SOUND: TRYING AGAIN EVERY 2 S.\nOR: THE SETTINGS MENU, AUDIO OUTPUT, AUTO OR "
                                 "WASAPI."));
    }
    return text;
}

void audio_busy_notice(bool with_wasapi) {
    // Starts empty, so if no key text is filled in, the notice names the settings menu instead.
    char key[33] = {};
    if (!with_wasapi) hotkey_text(0, key, sizeof key);  // the settings menu's key
    settings_menu_notice(audio_busy_notice_text(with_wasapi, key).c_str(), 8.0);
}
