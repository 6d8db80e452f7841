// The host build has no imaging component: every PNG is one the game cannot read there, and a
// pack is built from its pack file and sizes.txt alone.
#include "game/file/image_pack_load.h"

ImagePackDecoder::ImagePackDecoder() : context_(nullptr) {}

ImagePackDecoder::~ImagePackDecoder() = default;

bool ImagePackDecoder::decode(const std::string&, std::vector<uint8_t>*, int32_t*, int32_t*) { return false; }
