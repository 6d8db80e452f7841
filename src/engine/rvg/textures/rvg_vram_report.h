// Texts that tell which owner the renderer believes holds a texture's blocks, for when a texture
// comes out wrong: a line describing any VRAM owner, a dump of the block tables at the end of a
// traced frame, the source text of a drawn texture, and notes of the textures decoded at a draw
// (kept until the texture report prints and empties them). Executor thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "engine/gs/rvg_gs.h"
#include "engine/rvg/textures/rvg_vram.h"

struct TextureLookupResult;

// One line of at most 223 characters: "nothing" for none.
std::string rvg_vram_owner_describe(const VramOwner* owner, uint32_t block, uint32_t half);
// Logs the owners of all blocks, a line per run of blocks with one owner, RGB half then top half.
void rvg_vram_owners_dump();
// Where the texture a draw bound came from and who owns its first block now (truncated to size).
void rvg_texture_source_text(uint32_t tex0_low, uint32_t tex0_high, const TextureLookupResult& result,
                             char* buffer, size_t size);

struct RvgTextureNote {
    uint32_t count = 0;
    std::string text;
};
constexpr size_t kRvgTextureNotes = 4096;
// The notes by key; at most 4096 keys (then nothing is added or counted).
std::unordered_map<uint64_t, RvgTextureNote>& rvg_texture_notes();
// Notes a texture decoded at a draw: its registers, sampled rectangle, owner and block range.
void rvg_texture_note(const GsTex0Wide& tex0, uint32_t x, uint32_t y, uint32_t width, uint32_t height,
                      const VramOwner& owner, uint8_t from_set, uint8_t from_image, RvgBlockRange range);
