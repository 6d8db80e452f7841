// PNG pictures through the Windows Imaging Component: decoding from memory into RGBA pixels,
// and writing RGBA pixels as a file that is either complete or not there at all.
#pragma once

#include <cstdint>
#include <vector>

struct IWICImagingFactory;

// Decodes a PNG held in memory into width x height RGBA pixels (rows top to bottom, packed).
// ratio, when given, gets the pixel ratio of the file's resolution. Sets COM up on the calling
// thread for the call. False for anything that is not a readable PNG within the limits.
bool png_decode(const void* data, size_t size, std::vector<uint8_t>* pixels, int32_t* width, int32_t* height,
                double* ratio);

// Writes RGBA pixels as a 24-bit (alpha dropped) or 32-bit PNG at path, through path + ".part"
// moved over the path when complete. On failure the old file stays and no ".part" remains.
bool png_write_file(const wchar_t* path, const uint8_t* rgba, int32_t width, int32_t height, double ratio,
                    bool keep_alpha);

// A new imaging factory, or null.
IWICImagingFactory* wic_factory_create();

// COM in the multithreaded apartment for the lifetime of the guard; uninitialised only when
// this guard's initialisation succeeded.
class ComApartment {
public:
    ComApartment();
    ~ComApartment();
    ComApartment(const ComApartment&) = delete;
    ComApartment& operator=(const ComApartment&) = delete;

private:
    bool initialised_;
};

// For threads that decode many pictures: one apartment and one factory.
class ImagingContext {
public:
    ImagingContext();
    ~ImagingContext();
    ImagingContext(const ImagingContext&) = delete;
    ImagingContext& operator=(const ImagingContext&) = delete;
    bool decode(const void* data, size_t size, std::vector<uint8_t>* pixels, int32_t* width, int32_t* height,
                double* ratio);
    // As png_write_file, with this context's factory.
    bool write(const wchar_t* path, const uint8_t* rgba, int32_t width, int32_t height, double ratio, bool keep_alpha);

private:
    ComApartment apartment_;
    IWICImagingFactory* factory_;
};
