// What the loads call in the graphics library and the sound side.
#pragma once

#include <cstdint>

// Vertical-blank fields: n > 0 sleeps until n more fields have passed and gives n.
int64_t rvgFieldWait(int n);

// Sound banks: the name of an uploaded range.
void spu_name_upload(uint32_t address, uint32_t length, const char* name);
