// The audio thread: chooses and opens the output, watches it, reopens it when the settings or the
// default device change or the device is lost, and renders in real time without a device when
// none opens. The output's own render thread pulls the frames while one is open.
#include "platform/audio.h"

#include <windows.h>

#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <cmath>
#include <cstdlib>

#include "engine/sound/native/spu2.h"
#include "platform/audio_ks.h"
#include "platform/audio_mix.h"
#include "platform/audio_status.h"
#include "platform/audio_wasapi.h"
#include "platform/log.h"
#include "platform/neighbours.h"
#include "platform/settings.h"
#include "platform/settings_menu_notice.h"
#include "platform/vblank.h"

namespace {

// Runs one thread that owns the output from opening to closing. audio_start creates it; its loop
// gathers the reasons to reopen, closes the output, waits briefly, opens again through
// audio_open_output, and renders by itself while there is none. The device notification just sets
// a flag that the loop consumes. The atomics carry the output's kind, latency and kernel streaming
// flags to the status calls. audio_stop sets the quit flag and waits until the loop has closed the
// output.
std::atomic<bool> g_quit{false};
std::atomic<bool> g_default_changed{false};
std::atomic<bool> g_ks_required_failed{false};
std::atomic<bool> g_ks_exclusive{false};
std::atomic<int32_t> g_kind{0};
std::atomic<double> g_latency{0.0};
std::atomic<bool> g_running{false};
HANDLE g_thread = nullptr;
double g_thread_start = 0.0;  // clock_seconds at the audio thread's start
// Kernel streaming: the last open's record, the counter-to-sound-clock offset, the ban that
// keeps `auto` on WASAPI after crackles at the largest buffer, and the exclusive warning shown.
AudioKsInfo g_ks_info{};
// Added to the counter time the render callback gets, it gives clock_seconds time: with the clock
// at 100.0 and the counter at 30.0 it is 70.0, and a callback at 30.5 renders for 100.5.
double g_clock_offset = 0.0;
bool g_ks_banned = false;
bool g_exclusive_notice_shown = false;  // once a run

// While kernel streaming bypasses the Windows mixer, the endpoint's volume (where the driver
// does not apply it) and the game's volume-mixer slider are applied in software.
struct AudioVolumeFollow {
    IAudioEndpointVolume* endpoint = nullptr;
    bool software_volume = false;
    bool software_mute = false;
    ISimpleAudioVolume* session = nullptr;
};
AudioVolumeFollow g_follow;

// Gives back both COM references and resets the flags. It may run with nothing held, which
// follow_start and audio_close_output rely on.
void follow_release() {
    if (g_follow.endpoint) g_follow.endpoint->Release();
    if (g_follow.session) g_follow.session->Release();
    g_follow = AudioVolumeFollow{};
}

void follow_volume() {
    float g = 1.0f;
    if (g_follow.endpoint) {
        float db = 0.0f;
        BOOL mute = FALSE;
        // The level is in decibels and becomes the factor 10^(db/20): -20 dB gives 0.1, and with
        // the slider at 0.5 the output gets 0.05. A failed query leaves the factor at 1.
        if (g_follow.software_volume && SUCCEEDED(g_follow.endpoint->GetMasterVolumeLevel(&db)))
            g = std::pow(10.0f, db / 20.0f);
        if (g_follow.software_mute && SUCCEEDED(g_follow.endpoint->GetMute(&mute)) && mute) g = 0.0f;
    }
    if (g_follow.session) {
        float v = 1.0f;
        BOOL mute = FALSE;
        if (SUCCEEDED(g_follow.session->GetMasterVolume(&v))) g *= v;
        // Mute is applied after the product, so it wins over the levels.
        if (SUCCEEDED(g_follow.session->GetMute(&mute)) && mute) g = 0.0f;
    }
    audio_output_volume.exchange(g);
}

// Finds the volume controls of the default output and keeps those that must be applied in
// software. A step may fail: what was not obtained stays null, and follow_volume passes over it.
void follow_start() {
    follow_release();
    IMMDeviceEnumerator* enumerator = nullptr;
    IMMDevice* device = nullptr;
    if (SUCCEEDED(CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                   reinterpret_cast<void**>(&enumerator))) &&
        SUCCEEDED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &device))) {
        if (SUCCEEDED(device->Activate(__uuidof(IAudioEndpointVolume), CLSCTX_ALL, nullptr,
                                       reinterpret_cast<void**>(&g_follow.endpoint)))) {
            DWORD support = 0;
            if (FAILED(g_follow.endpoint->QueryHardwareSupport(&support))) support = 0;
            // A set bit means the driver applies that control itself, and doing it here as well
            // would lower the sound twice. A failed query counts as no support, so both are then
            // done in software.
            g_follow.software_volume = !(support & ENDPOINT_HARDWARE_SUPPORT_VOLUME);
            g_follow.software_mute = !(support & ENDPOINT_HARDWARE_SUPPORT_MUTE);
            if (!g_follow.software_volume && !g_follow.software_mute) {
                g_follow.endpoint->Release();  // the driver applies both
                g_follow.endpoint = nullptr;
            }
        } else {
            g_follow.endpoint = nullptr;
        }
        IAudioSessionManager* sessions = nullptr;
        if (SUCCEEDED(device->Activate(__uuidof(IAudioSessionManager), CLSCTX_ALL, nullptr,
                                       reinterpret_cast<void**>(&sessions)))) {
            // The null session id asks for the process's default session. The session interface
            // holds its own reference, so the manager can be released right after.
            if (FAILED(sessions->GetSimpleAudioVolume(nullptr, FALSE, &g_follow.session))) g_follow.session = nullptr;
            sessions->Release();
        }
    }
    if (device) device->Release();
    if (enumerator) enumerator->Release();
    log_printf("audio: kernel streaming applies the game's volume mixer slider%s; the device's volume %s, its mute %s",
               g_follow.session ? "" : " (NOT FOUND)",
               g_follow.software_volume ? "here (software)" : "by the driver (hardware)",
               g_follow.software_mute ? "here (software)" : "by the driver (hardware)");
    follow_volume();
}

void ks_log_sink(const char* line) {
    log_printf("audio: %s", line);
}

// Writes a line only when timing is on and audio_ks_timing has one to give.
void log_ks_timing(const char* suffix) {
    char line[400];
    if (audio_timing_enabled() && audio_ks_timing(line, sizeof line))
        log_printf("audio: %s; the longest wait for the sound lock %.2f ms%s", line, spu2::take_max_wait(), suffix);
}

}  // namespace

namespace audio {
namespace {

// Tells the audio thread when the default output device changes.
class DeviceNotify : public IMMNotificationClient {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IMMNotificationClient))) {
            AddRef();
            *out = static_cast<IMMNotificationClient*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs_); }
    ULONG STDMETHODCALLTYPE Release() override {
        const long left = --refs_;
        if (left == 0) delete this;
        return ULONG(left);
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        // Just the console role counts, the same one follow_start asks for. The callback comes on
        // a system thread, so it leaves a flag and the reopening stays with audio_thread.
        if (flow == eRender && role == eConsole) g_default_changed.store(true);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    virtual ~DeviceNotify() = default;
    // Starts at 1 for the reference audio_thread holds from `new`; the private destructor leaves
    // deletion to Release.
    std::atomic<long> refs_{1};
};

// Crackles while kernel streaming: new underruns (after the first half second) raise the buffer,
// which restarts the output through the settings' change; a failed stream reopens; at the
// largest buffer `auto` gives up kernel streaming for WASAPI. True when the output must reopen.
bool audio_ks_crackles(uint32_t* baseline, double open_time, int output_setting) {
    const uint32_t u = audio_ks_underruns();
    const bool failed = audio_ks_failed();
    if (u == *baseline) {
        if (failed) log_printf("audio: kernel streaming failed: reopening");
        return failed;
    }
    const uint32_t fresh = u - *baseline;
    *baseline = u;
    // The baseline has moved up already, so these are not counted later: 2 underruns at 0.3 s are
    // dropped, and a total of 3 at 1.0 s is one fresh underrun. A failed stream gets no such grace
    // time.
    if (!failed && clock_seconds() - open_time < 0.5) return false;  // the start's own underruns
    if (audio_raise_buffer(fresh)) {
        if (failed) log_printf("audio: kernel streaming failed: reopening");
        return failed;
    }
    // At the largest buffer a stream that still runs is left alone despite its crackles; one that
    // has failed is reopened, and with `auto` kernel streaming is banned too.
    if (!failed) return false;
    if (output_setting == 0) {
        g_ks_banned = true;
        log_printf("audio: kernel streaming fails even at the largest buffer: WASAPI from now on (until [Audio] "
                   "Output changes)");
        osd_notice_post(ui_text_tr("Persistent insufficient audio buffer. Switching output..."));
    }
    log_printf("audio: kernel streaming failed: reopening");
    return true;
}

DWORD WINAPI audio_thread(void*) {
    // The result is kept because CoUninitialize may only balance an initialisation that succeeded.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    IMMDeviceEnumerator* enumerator = nullptr;
    DeviceNotify* notify = nullptr;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  reinterpret_cast<void**>(&enumerator));
    if (FAILED(hr)) {
        log_printf("audio: no MMDevice enumerator (0x%08X): no WASAPI", unsigned(hr));
        enumerator = nullptr;
    } else {
        notify = new DeviceNotify;
        enumerator->RegisterEndpointNotificationCallback(notify);
    }

    int32_t version = settings_audio_version.load();
    int output_setting = settings_audio_output();
    int kind = 0;
    // 0 lets the first pass open at once. Later it holds the earliest time of the next try: 200 ms
    // after a close, 2 s after a failed open.
    ULONGLONG next_open = 0;
    ULONGLONG next_report = GetTickCount64() + 60000;
    bool no_device_reported = false;
    double no_device_clock = clock_seconds();
    double carry = 0.0;
    static float scratch[2 * 256];
    bool running_logged = false;
    ULONGLONG next_volume = 0;
    uint32_t underrun_baseline = 0;
    double open_time = 0.0;
    audio_ks_set_log(ks_log_sink);

    while (!g_quit.load()) {
        const ULONGLONG now = GetTickCount64();
        if (settings_audio_output() != output_setting) {
            output_setting = settings_audio_output();
            g_ks_banned = false;  // any change of the setting lifts the ban
        }
        bool reopen = false;
        if (kind == 1) {
            reopen = audio_ks_crackles(&underrun_baseline, open_time, output_setting);
            if (now >= next_volume) {
                follow_volume();
                next_volume = now + 50;
            }
        }
        // Tested after the crackle check, so a buffer raised there can restart the output in the
        // same pass.
        if (settings_audio_version.load() != version) {
            version = settings_audio_version.load();
            log_printf("audio: the settings changed: restarting the output");
            reopen = true;
        }
        // The exchange clears the flag as it reads it: several changes before this pass cause one
        // reopen, and one that arrives later waits for the next pass.
        if (g_default_changed.exchange(false)) {
            log_printf("audio: the default output device changed: reopening");
            reopen = true;
        }
        if (kind == 2 && audio_wasapi_lost()) {
            log_printf("audio: WASAPI: the output device was lost: reopening");
            reopen = true;
        }
        if (reopen) {
            if (kind != 0) audio_timing_report();
            audio_close_output(kind);
            kind = 0;
            no_device_reported = false;
            next_open = now + 200;
        }
        if (kind == 0 && now >= next_open) {
            kind = audio_open_output(enumerator);
            underrun_baseline = 0;
            open_time = clock_seconds();
            next_volume = now + 50;
            if (kind == 0) {
                // Logged once per outage and not at each retry; a reopen clears the flag.
                if (!no_device_reported) {
                    if (g_ks_required_failed.load()) {
                        log_printf("audio: kernel streaming not possible (Output=ks): rendering on without a device, "
                                   "trying again every 2 s");
                        if (audio_ks_busy()) audio_busy_notice(false);
                    } else {
                        log_printf("audio: no output device: rendering on without one");
                    }
                }
                no_device_reported = true;
                next_open = now + 2000;
            }
        }
        if (now >= next_report) {
            audio_timing_report();  // every minute, whatever the output
            next_report = now + 60000;
        }
        if (!running_logged) {
            log_printf("audio: the audio thread runs (%s)",
                       kind == 1 ? "kernel streaming" : kind == 2 ? "WASAPI" : "no device");
            running_logged = true;
        }
        if (kind == 1) log_ks_timing("");
        if (kind == 0) {
            // No device: keep the sound's time going in real time and drop the frames.
            const double t = clock_seconds();
            double frames = (t - no_device_clock) * 48000.0 + carry;
            // At most 12000 frames, a quarter of a second, are caught up; after a longer stall the
            // rest is dropped and not rendered in one burst.
            if (frames > 12000.0) frames = 12000.0;
            no_device_clock = t;
            // Whole blocks of 256 are rendered and the remainder is carried: 10 ms give 480
            // frames, so one block with 224 left over. Without the carry the sound's time would
            // fall behind.
            while (frames >= 256.0) {
                audio_render_mix(scratch, 256, t);
                frames -= 256.0;
            }
            carry = frames;
            Sleep(5);
        } else {
            Sleep(20);
            // Keeps the no-device clock at the present while a device renders, so a later switch
            // to no device does not render the same stretch again.
            no_device_clock = clock_seconds();
            carry = 0.0;
        }
    }

    if (kind != 0) audio_timing_report();
    audio_close_output(kind);
    if (enumerator) {
        // Unregistering comes before the final Release of notify, because the enumerator must not
        // call a deleted object.
        if (notify) enumerator->UnregisterEndpointNotificationCallback(notify);
        enumerator->Release();
    }
    if (notify) notify->Release();
    if (com) CoUninitialize();
    return 0;
}

}  // namespace
}  // namespace audio

// Returns the kind that was opened. Setting 1 demands kernel streaming and gives 0 when that
// fails, 0 tries it first unless banned and then WASAPI, and other values go straight to WASAPI.
// The previous output must be closed before the call.
int audio_open_output(IMMDeviceEnumerator* enumerator) {
    const int output = settings_audio_output();
    const double buffer = settings_audio_buffer();
    g_ks_required_failed.store(false);
    g_ks_exclusive.store(false);
    if (output == 1 || (output == 0 && !g_ks_banned)) {
        g_ks_info = AudioKsInfo{};
        // Offset and resampler are set before the open, since the callback uses both and may come
        // as soon as the stream starts.
        g_clock_offset = clock_seconds() - audio_ks_seconds();
        audio_resampler_reset(48000);
        if (audio_ks_open(audio_ks_render_callback, nullptr, buffer, &g_ks_info)) {
            const AudioKsInfo& i = g_ks_info;
            audio_set_output_state(1, i.latency_ms);
            log_printf("audio: kernel streaming to %s: %d Hz %d-bit%s %d channels, %s, period %d frames, buffer %d "
                       "frames (%.1f ms latency)",
                       i.device, i.rate, i.bits, i.is_float ? " float" : "", i.channels,
                       i.wavert ? "WaveRT" : "standard streaming", i.period_frames, i.buffer_frames, i.latency_ms);
            follow_start();
            // An instance count of 1 is taken to mean that no other program can open the pin. The
            // log line comes at each such open, the menu notice once.
            if (i.instances == 1) {
                g_ks_exclusive.store(true);
                log_printf("audio: WARNING: kernel streaming has %s to itself: other programs (voice chat, a browser) "
                           "are silent on it while the game plays; [Audio] Output=wasapi shares it",
                           i.device);
                if (!g_exclusive_notice_shown) {
                    settings_menu_notice(ui_text_tr("AUDIO: KERNEL STREAMING HAS THIS DEVICE TO ITSELF.\nOTHER PROGRAMS "
                                                    "(VOICE CHAT, BROWSER) ARE SILENT ON IT\nWHILE THE GAME PLAYS. TO "
                                                    "SHARE IT: F2, AUDIO OUTPUT, WASAPI."),
                                         12.0);
                    g_exclusive_notice_shown = true;
                }
            }
            return 1;
        }
        if (output == 1) {
            g_ks_required_failed.store(true);
            return 0;
        }
        log_printf("audio: kernel streaming not possible: WASAPI instead");
        if (audio_ks_busy()) audio_busy_notice(true);
    }
    // Without an enumerator, as when its creation failed at the thread's start, WASAPI counts as
    // not opened and the thread renders without a device.
    if (!enumerator || !audio_wasapi_open(enumerator, buffer)) return 0;
    audio_set_output_state(2, audio_wasapi_latency_ms());
    return 2;
}

// The stream is stopped first, so the last timing line reaches to its end and the volume is reset
// after the rendering. Volume returns to 1 because follow_volume runs for kernel streaming alone;
// a shared WASAPI stream passes through the Windows mixer. With kind 0 this merely resets the
// state.
void audio_close_output(int kind) {
    if (kind == 1) {
        audio_ks_stop();
        log_ks_timing(" (the last, to the stop)");
    }
    if (kind == 2) audio_wasapi_close();
    follow_release();
    audio_output_volume.store(1.0f);
    g_ks_exclusive.store(false);
    audio_set_output_state(0, 0.0);
}

void audio_ks_render_callback(void*, float* out, int count, double seconds) {
    // The resampler starts at 48000; a device that runs at 44100 resets it on the first call that
    // sees the new rate, and later calls find the two equal.
    if (g_ks_info.rate > 0 && g_ks_info.rate != audio_resampler_rate()) audio_resampler_reset(g_ks_info.rate);
    audio_resample(out, count, g_clock_offset + seconds);
}

bool audio_raise_buffer(unsigned n) {
    const double b = settings_audio_buffer();
    // The small margin lets a value just under 20 ms count as the largest. The last step is cut
    // short: 19.7 goes to 20.0, not 20.2.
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
    // The latency becomes whole frames at 48 kHz, rounded down: 10.5 ms are 504 frames.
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
bool audio_thread_running() {
    return g_running.load();
}

int audio_status_text(char* buffer, size_t size) {
    spu2::LatencyStats stats{};
    spu2::latency_stats(&stats);
    const AudioOutputState output{audio_output_kind(), audio_output_latency_ms(), g_ks_exclusive.load(),
                                  g_ks_required_failed.load()};
    return audio_status_format(buffer, size, output, stats);
}

// Besides the call each minute, the loop calls this just before it closes an output.
void audio_timing_report() {
    spu2::LatencyStats stats{};
    spu2::latency_stats(&stats);
    char line[256];
    audio_timing_report_format(line, sizeof line, stats, audio_limited_frames());
    log_printf("%s", line);
}

namespace {

void trace_to_log(const char* line) {
    log_printf("%s", line);
}

// KZ8PC_SND_TRACE: a decimal level above 0 turns the sound trace on, its lines to the log.
void audio_trace_start() {
    char value[8] = {};
    const DWORD n = GetEnvironmentVariableA("KZ8PC_SND_TRACE", value, sizeof value);
    // The call returns the length without the ending zero when the value fits. 0 means unset or
    // empty, more than 7 that it did not fit the 8 bytes.
    if (n < 1 || n > 7) return;
    char* end = nullptr;
    const long level = std::strtol(value, &end, 10);
    // Leading digits are enough: `2x` traces at level 2, while `x2` leaves the trace off.
    if (end == value || level <= 0) return;
    spu2::set_trace(int(level), trace_to_log);
    log_printf("snd: tracing sound memory uploads, key-ons and voice reads (KZ8PC_SND_TRACE=%d)", int(level));
}

}  // namespace

void audio_start() {
    spu2::reset();
    if (!spu2::available()) log_printf("audio: no sound memory: the game runs without sound");
    spu2::set_timed(true, clock_seconds);
    audio_trace_start();
    audio_dump_open();
    audio_resampler_reset(48000);
    // Still true after an earlier audio_stop; a new thread would then leave its loop at once.
    g_quit.store(false);
    if (g_thread) return;  // started once
    g_thread_start = clock_seconds();
    g_thread = CreateThread(nullptr, 0, audio::audio_thread, nullptr, 0, nullptr);
    if (!g_thread) {
        log_printf("audio: the audio thread could not start (%lu): no sound", GetLastError());
        return;
    }
    g_running.store(true);
}

void audio_stop() {
    spu2::ads_stream_stop();  // the music feeder's thread ends with the output
    g_quit.store(true);
    if (g_thread) {
        // The wait has no limit, so audio_stop must not be called on the audio thread, which would
        // wait for itself. Clearing the handle afterwards lets audio_start create a thread again.
        WaitForSingleObject(g_thread, INFINITE);
        CloseHandle(g_thread);
        g_thread = nullptr;
        log_printf("audio: the audio thread ended after %.2f s", clock_seconds() - g_thread_start);
    }
    g_running.store(false);
    // Closed last, after the thread has shut the output and ended.
    audio_dump_close();
}
