// Image packs at load: a texture-set path ending ".imgs" whose folder (the path less ".imgs")
// holds PNG files is built in memory from them, merged with the pack file when it is still
// there and with the folder's sizes.txt; otherwise the set is loaded as a file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/image_pack/image_pack.h"

// A new game-heap block (16-byte aligned, the caller's) holding the built pack, its size in
// *size; null when the path is not a pack built here.
void* image_pack_load(const char* path, uint32_t* size);
// The size a picture's set of a loaded pack is drawn at: the stored draw size, else its own.
void image_pack_picture_size(const void* set, int* width, int* height);
// The folder listing's filter: names of at least 5 characters ending ".png" in any case.
void image_pack_collect_png(const char* name, void* names);

struct ImagePackPng {
    std::string name;  // the file name less ".png"
    std::string bytes;
};

struct ImagePackJob {
    std::vector<ImagePackPng> pngs;
    std::string oldPack;
    std::string sizes;
    std::vector<uint8_t> pack;          // out
    std::vector<std::string> messages;  // out
    int fromPng = 0, kept = 0, drawnAtListedSize = 0;
    bool built = false;
};
// Decodes and builds, on the thread of a native call.
void image_pack_build_job(ImagePackJob* job);

// The PNG decoder of a job, set up once for all its pictures (the system's imaging component).
class ImagePackDecoder {
public:
    ImagePackDecoder();
    ~ImagePackDecoder();
    ImagePackDecoder(const ImagePackDecoder&) = delete;
    ImagePackDecoder& operator=(const ImagePackDecoder&) = delete;
    // RGBA bytes, rows top to bottom; false for anything that is not a PNG it reads.
    bool decode(const std::string& bytes, std::vector<uint8_t>* rgba, int32_t* width, int32_t* height);

private:
    void* context_;
};
