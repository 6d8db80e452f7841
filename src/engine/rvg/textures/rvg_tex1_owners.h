// Texture sets as VRAM owners: one owner a set address, parsed once, that notices another set
// loaded at the same address, a changed descriptor and an upload whose bytes changed in place,
// and marks the set's blocks wherever the game copied it in the synthesiser's memory.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/rvg/textures/rvg_vram.h"

// The graphics library relocated a freshly loaded set at this address: another set lives there.
void rvg_tex1_set_loaded(const void* set);
// The owner of the set for a copy at `base` (with the command's descriptor copy, or none: the
// set's own tables), or none when the set does not parse (logged once) or declares uploads
// without records.
VramOwner* rvg_tex1_set_upload(const void* set, uint32_t base, const uint8_t* copy);
// A "tex1 upload" command: the set's owner marks its blocks.
void rvg_tex1_upload_execute(const void* set, uint32_t base, const uint8_t* copy);
// A "tex source" command: the texture source state names the set (no block is marked).
void rvg_tex_source_set(const void* set, uint32_t base, uint32_t tex0_low, uint32_t tex0_high, const uint8_t* copy);
void rvg_tex1_mark(VramOwner* owner);
uint32_t rvg_tex1_delta(const VramOwner& owner);
uint32_t rvg_tex1_block_delta(const VramOwner& owner, uint32_t half, uint32_t block);
// The set's uploads in its memory model, written on first use.
const GsMemory& rvg_tex1_gs_memory(VramOwner* owner);

uint64_t rvg_upload_hash(const uint8_t* data, uint32_t n);
uint64_t rvg_sampled_hash(const uint8_t* data, uint32_t n);
uint64_t rvg_set_texture_identity(uint64_t seed, uint32_t set_address, uint64_t set_stamp, uint32_t block_offset,
                                  const std::vector<SetUpload>& uploads, RvgBlockRange texture,
                                  const uint8_t* block_map);
// The SetUpload records of a parsed set, and its block runs at its own base.
std::vector<SetUpload> rvg_set_uploads_build(const Tex1Set& set);
std::vector<VramBlockRun> rvg_set_block_runs(const Tex1Set& set);
// Forgets every set stamp (tests).
void rvg_tex1_stamps_reset();
