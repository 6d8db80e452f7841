/*
 * Holds the replaceable reader and probe behind the menus' file access, and the region name; until
 * a reader is set, every read returns null.
 */
#include "base/log/service_hooks.h"
#include "game/menu/framework/menu_files.h"

namespace kzqx_menu {

namespace {
MenuFileReader g_reader = nullptr;
MenuFileProbe g_probe = nullptr;

const bool gMenuFileHookListed = service_hook_slot_listed<g_reader>("menu.files.reader");
const bool gMenuProbeHookListed = service_hook_slot_listed<g_probe>("menu.files.probe");
const char* g_region = "US";
}  // namespace

void setMenuFileReader(MenuFileReader reader) { g_reader = reader; }

uint8_t* readMenuFile(const char* path, uint32_t* size) {
    *size = 0;
    return g_reader && path ? g_reader(path, size) : nullptr;
}

void setMenuFileProbe(MenuFileProbe probe) { g_probe = probe; }

// Without a probe any non-null path counts as present.
bool menuFileExists(const char* path) { return path && (!g_probe || g_probe(path)); }

// Keeps the pointer, not a copy, so the name must stay valid.
void setMenuRegion(const char* name) { g_region = name ? name : "US"; }
const char* menuRegion() { return g_region; }

}  // namespace kzqx_menu
