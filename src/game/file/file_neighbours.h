// What the loads call in the graphics library and the sound side beyond what
// those areas have built so far; file_neighbours_placeholder.cpp stands in until they do.
#pragma once

#include <cstdint>

// Vertical-blank fields: n > 0 sleeps until n more fields have passed and gives n.
int64_t rvgFieldWait(int n);

// Sound banks: where a bank holder's samples go in sound memory; the name of an uploaded range.
uint32_t soundBankAddress(void* holder);
void spu_name_upload(uint32_t address, uint32_t length, const char* name);
