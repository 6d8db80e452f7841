// Builds a Tex1 texture set as it lies in a file: the 48-byte header, the texture and upload
// records, the optional CLUT variation and CLUT animation tables and the data they point at.
// Offsets count from the start of the file the set is written in, so a set meant for file
// position p is built with self offset p. Tests change single fields afterwards to make a
// damaged set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Tex1BuildTexture {
    uint64_t tex0 = 0, tex1 = 0, miptbp1 = 0, miptbp2 = 0, clamp = 0;
};

struct Tex1BuildUpload {
    uint16_t block = 0;
    uint8_t fbw = 1, psm = 0;
    uint16_t width = 0, height = 0;
    std::vector<uint8_t> data;  // empty: no data (offset 0)
};

struct Tex1BuildKey {
    float duration = 1.0f;
    std::vector<uint32_t> colours;  // empty: offset 0
};

struct Tex1BuildTrack {
    uint16_t id = 0, mode = 0;
    std::vector<uint32_t> clut;  // the animated CLUT; its size is the colour count
    std::vector<Tex1BuildKey> keys;
};

struct Tex1Build {
    uint16_t baseBlock = 0, sizeBlocks = 1;
    std::vector<Tex1BuildTexture> textures;
    std::vector<Tex1BuildUpload> uploads;
    bool variationTable = false;
    std::vector<std::vector<uint32_t>> variations;  // an empty one is written as offset 0
    bool animationTable = false;
    std::vector<Tex1BuildTrack> tracks;
    std::vector<uint8_t> extra;  // the extra block; empty: offset 0
    // A draw size stored in the reserved header bytes with the "PCdz" marker, as the image-pack
    // writer leaves it; both 0: the reserved bytes stay 0.
    uint16_t drawWidth = 0, drawHeight = 0;
};

// Where each part landed, as offsets from the set's start.
struct Tex1Layout {
    uint32_t textures = 0, uploads = 0, variationTable = 0, animationTable = 0, tracks = 0, extra = 0;
    std::vector<uint32_t> uploadData, variations, cluts, keyTables;
    std::vector<std::vector<uint32_t>> keyColours;
};

constexpr uint32_t kTex1HeaderBytes = 48, kTex1TextureBytes = 40, kTex1UploadBytes = 12, kTex1TrackBytes = 32;

// The set's bytes (every part 16-byte aligned from the set's start), written for file position
// selfOffset; its layout into *layout when given.
std::vector<uint8_t> tex1_build(const Tex1Build& build, uint32_t selfOffset = 0, Tex1Layout* layout = nullptr);

// Little-endian field access for tests that damage or inspect a built set.
uint32_t tex1_get32(const uint8_t* p, uint32_t offset);
void tex1_put32(uint8_t* p, uint32_t offset, uint32_t value);
uint16_t tex1_get16(const uint8_t* p, uint32_t offset);
void tex1_put16(uint8_t* p, uint32_t offset, uint16_t value);
uint64_t tex1_get64(const uint8_t* p, uint32_t offset);
