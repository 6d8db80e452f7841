/*
 * Decodes and encodes PNG through WIC's COM objects, with one shared routine for each direction.
 * The free functions set up COM and a factory for a single call, while ImagingContext keeps both
 * for many calls and passes its factory to the same routines. Decoding goes from a memory stream
 * through a format converter into the caller's vector. Encoding reorders the pixels, writes a
 * ".part" file and then moves it over the target. COM must be initialised on the thread before a
 * factory is created, and the factory released before COM is shut down.
 */
#include <windows.h>

#include <objbase.h>
#include <wincodec.h>

#include <string>

#include "devices/screenshot/png_file.h"
#include "devices/screenshot/png_pixels.h"

namespace {

// Accepts null and clears the caller's pointer, so the cleanup code can run after a failure at any
// step.
template <class T>
void release_wic(T*& object) {
    if (object) object->Release();
    object = nullptr;
}

// Needs COM already set up by the caller. Width, height and ratio are written just on success, but
// the pixel vector may already have been resized when a late step fails.
bool png_decode_with_factory(IWICImagingFactory* factory, const void* data, size_t size, std::vector<uint8_t>* pixels,
                             int32_t* width_out, int32_t* height_out, double* ratio_out) {
    // WIC streams over memory take a 32-bit size.
    if (!factory || !data || size == 0 || size > 0xFFFFFFFFu) return false;
    IWICStream* stream = nullptr;
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* frame = nullptr;
    IWICFormatConverter* converter = nullptr;
    bool ok = false;
    UINT width = 0, height = 0;
    // A loop that runs once: break jumps from any failed step to the shared cleanup below.
    do {
        if (FAILED(factory->CreateStream(&stream))) break;
        // The stream reads the caller's bytes in place, so they must stay valid until it is
        // released at the end of this function.
        if (FAILED(stream->InitializeFromMemory(static_cast<BYTE*>(const_cast<void*>(data)), DWORD(size)))) break;
        if (FAILED(factory->CreateDecoderFromStream(stream, &GUID_ContainerFormatPng, WICDecodeMetadataCacheOnDemand,
                                                    &decoder))) {
            break;
        }
        if (FAILED(decoder->GetFrame(0, &frame))) break;
        if (FAILED(frame->GetSize(&width, &height))) break;
        // Checked before the buffer is allocated, so a small file declaring a huge picture costs
        // no memory here. The limit also keeps the 32-bit stride and buffer size below from
        // overflowing.
        if (!png_size_ok(width, height)) break;
        if (FAILED(factory->CreateFormatConverter(&converter))) break;
        // Palette, grey and other source formats all come out as four bytes per pixel, which the
        // buffer size relies on.
        if (FAILED(converter->Initialize(frame, GUID_WICPixelFormat32bppRGBA, WICBitmapDitherTypeNone, nullptr, 0.0,
                                         WICBitmapPaletteTypeCustom))) {
            break;
        }
        pixels->resize(size_t(width) * height * 4);
        // The null rectangle means the whole picture, and a stride of width * 4 leaves no padding
        // between rows.
        if (FAILED(converter->CopyPixels(nullptr, width * 4, UINT(pixels->size()), pixels->data()))) break;
        ok = true;
    } while (false);
    if (ok) {
        *width_out = int32_t(width);
        *height_out = int32_t(height);
        // An unreadable resolution does not fail the decode; the ratio falls back to 1.
        if (ratio_out) {
            double dpi_x = 0.0, dpi_y = 0.0;
            *ratio_out = SUCCEEDED(frame->GetResolution(&dpi_x, &dpi_y)) ? png_pixel_ratio(dpi_x, dpi_y) : 1.0;
        }
    }
    release_wic(converter);
    release_wic(frame);
    release_wic(decoder);
    release_wic(stream);
    return ok;
}

// Writes directly to the path it is given and may leave an incomplete file on failure, so the
// caller passes a temporary name and deletes it. The rows must already be BGR or BGRA to match
// keep_alpha.
bool encode_to(IWICImagingFactory* factory, const wchar_t* path, const std::vector<uint8_t>& rows, int32_t width,
               int32_t height, double ratio, bool keep_alpha) {
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    bool ok = false;
    UINT bytes_per_pixel = keep_alpha ? 4 : 3;
    do {
        if (FAILED(factory->CreateStream(&stream))) break;
        if (FAILED(stream->InitializeFromFilename(path, GENERIC_WRITE))) break;
        if (FAILED(factory->CreateEncoder(GUID_ContainerFormatPng, nullptr, &encoder))) break;
        if (FAILED(encoder->Initialize(stream, WICBitmapEncoderNoCache))) break;
        if (FAILED(encoder->CreateNewFrame(&frame, nullptr))) break;
        if (FAILED(frame->Initialize(nullptr))) break;
        if (FAILED(frame->SetSize(UINT(width), UINT(height)))) break;
        double dpi_x, dpi_y;
        png_resolution_for_ratio(ratio, &dpi_x, &dpi_y);
        if (FAILED(frame->SetResolution(dpi_x, dpi_y))) break;
        WICPixelFormatGUID wanted = keep_alpha ? GUID_WICPixelFormat32bppBGRA : GUID_WICPixelFormat24bppBGR;
        WICPixelFormatGUID format = wanted;
        // The encoder may replace the requested format with the nearest one it supports. The rows
        // are already laid out for the wanted format, so a substitute counts as failure.
        if (FAILED(frame->SetPixelFormat(&format)) || !IsEqualGUID(format, wanted)) break;
        // Rows are packed: 1920 pixels without alpha take 5760 bytes.
        UINT stride = UINT(width) * bytes_per_pixel;
        if (FAILED(frame->WritePixels(UINT(height), stride, UINT(rows.size()), const_cast<BYTE*>(rows.data())))) break;
        // The frame has to be committed before the encoder, and the file is complete after both.
        if (FAILED(frame->Commit())) break;
        if (FAILED(encoder->Commit())) break;
        ok = true;
    } while (false);
    release_wic(frame);
    release_wic(encoder);
    // The stream holds the file open until it is released.
    release_wic(stream);
    return ok;
}

}  // namespace

ComApartment::ComApartment() {
    // This fails when the thread is already in a single-threaded apartment; the guard then leaves
    // that apartment's initialisation alone.
    HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // S_FALSE: already initialised the same way, which still needs its own uninitialise.
    initialised_ = SUCCEEDED(hr);
}

ComApartment::~ComApartment() {
    if (initialised_) CoUninitialize();
}

IWICImagingFactory* wic_factory_create() {
    IWICImagingFactory* factory = nullptr;
    // The newer class is asked for the older interface, so callers use the same type whichever
    // class is available.
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory2, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory)))) {
        return factory;
    }
    // Systems without the second version of the imaging library (Windows 7 before its platform
    // update) still read and write PNG with the first.
    factory = nullptr;
    if (SUCCEEDED(CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                   reinterpret_cast<void**>(&factory)))) {
        return factory;
    }
    return nullptr;
}

// apartment_ is declared before factory_, so COM is ready when the factory is created. If creation
// fails the factory stays null, and decode and write return false.
ImagingContext::ImagingContext() : factory_(wic_factory_create()) {}

// The factory is released here, before the apartment_ member is destroyed and COM is
// uninitialised.
ImagingContext::~ImagingContext() { release_wic(factory_); }

bool ImagingContext::decode(const void* data, size_t size, std::vector<uint8_t>* pixels, int32_t* width, int32_t* height,
                            double* ratio) {
    return png_decode_with_factory(factory_, data, size, pixels, width, height, ratio);
}

bool png_decode(const void* data, size_t size, std::vector<uint8_t>* pixels, int32_t* width, int32_t* height,
                double* ratio) {
    // Destroyed at return, after the factory has been released.
    ComApartment apartment;
    IWICImagingFactory* factory = wic_factory_create();
    bool ok = png_decode_with_factory(factory, data, size, pixels, width, height, ratio);
    release_wic(factory);
    return ok;
}

namespace {

bool png_write_with_factory(IWICImagingFactory* factory, const wchar_t* path, const uint8_t* rgba, int32_t width,
                            int32_t height, double ratio, bool keep_alpha) {
    // The negated comparison rejects a NaN ratio as well as zero and negative ones; the resolution
    // is later computed by dividing by it.
    if (!factory || !path || !rgba || width <= 0 || height <= 0 || !(ratio > 0.0) ||
        uint64_t(width) * uint64_t(height) * 4 > kPngMaxBytes) {
        return false;
    }
    std::vector<uint8_t> rows;
    png_rows_from_rgba(rgba, width, height, keep_alpha, &rows);
    std::wstring part = std::wstring(path) + L".part";
    bool ok = encode_to(factory, part.c_str(), rows, width, height, ratio, keep_alpha);
    // The existing picture is replaced once the new one is complete, and the call waits until the
    // move has reached the disk.
    if (ok && !MoveFileExW(part.c_str(), path, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) ok = false;
    // Covers both a failed encode and a failed move.
    if (!ok) DeleteFileW(part.c_str());
    return ok;
}

}  // namespace

bool ImagingContext::write(const wchar_t* path, const uint8_t* rgba, int32_t width, int32_t height, double ratio,
                           bool keep_alpha) {
    return png_write_with_factory(factory_, path, rgba, width, height, ratio, keep_alpha);
}

bool png_write_file(const wchar_t* path, const uint8_t* rgba, int32_t width, int32_t height, double ratio,
                    bool keep_alpha) {
    ComApartment apartment;
    IWICImagingFactory* factory = wic_factory_create();
    bool ok = png_write_with_factory(factory, path, rgba, width, height, ratio, keep_alpha);
    release_wic(factory);
    return ok;
}
