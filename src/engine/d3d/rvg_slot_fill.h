// The texture slots a draw's programs read, and the zero texture put in those a draw left empty.
// Under Wine a slot with no view keeps whatever texture an earlier draw left on that texture unit
// of the driver, and Mesa's software renderer makes a variant of its pixel (or vertex) program for
// the kind of texture each unit holds: the programs a draw compiled for then followed the draws
// before it, not its own state, and a race's first frames compiled what its warm-up had drawn in
// another order. With the zero texture in every empty slot the programs read, a draw's state alone
// decides. The zero texture reads as a missing view does (zero), so pictures do not change.
#pragma once

#include <cstdint>

struct ID3D11ShaderResourceView;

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

// The renderer's views bound at slots [first, first + count) of the pixel or vertex stage, set
// through these so that a draw knows its empty slots without asking the context. On the thread
// that makes the context's calls.
void rvg_ps_set_views(uint32_t first, uint32_t count, ID3D11ShaderResourceView* const* views);
void rvg_vs_set_views(uint32_t first, uint32_t count, ID3D11ShaderResourceView* const* views);
// After a binding made past the two above: the next draw asks the context once.
void rvg_slot_views_forget();
// After render targets are bound: the context unbinds the views of a resource it draws into (and
// binds none in place of such a view later), so a draw asks for the slots that held views.
void rvg_slot_views_targets_bound();
