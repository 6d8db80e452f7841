// Loaded Tex1 texture sets at run time: relocation in place, moving a set to another place in
// graphics memory, CLUT variations, and the list of sets that found no graphics memory (drawn
// from the set's own memory by the renderer's texture cache).
//
// A relocated set keeps 32-bit references into the game's memory in its offset fields (the
// console's layout), resolved with a bounds check; the same code runs in every build.
#pragma once

#include <cstdint>

struct RvgTexRecord;

// Turns the offsets of a set loaded at any place (offsets from the start of its file) into
// references, once: a set that already names itself is left alone. bytes: what the set's block
// holds from the set on. Every offset and count is checked against the block first; a damaged
// set is refused whole with a log line (false) and left unchanged.
bool texture_set_relocate(void* set, uint32_t bytes);
// The same checks without changing anything: null when the set can be relocated, else why not.
const char* texture_set_check(const void* set, uint32_t bytes);

// Moves a relocated set's texture, mip and CLUT block pointers and its uploads' destinations to
// the set placed at address (words) in graphics memory.
void texture_set_rebase(void* set, uint32_t address);
// Points the set's textures at CLUT variation n; out-of-range numbers change nothing.
int texture_set_clut_variation(void* set, int n);
int texture_set_clut_variations(const void* set);

// Copies texture record n of a relocated set (its picture's registers); false when the set has
// no such record or its table does not lie in the game's memory.
bool texture_set_record(const void* set, int n, RvgTexRecord* out);
// Texture record n where the relocated set holds it, for binding so that the renderer knows the
// set it comes from; null when the set has no such record or its table is not aligned for it.
const RvgTexRecord* texture_set_record_in(const void* set, int n);
int texture_set_count(const void* set);

// Notes (on) or clears (off) a set that found no graphics memory.
void tex1_set_no_vram(void* set, int on);
// The listed set whose texture records hold the record, or null.
const void* tex1NoVramSetOf(const RvgTexRecord* record);
int tex1NoVramCount();
void tex1NoVramClear();
