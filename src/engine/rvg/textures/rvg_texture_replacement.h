// The texture cache's side of texture replacement: the key of a decoded texture, made so that a
// palette stored beside its texels in the same blocks cannot change it, and the binding of a
// loaded replacement (or the texture menu's green highlight) into a draw's lookup result.
#pragma once

#include <cstdint>

#include "engine/gs/rvg_gs.h"
#include "engine/gs/rvg_tex1_set.h"
#include "engine/rvg/textures/rvg_textures.h"
#include "engine/texrepl/rvg_texrepl_key.h"

// The sampled rectangle of a texture whose base block is `block` (in the set's numbering).
struct TextureKeyInput {
    const Tex1Set* set = nullptr;  // null: no palettes to leave out
    GsTex0Wide tex0{};
    uint32_t block = 0, x = 0, y = 0, width = 0, height = 0;
    const uint32_t* texels = nullptr;  // width x height, red in the low byte
};

// The key; *left_out (when given) tells whether CLUT blocks were zeroed first.
TextureKey rvg_texture_key(const TextureKeyInput& in, bool* left_out);
// The same, with a log line per texture when KZ8PC_TEXREPL_LOG begins with '1'.
TextureKey rvg_texture_key_log(const TextureKeyInput& in);
// The same with the log switch given (tests).
TextureKey rvg_texture_key_log_with(const TextureKeyInput& in, bool log);

// A newly keyed entry's dump (palette: the palette's identity, 0 none) and, when its key is the
// texture menu's chosen one, its highlight and its pixels offered to the menu (texels: width x
// height, its decoded picture).
void rvg_texture_dump_and_offer(TextureEntry* entry, const uint32_t* texels, uint32_t width, uint32_t height,
                                uint64_t palette);
// The entry's highlight for the texture menu's selection, made once from its texels (width x
// height): the texture's own shape in green, its alpha kept.
void rvg_texture_make_highlight(TextureEntry* entry, const uint32_t* texels, uint32_t width, uint32_t height);
// Binds the entry's replacement or highlight into the result (the decode at a draw).
void rvg_texture_bind_replacement(TextureEntry* entry, bool active, TextureKey selected, TextureLookupResult* result);
