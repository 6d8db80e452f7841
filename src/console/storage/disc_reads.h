// Sector reads from the disc, served from a disc image file. Nothing opens an image in this
// edition, so every read reports failure; the game's file layer calls them all the same.
#pragma once

#include <cstdint>

bool disc_file_open(const char* path);
bool disc_file_read(uint64_t offset, void* buffer, uint32_t length);
uint64_t disc_file_size();
// 1 on success, 0 on failure, kept as the last disc status. The mode is not used.
int disc_read_sectors(void* buffer, uint32_t sector, uint32_t length, int mode);
int disc_read_status();
