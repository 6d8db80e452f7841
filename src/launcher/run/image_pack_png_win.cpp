/*
 * Wraps an ImagingContext held through an untyped pointer, so each method casts it back before
 * use; the object owns the context from constructor to destructor.
 */
#include "devices/screenshot/png_file.h"
#include "launcher/run/image_pack_png.h"

namespace image_packs {

Imaging::Imaging() : state_(new ImagingContext) {}

Imaging::~Imaging() { delete static_cast<ImagingContext*>(state_); }

bool Imaging::write_png(const std::wstring& path, const uint8_t* rgba, uint32_t width, uint32_t height,
                        bool keep_alpha) {
    // The context takes signed 32-bit sizes, so a width of 0x80000000 would turn negative in the
    // cast.
    if (width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return false;
    return static_cast<ImagingContext*>(state_)->write(path.c_str(), rgba, int32_t(width), int32_t(height), 1.0,
                                                          keep_alpha);
}

bool Imaging::decode_png(const std::string& bytes, std::vector<uint8_t>& rgba, uint32_t& width, uint32_t& height) {
    int32_t w = 0, h = 0;
    if (!static_cast<ImagingContext*>(state_)->decode(bytes.data(), bytes.size(), &rgba, &w, &h, nullptr)) return false;
    // Signed sizes are checked before the casts below, where -1 would become 4294967295.
    if (w <= 0 || h <= 0) return false;
    width = uint32_t(w);
    height = uint32_t(h);
    return true;
}

}  // namespace image_packs
