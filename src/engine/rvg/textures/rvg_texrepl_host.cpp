// The host build has no Direct3D device: the loader never starts, and every answer is "none".
#include "engine/rvg/textures/rvg_texrepl.h"

#include <chrono>

void texrepl_start() {}
bool texrepl_active() { return false; }
bool texrepl_replace_on() { return false; }
int texrepl_lookup(TextureKey, ReplacementLookup*) { return kTexreplNone; }
void texrepl_exists(TextureKey) {}
void texrepl_sync_settings() {}
// A real clock even here, in seconds from an arbitrary start; only differences mean anything.
double texrepl_now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
// Clears the caller's list, so stale keys are not taken for an answer.
void texrepl_take_used(std::vector<TextureKey>* keys) { keys->clear(); }
bool texrepl_refresh(std::vector<TextureKey>* keys) {
    keys->clear();
    return false;
}
uint64_t texrepl_generation() { return 0; }
// 512 MiB, the same value the Windows loader falls back on.
uint32_t texrepl_budget() { return 0x20000000u; }
void texrepl_trim() {}
bool texrepl_keep_loaded() { return false; }
void texrepl_dump(TextureKey, const uint32_t*, uint32_t, uint32_t, uint64_t) {}
void texrepl_offer_selected(TextureKey, const uint32_t*, uint32_t, uint32_t) {}
namespace {
bool g_host_select = false;
std::vector<RecentTexture>* g_host_recent = nullptr;
}  // namespace
void texrepl_host_select(bool on, std::vector<RecentTexture>* recent) {
    g_host_select = on;
    // Keeps the caller's pointer without owning it: the vector must outlive its use here, or be
    // replaced by passing null.
    g_host_recent = recent;
}
bool texrepl_select_on() { return g_host_select; }
void texrepl_set_recent(std::vector<RecentTexture>* list) {
    // Copies, so the caller's list stays as it was, whereas the Windows loader swaps it away.
    if (g_host_recent) *g_host_recent = *list;
}
TextureKey texrepl_selected_key() { return 0; }
