// Media Foundation through its source reader. COM is started per thread (multithreaded) and
// given back when the thread ends; Media Foundation itself is started once and never shut down,
// so readers other threads hold stay valid.
#include <windows.h>

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <mutex>

#include "base/log/log.h"
#include "engine/movie/mp4/media_foundation_reader.h"
#include "engine/movie/mp4/mp4_audio.h"

namespace {

// Held across MFStartup itself, so a second thread waits for the outcome instead of starting it
// again.
std::mutex g_mf_lock;
bool g_mf_started = false;

// Starts Media Foundation once for the process; whether it runs.
bool startProcess() {
    std::lock_guard lock(g_mf_lock);
    if (!g_mf_started) {
        const HRESULT hr = MFStartup(0x20070, MFSTARTUP_FULL);
        if (FAILED(hr)) {
            log_printf("movie: Media Foundation does not start (0x%08lX): no MP4 movies", static_cast<unsigned long>(hr));
            return false;  // a later thread tries again
        }
        g_mf_started = true;
    }
    return true;
}

// Ties start and stop to one lifetime. As a thread_local it is built on a thread's first call of
// media_foundation_thread_ready and destroyed on that same thread, which is where CoUninitialize
// has to run.
struct ThreadScope {
    media_foundation_scope thread;
    ThreadScope() { media_foundation_start(&thread); }
    ~ThreadScope() { media_foundation_stop(&thread); }
};

// The reader is held as void* so that the shared header needs no Windows types; mp4_open_audio
// stores exactly this type.
IMFSourceReader* source(mp4_audio_reader* r) {
    return static_cast<IMFSourceReader*>(r->reader);
}

}  // namespace

bool mf_reader_seek(IMFSourceReader* reader, int64_t position) {
    PROPVARIANT at;
    PropVariantInit(&at);
    // With GUID_NULL as the time format, the position is a signed 64-bit count of 100 ns units.
    at.vt = VT_I8;
    at.hVal.QuadPart = position;
    const bool moved = SUCCEEDED(reader->SetCurrentPosition(GUID_NULL, at));
    PropVariantClear(&at);
    return moved;
}

IMFSourceReader* mp4_open_reader(const wchar_t* path, const char* name, DWORD stream, bool video_processing) {
    IMFAttributes* attributes = nullptr;
    // The attributes are optional: without them the file can still open, just with no video
    // processing.
    if (FAILED(MFCreateAttributes(&attributes, 1))) attributes = nullptr;
    if (attributes && video_processing) attributes->SetUINT32(MF_SOURCE_READER_ENABLE_VIDEO_PROCESSING, 1);
    IMFSourceReader* reader = nullptr;
    const HRESULT hr = MFCreateSourceReaderFromURL(path, attributes, &reader);
    if (attributes) attributes->Release();
    if (FAILED(hr)) {
        log_printf("movie: %s: Media Foundation cannot open it (0x%08lX)", name, static_cast<unsigned long>(hr));
        return nullptr;
    }
    // The order matters: deselecting all streams last would switch off the wanted one too.
    if (FAILED(reader->SetStreamSelection(DWORD(MF_SOURCE_READER_ALL_STREAMS), FALSE)) ||
        FAILED(reader->SetStreamSelection(stream, TRUE))) {
        reader->Release();
        return nullptr;
    }
    return reader;
}

void media_foundation_start(media_foundation_scope* t) {
    // S_FALSE (COM already running on this thread) counts as success and needs its own
    // CoUninitialize. When the thread already has another COM mode the call fails, com stays false
    // and nothing is given back later.
    t->com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    t->available = startProcess();
}

void media_foundation_stop(media_foundation_scope* t) {
    // The reset below keeps a second stop from giving COM back twice.
    if (t->com) CoUninitialize();
    *t = media_foundation_scope{};
}

bool media_foundation_thread_ready() {
    thread_local ThreadScope scope;
    return scope.thread.available;
}

bool mp4_open_audio(mp4_audio_reader* r, const wchar_t* path, const char* name) {
    // Releases the reader of an earlier open, and leaves r empty if this open fails.
    mp4_audio_close(r);
    IMFSourceReader* reader = mp4_open_reader(path, name, DWORD(MF_SOURCE_READER_FIRST_AUDIO_STREAM), false);
    if (!reader) {
        log_printf("movie: %s: no audio stream", name);
        return false;
    }
    const DWORD audio = DWORD(MF_SOURCE_READER_FIRST_AUDIO_STREAM);
    IMFMediaType* wanted = nullptr;
    // Each step runs only if the ones before it succeeded. A failure therefore falls through to
    // the check of rate and channels, which are still 0.
    HRESULT hr = MFCreateMediaType(&wanted);
    if (SUCCEEDED(hr)) hr = wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Audio);
    if (SUCCEEDED(hr)) hr = wanted->SetGUID(MF_MT_SUBTYPE, MFAudioFormat_PCM);
    if (SUCCEEDED(hr)) hr = wanted->SetUINT32(MF_MT_AUDIO_BITS_PER_SAMPLE, 16);
    if (SUCCEEDED(hr)) hr = reader->SetCurrentMediaType(audio, nullptr, wanted);
    if (wanted) wanted->Release();
    UINT32 rate = 0, channels = 0;
    IMFMediaType* given = nullptr;
    // The type asked for names neither rate nor channel count, so both are read back from the type
    // the reader settled on.
    if (SUCCEEDED(hr)) hr = reader->GetCurrentMediaType(audio, &given);
    if (SUCCEEDED(hr)) {
        if (FAILED(given->GetUINT32(MF_MT_AUDIO_SAMPLES_PER_SECOND, &rate))) rate = 0;
        if (FAILED(given->GetUINT32(MF_MT_AUDIO_NUM_CHANNELS, &channels))) channels = 0;
        given->Release();
    }
    // Also catches the failures above. The upper limit on rate keeps the cast to int32_t in range.
    if (rate == 0 || channels == 0 || rate > 0x7FFFFFFF || channels > 64) {
        log_printf("movie: %s: its audio does not decode (0x%08lX; AAC / MP3 are the formats)", name,
                   static_cast<unsigned long>(SUCCEEDED(hr) ? E_FAIL : hr));
        reader->Release();
        return false;
    }
    r->reader = reader;
    r->rate = int32_t(rate);
    r->channels = int32_t(channels);
    r->skip_target = -1;
    return true;
}

bool mp4_read_audio(mp4_audio_reader* r, std::vector<int16_t>* samples) {
    IMFSourceReader* reader = source(r);
    if (!reader) return false;
    IMFSample* sample = nullptr;
    LONGLONG time = 0;
    // A read can succeed without bringing a sample, so the loop goes on until a sample, the end or
    // an error.
    for (;;) {
        DWORD flags = 0;
        const HRESULT hr =
            reader->ReadSample(DWORD(MF_SOURCE_READER_FIRST_AUDIO_STREAM), 0, nullptr, &flags, &time, &sample);
        if (FAILED(hr) || (flags & (MF_SOURCE_READERF_ENDOFSTREAM | MF_SOURCE_READERF_ERROR))) {
            if (sample) sample->Release();
            return false;
        }
        if (sample) break;
    }
    IMFMediaBuffer* buffer = nullptr;
    BYTE* bytes = nullptr;
    DWORD length = 0;
    // If the conversion works but the lock fails, buffer is already set and has to be released as
    // well as the sample.
    if (FAILED(sample->ConvertToContiguousBuffer(&buffer)) || FAILED(buffer->Lock(&bytes, nullptr, &length))) {
        if (buffer) buffer->Release();
        sample->Release();
        return false;
    }
    // Two bytes per value and channel: 4096 bytes of stereo are 1024 frames.
    const size_t frames = length / (2u * unsigned(r->channels));
    // The frames are copied into samples here, so the buffer may be unlocked afterwards.
    mp4_audio_take(r, reinterpret_cast<const int16_t*>(bytes), frames, time, samples);
    buffer->Unlock();
    buffer->Release();
    sample->Release();
    return true;
}

bool mp4_audio_seek(mp4_audio_reader* r, int64_t position) {
    IMFSourceReader* reader = source(r);
    if (!reader) return false;
    const bool moved = mf_reader_seek(reader, position);
    // mp4_audio_take uses the target to drop frames before the position. A move to 0 has none to
    // drop, and a failed move clears an older target.
    r->skip_target = moved && position > 0 ? position : -1;
    return moved;
}

void mp4_audio_close(mp4_audio_reader* r) {
    if (IMFSourceReader* reader = source(r)) reader->Release();
    *r = mp4_audio_reader{};
}
