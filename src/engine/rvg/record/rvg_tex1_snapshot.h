// The copy of a Tex1 set's header and tables that "tex1 upload" and "tex source" commands carry,
// so that the executor sees the tables as they were when the command was recorded.
#pragma once

#include <cstdint>

uint32_t rvg_tex1_base_block(const void* set);
uint32_t rvg_tex1_copy_size(const void* set);
void rvg_tex1_copy(const void* set, uint8_t* destination);
