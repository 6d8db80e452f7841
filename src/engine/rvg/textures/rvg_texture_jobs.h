// Textures decoded ahead: when the game loads a Tex1 set, a copy of it goes to the decode-ahead
// worker, which decodes each of its textures into a ready table entry (with its Direct3D
// texture) under the key a draw of it would compute. The executor publishes the entries into the
// texture table at each frame's upkeep and whenever a draw misses a key while some wait. An entry
// is found only when everything that decides its texels (the set and its bytes, the palette, the
// TEXA of 16-bit texels) is what the draw sees; otherwise the draw decodes itself. Portable.
#pragma once

#include <cstdint>

// Copies and queues the set at `set` with its set stamp (game thread, the executor idle). False,
// and no job, when the set does not lie whole in the game memory, does not parse, or has no
// texture or no upload, or when the worker does not run.
bool rvg_texjob_create(const void* set, uint64_t stamp);
// Moves the waiting results into the texture table (executor); false when none waited. A result
// whose key the table already holds is dropped.
bool rvg_texjobs_publish();
uint32_t rvg_texjobs_waiting();
// Drops every waiting result (tests, reset).
void rvg_texjobs_clear();
