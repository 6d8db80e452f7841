// Tex1 texture sets as they lie in files (alone, inside model sets, fonts, sprite sets and
// image packs): the parse of a set in a buffer, its upload into a model of the synthesiser's
// memory, and the decode of one of its textures into RGBA. Sets come from disc images and mods,
// so the parse resolves every offset and count against the buffer before using it.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/gs/rvg_gs_memory.h"

constexpr uint32_t kTex1SetHeaderBytes = 48, kTex1SetTextureBytes = 40, kTex1SetUploadBytes = 12;
// The most CLUT variations a set's table is read for.
constexpr uint32_t kTex1MaxVariations = 4096;

struct Tex1Texture {
    uint64_t tex0, tex1, miptbp1, miptbp2, clamp;
};

struct Tex1Upload {
    const uint8_t* data;  // null: no data
    uint32_t size, block, fbw, psm, x, y, width, height;
};

struct Tex1Keyframe {
    uint32_t time_bits;
    const uint8_t* colours;  // M little-endian u32 colours, or null
};

struct Tex1Animation {
    uint32_t id, word2, entries, keyframe_count;
    const uint8_t* clut;  // the animated CLUT (M u32 colours), or null
    std::vector<Tex1Keyframe> keyframes;
};

// A parsed set: its arrays point into the buffer (or the set in memory) it was parsed from.
struct Tex1Set {
    uint32_t position = 0, size = 0, base_block = 0, size_blocks = 0;
    std::vector<Tex1Texture> textures;
    std::vector<Tex1Upload> uploads;
    std::vector<std::vector<uint32_t>> variations;
    std::vector<Tex1Animation> animations;
};

// Parses the set whose header is at position in the buffer. False with *error (when given) set
// to one of "header out of the buffer", "self offset before the buffer", "no Tex1 magic",
// "register blocks out of the buffer", "upload records out of the buffer". Optional tables that
// do not fit are dropped and upload data that runs past the buffer is cut, silently.
bool tex1_parse_at(const uint8_t* buffer, uint32_t size, uint32_t position, Tex1Set* out, const char** error);

// Parses a set relocated in memory, whose offsets are addresses and whose self offset is its own
// address; `bytes` is how much memory lies at `set`. The set's block is the size its header
// gives: every offset and count is checked against it, as in a buffer (the game's memory holds
// sets from discs and mods too). Adds "set size out of the buffer" for a size below the header's
// or beyond `bytes`.
bool tex1_parse(const uint8_t* set, uint32_t bytes, Tex1Set* out, const char** error);

// Parses a copy of a relocated set's header whose texture and upload tables were copied
// elsewhere (recorded with a command): `textures` stands for the header's texture table when its
// offset is not 0, `uploads` for its upload table likewise. Upload data and the optional tables
// are read from the set in memory (`set`, `bytes`), checked against the block the copy's header
// names.
bool tex1_parse_snapshot(const uint8_t* header, const uint8_t* textures, const uint8_t* uploads, const uint8_t* set,
                         uint32_t bytes, Tex1Set* out, const char** error);

// Makes the memory the set's blocks (one when the set gives none) and writes its uploads.
void tex1_upload(const Tex1Set& set, GsMemory* memory);

struct GsTexelBlock {
    int32_t x0 = 0, y0 = 0;
    uint32_t width = 0, height = 0, level = 0;
    std::vector<uint32_t> texels;  // RGBA, row by row
};

// Decodes level `level` of texture i: its clamp region (the whole texture when whole is set).
// False for a texture the set does not have, an invalid PSM, a size above 1024 or a level above
// MXL (and 6).
bool tex1_decode_image(const Tex1Set& set, const GsMemory& memory, uint32_t i, uint32_t level,
                       const GsTexaWide& texa, GsTexelBlock* out, bool whole);
