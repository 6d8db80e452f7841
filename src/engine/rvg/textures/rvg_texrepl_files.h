// Texture replacement's file work on Windows: listing texture and dump folders, reading and
// atomically writing files, making folders, and the imaging component's PNG and JPEG decoding and
// PNG writing (one imaging factory a thread). Loader threads only; no lock taken.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "engine/texrepl/rvg_texrepl_convert.h"
#include "engine/texrepl/rvg_texrepl_key.h"

struct ReplacementFile {
    std::wstring path;
    ReplacementKind kind = kReplacementPng;
    uint64_t size = 0, writeTime = 0;
};

using ReplacementTable = std::unordered_map<TextureKey, ReplacementFile>;

void texrepl_list_files(const std::wstring& folder, ReplacementTable* table, int depth);
void texrepl_list_dumps(const std::wstring& folder, std::unordered_set<TextureKey>* keys);
// The whole file, or at most `limit` bytes of it (0: whole); false when it cannot be read or is
// 512 MiB or larger.
bool texrepl_read_file(const std::wstring& path, std::vector<uint8_t>* out, uint32_t limit);
bool texrepl_write_file(const std::wstring& path, const void* first, size_t first_bytes, const void* second,
                        size_t second_bytes);
void texrepl_make_folders(const std::wstring& path);
// A pre-cache file of a source of that size and write time: read into the texture when it is whole
// and valid (the texture is left alone otherwise); written atomically from the texture.
bool texrepl_cache_read(const std::wstring& path, uint64_t size, uint64_t write_time, ReplacementTexture* texture);
bool texrepl_cache_write(const std::wstring& path, uint64_t size, uint64_t write_time, const ReplacementTexture& texture);
bool texrepl_image_decode(const ReplacementFile& file, RgbaImage* image);
bool texrepl_png_write(const std::wstring& path, const uint32_t* pixels, uint32_t width, uint32_t height);

// The decode allowance shared by the loader threads (192 MiB at a time).
void texrepl_reserve_decode(uint64_t bytes);
void texrepl_release_decode();

std::wstring texrepl_widen(const char* ansi);
std::string texrepl_narrow(const std::wstring& wide);
