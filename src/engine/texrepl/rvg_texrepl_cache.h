// Pre-cache files: a converted replacement kept on disk, named after its key and a hash of the
// source file's path, size, write time and the compression setting, and repeating the source's
// size and write time inside, so a changed or moved source finds no valid file. The name and the
// header here are portable; the files are read and written by the loader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/texrepl/rvg_texrepl_convert.h"
#include "engine/texrepl/rvg_texrepl_key.h"

enum : uint32_t { kPreCacheHeaderBytes = 56 };

// The file's name ("<key>_<w1><w2>.kz8tex") for a source path (UTF-16), size and write time.
std::u16string texrepl_cache_file_name(TextureKey key, const char16_t* path, size_t length, uint64_t size,
                                       uint64_t write_time, bool compress);
// The 56-byte header of a texture made from that source.
void texrepl_cache_header(const ReplacementTexture& texture, uint64_t size, uint64_t write_time,
                          uint8_t out[kPreCacheHeaderBytes]);
// Takes a whole pre-cache file: true, with the texture filled (its data the file, level 0 at 56),
// only when every check holds; otherwise the texture and the file are left alone.
bool texrepl_cache_accept(std::vector<uint8_t>* file, uint64_t size, uint64_t write_time, ReplacementTexture* texture);
