// WASAPI shared output: the low-latency path (IAudioClient3) near the Buffer setting when the
// system offers it, else the engine's default period; Windows mixes and applies the volumes.
#include "pc/audio/audio_wasapi.h"

#include <windows.h>

#include <audioclient.h>
#include <avrt.h>
#include <mmdeviceapi.h>
#include <mmreg.h>

#include <cmath>
#include <vector>

#include "base/log/log.h"
#include "kernel/vblank.h"
#include "pc/audio/audio_mix.h"
#include "pc/audio/audio_wasapi_rules.h"

namespace {

// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT.
constexpr GUID kSubtypeFloatGuid = {0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// The single stream instance, shared by the calling side and the render thread. The fields the
// thread reads are filled before CreateThread, and close joins the thread before it releases them;
// while both sides run, they signal each other through stop and lost.
struct WasapiStream {
    IMMDevice* device = nullptr;
    IAudioClient* client = nullptr;  // an IAudioClient3 on the low-latency path
    IAudioRenderClient* render = nullptr;
    HANDLE event = nullptr;
    UINT32 buffer_frames = 0;
    UINT32 period_frames = 0;
    int rate = 48000;
    int channels = 2;
    int bits = 32;
    bool is_float = true;
    double latency = 0.0;
    bool low_latency = false;
    HANDLE thread = nullptr;
    std::atomic<bool> stop{false}, lost{false};
    std::vector<float> buffer;
};

WasapiStream g_stream;

// Nulling the pointer lets audio_wasapi_close run on a half-opened or already closed stream
// without releasing anything twice.
template <typename T>
void release_com(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Each signal of the event makes one round: ask how much is free, borrow that much device memory,
// resample into s.buffer, convert into the device's format and hand it back. A failing call ends
// the loop and is published through lost; the thread releases none of the stream itself, which is
// left to audio_wasapi_close.
DWORD WINAPI render_thread(void*) {
    WasapiStream& s = g_stream;
    // CoUninitialize at the end must pair with a successful call here, so the result is kept.
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    DWORD task = 0;
    HANDLE mmcss = AvSetMmThreadCharacteristicsW(L"Pro Audio", &task);
    if (mmcss) {
        AvSetMmThreadPriority(mmcss, AVRT_PRIORITY_HIGH);
    } else {
        SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    }
    bool lost = false;
    while (!s.stop.load() && !lost) {
        // The timeout lets the loop look at stop even when the device no longer signals; without
        // it the endless wait in audio_wasapi_close could hang.
        if (WaitForSingleObject(s.event, 200) != WAIT_OBJECT_0) continue;
        UINT32 padding = 0;
        if (FAILED(s.client->GetCurrentPadding(&padding))) {
            lost = true;
            break;
        }
        // The padding is what is still queued: with a buffer of 1056 frames and 480 queued, 576
        // are written. n cannot exceed buffer_frames, the size s.buffer was made for.
        const UINT32 n = s.buffer_frames - padding;
        if (n == 0) continue;
        BYTE* data = nullptr;
        if (FAILED(s.render->GetBuffer(n, &data))) {
            lost = true;
            break;
        }
        audio_resample(s.buffer.data(), int(n), clock_seconds());
        audio_write_device_frames(s.buffer.data(), int(n), data, s.channels, s.bits, s.is_float);
        // Each successful GetBuffer needs its ReleaseBuffer with the frames written before the
        // next GetBuffer.
        if (FAILED(s.render->ReleaseBuffer(n, 0))) lost = true;
    }
    if (lost) s.lost.store(true);
    if (mmcss) AvRevertMmThreadCharacteristics(mmcss);
    if (com) CoUninitialize();
    return 0;
}

}  // namespace

// More than a check: it stores channels, rate, bits and sample type in g_stream, even when it
// returns false. The open and the render thread work from these stored values. Accepted are 32-bit
// float and 16, 24 or 32-bit integer samples.
bool audio_wasapi_format_ok(const tWAVEFORMATEX* format) {
    WasapiStream& s = g_stream;
    s.channels = format->nChannels;
    s.rate = int(format->nSamplesPerSec);
    s.bits = format->wBitsPerSample;
    s.is_float = format->wFormatTag == WAVE_FORMAT_IEEE_FLOAT;
    // An extensible format carries its sample type in SubFormat, not in the tag. The 22 bytes are
    // what WAVEFORMATEXTENSIBLE adds, so a shorter block is not read as one.
    if (format->wFormatTag == WAVE_FORMAT_EXTENSIBLE && format->cbSize >= 22) {
        const auto* ext = reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(format);
        s.is_float = IsEqualGUID(ext->SubFormat, kSubtypeFloatGuid);
    }
    if (s.channels < 1 || s.rate < 1) return false;
    return s.is_float ? s.bits == 32 : (s.bits == 16 || s.bits == 24 || s.bits == 32);
}

// Expects the previous stream to be closed, since the pointers in g_stream are overwritten. Once
// the endpoint is held, each failing exit goes through audio_wasapi_close, which frees whatever
// had been set up so far.
bool audio_wasapi_open(IMMDeviceEnumerator* enumerator, double period_ms) {
    WasapiStream& s = g_stream;
    if (!enumerator || FAILED(enumerator->GetDefaultAudioEndpoint(eRender, eConsole, &s.device))) return false;

    WAVEFORMATEX* format = nullptr;
    s.low_latency = false;
    IAudioClient3* client3 = nullptr;
    if (SUCCEEDED(s.device->Activate(__uuidof(IAudioClient3), CLSCTX_ALL, nullptr,
                                     reinterpret_cast<void**>(&client3)))) {
        UINT32 standard = 0, fundamental = 0, smallest = 0, largest = 0;
        if (SUCCEEDED(client3->GetMixFormat(&format)) && audio_wasapi_format_ok(format) &&
            SUCCEEDED(client3->GetSharedModeEnginePeriod(format, &standard, &fundamental, &smallest, &largest)) &&
            fundamental != 0) {
            const UINT32 p = audio_wasapi_low_latency_period(s.rate, period_ms, fundamental, smallest, largest);
            if (SUCCEEDED(client3->InitializeSharedAudioStream(AUDCLNT_STREAMFLAGS_EVENTCALLBACK, p, format, nullptr))) {
                s.period_frames = p;
                s.low_latency = true;
                // The reference moves to s.client; with client3 null, the release below does
                // nothing.
                s.client = client3;
                client3 = nullptr;
            }
        }
        release_com(client3);
    }
    if (!s.low_latency) {
        // The failed low-latency attempt may have left its mix format here; it is freed before
        // GetMixFormat stores a new one.
        if (format) CoTaskMemFree(format);
        format = nullptr;
        HRESULT hr = s.device->Activate(__uuidof(IAudioClient), CLSCTX_ALL, nullptr,
                                        reinterpret_cast<void**>(&s.client));
        if (SUCCEEDED(hr)) hr = s.client->GetMixFormat(&format);
        if (SUCCEEDED(hr) && !audio_wasapi_format_ok(format)) hr = E_FAIL;
        if (SUCCEEDED(hr)) {
            // A shared stream driven by events must pass 0 for both durations; the engine then
            // sizes the buffer itself.
            hr = s.client->Initialize(AUDCLNT_SHAREMODE_SHARED, AUDCLNT_STREAMFLAGS_EVENTCALLBACK, 0, 0, format,
                                      nullptr);
        }
        if (FAILED(hr)) {
            log_printf("audio: WASAPI: the output device refused the stream (0x%08X)", unsigned(hr));
            if (format) CoTaskMemFree(format);
            audio_wasapi_close();
            return false;
        }
        REFERENCE_TIME standard = 0, smallest = 0;
        s.client->GetDevicePeriod(&standard, &smallest);
        s.period_frames = audio_wasapi_default_period(s.rate, standard);
    }
    if (format) CoTaskMemFree(format);

    // The event resets itself, so each signal wakes the render loop once. It has to be set on the
    // client before Start, because the stream was initialized with the event callback flag.
    s.event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    if (!s.event || FAILED(s.client->SetEventHandle(s.event)) || FAILED(s.client->GetBufferSize(&s.buffer_frames)) ||
        FAILED(s.client->GetService(__uuidof(IAudioRenderClient), reinterpret_cast<void**>(&s.render)))) {
        log_printf("audio: WASAPI: the output device could not be set up");
        audio_wasapi_close();
        return false;
    }
    REFERENCE_TIME stream_latency = 0;
    if (FAILED(s.client->GetStreamLatency(&stream_latency))) stream_latency = 0;
    // A full buffer plus the stream's own latency, which comes in 100 ns units: 1056 frames at
    // 48000 Hz are 22 ms, and 100000 units add 10 ms, giving 32 ms.
    s.latency = s.buffer_frames * 1000.0 / s.rate + double(stream_latency) / 10000.0;
    // Two floats for each frame of a completely empty device buffer, plus 32 spare.
    s.buffer.assign(size_t(s.buffer_frames) * 2 + 32, 0.0f);

    BYTE* data = nullptr;
    // The buffer is queued full of silence before Start, so the device has something to play until
    // the render thread delivers. With the silent flag the memory need not be written.
    if (SUCCEEDED(s.render->GetBuffer(s.buffer_frames, &data))) {
        s.render->ReleaseBuffer(s.buffer_frames, AUDCLNT_BUFFERFLAGS_SILENT);
    }
    if (FAILED(s.client->Start())) {
        audio_wasapi_close();
        return false;
    }
    // Close leaves stop set, so it must be cleared before the thread starts or a reopened stream's
    // thread would end at once.
    s.stop.store(false);
    s.lost.store(false);
    // The resampler must know the device's rate before the render thread first draws from it.
    audio_resampler_reset(s.rate);
    s.thread = CreateThread(nullptr, 0, render_thread, nullptr, 0, nullptr);
    if (!s.thread) {
        // Without its render thread the stream would stand silent: let the audio thread render.
        log_printf("audio: WASAPI: the render thread could not start (%lu)", GetLastError());
        audio_wasapi_close();
        return false;
    }
    log_printf("audio: WASAPI shared%s, %d Hz %d-bit%s %d channels, period %u frames, buffer %u frames (%.1f ms latency)",
               s.low_latency ? " (low latency)" : "", s.rate, s.bits, s.is_float ? " float" : "", s.channels,
               unsigned(s.period_frames), unsigned(s.buffer_frames), s.latency);
    return true;
}

void audio_wasapi_close() {
    WasapiStream& s = g_stream;
    s.stop.store(true);
    if (s.thread) {
        // The thread uses the client, the render service and the event, so it has to be gone
        // before they are released. The render thread must not call this itself: it would wait for
        // its own end.
        WaitForSingleObject(s.thread, INFINITE);
        CloseHandle(s.thread);
        s.thread = nullptr;
    }
    if (s.client) s.client->Stop();
    release_com(s.render);
    release_com(s.client);
    release_com(s.device);
    if (s.event) CloseHandle(s.event);
    s.event = nullptr;
    s.lost.store(false);
}

bool audio_wasapi_lost() {
    return g_stream.lost.load();
}

// The value from the last successful setup; closing does not reset it.
double audio_wasapi_latency_ms() {
    return g_stream.latency;
}
