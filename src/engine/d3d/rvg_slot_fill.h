// The texture slots a draw's programs read, and the zero texture put in those a draw left empty.
// Under Wine a slot with no view keeps whatever texture an earlier draw left on that texture unit
// of the driver, and Mesa's software renderer makes a variant of its pixel (or vertex) program for
// the kind of texture each unit holds: the programs a draw compiled for then followed the draws
// before it, not its own state, and a race's first frames compiled what its warm-up had drawn in
// another order. With the zero texture in every empty slot the programs read, a draw's state alone
// decides. The zero texture reads as a missing view does (zero), so pictures do not change.
#pragma once

#include <cstdint>

// The slots (bit n: tn, sn) a program reads, as the shader source declares and uses them.
struct RvgSlotReads {
    uint32_t textures = 0;
    uint32_t samplers = 0;
    uint32_t plain = 0;  // of `textures`, those of plain 2-D textures (the zero texture fits)
};
RvgSlotReads rvg_pixel_slot_reads(const void* program);
// The pixel program's row among rvg_pixel_program_rows; -1 for none of them.
int rvg_pixel_program_row(const void* program);
RvgSlotReads rvg_vertex_slot_reads(const void* program);

// At a draw, on the thread that makes the context's calls: the plain slots the bound pixel and
// vertex programs read that hold no view get the zero texture.
void rvg_draw_slots_fill();
