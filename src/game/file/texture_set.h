// Texture-set files: a table of named texture records over a run of texture images. Records
// and the image table keep offsets from the set's start (checked against the block at load),
// so the same set works in every build.
#pragma once

#include <cstdint>

struct TextureRecord {
    char name[60];
    uint32_t image;  // in the file: the image's number; once loaded: its offset in the set
};
static_assert(sizeof(TextureRecord) == 64);

constexpr uint32_t kTextureSetCount = 8, kTextureSetImageTable = 12, kTextureSetRecords = 16;
constexpr uint32_t kTextureImageSize = 12;

// The set in a new block with its records resolved, or null when it is damaged.
void* loadTextureSet(const char* path);
// The texture's image; the "00no_texture" image when the name is not there; else null.
void* findTexture(void* set, const char* name);
