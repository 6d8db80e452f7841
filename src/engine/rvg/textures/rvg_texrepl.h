// Texture replacement (the renderer unit rvg_texrepl): image files put in place of the game's
// textures, named by the keys of their decoded pixels. The loader lists the texture folders,
// loads replacement files on its own threads into Direct3D textures, keeps pre-cache files of
// converted images and writes dumps; the texture cache asks it key by key and runs its upkeep
// through it. Safe from any thread. On the host nothing is started and every answer is "none".
#pragma once

#include <cstdint>
#include <vector>

#include "engine/texrepl/rvg_texrepl_key.h"

// A successful lookup: the texture and view each carry one reference for the caller.
struct ReplacementLookup {
    void* texture = nullptr;
    void* view = nullptr;
    uint32_t width = 0, height = 0, meanColour = 0;
    uint8_t alphaMin = 0, alphaMax = 0;
    uint32_t dataSize = 0;
};

// One texture drawn recently, for the texture menu's selection (ascending by key).
struct RecentTexture {
    TextureKey key = 0;
    uint16_t width = 0, height = 0;
    uint8_t replaced = 0;
};

enum : int { kTexreplNone = 0, kTexreplLoading = 1, kTexreplReady = 2 };

void texrepl_start();
// Started and (Replace on or Dump not off): keys are computed only then.
bool texrepl_active();
bool texrepl_replace_on();
int texrepl_lookup(TextureKey key, ReplacementLookup* out);
void texrepl_exists(TextureKey key);
void texrepl_sync_settings();
double texrepl_now();

// The texture cache's upkeep.
void texrepl_take_used(std::vector<TextureKey>* keys);
bool texrepl_refresh(std::vector<TextureKey>* keys);
uint64_t texrepl_generation();
uint32_t texrepl_budget();
void texrepl_trim();
bool texrepl_keep_loaded();

// Dumps and the texture menu's selection.
void texrepl_dump(TextureKey key, const uint32_t* pixels, uint32_t width, uint32_t height, uint64_t palette);
void texrepl_offer_selected(TextureKey key, const uint32_t* pixels, uint32_t width, uint32_t height);
bool texrepl_select_on();
void texrepl_set_recent(std::vector<RecentTexture>* list);
// The host build only (tests): Select dumping on or off, and where the recent lists handed over go.
void texrepl_host_select(bool on, std::vector<RecentTexture>* recent);
TextureKey texrepl_selected_key();
