#include "devices/screenshot/png_file.h"
#include "game/file/image_pack_load.h"

// One apartment and one imaging factory for all the pictures of a job, released at its end.
ImagePackDecoder::ImagePackDecoder() : context_(new ImagingContext) {}

ImagePackDecoder::~ImagePackDecoder() { delete static_cast<ImagingContext*>(context_); }

bool ImagePackDecoder::decode(const std::string& bytes, std::vector<uint8_t>* rgba, int32_t* width, int32_t* height) {
    return static_cast<ImagingContext*>(context_)->decode(bytes.data(), bytes.size(), rgba, width, height, nullptr);
}
