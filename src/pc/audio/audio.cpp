// The audio thread: chooses and opens the output, watches it, reopens it when the settings or the
// default device change or the device is lost, and renders in real time without a device when
// none opens. The output's own render thread pulls the frames while one is open.
#include "pc/audio/audio.h"

#include <windows.h>

#include <audiopolicy.h>
#include <endpointvolume.h>
#include <mmdeviceapi.h>

#include <cmath>
#include <cstdlib>

#include "base/log/log.h"
#include "base/ui_text/ui_text.h"
#include "engine/sound/spu2.h"
#include "files/settings/settings.h"
#include "files/settings/settings_menu_notice.h"
#include "kernel/vblank.h"
#include "pc/audio/audio_ks.h"
#include "pc/audio/audio_mix.h"
#include "pc/audio/audio_status.h"
#include "pc/audio/audio_wasapi.h"

namespace {

std::atomic<bool> g_quit{false};
// Set from the device notification and taken by the audio thread with an exchange, so several
// changes between two looks count as one.
std::atomic<bool> g_default_changed{false};
std::atomic<bool> g_running{false};
// Not null from a successful start until audio_stop has joined the thread; audio_start uses it to
// avoid a second thread.
HANDLE g_thread = nullptr;
double g_thread_start = 0.0;  // clock_seconds at the audio thread's start
// Kernel streaming: the last open's record, the counter-to-sound-clock offset and the exclusive
// warning shown.
AudioKsInfo g_ks_info{};
// Added to the stream's counter time to get clock_seconds time. With the clock at 12.0 and the
// counter at 5000.0 it is -4988.0, so counter time 5000.5 becomes 12.5.
double g_clock_offset = 0.0;
bool g_exclusive_notice_shown = false;  // once a run

// While kernel streaming bypasses the Windows mixer, the endpoint's volume (where the driver
// does not apply it) and the game's volume-mixer slider are applied in software.
struct AudioVolumeFollow {
    // An owned reference, kept only while the volume or the mute has to be applied here; null
    // otherwise.
    IAudioEndpointVolume* endpoint = nullptr;
    bool software_volume = false;
    bool software_mute = false;
    ISimpleAudioVolume* session = nullptr;
};
AudioVolumeFollow g_follow;

// Resetting the whole struct also clears the two software flags and the pointers, so a second call
// releases nothing twice.
void follow_release() {
    if (g_follow.endpoint) g_follow.endpoint->Release();
    if (g_follow.session) g_follow.session->Release();
    g_follow = AudioVolumeFollow{};
}

// Multiplies the endpoint's level by the mixer slider and publishes the product. The level comes
// in decibels: -20 dB gives 0.1, and a slider at 0.5 makes that 0.05. Either mute forces 0, and a
// query that fails leaves its factor out.
void follow_volume() {
    float g = 1.0f;
    if (g_follow.endpoint) {
        float db = 0.0f;
        BOOL mute = FALSE;
        if (g_follow.software_volume && SUCCEEDED(g_follow.endpoint->GetMasterVolumeLevel(&db)))
            g = std::pow(10.0f, db / 20.0f);
        if (g_follow.software_mute && SUCCEEDED(g_follow.endpoint->GetMute(&mute)) && mute) g = 0.0f;
    }
    if (g_follow.session) {
        float v = 1.0f;
        BOOL mute = FALSE;
        if (SUCCEEDED(g_follow.session->GetMasterVolume(&v))) g *= v;
        if (SUCCEEDED(g_follow.session->GetMute(&mute)) && mute) g = 0.0f;
    }
    audio_output_volume.exchange(g);
}

// Takes the default console output as it is at this moment, so it has to run again after a reopen.
// The calling thread needs COM initialised. Whatever cannot be had stays null, and follow_volume
// then skips it.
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
            // If the driver does not answer, it counts as applying neither, and both volume and
            // mute are then done in software.
            if (FAILED(g_follow.endpoint->QueryHardwareSupport(&support))) support = 0;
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
            // A null session id with FALSE means this process's default session, the one its
            // slider in the Windows volume mixer controls.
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
    // Publishes the gain now instead of at the next poll, so the stream does not go on at full
    // volume until then.
    follow_volume();
}

void ks_log_sink(const char* line) {
    log_printf("audio: %s", line);
}

void log_ks_timing(const char* suffix) {
    char line[400];
    // The order of the tests matters: fetching a timing record marks it as reported, so it is
    // asked for only when timing output is on.
    if (audio_timing_enabled() && audio_ks_timing(line, sizeof line))
        log_printf("audio: %s; the longest wait for the sound lock %.2f ms%s", line, spu2::take_max_wait(), suffix);
}

// Kernel streaming at this buffer; on success its state, its log line, the volume following and
// the warning when the pin allows this program alone.
bool open_kernel_streaming(double buffer_ms) {
    // The record, the clock offset and the resampler are all set before the open, because the
    // render thread can call audio_ks_render_callback before audio_ks_open returns. The 48000 is
    // only a start; the callback switches to the pin's rate when it differs.
    g_ks_info = AudioKsInfo{};
    g_clock_offset = clock_seconds() - audio_ks_seconds();
    audio_resampler_reset(48000);
    if (!audio_ks_open(audio_ks_render_callback, nullptr, buffer_ms, &g_ks_info)) return false;
    const AudioKsInfo& i = g_ks_info;
    audio_set_output_state(1, i.latency_ms);
    log_printf("audio: kernel streaming to %s: %d Hz %d-bit%s %d channels, %s, period %d frames, buffer %d "
               "frames (%.1f ms latency)",
               i.device, i.rate, i.bits, i.is_float ? " float" : "", i.channels,
               i.wavert ? "WaveRT" : "standard streaming", i.period_frames, i.buffer_frames, i.latency_ms);
    follow_start();
    // Only a reported count of exactly 1 means exclusive use. A count of 0 means the driver did
    // not report one, and no warning follows. The log line comes at every such open, the notice in
    // the menu once.
    if (i.instances == 1) {
        audio_set_ks_exclusive(true);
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
    return true;
}

}  // namespace

namespace audio {
namespace {

// Tells the audio thread when the default output device changes.
class DeviceNotify : public IMMNotificationClient {
public:
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
        if (IsEqualIID(iid, __uuidof(IUnknown)) || IsEqualIID(iid, __uuidof(IMMNotificationClient))) {
            // The pointer handed out is a reference of its own, which the receiver gives back with
            // Release.
            AddRef();
            *out = static_cast<IMMNotificationClient*>(this);
            return S_OK;
        }
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ULONG(++refs_); }
    // The count starts at 1 for the reference audio_thread holds. The destructor is private, so
    // the object can only go away here, when the last reference is returned.
    ULONG STDMETHODCALLTYPE Release() override {
        const long left = --refs_;
        if (left == 0) delete this;
        return ULONG(left);
    }
    HRESULT STDMETHODCALLTYPE OnDeviceStateChanged(LPCWSTR, DWORD) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceAdded(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDeviceRemoved(LPCWSTR) override { return S_OK; }
    HRESULT STDMETHODCALLTYPE OnDefaultDeviceChanged(EDataFlow flow, ERole role, LPCWSTR) override {
        // Windows reports each role and direction separately. Only the console role for playback
        // matters, the same one follow_start asks for.
        if (flow == eRender && role == eConsole) g_default_changed.store(true);
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE OnPropertyValueChanged(LPCWSTR, const PROPERTYKEY) override { return S_OK; }

private:
    virtual ~DeviceNotify() = default;
    std::atomic<long> refs_{1};
};

// The Windows outputs under the audio thread's decisions.
class WindowsDevices : public AudioDevices {
public:
    // The enumerator is borrowed, not counted, so it must outlive this object. It may be null, and
    // wasapi_open then fails while kernel streaming can still be tried.
    explicit WindowsDevices(IMMDeviceEnumerator* enumerator) : enumerator_(enumerator) {}
    bool ks_open(double buffer_ms) override { return open_kernel_streaming(buffer_ms); }
    bool ks_busy() override { return audio_ks_busy(); }
    uint32_t ks_underruns() override { return audio_ks_underruns(); }
    bool ks_failed() override { return audio_ks_failed(); }
    void ks_timing() override { log_ks_timing(""); }
    bool wasapi_open(double buffer_ms) override {
        if (!enumerator_ || !audio_wasapi_open(enumerator_, buffer_ms)) return false;
        // The state numbers are the output kinds used throughout: 0 for none, 1 for kernel
        // streaming, 2 for WASAPI.
        audio_set_output_state(2, audio_wasapi_latency_ms());
        return true;
    }
    bool wasapi_lost() override { return audio_wasapi_lost(); }
    void close(int kind) override { audio_close_output(kind); }
    // The leading colons reach the global function; without them the method would call itself
    // without end.
    void follow_volume() override { ::follow_volume(); }
    bool default_changed() override { return g_default_changed.exchange(false); }
    double seconds() override { return clock_seconds(); }

private:
    IMMDeviceEnumerator* enumerator_;
};

// Owns COM, the enumerator and the notification object for the whole life of the sound output.
// They are set up before the watch starts and taken down in reverse after it has stopped.
DWORD WINAPI audio_thread(void*) {
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    IMMDeviceEnumerator* enumerator = nullptr;
    DeviceNotify* notify = nullptr;
    HRESULT hr = CoCreateInstance(__uuidof(MMDeviceEnumerator), nullptr, CLSCTX_ALL, __uuidof(IMMDeviceEnumerator),
                                  reinterpret_cast<void**>(&enumerator));
    // Not fatal: the thread goes on without an enumerator, so there are no default-device
    // notifications and no WASAPI, but kernel streaming and rendering without a device remain.
    if (FAILED(hr)) {
        log_printf("audio: no MMDevice enumerator (0x%08X): no WASAPI", unsigned(hr));
        enumerator = nullptr;
    } else {
        notify = new DeviceNotify;
        enumerator->RegisterEndpointNotificationCallback(notify);
    }
    audio_ks_set_log(ks_log_sink);

    WindowsDevices devices(enumerator);
    static AudioWatch watch;  // one audio thread; its scratch block stays off the stack
    audio_watch_start(watch, devices, GetTickCount64());
    while (!g_quit.load()) {
        audio_watch_pass(watch, devices, GetTickCount64());
        // With no output open there is no render thread to pull frames, so this loop renders
        // against the clock itself and wakes about every 5 ms.
        if (watch.kind == 0) {
            audio_watch_render(watch, clock_seconds());
            Sleep(5);
        } else {
            Sleep(20);
            audio_watch_render(watch, clock_seconds());
        }
    }

    // The watch stops while the enumerator is still alive, since the devices object holds only a
    // plain pointer to it.
    audio_watch_stop(watch, devices);
    if (enumerator) {
        // Unregistering comes before the releases: once it returns, Windows makes no more calls
        // into the object, and the last Release may delete it.
        if (notify) enumerator->UnregisterEndpointNotificationCallback(notify);
        enumerator->Release();
    }
    if (notify) notify->Release();
    // Balances only a successful CoInitializeEx, and comes after the last interface has been
    // released.
    if (com) CoUninitialize();
    return 0;
}

}  // namespace
}  // namespace audio

int audio_open_output(IMMDeviceEnumerator* enumerator) {
    audio::WindowsDevices devices(enumerator);
    return audio_choose_output(devices, false);
}

// Undoes either kind of open and, with kind 0, just resets the shared state. The stop must come
// before the timing line, because audio_ks_stop publishes the last unfinished timing window that
// the line reports.
void audio_close_output(int kind) {
    if (kind == 1) {
        audio_ks_stop();
        log_ks_timing(" (the last, to the stop)");
    }
    if (kind == 2) audio_wasapi_close();
    follow_release();
    // Back to full gain, because a WASAPI shared stream passes through the Windows mixer and would
    // otherwise be turned down twice.
    audio_output_volume.store(1.0f);
    audio_set_ks_exclusive(false);
    audio_set_output_state(0, 0.0);
}

// Runs on the kernel stream's render thread. The pin's rate is known by then, since audio_ks_open
// fills g_ks_info before it starts that thread.
void audio_ks_render_callback(void*, float* out, int count, double seconds) {
    if (g_ks_info.rate > 0 && g_ks_info.rate != audio_resampler_rate()) audio_resampler_reset(g_ks_info.rate);
    audio_resample(out, count, g_clock_offset + seconds);
}

bool audio_thread_running() {
    return g_running.load();
}

namespace {

void trace_to_log(const char* line) {
    log_printf("%s", line);
}

// KZ8PC_SND_TRACE: a decimal level above 0 turns the sound trace on, its lines to the log.
void audio_trace_start() {
    char value[8] = {};
    const DWORD n = GetEnvironmentVariableA("KZ8PC_SND_TRACE", value, sizeof value);
    // The call returns 0 for an unset or empty variable and the needed size when the text does not
    // fit, so 1 to 7 characters are all that the buffer of 8 can have received.
    if (n < 1 || n > 7) return;
    char* end = nullptr;
    const long level = std::strtol(value, &end, 10);
    // No digits at all leaves the end pointer at the start. Text after the number is ignored, so
    // 2x counts as level 2.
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
    // Cleared before the thread is created; a flag left over from an earlier audio_stop would end
    // the new thread's loop at once.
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

// Must not be called on the audio thread, which would wait for itself. The quit flag is seen at
// the next pass of the loop, and the wait then covers closing the output as well.
void audio_stop() {
    spu2::ads_stream_stop();  // the music feeder's thread ends with the output
    g_quit.store(true);
    if (g_thread) {
        WaitForSingleObject(g_thread, INFINITE);
        CloseHandle(g_thread);
        g_thread = nullptr;
        log_printf("audio: the audio thread ended after %.2f s", clock_seconds() - g_thread_start);
    }
    g_running.store(false);
    // Closed only after the join, when the audio thread can no longer render.
    audio_dump_close();
}
