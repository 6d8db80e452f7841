// What the loads call in the image packs, the graphics library and the sound side beyond what
// those areas have built so far; file_neighbours_placeholder.cpp stands in until they do.
#pragma once

#include <cstdint>

// Image packs: a texture-set block built from a folder of pictures for the path (its size in
// *size), or null when there is no pack for it.
void* image_pack_load(const char* path, uint32_t* size);

// Vertical-blank fields: n > 0 sleeps until n more fields have passed and gives n.
int64_t rvgFieldWait(int n);

// Sound banks: where a bank holder's samples go in sound memory; the name of an uploaded range.
uint32_t soundBankAddress(void* holder);
void spu_name_upload(uint32_t address, uint32_t length, const char* name);
