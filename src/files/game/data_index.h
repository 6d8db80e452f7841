// The table of every game file and folder under a game path, for the game volume's folder
// walks: the data folder, merged with the disc image's game volume when one is in use, the
// enabled mods laid over both, written as one RoFS table.
#pragma once

#include <cstdint>

// Gives a block of the byte count, or null.
using data_index_allocator = void* (*)(uint32_t bytes);

// The table in a block from the allocator, its size in *size (0 first); null when the folder
// cannot be listed, the table would reach 16 MB, or the allocator gives none.
void* data_index_build(const char* game_path, data_index_allocator allocate, uint32_t* size);

constexpr uint32_t data_index_version = 0x00020002;
constexpr uint32_t data_index_limit = 0x1000000;  // name offsets have 24 bits
constexpr int data_index_max_depth = 256;
