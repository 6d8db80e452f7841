// The MP4 video reader over Media Foundation: RGB32 out of the source reader's video processing.
#include <windows.h>

#include <mfapi.h>
#include <mferror.h>
#include <mfidl.h>
#include <mfreadwrite.h>

#include <string>

#include "base/log/log.h"
#include "engine/movie/mp4/media_foundation_reader.h"
#include "engine/movie/mp4/mp4_video.h"

namespace {

constexpr DWORD kVideo = DWORD(MF_SOURCE_READER_FIRST_VIDEO_STREAM);

IMFSourceReader* source(mp4_video_reader* r) { return static_cast<IMFSourceReader*>(r->reader); }

}  // namespace

// Converts in two calls, the first only counting characters. The result is empty when the
// conversion fails or the path is empty, and mp4_open_video then opens nothing.
std::wstring mf_wide_path(const char* path) {
    const int n = MultiByteToWideChar(CP_ACP, 0, path, -1, nullptr, 0);
    if (n <= 0) return {};
    std::wstring wide(size_t(n), L'\0');
    MultiByteToWideChar(CP_ACP, 0, path, -1, wide.data(), n);
    // The count n included the terminating NUL, which must not become part of the string.
    wide.resize(size_t(n - 1));
    return wide;
}

// Leaves out untouched when there is no current type. A missing attribute is no failure: its
// fields keep the defaults of Mp4VideoFormat.
bool mf_video_format(IMFSourceReader* reader, Mp4VideoFormat* out) {
    IMFMediaType* type = nullptr;
    if (FAILED(reader->GetCurrentMediaType(kVideo, &type))) return false;
    Mp4VideoFormat f;
    UINT32 width = 0, height = 0;
    if (SUCCEEDED(MFGetAttributeSize(type, MF_MT_FRAME_SIZE, &width, &height))) {
        // The cap keeps the value positive as an int32_t and the width times 4 far from overflow.
        f.frame_width = int32_t(std::min<UINT32>(width, 0x7FFF));
        f.frame_height = int32_t(std::min<UINT32>(height, 0x7FFF));
    }
    UINT32 numerator = 0, denominator = 0;
    if (SUCCEEDED(MFGetAttributeRatio(type, MF_MT_PIXEL_ASPECT_RATIO, &numerator, &denominator))) {
        f.aspect_numerator = numerator;
        f.aspect_denominator = denominator;
    }
    MFVideoArea area{};
    UINT32 area_size = 0;
    if (SUCCEEDED(type->GetBlob(MF_MT_MINIMUM_DISPLAY_APERTURE, reinterpret_cast<UINT8*>(&area), sizeof area,
                                &area_size)) &&
        area_size == sizeof area) {
        // Only the whole part of each offset is used; the fraction is dropped.
        f.aperture = true;
        f.aperture_x = area.OffsetX.value;
        f.aperture_y = area.OffsetY.value;
        f.aperture_width = int32_t(area.Area.cx);
        f.aperture_height = int32_t(area.Area.cy);
    }
    UINT32 stride = 0;
    if (SUCCEEDED(type->GetUINT32(MF_MT_DEFAULT_STRIDE, &stride))) {
        // The attribute is stored unsigned but carries a signed number, so the cast brings back
        // the negative stride of a bottom-up image.
        f.stride = int32_t(stride);
    } else {
        // Works the stride out from the width instead. If that fails too, it stays 0 and
        // mp4_video_take_format assumes width x 4.
        LONG computed = 0;
        if (SUCCEEDED(MFGetStrideForBitmapInfoHeader(MFVideoFormat_RGB32.Data1, UINT32(f.frame_width), &computed)))
            f.stride = int32_t(computed);
    }
    type->Release();
    *out = f;
    return true;
}

namespace {

// The sizes, crop and stride of the reader's current output type.
bool readFormat(mp4_video_reader* r) {
    // Taking the format also resizes r->pixels, so a pixel pointer handed out earlier may no
    // longer hold.
    Mp4VideoFormat f;
    return mf_video_format(source(r), &f) && mp4_video_take_format(r, f);
}

// Copies the visible rows of the sample's first buffer; false when the buffer cannot be used.
bool copySample(mp4_video_reader* r, IMFSample* sample) {
    IMFMediaBuffer* buffer = nullptr;
    if (FAILED(sample->GetBufferByIndex(0, &buffer))) return false;
    bool copied = false;
    IMF2DBuffer* flat = nullptr;
    // A 2D buffer reports its top row and signed pitch itself, so r->stride plays no part on this
    // path.
    if (SUCCEEDED(buffer->QueryInterface(IID_PPV_ARGS(&flat)))) {
        BYTE* row = nullptr;
        LONG pitch = 0;
        if (SUCCEEDED(flat->Lock2D(&row, &pitch))) {
            mp4_video_copy_rows(r, row, pitch);
            flat->Unlock2D();
            copied = true;
        }
        flat->Release();
    } else {
        BYTE* bytes = nullptr;
        DWORD length = 0;
        if (SUCCEEDED(buffer->Lock(&bytes, nullptr, &length))) {
            const int64_t stride = r->stride;
            const int64_t magnitude = stride < 0 ? -stride : stride;
            // A plain buffer has no pitch of its own, so r->stride describes it. Each row must
            // hold the visible width and the buffer the whole frame height, or nothing is copied.
            if (magnitude >= int64_t(r->visible_width) * 4 && int64_t(length) >= magnitude * r->frame_height) {
                // Bottom-up storage keeps the top row last: with a stride of -7680 and 1080 rows
                // it starts 7680 x 1079 = 8286720 bytes in.
                const BYTE* first = stride < 0 ? bytes + magnitude * (r->frame_height - 1) : bytes;
                mp4_video_copy_rows(r, first, ptrdiff_t(stride));
                copied = true;
            }
            buffer->Unlock();
        }
    }
    buffer->Release();
    return copied;
}

}  // namespace

bool mp4_open_video(mp4_video_reader* r, const char* path) {
    // Releases a reader still held from an earlier open before its pointer is overwritten.
    mp4_video_close(r);
    const std::wstring wide = mf_wide_path(path);
    IMFSourceReader* reader = wide.empty() ? nullptr : mp4_open_reader(wide.c_str(), path, kVideo, true);
    if (!reader) return false;
    // From here r owns the reader, so the failure path below releases it through mp4_video_close.
    r->reader = reader;
    IMFMediaType* wanted = nullptr;
    HRESULT hr = MFCreateMediaType(&wanted);
    if (SUCCEEDED(hr)) hr = wanted->SetGUID(MF_MT_MAJOR_TYPE, MFMediaType_Video);
    if (SUCCEEDED(hr)) hr = wanted->SetGUID(MF_MT_SUBTYPE, MFVideoFormat_RGB32);
    if (SUCCEEDED(hr)) hr = reader->SetCurrentMediaType(kVideo, nullptr, wanted);
    if (wanted) wanted->Release();
    // The format can be read only now, as the output type has just been set. A frame with nothing
    // visible also ends up here as an error.
    if (SUCCEEDED(hr) && !readFormat(r)) hr = MF_E_INVALIDMEDIATYPE;
    if (FAILED(hr)) {
        log_printf("movie: %s: its video does not decode (0x%08lX; H.264 in an .mp4 is the format)", path,
                   static_cast<unsigned long>(hr));
        mp4_video_close(r);
        return false;
    }
    return true;
}

bool mp4_read_frame(mp4_video_reader* r, int64_t* time, const uint8_t** pixels) {
    IMFSourceReader* reader = source(r);
    if (!reader) return false;
    // A read can succeed without delivering a sample, so the loop goes on until there is a
    // picture, an end or an error.
    for (;;) {
        IMFSample* sample = nullptr;
        DWORD flags = 0;
        LONGLONG at = 0;
        const HRESULT hr = reader->ReadSample(kVideo, 0, nullptr, &flags, &at, &sample);
        if (FAILED(hr)) {
            log_printf("movie: a video frame does not decode (0x%08lX)", static_cast<unsigned long>(hr));
            return false;
        }
        // A new type must be taken before this sample is copied, since its crop, stride and buffer
        // size may differ.
        if ((flags & MF_SOURCE_READERF_CURRENTMEDIATYPECHANGED) && !readFormat(r)) {
            if (sample) sample->Release();
            return false;
        }
        // A sample that arrives with either flag is not shown but still has to be released.
        if (flags & (MF_SOURCE_READERF_ENDOFSTREAM | MF_SOURCE_READERF_ERROR)) {
            if (sample) sample->Release();
            return false;
        }
        if (!sample) continue;
        const bool copied = copySample(r, sample);
        sample->Release();
        // A sample whose buffer cannot be used is skipped; the movie goes on with the next one.
        if (!copied) continue;
        if (time) *time = at;
        // The pointer is lent: the next read overwrites the pixels, and a format change or close
        // may free them.
        if (pixels) *pixels = r->pixels.data();
        return true;
    }
}

bool mp4_video_seek(mp4_video_reader* r, int64_t position) {
    IMFSourceReader* reader = source(r);
    return reader && mf_reader_seek(reader, position);
}

void mp4_video_close(mp4_video_reader* r) {
    // The reset below also clears the pointer, so closing twice, or closing a reader that was
    // never opened, does no harm.
    if (IMFSourceReader* reader = source(r)) reader->Release();
    *r = mp4_video_reader{};
}
