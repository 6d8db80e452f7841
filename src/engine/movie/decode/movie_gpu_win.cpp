// The GPU decoder's device: a Direct3D 11 device of its own on the renderer's adapter, handed to
// Media Foundation's source reader through a DXGI device manager, and ten shared textures with
// keyed mutexes that the renderer opens.
#include <windows.h>

#include <d3d10.h>
#include <d3d11.h>
#include <dxgi.h>
#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include "base/log/log.h"
#include "devices/gpu/gpu.h"
#include "engine/movie/decode/movie_gpu.h"
#include "engine/movie/mp4/media_foundation_reader.h"
#include "engine/movie/mp4/mp4_audio.h"
#include "engine/movie/mp4/mp4_video.h"

namespace {

// The reader's stream constants are enumerators, while its methods take a DWORD index.
constexpr DWORD kVideo = DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

template <class T>
void drop(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Owns every COM pointer it holds and is driven in the order start, read, makeSlots, then any mix
// of read, fill and seek. A step that fails leaves what it has made in the members, and close
// releases it.
class D3DVideo final : public MovieGpuVideo {
public:
    ~D3DVideo() override { close(); }

    bool start(const std::string& path, MovieGpuFormat* format) override {
        media_foundation_start(&mf_);
        // The order matters: the reader is given the device manager that createDevice makes, and
        // the type can be read only from an open reader.
        return mf_.available && createDevice() && openReader(path) && readType(format);
    }

    void* read(int64_t* time) override {
        for (;;) {
            IMFSample* sample = nullptr;
            DWORD flags = 0;
            LONGLONG at = 0;
            const HRESULT hr = reader_->ReadSample(kVideo, 0, nullptr, &flags, &at, &sample);
            if (FAILED(hr)) {
                log_printf("movie: a video frame does not decode (0x%08lX)", static_cast<unsigned long>(hr));
                return nullptr;
            }
            if (flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) {
                // Only the position of the visible part is taken from the new type; later copies
                // read from there at the size the slots were made with.
                MovieGpuFormat ignored;  // the slots keep their size
                readType(&ignored, false);
            }
            if (flags & MF_SOURCE_READERF_ENDOFSTREAM) {
                if (sample) sample->Release();
                return nullptr;
            }
            // ReadSample can succeed without a sample, for instance at a gap in the stream, so
            // this is no end and the loop asks again.
            if (!sample) continue;
            *time = at;
            return sample;
        }
    }

    void release(void* sample) override {
        if (sample) static_cast<IMFSample*>(sample)->Release();
    }

    bool makeSlots(void* sample, void* handles[kMovieGpuSlots]) override {
        ID3D11Texture2D* source = nullptr;
        UINT sub = 0;
        // The description starts from the sample's own texture so that the slots share its pixel
        // format, which a region copy between textures requires. Size, array and use are then
        // replaced, as the decoder's texture may be larger and one of an array.
        if (!sampleTexture(sample, &source, &sub)) return false;
        D3D11_TEXTURE2D_DESC desc;
        source->GetDesc(&desc);
        source->Release();
        desc.Width = UINT(width_);
        desc.Height = UINT(height_);
        desc.MipLevels = 1;
        desc.ArraySize = 1;
        desc.SampleDesc = {1, 0};
        desc.Usage = D3D11_USAGE_DEFAULT;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET;
        desc.CPUAccessFlags = 0;
        desc.MiscFlags = D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX;
        for (int s = 0; s < kMovieGpuSlots; ++s) {
            IDXGIResource* shared = nullptr;
            HANDLE handle = nullptr;
            HRESULT hr = device_->CreateTexture2D(&desc, nullptr, &slots_[s]);
            if (SUCCEEDED(hr)) hr = slots_[s]->QueryInterface(__uuidof(IDXGIKeyedMutex), reinterpret_cast<void**>(&mutexes_[s]));
            if (SUCCEEDED(hr)) hr = slots_[s]->QueryInterface(__uuidof(IDXGIResource), reinterpret_cast<void**>(&shared));
            // This kind of shared handle holds no reference to the texture and is not closed; it
            // is good for opening only while the slot's texture exists.
            if (SUCCEEDED(hr)) hr = shared->GetSharedHandle(&handle);
            if (shared) shared->Release();
            if (FAILED(hr)) {
                log_printf("movie: no shared %d x %d texture (0x%08lX)", width_, height_, static_cast<unsigned long>(hr));
                return false;
            }
            handles[s] = handle;
        }
        return true;
    }

    bool fill(int slot, void* sample) override {
        ID3D11Texture2D* source = nullptr;
        UINT sub = 0;
        if (slot < 0 || slot >= kMovieGpuSlots || !sampleTexture(sample, &source, &sub)) return false;
        bool done = false;
        // Compared with S_OK and not tested with SUCCEEDED, because a timeout comes back as
        // WAIT_TIMEOUT, which counts as a success code. Releasing with the same key, 0, lets the
        // next acquire with 0 succeed.
        if (mutexes_[slot]->AcquireSync(0, 100) == S_OK) {
            // Right, bottom and back are exclusive. A 1920 x 1080 picture at 0, 0 in a 1920 x 1088
            // texture gives columns 0 to 1919 and rows 0 to 1079, leaving out the 8 padding rows;
            // back must be 1, as a box without depth copies nothing.
            const D3D11_BOX box{UINT(left_), UINT(top_), 0, UINT(left_ + width_), UINT(top_ + height_), 1};
            context_->CopySubresourceRegion(slots_[slot], 0, 0, 0, 0, source, sub, &box);
            mutexes_[slot]->ReleaseSync(0);
            done = true;
        }
        source->Release();
        return done;
    }

    void seek(int64_t time) override {
        if (reader_) mf_reader_seek(reader_, time);
    }

    void closeReader() override { drop(reader_); }

    void close() override {
        // The reader goes before the manager and device it decodes with, and each slot's mutex
        // before its texture. Null members are skipped, so this also serves a start that failed
        // halfway and the destructor's call after the thread's own.
        drop(reader_);
        for (int s = 0; s < kMovieGpuSlots; ++s) {
            drop(mutexes_[s]);
            drop(slots_[s]);
        }
        if (context_) context_->ClearState();
        drop(manager_);
        drop(context_);
        drop(device_);
        media_foundation_stop(&mf_);
    }

private:
    bool createDevice() {
        // The adapter is taken from the renderer's device because textures shared through these
        // handles can be opened only by a device on the same adapter.
        ID3D11Device* renderer = gpu_device();
        if (!renderer) return false;
        IDXGIDevice* dxgi = nullptr;
        IDXGIAdapter* adapter = nullptr;
        if (FAILED(renderer->QueryInterface(__uuidof(IDXGIDevice), reinterpret_cast<void**>(&dxgi)))) return false;
        const HRESULT got = dxgi->GetAdapter(&adapter);
        dxgi->Release();
        if (FAILED(got)) return false;
        static const D3D_FEATURE_LEVEL levels[] = {D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0,
                                                   D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0};
        const UINT flags = D3D11_CREATE_DEVICE_VIDEO_SUPPORT | D3D11_CREATE_DEVICE_BGRA_SUPPORT;
        // With an explicit adapter the driver type has to be UNKNOWN; naming a hardware type as
        // well makes the call fail.
        HRESULT hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, flags, levels, 4, D3D11_SDK_VERSION,
                                       &device_, nullptr, &context_);
        // Runtimes without 11.1 refuse the whole list.
        if (hr == E_INVALIDARG)
            hr = D3D11CreateDevice(adapter, D3D_DRIVER_TYPE_UNKNOWN, nullptr, flags, levels + 1, 3, D3D11_SDK_VERSION,
                                   &device_, nullptr, &context_);
        adapter->Release();
        if (FAILED(hr)) {
            log_printf("movie: no video device (0x%08lX)", static_cast<unsigned long>(hr));
            return false;
        }
        // Media Foundation works with this device on its own threads while the decoder thread
        // copies through the immediate context, so Direct3D has to serialize the calls.
        ID3D10Multithread* guard = nullptr;
        if (SUCCEEDED(device_->QueryInterface(__uuidof(ID3D10Multithread), reinterpret_cast<void**>(&guard)))) {
            guard->SetMultithreadProtected(TRUE);
            guard->Release();
        }
        UINT token = 0;
        return SUCCEEDED(MFCreateDXGIDeviceManager(&token, &manager_)) &&
               SUCCEEDED(manager_->ResetDevice(device_, token));
    }

    bool openReader(const std::string& path) {
        IMFAttributes* attributes = nullptr;
        if (FAILED(MFCreateAttributes(&attributes, 3))) return false;
        attributes->SetUnknown(MF_SOURCE_READER_D3D_MANAGER, manager_);
        attributes->SetUINT32(MF_READWRITE_ENABLE_HARDWARE_TRANSFORMS, 1);
        // Video decoders usually give YUV pictures; this lets the reader convert them to the RGB32
        // asked for below, on the graphics card.
        attributes->SetUINT32(MF_SOURCE_READER_ENABLE_ADVANCED_VIDEO_PROCESSING, 1);
        const std::wstring wide = mf_wide_path(path.c_str());
        HRESULT hr = wide.empty() ? E_INVALIDARG : MFCreateSourceReaderFromURL(wide.c_str(), attributes, &reader_);
        attributes->Release();
        // Everything is deselected first so that the reader delivers video alone and does not hold
        // audio samples nobody reads.
        if (SUCCEEDED(hr)) hr = reader_->SetStreamSelection(DWORD(MF_SOURCE_READER_ALL_STREAMS), FALSE);
        if (SUCCEEDED(hr)) hr = reader_->SetStreamSelection(kVideo, TRUE);
        IMFMediaType* wanted = nullptr;
        if (SUCCEEDED(hr)) hr = MFCreateMediaType(&wanted);
        if (SUCCEEDED(hr)) hr = wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
        if (SUCCEEDED(hr)) hr = wanted->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
        if (SUCCEEDED(hr)) hr = reader_->SetCurrentMediaType(kVideo, nullptr, wanted);
        if (wanted) wanted->Release();
        return SUCCEEDED(hr);
    }

    // The visible part and the shape of the reader's type; with sizes, the visible size too.
    bool readType(MovieGpuFormat* format, bool sizes = true) {
        Mp4VideoFormat f;
        Mp4VideoArea area;
        if (!mf_video_format(reader_, &f) || !mp4_video_area(f, &area)) return false;
        left_ = area.left;
        top_ = area.top;
        if (sizes) {
            width_ = area.width;
            height_ = area.height;
        }
        format->width = width_;
        format->height = height_;
        // Width over height as displayed: 720 x 576 with a pixel aspect of 16/15 gives 768 / 576,
        // about 1.333.
        format->shape = area.width * area.pixel_aspect / area.height;
        return true;
    }

    // On success the caller owns a reference to the texture and must release it; sub is the
    // sample's place in a texture array. A sample held in system memory has no DXGI buffer and
    // gives false.
    static bool sampleTexture(void* sample, ID3D11Texture2D** texture, UINT* sub) {
        IMFMediaBuffer* buffer = nullptr;
        IMFDXGIBuffer* dxgi = nullptr;
        *texture = nullptr;
        HRESULT hr = static_cast<IMFSample*>(sample)->GetBufferByIndex(0, &buffer);
        if (SUCCEEDED(hr)) hr = buffer->QueryInterface(__uuidof(IMFDXGIBuffer), reinterpret_cast<void**>(&dxgi));
        if (SUCCEEDED(hr)) hr = dxgi->GetResource(__uuidof(ID3D11Texture2D), reinterpret_cast<void**>(texture));
        if (SUCCEEDED(hr)) hr = dxgi->GetSubresourceIndex(sub);
        if (dxgi) dxgi->Release();
        if (buffer) buffer->Release();
        // The texture may already have been obtained when the index query fails, so its reference
        // is given back here.
        if (FAILED(hr) && *texture) drop(*texture);
        return SUCCEEDED(hr) && *texture;
    }

    media_foundation_scope mf_;
    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    IMFDXGIDeviceManager* manager_ = nullptr;
    IMFSourceReader* reader_ = nullptr;
    ID3D11Texture2D* slots_[kMovieGpuSlots] = {};
    IDXGIKeyedMutex* mutexes_[kMovieGpuSlots] = {};
    // The corner follows type changes in mid-stream, while the size stays as start read it,
    // matching the slot textures.
    int32_t left_ = 0, top_ = 0, width_ = 0, height_ = 0;
};

}  // namespace

// No device is made here; that waits for start, which runs on the decoder thread, where COM has to
// be set up.
std::unique_ptr<MovieGpuVideo> movie_gpu_video_create() { return std::make_unique<D3DVideo>(); }
